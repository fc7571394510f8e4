#include "show/kvl_layer.h"

#include "show/kvl_clip.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Wide literals, built once (see kvl_widgetresolver.cpp).
const wxString t_clip(L"clip"), t_media(L"media"), t_effect(L"effect"), t_param(L"param"), t_color(L"color");

} // namespace

kvl_layer::kvl_layer() = default;

kvl_layer::~kvl_layer() = default;

kvl_wptr<kvl_widget> kvl_layer::resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return layer;
    const wxString t = tokens.GetNextToken();
    // An empty layer throws "Null pointer" here, for the caller's guard.
    if (t.CmpNoCase(t_clip) != 0)
        return layer->getChild(t);
    const kvl_wptr<kvl_clip> clip = layer->clip;
    if (!clip)
        return {};
    if (!tokens.HasMoreTokens())
        return clip;

    const wxString u = tokens.GetNextToken();
    if (u.CmpNoCase(t_media) == 0)
        return clip;
    if (u.CmpNoCase(t_effect) != 0)
        return clip->getChild(u);

    const wxString slot = tokens.GetNextToken();
    const wxString kind = tokens.GetNextToken();
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase(t_param) == 0)
        return clip->getFXParam(slot, index);
    if (kind.CmpNoCase(t_color) == 0) {
        const kvl_wptr<kvl_widget> color = clip->getFXColor(slot, index);
        if (!color)
            return {};
        return color->getChild(tokens.GetNextToken());
    }
    if (slot.empty())
        return clip->getCurrentActiveFX();
    return clip->getFX(slot);
}
