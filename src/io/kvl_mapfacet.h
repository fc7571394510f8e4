#pragma once
// One key, knob, fader or channel of an IO map face, bound to one key pair of
// one input handler. Dragging a control onto a facet asks the facet for a
// mapping line from its key pair to that control (createEntry), which goes
// into the handler's table in the configuration. Main thread only.
#include <cstdint>

#include "widgets/kvl_widget.h"

class kvl_iobase;

// Aligned like the widget: it is reached as a virtual base.
class alignas(64) kvl_mapfacet : public virtual kvl_widget {
public:
    enum iotype : int32_t {
        io_keyboard = 0,
        io_midi = 1,
        io_dmx = 2,
    };
    enum fc_controltype : int32_t {
        fc_button = 0,
        fc_dmxchannel = 1,
        fc_knob = 2,
        fc_fader = 3,
        fc_whitekey = 4,
        fc_blackkey = 5,
    };

    // The handler is not owned and may be null (a facet that maps nowhere).
    kvl_mapfacet(kvl_iobase* handler, iotype io, fc_controltype ct, int32_t key_a, int32_t key_b);
    ~kvl_mapfacet() override;

    kvl_wtype getType() override { return kvl_wt::mapfacet; }
    // The base handling, then the state forwarded to the target; a hover
    // restarts the flash.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The box, and a flash that fades within a second of the last event.
    void render() override;

    // An event of the key pair was applied.
    void eventhappened(float v);

    // A control dropped onto the facet: createEntry for it; true.
    bool map_input_to(kvl_wptr<kvl_widget> control) override;

    // Adds a line from this facet's key pair to the target's remote-control
    // address, with the default animation for this kind of input and widget.
    // A target without an address adds nothing; an empty handle throws
    // "Null pointer".
    void createEntry(kvl_wptr<kvl_widget> target);

    // Line type, delta and time of a new line for this input and widget type.
    struct t_line_defaults {
        int32_t type = 1;
        double delta = 0;
        double time = 0;
    };
    static t_line_defaults line_defaults(iotype io, kvl_wtype target_type);

    iotype io_type;
    fc_controltype control_type;
    kvl_iobase* handler;
    int32_t keyA;
    int32_t keyB;
    int64_t last_event_time = 0;
    int64_t hover_start_time = 0;
    float last_value = 0;
};
