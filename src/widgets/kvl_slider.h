#pragma once
// The continuous control: a bar showing a normalised value 0..1 as the filled
// part of its box, with a marker at the end. Set by click and drag, by the
// wheel and the arrow keys while the pointer rests on it, and from outside
// through the widget value path (OSC, mappings, routes, value generators).
// Every change is reported to the callback target with kind 4; every pointer
// state is forwarded with its own code as the kind. Main thread only.
#include <cstdint>

#include <wx/event.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_widget_transformset_member.h"

class kvl_slider : public kvl_widget_transformset_member,
                   public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                   public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
    using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

    // Shared by every slider family: the track, the value bar and label text.
    static const glcolor slider_track_colour;
    static const glcolor slider_bar_colour;
    static const glcolor slider_text_colour;
    // The colour with which the widget base's fill draws nothing.
    static const glcolor slider_none_colour;

    // Whether Shift is held at the moment of the call (a drop with Shift makes
    // a route).
    static bool is_shift_held();

    kvl_slider();
    ~kvl_slider() override;

    kvl_wtype getType() override { return kvl_wt::slider; }
    void set_w(float w) override;
    void set_h(float h) override;
    // A slider placed this way is active from the start and keeps its box.
    void set_box(BBOX b) override;
    void go_active_bbox() override;
    void leave_active_bbox() override;
    bool is_active_bbox() override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    // A "Slider" element with "value" and the widget's "InnerWidget" data.
    void save(TiXmlElement& parent) override;
    // e is the "Slider" element itself; optional "loval"/"hival" set the range.
    void load(TiXmlElement& e, long load_offset) override;
    // Moves linked members, stores the value clamped to 0..1 and tells the
    // target {id, value, 0, 4} on every call. A value that is not a finite
    // number is refused: nothing changes and nothing is sent.
    void setValue(float v) override;
    using kvl_widget_transformset_member::setValue;
    // A numeric argument that is not finite (NaN, infinity) is dropped here
    // before the base would turn it into a value.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;

    // The value for a pointer position (canvas pixels, y up) along the longer
    // side of the last drawn extents, cut to three decimals.
    void update_value(ZEIGERSTATUS& zs);
    // Registers (on) or unregisters both receivers, the mouse receiver first.
    void register_for_receiving(unsigned char on);
    // 0.1 when coarse, else 0.01.
    float get_increment(unsigned char coarse) const;

    // Wheel steps while the slider is the front mouse receiver; every event is
    // consumed.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    // Arrow keys (character events) step the value; every key is consumed.
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    uint8_t horizontal = 0; // fills along x when set, else upwards along y
    BBOX active_box{0, -2, 1, 4};
    BBOX normal_box{0, 0, 0, 0};

protected:
    // Tells the target {id, value, 0, kind} when one is set.
    void notify(float kind);
    // Stores through the linked-member base and sends kind 4; no check.
    void store_and_notify(float v);
};
