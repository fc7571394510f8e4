#pragma once
// The compositing model's part of the remote-control address space, registered
// into the resolver's table by the application at start-up: the whole addresses
// "/kvl/trackmanager" and "/kvl/layermanager"; the root "track" (any case); the
// fixture-mode rewrite of the active layer's address; and the reverse lookup of
// the controls of the tracks' layers and clips. The handlers read the service
// pointers (kvl_widget::tr, lm) at each call, so they may be registered before
// the services exist; a missing service gives an empty handle.
//
// Main thread only, like the resolver. Call once per resolver: the rewrite and
// the reverse lookup would otherwise run twice.
class kvl_widgetresolver;

void kvl_register_track_address_roots(kvl_widgetresolver& resolver);
