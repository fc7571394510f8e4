/*
 * Shows a bound widget's real value as text and lets the operator edit it as a plain number or a
 * time code. While the control holds the key receiver, the text belongs to the operator; otherwise
 * each drawing rewrites it from the bound widget, which drops anything not committed. Keys build a
 * proposed text that replaces the current one only if it is acceptable and fits. Typing does not
 * touch the bound widget: Return and the up and down steps do. The wheel is turned into those same
 * up and down keys. Cursor and selection are character positions, with the selection's ends also
 * kept in drawing units.
 */
#include "widgets/kvl_spinctrl.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <set>
#include <string>

#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_hover_input.h"
#include "widgets/kvl_textcache.h"

namespace {

// Frame indexes beyond this cannot be told apart in a float value anyway, and
// keep every conversion to an integer well inside its range.
constexpr double max_frame_index = 9.0e15;

// The whole text as a decimal number in the C locale: an optional sign, digits
// with at most one ".", and an optional exponent. No blanks, hex, "inf" or "nan".
bool parse_number(const wxString& s, double& out)
{
    if (s.empty())
        return false;
    std::string t = s.ToStdString(wxConvUTF8);
    // Filters first because from_chars by itself would also read "inf" and "nan".
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars takes a leading minus but no plus, so the plus is stepped over.
    if (*b == '+')
        ++b;
    if (b == e || *b == '+')
        return false;
    double v = 0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    // The whole text must be used up: "1.2.3" stops at the second point and "5e" at the e, so both
    // are refused. "1e999" fails as out of range. On failure out keeps its value.
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    out = v;
    return true;
}

bool is_digit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

int char_width(wxUniChar c)
{
    // A lone sign counts as a number, like a digit.
    return (is_digit(c) || c == '+' || c == '-') ? kvl_spinctrl::digit_width_px
                                                 : kvl_spinctrl::other_width_px;
}

// The value as a whole frame index, or false when it is none.
bool frame_index_of(double v, int64_t& out)
{
    // Tested before the rounding, whose result is unspecified for a number outside the integer
    // range. Inside it, 2.5 becomes 3.
    if (!std::isfinite(v) || std::fabs(v) > max_frame_index)
        return false;
    out = int64_t(std::llround(v));
    return true;
}

kvl_wxkeyevent char_event(int code)
{
    wxKeyEvent k(wxEVT_CHAR);
    k.m_keyCode = code;
    // wchar_t has 16 bits on Windows, so a larger code is not forced into it.
    k.m_uniChar = code < 0x10000 ? wchar_t(code) : 0;
    return kvl_wxkeyevent(k, kvl_wxkeyevent::character);
}

} // namespace

kvl_spinctrl::kvl_spinctrl()
{
    box = BBOX(0, 0, 4, 1);
}

kvl_spinctrl::~kvl_spinctrl() = default;

bool kvl_spinctrl::valid_frame_duration(float f)
{
    // Below a microsecond per frame the counts leave any sensible integer range.
    return std::isfinite(f) && f >= 1e-3f;
}

unsigned kvl_spinctrl::ui_font_size_for_height(float pixels)
{
    return unsigned(pixels < 17.0f * gcs() ? kvl_textcache::get_ui_small_font_size()
                                           : kvl_textcache::get_ui_normal_font_size());
}

bool kvl_spinctrl::is_editing() const
{
    // Editing is nothing more than holding the key receiver. When another control takes it over,
    // editing ends here without a further call.
    return key_receiver::mutual_receiver_is_receiving();
}

float kvl_spinctrl::getValue() const
{
    // Reads the text, not the bound widget: a time code or an unfinished text such as "-" gives 0.
    if (spin_type != spin_float)
        return 0;
    double v = 0;
    if (!parse_number(text, v) || !std::isfinite(v))
        return 0;
    return float(v);
}

// ------------------------------------------------------------ binding

