#pragma once
// The playlist's part of the remote-control address space, registered into the
// resolver's table by the application at start-up: the root "playlist" (any
// case), walked by the editor's playlist (kvl_playlist::resolve_playlist). The
// handler reads kvl_widget::ed at each call, so it may be registered before the
// editor exists; without it it gives an empty handle.
//
// Main thread only, like the resolver.
class kvl_widgetresolver;

void kvl_register_playlist_address_roots(kvl_widgetresolver& resolver);
