#pragma once
// The renderer's part of the remote-control address space, registered into the
// resolver's table by the application at start-up: the whole address
// "/kvl/render" and the root "render" (any case) below it. The handlers read
// kvl_widget::rm at each call, so they may be registered before the renderer
// exists; without it they give an empty handle.
//
// Main thread only, like the resolver.
class kvl_widgetresolver;

void kvl_register_render_address_roots(kvl_widgetresolver& resolver);
