#include "render/kvl_render.h"

#include "widgets/kvl_widgetresolver.h"

kvl_render::kvl_render() = default;

kvl_render::~kvl_render() = default;

kvl_wptr<kvl_widget> kvl_render::resolve_render(wxStringTokenizer& tokens, size_t total_tokens)
{
    const wxString t = tokens.GetNextToken();
    if (!tokens.HasMoreTokens())
        return getChild(t);
    if (total_tokens <= 5 || t.CmpNoCase("effect") != 0)
        return {};
    tokens.GetNextToken(); // the effect number: there is only the one output effect
    const wxString kind = tokens.GetNextToken();
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase("param") == 0)
        return getFXParam(index);
    if (kind.CmpNoCase("color") == 0) {
        const kvl_wptr<kvl_widget> color = getFXColor(index);
        if (!color)
            return {};
        return color->getChild(tokens.GetNextToken());
    }
    return {};
}

kvl_wptr<kvl_widget> kvl_render::getFXParam(int index) const
{
    return fx_params.value_at(index);
}

kvl_wptr<kvl_widget> kvl_render::getFXColor(int index) const
{
    return fx_colors.value_at(index);
}
