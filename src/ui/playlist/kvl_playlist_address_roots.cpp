/*
 * Adds one root to the resolver, with a handler that passes the remaining tokens on to the
 * editor's playlist and gives an empty handle while there is no editor.
 */
#include "ui/playlist/kvl_playlist_address_roots.h"

#include "show/kvl_editor.h"
#include "ui/playlist/kvl_playlist.h"
#include "widgets/kvl_widgetresolver.h"

void kvl_register_playlist_address_roots(kvl_widgetresolver& resolver)
{
    resolver.add_root(
        L"playlist",
        [](wxStringTokenizer& tokens) {
            return kvl_widget::ed ? kvl_widget::ed->playlist.resolve_playlist(tokens)
                                  : kvl_wptr<kvl_widget>();
        },
        true);
}
