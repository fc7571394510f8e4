#pragma once
// The keystone manager: the projection-mapping document. For now the part that
// remote-control addresses reach: its elements (handles, in drawing order), its
// named children and the grammar below "/kvl/keystone".
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_keystone2element;

class kvl_keystone2 : public kvl_widget {
public:
    kvl_keystone2();
    ~kvl_keystone2() override;

    kvl_wtype getType() override { return kvl_wt::keystone2; }

    // The rest of an address behind "keystone": nothing, the manager; one token,
    // its child; a kind and a one-based number or "active", that element,
    // followed by nothing, a child name of the element, or "pivot" with the
    // pivot's address and optionally a child name of the pivot.
    kvl_wptr<kvl_widget> resolve_keystone(wxStringTokenizer& tokens);
    // A kind (any case) and a one-based number, or "active" for the first
    // selected element of that kind; empty when none.
    kvl_wptr<kvl_keystone2element> resolve_keystone_element(const wxString& kind,
                                                            const wxString& which) const;
    // Element `index` (zero-based) among those of the kind (any case).
    kvl_wptr<kvl_keystone2element> get_element(const wxString& kind, int index) const;

    foreach_vector<kvl_wptr<kvl_keystone2element>> elements;
};
