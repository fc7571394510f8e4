#pragma once
// A set: the ordered patches of a show. For now the part that remote-control
// addresses reach: the patches (handles), the set's own named children and the
// grammars below "/kvl/set" and "/kvl/patch".
#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_patch;

class kvl_set : public kvl_widget {
public:
    kvl_set();
    ~kvl_set() override;

    kvl_wtype getType() override { return kvl_wt::set; }

    // A copy of patch `index`; empty below 0 or not below the patch count.
    kvl_wptr<kvl_patch> getPatch(int index) const;

    // The rest of an address behind "set": nothing, the set; else its child
    // named by the next token.
    kvl_wptr<kvl_widget> resolve_set(wxStringTokenizer& tokens);
    // The rest of an address behind "patch": a number n of at least 1 gives
    // patch n - 1; a missing token, anything else or a patch that does not
    // exist gives an empty handle.
    kvl_wptr<kvl_widget> resolve_patch(wxStringTokenizer& tokens) const;

    foreach_vector<kvl_wptr<kvl_patch>> patches;
};
