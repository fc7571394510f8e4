#pragma once
// The whole remote-control address space: registers every subsystem's
// addresses, roots, rewrites and reverse lookups into the resolver's table.
// Whatever the resolver's table held before is forgotten first, so a resolver
// that outlived an earlier engine run gets the table once, not twice. The
// handlers read
// the service pointers at each call, so the services may be made afterwards.
//
// Main thread only, like the resolver.
class kvl_widgetresolver;

void kvl_register_address_roots(kvl_widgetresolver& resolver);
