#include "show/kvl_editor.h"

#include "show/kvl_layer.h"
#include "show/kvl_preloadclip.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// A wide literal, built once (see kvl_widgetresolver.cpp).
const wxString t_layer(L"layer");

} // namespace

kvl_editor::kvl_editor() = default;

kvl_editor::~kvl_editor() = default;

kvl_wptr<kvl_widget> kvl_editor::resolve_preload(wxStringTokenizer& tokens)
{
    const wxString a = tokens.GetNextToken();
    const wxString b = tokens.GetNextToken();
    const int ia = kvl_widgetresolver::extractIndexFrom(a);
    const int ib = kvl_widgetresolver::extractIndexFrom(b);
    if (ia == kvl_widgetresolver::no_index && ib == kvl_widgetresolver::no_index)
        return getChild(a);

    const bool a_is_place = ia != kvl_widgetresolver::no_index;
    const kvl_wptr<kvl_preloadclip> entry =
        preload_bank.getPreload(static_cast<unsigned int>(a_is_place ? ia : ib));
    if (!entry)
        return {};
    const wxString& name = a_is_place ? b : a;
    if (name.empty())
        return entry;
    return entry->getChild(name);
}

kvl_wptr<kvl_widget> kvl_editor::resolve_fixture(wxStringTokenizer& tokens)
{
    const int place = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_preloadclip> entry = preload_bank.getPreload(static_cast<unsigned int>(place));
    if (!entry)
        return {};
    const wxString t = tokens.GetNextToken();
    if (t.CmpNoCase(t_layer) == 0)
        return kvl_layer::resolve_layer(entry->get_fixturelayer(), tokens);
    return entry->getChild(t);
}
