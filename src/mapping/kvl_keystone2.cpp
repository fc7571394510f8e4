#include "mapping/kvl_keystone2.h"

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"

kvl_keystone2::kvl_keystone2() = default;

kvl_keystone2::~kvl_keystone2() = default;

kvl_wptr<kvl_widget> kvl_keystone2::resolve_keystone(wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return kvl_wptr<kvl_widget>(this);
    const wxString kind = tokens.GetNextToken();
    if (!tokens.HasMoreTokens())
        return getChild(kind);
    const wxString which = tokens.GetNextToken();
    const kvl_wptr<kvl_keystone2element> element = resolve_keystone_element(kind, which);
    if (!element)
        return {};
    if (!tokens.HasMoreTokens())
        return element;
    const wxString next = tokens.GetNextToken();
    if (next != "pivot")
        return element->getChild(next);
    const kvl_wptr<kvl_keystone2pivot> pivot = element->resolve_pivot(tokens);
    if (!pivot)
        return {};
    if (!tokens.HasMoreTokens())
        return pivot;
    return pivot->getChild(tokens.GetNextToken());
}

kvl_wptr<kvl_keystone2element> kvl_keystone2::resolve_keystone_element(const wxString& kind,
                                                                       const wxString& which) const
{
    long n = 0;
    if (which.ToLong(&n, 10)) {
        if (n < 1 || n > static_cast<long>(elements.size()))
            return {};
        return get_element(kind, static_cast<int>(n - 1));
    }
    if (which != "active")
        return {};
    for (const auto& e : elements)
        if (e && e->selected && e->kind_name.CmpNoCase(kind) == 0)
            return e;
    return {};
}

kvl_wptr<kvl_keystone2element> kvl_keystone2::get_element(const wxString& kind, int index) const
{
    if (index < 0)
        return {};
    int seen = 0;
    for (const auto& e : elements) {
        if (!e || e->kind_name.CmpNoCase(kind) != 0)
            continue;
        if (seen++ == index)
            return e;
    }
    return {};
}
