#pragma once
// A widget that can be linked with others of its kind so that setting its value
// first moves every linked member by the same difference: the opacity sliders
// of layers selected together, the volume sliders of the output renderer.
//
// Links act one level deep: a member moved by forwarding does not forward
// again, so to move a group together each member's set holds all the others.
// Members are moved relative to the value last requested from them (which may
// lie outside 0..1), while the difference is taken against the changed
// widget's current, clamped value. Main thread only.
#include <cstdint>
#include <map>
#include <set>

#include "widgets/kvl_ptr.h"
#include "widgets/kvl_widget.h"

class kvl_widget_transformset_member : public kvl_widget {
public:
    // When false, no member forwards. The main canvas sets it on every key
    // press and release to true exactly when no modifier key is held, so a
    // modifier moves one widget of a group alone.
    static inline bool global_do_forward = true;

    kvl_widget_transformset_member();
    ~kvl_widget_transformset_member() override;

    // Each of these ends with check_transformset, so a widget never holds
    // itself; an empty handle is not added.
    void transformwidgets_add(kvl_wptr<kvl_widget_transformset_member> w);
    void transformwidgets_remove(kvl_wptr<kvl_widget_transformset_member> w);
    void transformwidgets_set(std::set<kvl_wptr<kvl_widget_transformset_member>> s);
    void transformwidgets_clear();
    // Removes the widget itself from its own set. Makes a handle to the widget,
    // so it throws "No strong pointer yet" for a widget that is not registered.
    void check_transformset();

    // Moves the linked members by the difference to the current value, then
    // sets this widget's own value (clamped to 0..1).
    void setValue(float v) override;
    using kvl_widget::setValue;

    // The members, keyed by runtime id: a handle that empties when its widget
    // goes would change its place under an ordered container keyed by handles.
    // An entry whose widget is gone reads empty and is passed over; a new
    // widget given the same id replaces it when it is added.
    std::map<uint32_t, kvl_wptr<kvl_widget_transformset_member>> transformwidgets;
    // The value last passed to setValue, before clamping.
    float requested_value = 0;

private:
    // Set while one widget forwards, so a forwarded change is not forwarded again.
    static inline bool forwarding_in_progress = false;
};
