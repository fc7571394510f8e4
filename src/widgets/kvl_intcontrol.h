#pragma once
// A number field drawn in the GL canvas: a text button whose caption shows a
// label and an integer, with a "-" and a "+" button to its right. The integer
// has a minimum, a maximum and a step, and is changed by the two buttons, by
// dragging up or down on the field, by the wheel and the arrow keys while the
// pointer hovers over it, by the settings dialog a double-click opens, and by
// its owner's calls. A field may hold a number pool instead, a text such as
// "1,2,3,3x4,2-4,5x7-9" from which its number is drawn at random. Main thread
// only.
#include <cstdint>
#include <functional>

#include <wx/event.h>
#include <wx/string.h>

#include "utils/kvl_convert.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_intcontrol_settings.h"
#include "widgets/kvl_textbutton.h"

enum t_intctrltype : int32_t {
    intctrl_plain = 0, // a plain integer
    intctrl_pool = 1,  // the settings dialog also offers a number pool
    intctrl_time = 2,  // milliseconds, typed as text in a display format; no pools
};

// The kind sent to the callback target.
enum t_intctrlcallback : int32_t {
    intctrl_cb_drag = kvl_cb::number_dragging, // changes during a drag
    intctrl_cb_set = kvl_cb::number_set,       // the value was set
};

class kvl_intcontrol : public kvl_textbutton,
                       public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                       public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
    using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

    // Callback ids of the two buttons at this field.
    static constexpr int plus_button_id = 20;
    static constexpr int minus_button_id = 21;
    // Pools expanding to more entries than this are refused.
    static constexpr int64_t max_pool_entries = 1000000;

    explicit kvl_intcontrol(t_intctrltype kind = intctrl_plain);
    ~kvl_intcontrol() override;

    kvl_wtype getType() override { return kvl_wt::intcontrol; }
    // The box width, plus both buttons' widths while they are shown.
    float get_w() override;
    void set_enabled(unsigned char e) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The field, then the minus and plus buttons to its right when shown.
    void render() override;
    // Releases (and double-clicks) of the two buttons step the value.
    void callback(KVL_CALLBACK cb) override;
    // The value in the display format.
    wxString getStringValue() const override;
    // A plain number, "hh:mm:ss:ff" or "1h 2m 3s 4ms", clamped, then announced.
    void setStringValue(wxString s) override;

    // Wheel steps; every event is consumed.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    // Left and Up add a step, Right and Down take one; every event is consumed.
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    // Stores the range and clamps the value into it; a value that had to move
    // is announced (kind 23). A step below 1 counts as 1.
    void setRange(int min, int max, int step);
    // Clamps (maximum tested first), then updates and announces (kind 23).
    void setIntValue(int v);
    // Adds (up) or takes one step; the update clamps.
    void increment_value(unsigned char up);
    int getIntValue() const { return int_value; }
    float getFloatValue() const { return float(int_value); }
    // The label shown in front of the value (not the whole caption).
    void setText(wxString text);
    // The caption as the field shows it.
    wxString get_caption() const { return button_text; }

    void getNumberPool(wxString& out) const { out = number_pool; }
    // Stores the pool text without any update.
    void setNumberPool(wxString& pool) { number_pool = pool; }
    bool is_number_pool() const;
    // Pools are usable here and the text is not a plain number.
    bool is_number_pool_complex() const;
    bool can_update_by_plus_minus_motion() const { return !is_number_pool_complex(); }

    // Becomes (on) or stops being (off) the receiver of wheel and keys, mouse first.
    void register_for_receiving(unsigned char on);

    // One number drawn from a pool text: entries separated by ",", each a
    // number or a range "a-b", optionally after a repeat count and "x" ("3x4"
    // gives three chances of 4, "5x7-9" five independent draws from 7 to 9).
    // Entries that do not parse are skipped, and reversed ranges and numbers
    // beyond 32 bits with a notice; a pool of more than max_pool_entries is
    // refused. No usable entry gives 0.
    static long shuffle_value(wxString pool);

    // Clamps, rewrites the caption and tells the target (callback id, 0, 0,
    // kind). While disabled only the caption is set ("---").
    void updateCommand(t_intctrlcallback kind);

    // The settings dialog a double-click opens, in three steps: the field
    // hands over its settings, the dialog runs on them, and on OK the field
    // reads back what the operator left there.
    void fill_settings_dialog(t_intcontrol_settings& settings) const;
    void read_settings_dialog(const t_intcontrol_settings& settings);
    void open_settings_dialog();
    // Runs the settings dialog: true on OK, the settings then as the operator
    // left them. The application installs the real dialog at start-up; without
    // one the dialog counts as cancelled.
    static inline std::function<bool(t_intcontrol_settings& settings)> run_settings_dialog;

    kvl_addbutton plus_button;
    kvl_subtractbutton minus_button;
    bool plusminus_visible = true; // the buttons are drawn and counted in the width
    wxString shown_caption;        // the label, or "---" while disabled
    wxString caption_text;
    int32_t int_value = 0;
    int32_t int_min = 0;
    int32_t int_max = 100;
    int32_t int_step = 1;
    int32_t drag_start_y = 0;
    int32_t drag_start_value = 0;
    bool pool_allowed = false;
    // The pool text; while no real pool is set, the value as a decimal number.
    wxString number_pool;
    bool text_mode = false;
    kvl_timeformat time_format = KVL_TIMEFORMAT_MILLISECONDS;

private:
    // The value moved by n steps, computed wide and kept within 32 bits.
    void add_steps(int64_t n);
    void clamp_value();
};
