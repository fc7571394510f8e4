#include "app/kvl_address_roots.h"

#include "documents/kvl_editor_address_roots.h"
#include "render/kvl_render_address_roots.h"
#include "show/kvl_track_address_roots.h"
#include "widgets/kvl_widgetresolver.h"

void kvl_register_address_roots(kvl_widgetresolver& resolver)
{
    // No two roots or whole addresses share a name, so the order only places
    // the track manager's rewrite and reverse lookup, which are its only ones.
    resolver.clear_roots();
    kvl_register_track_address_roots(resolver);
    kvl_register_editor_address_roots(resolver);
    kvl_register_render_address_roots(resolver);
}
