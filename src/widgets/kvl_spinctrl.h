#pragma once
// A small text entry drawn in the GL canvas that shows and edits the value of
// one other widget, its assigned widget (a slider or a button), either as a
// floating-point number or as a time code (hours:minutes:seconds:frames).
// While the pointer hovers over it, it takes key and wheel events: typed
// characters edit the text (each keystroke is checked), Return commits it to
// the assigned widget, Up and Down (and the wheel) step the assigned widget by
// the place value of the digit left of the cursor, and Tab hands editing on to
// the next spin control of a chain. When not being edited it shows the
// assigned widget's value, formatted anew every frame. Main thread only.
#include <cstdint>

#include <wx/event.h>
#include <wx/string.h>

#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_widget.h"

class kvl_spinctrl : public kvl_widget,
                     public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                     public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
    using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

    enum t_spinctrl_type : int32_t {
        spin_float = 0, // a floating-point number
        spin_smpte = 1, // hh:mm:ss:ff frames at `factor` ms per frame
    };

    // The kind sent to the callback target when the text or the bound value changed.
    static constexpr int callback_kind_changed = kvl_cb::spin_changed;

    // Fixed character widths for hit-testing and selection.
    static constexpr int digit_width_px = 9;
    static constexpr int other_width_px = 3;

    kvl_spinctrl();
    ~kvl_spinctrl() override;

    kvl_wtype getType() override { return kvl_wt::spinctrl; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    // The float kind's text parsed as a whole number; 0 for the time-code kind
    // or a text that does not parse.
    float getValue() const override;

    // Wheel turns become Up or Down steps; every event is consumed.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    // Character events edit, step, commit and hand on; every event is consumed.
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    // Binds a button or a slider and shows its value. An empty handle unbinds.
    // The same widget with the same factor changes nothing, so a text being
    // typed stays. A widget of another type keeps the earlier binding but
    // takes the kind and factor. A time code needs a frame duration above 0:
    // with none, the value is shown and edited as a plain number.
    void set_assigned_widget(kvl_wptr<kvl_widget> widget, t_spinctrl_type type, float factor);
    bool has_assigned_widget(kvl_wptr<kvl_widget> widget);

    // Cursor and selection back to 0.
    void reset_marking();
    // Becomes (on) or stops being (off) the receiver of wheel and keys, mouse first.
    void register_for_receiving(unsigned char on);
    // Tells the callback target (callback id, 0, 0, 24).
    void on_change();

    // Up/Down steps by kind; false for a kind that has none.
    bool handle_arrow_updown(wxKeyEvent& event, wxString& text);
    // Steps the bound widget by the place value of the digit left of the cursor
    // and rewrites the text; always true.
    bool handle_float(wxString& text, wxKeyEvent& event);
    bool handle_smpte(wxString& text, wxKeyEvent& event);
    // Hands editing to the next (Shift: the previous) control of the chain;
    // wraps to the first, and a chain of one stops editing.
    void handle_tab(kvl_wxkeyevent& event);

    // The character index at a pixel offset from the left edge.
    unsigned get_cursorposition(int pixels);
    float get_stringwidth_in_pixels();
    float get_stringwidth_in_glunits();
    // Draws the first max_chars characters of the text, clipped to the control.
    void rendertext(wxString& s);

    // Whether this control is the one keys go to now.
    bool is_editing() const;
    // A frame duration with which time codes can be worked out.
    static bool valid_frame_duration(float factor);
    // The interface font size for text in a box this many pixels high: the
    // small size below 17 scaled pixels, else the normal one.
    static unsigned ui_font_size_for_height(float pixels);

    wxString text;
    kvl_wptr<kvl_widget> assigned_widget;
    int32_t cursor = 0;
    // Characters drawn; an edit that would make the text longer than
    // max_chars - 1 is refused.
    int32_t max_chars = 32;
    t_spinctrl_type spin_type = spin_float;
    float factor = 0; // time code: frame duration in ms
    int32_t sel_end = 0;
    int32_t sel_anchor = 0;
    float sel_end_x = 0; // GL units from the left edge
    float sel_anchor_x = 0;
    // Set by the owner; the control never sets them itself.
    kvl_wptr<kvl_spinctrl> next_spinctrl;
    kvl_wptr<kvl_spinctrl> previous_spinctrl;

    static inline const glcolor editing_colour{0.6f, 0, 0, 1};
    static inline const glcolor idle_colour{0.45f, 0.45f, 0.45f, 1};
    static inline const glcolor selection_colour{0.15f, 0.15f, 0.15f, 1};
    static inline const glcolor text_colour{1, 1, 1, 1};

private:
    // The text for the bound widget's value: "%f" at binding, fewer decimals
    // while shown, or the time code.
    wxString format_bound_value(bool for_display);
    // Pixels per GL unit of the last drawn box (0 before it was drawn).
    float pixels_per_glunit() const;
    // The accepted working text after a key, or false when it is refused.
    bool accept_float(const wxString& working) const;
    bool accept_smpte(const wxString& working) const;
    // Return: commits the text; true when the key handling ends there.
    bool commit(const wxString& before, const wxString& working, bool& changed);
    void set_bound(double v);
};
