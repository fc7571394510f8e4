#pragma once
// What the widget base needs of an expression route: the base keeps the lists
// of routes that start and end at a widget, and asks each route to evaluate,
// to save itself and to let go of its ends. The route itself (its formula and
// evaluation) lives with the input mapping, which implements this interface.
//
// New routes come from the route maker that the application installs at
// start-up and clears at shut-down; without one no route is made. Main thread
// only, like every widget.
#include <functional>

#include <wx/string.h>

#include "widgets/kvl_widget.h"

class kvl_routebase;

// Makes a route from a source to a target widget, or to the widget loaded under
// a saved id and load offset (found when the route first evaluates). Each gives
// the new route, registered like every widget, or null.
struct kvl_route_maker {
    std::function<kvl_routebase*(kvl_wptr<kvl_widget> source, kvl_wptr<kvl_widget> target)> between;
    std::function<kvl_routebase*(kvl_wptr<kvl_widget> source, unsigned int saved_id, long load_offset)>
        to_saved_id;
};

// Aligned like the widget: it is reached as a virtual base.
class alignas(64) kvl_routebase : public virtual kvl_widget {
public:
    kvl_routebase() = default;
    ~kvl_routebase() override;

    // The source is being destroyed: the target lets go of the route, which
    // then goes to the registry for deletion at the next frame.
    virtual void deleteFromsender() = 0;
    // The target is being destroyed: the same with the source.
    virtual void deleteFromreceiver() = 0;
    // Sets the target's value from the source's.
    virtual void evaluate() = 0;
    // A formula that does not parse is reported; the previous one stays.
    virtual void setFormula(wxString f) = 0;
    // Finds a target given by saved id; true when the route has its target.
    virtual bool resolve_target() = 0;
    virtual bool target_pending() const = 0;
    // The saved id and offset a pending target is looked up under.
    virtual bool is_pending_for(unsigned int saved_id, long load_offset) const = 0;
    // The two ends; null for an end that is gone or not found yet.
    virtual kvl_widget* route_source() const = 0;
    virtual kvl_widget* route_target() const = 0;

    // The maker the application installs; an empty member makes nothing.
    static inline kvl_route_maker maker;
    // A new route through the maker; null, with a debug line, without one.
    static kvl_routebase* make(kvl_wptr<kvl_widget> source, kvl_wptr<kvl_widget> target);
    static kvl_routebase* make(kvl_wptr<kvl_widget> source, unsigned int saved_id, long load_offset);
};