wxString kvl_spinctrl::format_bound_value(bool for_display)
{
    kvl_wptr<kvl_widget> w = assigned_widget;
    if (!w)
        return wxString();
    const double v = w->getRealValue();
    if (spin_type == spin_float) {
        if (!std::isfinite(v))
            return wxString();
        // The editing form has six decimals. For display, 12.3456 is shown as "12.35" and 0.5 as
        // "0.5000".
        if (!for_display)
            return wxString::Format("%f", v);
        return wxString::Format(std::fabs(v) > 5 ? "%.2f" : "%.4f", v);
    }
    if (spin_type == spin_smpte) {
        int64_t n = 0;
        if (!valid_frame_duration(factor) || !frame_index_of(v, n))
            return wxString();
        return frametimestring_from_frameindex(n, factor);
    }
    return wxString();
}

void kvl_spinctrl::set_assigned_widget(kvl_wptr<kvl_widget> widget, t_spinctrl_type type, float f)
{
    if (!widget) {
        assigned_widget.release();
        text.clear();
        return;
    }
    // Binding the same widget again with the same factor must not reset the text and cursor in the
    // middle of an edit.
    if (widget == assigned_widget && std::fabs(f - factor) < FLT_EPSILON)
        return;

    // A time code without a usable frame duration (media whose frame rate is
    // unknown) cannot be worked out: show the frame index as a plain number.
    if (type == spin_smpte && !valid_frame_duration(f))
        type = spin_float;
    spin_type = type;
    factor = f;
    const kvl_wtype t = widget->getType();
    // Only these two types are bound; a choice, for example, is not.
    if (t == kvl_wt::button || t == kvl_wt::slider)
        assigned_widget = widget;
    if (!assigned_widget)
        return;

    if (spin_type == spin_float)
        max_chars = 8;
    else if (spin_type == spin_smpte)
        max_chars = 15;
    text = format_bound_value(false);
    const int dot = text.Find('.');
    // Puts the cursor behind the first decimal: in "0.500000" that is position 3, where an up or
    // down key steps by 0.1. Without a point it goes to the end.
    cursor = dot == wxNOT_FOUND ? int32_t(text.length()) : dot + 2;
    cursor = std::min<int32_t>(cursor, int32_t(text.length()));
}

bool kvl_spinctrl::has_assigned_widget(kvl_wptr<kvl_widget> widget)
{
    return widget && widget == assigned_widget;
}

void kvl_spinctrl::reset_marking()
{
    cursor = 0;
    sel_end = sel_anchor = 0;
    sel_end_x = sel_anchor_x = 0;
}

void kvl_spinctrl::register_for_receiving(unsigned char on)
{
    kvl_receive_mouse_and_keys(*this, *this, on != 0);
}

void kvl_spinctrl::on_change()
{
    // The notice carries 0, not the number; a target that needs the value has to read it from the
    // bound widget.
    tell_target(0, float(callback_kind_changed));
}

void kvl_spinctrl::set_bound(double v)
{
    kvl_wptr<kvl_widget> w = assigned_widget;
    // Without a live bound widget, or with a non-finite number, nothing happens.
    if (w && std::isfinite(v))
        w->setRealValue(v, 1);
}

// ------------------------------------------------------------ geometry

unsigned kvl_spinctrl::get_cursorposition(int pixels)
{
    if (pixels <= 0)
        return 0;
    // Uses up the pixels character by character and returns the index of the one they end in, so
    // the cursor lands before it. A right edge still belongs to its character; beyond the last one
    // the result is the text's length.
    int rest = pixels;
    for (size_t i = 0; i < text.length(); ++i) {
        rest -= char_width(text[i]);
        if (rest <= 0)
            return unsigned(i);
    }
    return unsigned(text.length());
}

float kvl_spinctrl::get_stringwidth_in_pixels()
{
    // An empty text has no width (the formula would give a negative one).
    if (text.empty())
        return 0;
    // Counts each character as wide as a digit: eight characters give seven digit widths plus 6
    // pixels.
    return float((int(text.length()) - 1) * digit_width_px + 3 + 3);
}

float kvl_spinctrl::pixels_per_glunit() const
{
    const float w = box.x2 - box.x1;
    const float px = std::fabs(extents.x2 - extents.x1);
    // 0 stands for no usable scale, as with a box without width, and callers test for it before
    // dividing. A box 4 units wide drawn over 200 pixels gives 50.
    if (!(std::fabs(w) > FLT_EPSILON) || !std::isfinite(px / w))
        return 0;
    return px / w;
}

