#pragma once
// The show documents' part of the remote-control address space, registered
// into the resolver's table by the application at start-up: the whole address
// "/kvl/editor"; the roots "set" and "patch" (exact case), "preload" and
// "fixture" (any case); and "keystone" and "playlist" (any case), walked by the
// keystone manager and the playlist the editor holds. The handlers read the
// service pointers (kvl_widget::ed, st) at each call, so they may be registered
// before the services exist; a missing service gives an empty handle.
//
// Main thread only, like the resolver.
class kvl_widgetresolver;

void kvl_register_editor_address_roots(kvl_widgetresolver& resolver);
