#include "app/kvl_address_roots.h"

#include "mapping/kvl_mapping_address_roots.h"
#include "render/kvl_render_address_roots.h"
#include "show/kvl_show_address_roots.h"
#include "ui/playlist/kvl_playlist_address_roots.h"
#include "widgets/kvl_widgetresolver.h"

void kvl_register_address_roots(kvl_widgetresolver& resolver)
{
    // The order the address space has always been tried in: the show's whole
    // addresses before "/kvl/render", its rewrite and reverse lookup first, and
    // "set" and "patch" before "keystone", "render" and "playlist". No two roots
    // share a name in any case, so the show's other roots may come early.
    resolver.clear_roots();
    kvl_register_show_address_roots(resolver);
    kvl_register_mapping_address_roots(resolver);
    kvl_register_render_address_roots(resolver);
    kvl_register_playlist_address_roots(resolver);
}
