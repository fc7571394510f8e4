/*
 * Adds a fixed address that answers with the renderer itself and a root that passes the remaining
 * tokens on to the renderer's own resolver.
 */
#include "render/kvl_render_address_roots.h"

#include "render/kvl_render.h"
#include "widgets/kvl_widgetresolver.h"

void kvl_register_render_address_roots(kvl_widgetresolver& resolver)
{
    resolver.add_address(L"/kvl/render",
                         [] { return kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(kvl_widget::rm)); });
    // With two tokens left in the tokenizer, the count passed on is 4.
    resolver.add_root(
        L"render",
        [](wxStringTokenizer& tokens) {
            if (!kvl_widget::rm)
                return kvl_wptr<kvl_widget>();
            // "kvl" and "render" count as well.
            return kvl_widget::rm->resolve_render(tokens, 2 + tokens.CountTokens());
        },
        true);
}
