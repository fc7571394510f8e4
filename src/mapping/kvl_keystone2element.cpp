#include "mapping/kvl_keystone2element.h"

#include "mapping/kvl_keystone2pivot.h"

#include <utility>

kvl_keystone2element::kvl_keystone2element(wxString kind) : kind_name(std::move(kind)) {}

kvl_keystone2element::~kvl_keystone2element() = default;

kvl_wptr<kvl_keystone2pivot> kvl_keystone2element::resolve_pivot(wxStringTokenizer& tokens) const
{
    const wxString t1 = tokens.GetNextToken();
    const wxString t2 = tokens.GetNextToken();
    const wxString t3 = tokens.GetNextToken();
    const wxString t4 = tokens.GetNextToken();
    long c = 0, r = 0;
    if (t1 != "col" || t3 != "row" || !t2.ToLong(&c, 10) || !t4.ToLong(&r, 10))
        return {};
    const long n = inumpivots;
    if (c < 1 || c > n || r < 1 || r > n)
        return {};
    const size_t index = static_cast<size_t>((c - 1) * n + (r - 1));
    if (index >= pivots.size())
        return {};
    return pivots[index];
}
