#pragma once
// The output renderer. For now the part that remote-control addresses reach:
// its named controls, the parameter and colour controls of the output effect
// (handles, filled by their maker) and the grammar below "/kvl/render".
#include <cstddef>

#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_render : public kvl_widget {
public:
    kvl_render();
    ~kvl_render() override;

    kvl_wtype getType() override { return kvl_wt::render; }

    // The rest of an address behind "render"; `total_tokens` counts the whole
    // address. One token: that child. "effect", any token, "param" and a number
    // p: parameter p of the output effect; "effect", any token, "color", p and a
    // name: that child of colour control p. Only for addresses of more than five
    // tokens; anything else is empty.
    kvl_wptr<kvl_widget> resolve_render(wxStringTokenizer& tokens, size_t total_tokens);
    // Zero-based; empty when there is no such control.
    kvl_wptr<kvl_widget> getFXParam(int index) const;
    kvl_wptr<kvl_widget> getFXColor(int index) const;

    foreach_vector<kvl_wptr<kvl_widget>> fx_params;
    foreach_vector<kvl_wptr<kvl_widget>> fx_colors;
};
