#pragma once
// A warp element of the keystone manager. For now the part that remote-control
// addresses reach: its kind, whether it is selected, its named children and
// its grid of N x N pivots (handles; list index (column - 1) * N + row - 1).
#include <cstdint>

#include <wx/string.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_keystone2pivot;

class kvl_keystone2element : public kvl_widget {
public:
    explicit kvl_keystone2element(wxString kind = "Element");
    ~kvl_keystone2element() override;

    kvl_wtype getType() override { return kvl_wt::keystone2element; }

    // The pivot named by the next four tokens: "col", a column, "row", a row,
    // both one-based and at most N; anything else gives an empty handle.
    kvl_wptr<kvl_keystone2pivot> resolve_pivot(wxStringTokenizer& tokens) const;

    wxString kind_name; // "Element", "Softedge", "Grabber DMX", ...
    uint8_t selected = 0;
    int32_t inumpivots = 0; // N
    foreach_vector<kvl_wptr<kvl_keystone2pivot>> pivots;
};
