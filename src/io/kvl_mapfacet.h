#pragma once
// One key, knob, fader or channel of an IO map face, bound to one key pair of
// one input handler. It shows the input's activity (a flash that fades within
// a second), its value (knob pointer, fader line, channel bar) and pictures of
// the widgets mapped to it; the pointer plays the input (events of source 1);
// dragged onto a control it adds a mapping line from its key pair to that
// control (createEntry), with defaults by the kind of input and widget.
// Shift-releasing a drag from the bottom-left panel over it erases its lines.
// Created by its face, registered with its handler while both live. Main
// thread only.
#include <cstdint>
#include <vector>

#include "io/kvl_iobase.h"
#include "widgets/kvl_widget.h"

class kvl_programmablemapface;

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

    // Pictures of mapped widgets are looked up again every this many frames.
    static constexpr uint64_t carrier_refresh_frames = 52;
    // While hovered, the pictures change every this many ms.
    static constexpr int64_t carrier_cycle_ms = 500;
    static constexpr int64_t flash_ms = 1000;
    // Piano keys show the picture in their lowest share.
    static constexpr float key_picture_share = 0.3f;
    static constexpr float knob_reach = 0.3f;

    static inline const glcolor mark_colour{1, 1, 1, 0.15f};
    static inline const glcolor knob_colour{0, 0, 0, 1};
    static inline const glcolor knob_tip_colour{0.6f, 0, 0, 1};
    static inline const glcolor fader_colour{0.25f, 0.25f, 0.25f, 1};
    static inline const glcolor value_colour{1, 1, 1, 1};

    // The handler is not owned and may be null (a facet that maps nowhere);
    // the facet registers with it for its key pair.
    kvl_mapfacet(kvl_iobase* handler, iotype io, fc_controltype ct, kvl_programmablemapface* face, int32_t key_a,
                 int32_t key_b);
    ~kvl_mapfacet() override;

    kvl_wtype getType() override { return kvl_wt::mapfacet; }
    // The base handling, the state forwarded to the target, then Shift-erase
    // or playing the input.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Mark, flash and the control's own drawing over the box.
    void render() override;

    // An event of the key pair was applied.
    void eventhappened(float v);

    // A control dropped onto the facet: createEntry for it; true.
    bool map_input_to(kvl_wptr<kvl_widget> control) override;

    // Adds a line from this facet's key pair to the target's remote-control
    // address, with the default animation for this kind of input and widget;
    // a patch is reached through "/kvl/set" at its place in the set. A line
    // of the same pair to the same receiver keeps its script. A target without
    // an address adds nothing; an empty handle throws "Null pointer".
    void createEntry(kvl_wptr<kvl_widget> target);

    // Line type, delta and time of a new line for this input and widget type;
    // patch_position is used for a patch.
    struct t_line_defaults {
        int32_t type = 1;
        double delta = 0;
        double time = 0;
    };
    t_line_defaults line_defaults(kvl_wtype target_type, int patch_position) const;

    // How strongly the facet flashes now: 1 at an event, 0 a second later,
    // weaker for knobs and for everything but buttons.
    float flash_strength() const;

    iotype io_type;
    fc_controltype control_type;
    kvl_iobase* handler;
    int32_t keyA;
    int32_t keyB;
    int64_t last_event_time = 0;
    int64_t hover_start_time = 0;
    float last_value = 0;
    kvl_programmablemapface* face;
    std::vector<t_texturehandle> carriers;

private:
    void render_knob();
    void render_fader();
    void render_channel();
    void render_pictures();
};
