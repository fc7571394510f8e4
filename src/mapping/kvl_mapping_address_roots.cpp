/*
 * Registers the resolver root "keystone", whose lambda looks up the editor at each call and yields
 * an empty pointer while none exists.
 */
#include "mapping/kvl_mapping_address_roots.h"

#include "mapping/kvl_keystone2.h"
#include "show/kvl_editor.h"
#include "widgets/kvl_widgetresolver.h"

void kvl_register_mapping_address_roots(kvl_widgetresolver& resolver)
{
    resolver.add_root(
        L"keystone",
        [](wxStringTokenizer& tokens) {
            return kvl_widget::ed ? kvl_widget::ed->keystone.resolve_keystone(tokens)
                                  : kvl_wptr<kvl_widget>();
        },
        true);
}