float kvl_spinctrl::get_stringwidth_in_glunits()
{
    const float ppu = pixels_per_glunit();
    return ppu > 0 ? get_stringwidth_in_pixels() / ppu : 0;
}

// ------------------------------------------------------------ pointer

void kvl_spinctrl::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (kvl_hover_takes_input(*this, zs.state))
        return;
    const float ppu = pixels_per_glunit();
    const double dx = double(zs.x) - double(std::min(extents.x1, extents.x2));
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    const int x = std::isfinite(dx) ? int(std::clamp(dx, -1.0e6, 1.0e6)) : 0;
    const float x_gl = ppu > 0 ? float(x) / ppu : 0;
    const int32_t len = int32_t(text.length());
    switch (zs.state) {
    case kvl_zs::press:
        // All three positions become equal, which also clears an earlier selection. The matching x
        // values are in drawing units, for the highlight.
        cursor = sel_anchor = sel_end = std::min<int32_t>(int32_t(get_cursorposition(x)), len);
        sel_anchor_x = sel_end_x = x_gl;
        break;
    case kvl_zs::drag:
        // Moves only the free end; the anchor stays where the press put it. The highlight is held
        // inside the box even when the pointer leaves it.
        cursor = sel_end = int32_t(get_cursorposition(x));
        sel_end_x = std::clamp(x_gl, 0.0f, std::max(0.0f, box.x2 - box.x1));
        break;
    case kvl_zs::double_click:
        // Selects the whole text. The cursor itself is not moved.
        sel_anchor = 0;
        sel_anchor_x = 0;
        sel_end = len;
        sel_end_x = get_stringwidth_in_glunits();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ wheel and keys

t_eventreceiver_event_result kvl_spinctrl::event_happened(wxMouseEvent event)
{
    // Only the sign counts, so one event is one step however far the wheel turned. The step passes
    // through the key handler and so also removes a selection and sends the change notice.
    int rotation = event.GetWheelRotation();
    if (rotation == 0)
        return consumed;
    if (mousewheel_reversed())
        rotation = -rotation;
    // The wheel steps the digit at the cursor like the arrow keys, never ten-fold.
    event_happened(char_event(rotation > 0 ? WXK_UP : WXK_DOWN));
    return consumed;
}

bool kvl_spinctrl::handle_arrow_updown(wxKeyEvent& event, wxString& t)
{
    if (spin_type == spin_float)
        return handle_float(t, event);
    if (spin_type == spin_smpte)
        return handle_smpte(t, event);
    return false;
}

bool kvl_spinctrl::handle_float(wxString& t, wxKeyEvent& event)
{
    kvl_wptr<kvl_widget> w = assigned_widget;
    if (!w)
        return true;
    const int found = t.Find('.');
    const int dot = found == wxNOT_FOUND ? int(t.length()) : found;
    // Steps the digit left of the cursor. In "12.34" the point is at 2: cursor 2 gives exponent 0
    // and steps ones, cursor 1 steps tens, and cursor 0 is lowered from 2 to 1 and steps tens too.
    // Behind the point one is added back for the point itself: cursor 3 gives 0, ones again,
    // cursor 4 gives -1, tenths, and cursor 5 gives -2, hundredths.
    int exponent = dot - cursor;
    if (cursor == 0)
        exponent -= 1;
    if (exponent < 0)
        exponent += 1;
    // Texts come from the keys and the bound value; a place far beyond any
    // float is no step at all.
    exponent = std::clamp(exponent, -40, 40);
    double step = std::pow(10.0, exponent);
    if (event.ShiftDown())
        step *= 10;
    if (event.GetKeyCode() != WXK_UP)
        step = -step;

    set_bound(double(w->getRealValue()) + step);

    // The number of decimals is kept, so that the cursor still means the same place after the
    // step.
    const int decimals = found == wxNOT_FOUND ? 0 : int(t.length()) - found - 1;
    // Read back instead of computed, since the widget may keep something other than what was
    // asked, such as the end of its range.
    const double now = w->getRealValue();
    t = std::isfinite(now) ? wxString::Format("%.*f", std::clamp(decimals, 0, 40), now) : wxString();
    const int new_found = t.Find('.');
    const int new_dot = new_found == wxNOT_FOUND ? int(t.length()) : new_found;
    // Follows the point as digits come and go: "9.5" with the cursor at 1 becomes "10.5" with the
    // cursor at 2, still behind the ones.
    cursor = std::max(0, cursor + (new_dot - dot));
    return true;
}

bool kvl_spinctrl::handle_smpte(wxString& t, wxKeyEvent& event)
{
    kvl_wptr<kvl_widget> w = assigned_widget;
    // No steps without a bound widget or a frame duration to count with.
    if (!w || !valid_frame_duration(factor))
        return true;
    const double fps = 1000.0 / double(factor);
    const int direction = event.GetKeyCode() == WXK_UP ? 1 : -1;

    int fields = 0;
    int digits = 0;
    const int from = std::clamp(cursor, 0, int(t.length()));
    // Counts from the right end to the cursor: colons tell the field, and digits tell the place
    // within it. With "00:01:10:05" and the cursor at 7, one colon and one digit are passed, which
    // means tens of seconds.
    for (int i = int(t.length()) - 1; i >= from; --i) {
        if (t[size_t(i)] == ':') {
            ++fields;
            digits = 0;
        } else if (is_digit(t[size_t(i)])) {
            ++digits;
        }
    }
    // Indexed by the colons passed: frames, seconds, minutes, hours. The first entry is not used,
    // because frames need no scaling.
    static const double field_frames_per_fps[4] = {0, 1, 60, 3600};
    if (fields >= 4)
        return true;
    // Continues the example at 25 frames per second: 10 for the one digit, times 1 * 25, is a step
    // of 250 frames.
    double step = direction * std::pow(10.0, std::min(digits, 18));
    step *= fields == 0 ? 1.0 : field_frames_per_fps[fields] * fps;

    const int64_t current = frameindex_from_frametimestring(t, factor);
    // A negative index means the text is no readable time code; accept_smpte relies on the same
    // rule.
    if (current < 0)
        return true;
    const double next = double(current) + step;
    int64_t n = 0;
    // A step below zero is dropped, not cut to zero: at frame 3, going down by one second changes
    // nothing.
    if (next < 0 || !frame_index_of(next, n))
        return true;

    set_bound(double(n));
    t = frametimestring_from_frameindex(n, factor);

    // The place is found again from the right end, because the new text may differ in length. In
    // the example the first colon from the right is at 8, and one digit before it is 7 again.
    cursor = 0;
    if (fields == 0) {
        if (int(t.length()) - digits >= 0)
            cursor = int(t.length()) - digits;
        return true;
    }
    int passed = 0;
    for (int i = int(t.length()) - 1; i >= 0; --i) {
        if (t[size_t(i)] != ':')
            continue;
        if (++passed == fields) {
            if (i - digits >= 0)
                cursor = i - digits;
            break;
        }
    }
    return true;
}

void kvl_spinctrl::handle_tab(kvl_wxkeyevent& event)
{
    kvl_wptr<kvl_spinctrl> prev = previous_spinctrl;
    kvl_wptr<kvl_spinctrl> next = next_spinctrl;
    // Shift+Tab without a previous control falls through and acts like Tab.
    if (event.ShiftDown() && prev) {
        // Registering the other control takes the receivers over from this one, so there is
        // nothing to unregister here.
        prev->register_for_receiving(1);
        return;
    }
    if (next) {
        next->register_for_receiving(1);
        return;
    }
    // Back to the first control of the chain; a loop of previous links ends
    // at the control met twice.
    kvl_spinctrl* first = this;
    std::set<kvl_spinctrl*> seen{this};
    for (kvl_spinctrl* p = previous_spinctrl.get(); p && seen.insert(p).second;
         p = p->previous_spinctrl.get())
        first = p;
    // A control without links has nowhere to go, so Tab ends its editing.
    if (first == this)
        register_for_receiving(0);
    else
        first->register_for_receiving(1);
}

bool kvl_spinctrl::accept_float(const wxString& working) const
{
    // Beginnings of a number that do not parse yet. Without them the field could not be emptied
    // and a negative number could not be started.
    if (working.empty() || working == "-" || working == "-.")
        return true;
    double v = 0;
    return parse_number(working, v);
}

bool kvl_spinctrl::accept_smpte(const wxString& working) const
{
    if (!valid_frame_duration(factor))
        return false;
    return frameindex_from_frametimestring(working, factor) >= 0;
}

// Returns true only when it has set the text and sent the notice itself, and the key handler then
// stops. Otherwise changed tells the handler to send the notice at its end.
bool kvl_spinctrl::commit(const wxString& before, const wxString& working, bool& changed)
{
    kvl_wptr<kvl_widget> w = assigned_widget;
    if (spin_type == spin_float) {
        if (!w)
            return false;
        double v = 0;
        // Uses the text from before the selection was removed, so Return with the whole number
        // selected still commits that number.
        if (parse_number(before, v)) {
            if (std::isfinite(v)) {
                set_bound(v);
                changed = true;
            }
            return false;
        }
        // Operator-typed arithmetic only; the keys above keep the text a
        // number, so little but a lone sign reaches this.
        double r = 0;
        if (kvl_muparser_eval(std::string(before.utf8_str().data()), r) && std::isfinite(r)) {
            set_bound(r);
            text = wxString::Format("%g", r);
            cursor = std::min<int32_t>(cursor, int32_t(text.length()));
            on_change();
            return true;
        }
        return false;
    }
    if (spin_type == spin_smpte) {
        if (!w || !valid_frame_duration(factor))
            return false;
        const int64_t n = frameindex_from_frametimestring(working, factor);
        if (n >= 0) {
            // A time code is committed as its frame index, not as a duration.
            set_bound(double(n));
            changed = true;
        }
    }
    return false;
}

t_eventreceiver_event_result kvl_spinctrl::event_happened(kvl_wxkeyevent event)
{
    if (event.kind != kvl_wxkeyevent::character)
        return consumed;
    const int code = event.GetKeyCode();
    if (code == WXK_TAB) {
        handle_tab(event);
        return consumed;
    }

    // Any key first deletes the selection.
    const wxString before = text;
    const int32_t len = int32_t(text.length());
    wxString left, right, working;
    if (sel_end != sel_anchor) {
        // Cut to the current length, because drawing can replace the text with a shorter one after
        // the selection was made.
        const int32_t lo = std::clamp(std::min(sel_end, sel_anchor), 0, len);
        const int32_t hi = std::clamp(std::max(sel_end, sel_anchor), 0, len);
        left = text.Left(size_t(lo));
        right = text.Mid(size_t(hi));
        working = left + right;
        sel_end = sel_anchor = 0;
        sel_end_x = sel_anchor_x = 0;
        cursor = lo;
    } else {
        cursor = std::clamp(cursor, 0, len);
        left = text.Left(size_t(cursor));
        right = text.Mid(size_t(cursor));
        working = text;
    }

    // How far the cursor moves if the proposed text is accepted. A refused text leaves the current
    // one as it was.
    int step = 0;
    bool changed = false;
    bool stepped = false; // the bound value was already set: keep its text whole
    auto insert = [&](const wxString& s) {
        working = left + s + right;
        step = 1;
    };

    switch (code) {
    case WXK_LEFT:
        step = cursor > 0 ? -1 : 0;
        break;
    case WXK_RIGHT:
        step = cursor < int32_t(working.length()) ? 1 : 0;
        break;
    case WXK_UP:
    case WXK_DOWN:
        if (assigned_widget) {
            // This rewrites the proposed text and places the cursor itself, so step stays 0.
            changed = handle_arrow_updown(event, working);
            stepped = changed;
        }
        break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (commit(before, working, changed))
            return consumed;
        break;
    case WXK_DELETE:
        if (!right.empty())
            working = left + right.Mid(1);
        changed = true;
        break;
    case WXK_BACK:
        if (!left.empty()) {
            working = left.Left(left.length() - 1) + right;
            step = -1;
        }
        changed = true;
        break;
    default:
        if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) {
            insert(wxString(wxUniChar('0' + (code - WXK_NUMPAD0))));
        } else if (code == '.' || code == WXK_NUMPAD_DECIMAL) {
            // In a time code the point key types the field separator, which spares the operator
            // Shift; in a plain number Shift with it proposes a colon.
            insert((spin_type == spin_smpte || event.ShiftDown()) ? wxString(":") : wxString("."));
        } else if (spin_type == spin_smpte) {
            // Whatever is not a digit becomes a separator, and accept_smpte then decides whether
            // the result can stand.
            insert(code >= '0' && code <= '9' ? wxString(wxUniChar(code)) : wxString(":"));
        } else if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            // Letters are put in as well and are sorted out by accept_float below. The range test
            // keeps surrogates and impossible code points away from wxUniChar.
            insert(wxString(wxUniChar(unsigned(code))));
        } else {
            return consumed;
        }
        break;
    }

    // Typing never pushes characters out of the text: a keystroke that makes it
    // longer than the control holds is refused, so the digits kept are the ones
    // seen and Return commits what is shown.
    const auto fits = [&](const wxString& w) {
        // One place is reserved for the cursor bar, which is drawn as a character: with max_chars
        // 8, seven can be typed. A bound text that is already longer, such as "0.500000", can
        // still be edited as long as it does not grow.
        return stepped || int32_t(w.length()) <= max_chars - 1 || w.length() <= text.length();
    };

    if (spin_type == spin_float) {
        if (working == ".") {
            working = "0.";
            // The step of 1 for the typed point would lead to 3; the clamp below brings it back to
            // 2, the end of "0.".
            cursor = 2;
        }
        if (accept_float(working) && fits(working)) {
            text = working;
            cursor = std::clamp(cursor + step, 0, int32_t(text.length()));
        }
    } else if (spin_type == spin_smpte) {
        if (accept_smpte(working) && fits(working)) {
            text = working;
            cursor = std::clamp(cursor + step, 0, int32_t(text.length()));
        }
    }

    if (changed && callback_target) {
        // The target may bind this control anew while it is being told, and that moves the cursor.
        // Restoring an old position in a shorter text does no harm, as drawing and the key handler
        // both clamp it.
        const int32_t keep = cursor;
        on_change();
        cursor = keep;
    }
    return consumed;
}

