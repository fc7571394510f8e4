#pragma once
// Expression route from one widget's value to another's: every frame the
// source's before_render_frame evaluates the formula over x (the source's
// value) and millis (the frame clock) and sets the target's value. The formula
// parser lives in the widget base's condition_parser. The widget base reaches
// routes through kvl_routebase and makes them through the maker() that the
// application installs. Main thread only.
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widget.h"

class kvl_route : public kvl_routebase {
public:
    kvl_route(kvl_wptr<kvl_widget> source, kvl_wptr<kvl_widget> target);
    // The target is the widget loaded under a saved id and offset; it is looked
    // up (and told about the route) when the route first evaluates.
    kvl_route(kvl_wptr<kvl_widget> source, unsigned int saved_id, long load_offset);
    ~kvl_route() override;

    kvl_wtype getType() override { return kvl_wt::route; }
    // Routes are drawn by their ends' tint, not as boxes of their own.
    void render() override {}

    // The source is being destroyed: the target lets go of the route, which
    // then goes to the registry for deletion at the next frame.
    void deleteFromsender() override;
    // The target is being destroyed: the same with the source.
    void deleteFromreceiver() override;

    void evaluate() override;
    // A "Route" child with "Function", "from_id" and "to_id" (each id only when
    // that end exists).
    void save(TiXmlElement& parent) override;
    // A formula that does not parse is reported; the previous one stays.
    void setFormula(wxString f) override;
    wxString getFormula() const { return formula; }

    // Finds a target given by saved id; true when the route has its target.
    bool resolve_target() override;
    bool target_pending() const override { return pending; }
    // The saved id and offset a pending target is looked up under.
    bool is_pending_for(unsigned int saved_id, long load_offset) const override
    {
        return pending && pending_id == saved_id && pending_offset == load_offset;
    }
    kvl_widget* route_source() const override { return source.get(); }
    kvl_widget* route_target() const override { return target.get(); }

    // The maker of kvl_route objects for kvl_routebase::maker.
    static kvl_route_maker maker();

    kvl_wptr<kvl_widget> source;
    kvl_wptr<kvl_widget> target;

private:
    void make_parser();

    wxString formula;
    double x = 0; // the source's value, read by the formula
    bool pending = false;
    unsigned int pending_id = 0;
    long pending_offset = 0;
};
