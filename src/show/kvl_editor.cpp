#include "show/kvl_editor.h"

#include "show/kvl_preloadclip.h"
#include "widgets/kvl_widgetresolver.h"

kvl_editor::kvl_editor() = default;

kvl_editor::~kvl_editor() = default;

kvl_wptr<kvl_widget> kvl_editor::resolve_preload(wxStringTokenizer& tokens)
{
    const wxString a = tokens.GetNextToken();
    const wxString b = tokens.GetNextToken();
    const int ia = kvl_widgetresolver::extractIndexFrom(a);
    const int ib = kvl_widgetresolver::extractIndexFrom(b);
    if (ia == -33 && ib == -33)
        return getChild(a);

    const bool a_is_place = ia != -33;
    const kvl_wptr<kvl_preloadclip> entry =
        preload_bank.getPreload(static_cast<unsigned int>(a_is_place ? ia : ib));
    if (!entry)
        return {};
    const wxString& name = a_is_place ? b : a;
    if (name.empty())
        return entry;
    return entry->getChild(name);
}
