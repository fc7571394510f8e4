/*
 * Fills the resolver's table with captureless lambdas that look up the track manager or layer
 * manager when an address is resolved and pass the work on, so no entry keeps a service pointer.
 */
#include "show/kvl_track_address_roots.h"

#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

void kvl_register_track_address_roots(kvl_widgetresolver& resolver)
{
    resolver.add_address(L"/kvl/trackmanager", [] { return kvl_wptr<kvl_widget>(kvl_widget::tr); });
    resolver.add_address(L"/kvl/layermanager", [] { return kvl_wptr<kvl_widget>(kvl_widget::lm); });

    // Edits the address in place; without a track manager it stays as it came.
    resolver.add_rewrite([](wxString& address) {
        if (kvl_widget::tr)
            kvl_widget::tr->translate_active_to_fixture(address);
    });

    resolver.add_root(
        L"track",
        [](wxStringTokenizer& tokens) {
            return kvl_widget::tr ? kvl_widget::tr->resolve_track(tokens) : kvl_wptr<kvl_widget>();
        },
        true);

    resolver.add_reverse([](kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget) {
        return kvl_widget::tr ? kvl_widget::tr->resolve(parent, widget) : wxString();
    });
}
