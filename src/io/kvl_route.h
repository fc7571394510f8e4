#pragma once
// Expression route from one widget's value to another's. Only the bookkeeping
// that the widget base needs when one end goes away lives here so far.
#include "widgets/kvl_widget.h"

class kvl_route : public virtual kvl_widget {
public:
    kvl_route(kvl_wptr<kvl_widget> source, kvl_wptr<kvl_widget> target);
    ~kvl_route() override;

    kvl_wtype getType() override { return kvl_wt::route; }

    // The source is being destroyed: the target lets go of the route, which
    // then goes to the registry for deletion at the next frame.
    void deleteFromsender();
    // The target is being destroyed: the same with the source.
    void deleteFromreceiver();

    kvl_wptr<kvl_widget> source;
    kvl_wptr<kvl_widget> target;
};