// ------------------------------------------------------------ drawing

void kvl_spinctrl::rendertext(wxString& s)
{
    if (!tc)
        return;
    glscissorrestorer keep;
    scissor_stack_extents();
    const unsigned size = ui_font_size_for_height(std::fabs(extents.y2 - extents.y1));
    // Cuts the text to the control's character count, with the cursor bar counted in while
    // editing.
    tc->render(s.Left(size_t(std::max(0, max_chars))), size);
}

void kvl_spinctrl::render()
{
    const bool editing = is_editing();
    (editing ? editing_colour : idle_colour).set_color();
    // Has to come before the text, which takes its font size and its scissor from the extents
    // recorded here.
    kvl_widget::render();

    zorderhelper z;
    z.lift();
    if (editing && sel_end != sel_anchor) {
        z.lift();
        selection_colour.set_color();
        BBOX(box.x1 + sel_anchor_x, box.y1, box.x1 + sel_end_x, box.y2).do_gl_rect();
    }

    text_colour.set_color();
    glmodelmatrixpusher push;
    kvl_glTranslated(box.x1 + 0.1f, box.y1 + 0.1f, 0);
    wxString shown;
    if (editing) {
        const size_t c = size_t(std::clamp(cursor, 0, int32_t(text.length())));
        shown = text.Left(c) + "|" + text.Mid(c);
    } else if (assigned_widget) {
        // Rewritten at each drawing while idle, so changes made elsewhere show up at once. This
        // rounded form is also the text the next edit starts from.
        text = format_bound_value(true);
        shown = text;
    }
    if (!shown.empty())
        rendertext(shown);
}
