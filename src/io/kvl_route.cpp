#include "io/kvl_route.h"

#include "widgets/kvl_widgetregistry.h"

kvl_route::kvl_route(kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t) : source(s), target(t) {}

kvl_route::~kvl_route()
{
    // Whichever end is still there drops its entry, so no list keeps a handle
    // that only reads empty.
    try {
        kvl_wptr<kvl_route> self(this);
        if (kvl_widget* t = target.get())
            t->release_w(self);
        if (kvl_widget* s = source.get())
            s->release_w(self);
    } catch (...) {
    }
}

void kvl_route::deleteFromsender()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* t = target.get())
        t->release_w(self);
    if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(self));
}

void kvl_route::deleteFromreceiver()
{
    kvl_wptr<kvl_route> self(this);
    if (kvl_widget* s = source.get())
        s->release_w(self);
    if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(self));
}
