/*
 * An integer field on a text button, with optional plus and minus buttons, a time format and
 * number pools. Drags, wheel, keys, buttons, setters and the settings dialog change int_value and
 * then go through updateCommand, which clamps it, rebuilds the caption and tells the target.
 * number_pool has two roles: a text that is more than a plain number is a pool to draw from,
 * otherwise it mirrors the value. Code that changes the value, caption or pool must therefore call
 * updateCommand afterwards.
 */
#include "widgets/kvl_intcontrol.h"

#include <wx/arrstr.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "utils/kvl_desktop.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_hover_input.h"

namespace {

// Saturates instead of wrapping: 2147483657 becomes 2147483647.
int32_t to_int32(int64_t v)
{
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A base-10 integer, the whole piece (blanks around it allowed).
bool parse_int(const wxString& piece, int64_t& out)
{
    const wxString s = piece.Strip(wxString::both);
    if (s.empty())
        return false;
    long long v = 0;
    if (!s.ToLongLong(&v, 10))
        return false;
    out = v;
    return true;
}

// The plain-number test of pool texts: digits after an optional sign.
bool is_plain_number(const wxString& s)
{
    if (s.empty())
        return false;
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.length())
        return false;
    for (; i < s.length(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// One engine for every draw of the process, seeded once.
std::mt19937_64& pool_engine()
{
    static std::mt19937_64 engine{[] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ uint64_t(rd());
    }()};
    return engine;
}

// One comma-separated piece of a pool: count repeats of a number from low to high, both included.
// A single number has low equal to high.
struct pool_entry {
    int64_t count;
    int64_t low, high;
};

} // namespace

kvl_intcontrol::kvl_intcontrol(t_intctrltype kind)
{
    box = BBOX(0, 0, 6, 1);
    pool_allowed = kind == intctrl_pool;
    text_mode = kind == intctrl_time;
    plus_button.set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(this)), plus_button_id);
    minus_button.set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(this)), minus_button_id);
    // Comes after text_mode is set, because the pool test inside reads it.
    updateCommand(intctrl_cb_set);
}

kvl_intcontrol::~kvl_intcontrol() = default;

float kvl_intcontrol::get_w()
{
    float w = box.x2 - box.x1;
    if (plusminus_visible)
        w += (minus_button.box.x2 - minus_button.box.x1) + (plus_button.box.x2 - plus_button.box.x1);
    return w;
}

void kvl_intcontrol::clamp_value()
{
    if (int_value > int_max)
        int_value = int_max;
    else if (int_value < int_min)
        int_value = int_min;
}

// Adds in 64 bits, so a step beyond the 32-bit limits saturates rather than overflows. The field's
// own range is left to updateCommand.
void kvl_intcontrol::add_steps(int64_t n)
{
    int_value = to_int32(int64_t(int_value) + n * int64_t(int_step));
}

void kvl_intcontrol::setRange(int min, int max, int step)
{
    int_min = min;
    int_max = max;
    // The drag divides by the step.
    int_step = std::max(step, 1);
    // The target hears of a new range only if the range forced the value to change.
    const int32_t before = int_value;
    clamp_value();
    if (int_value != before)
        updateCommand(intctrl_cb_set);
}

void kvl_intcontrol::setIntValue(int v)
{
    int_value = v;
    clamp_value();
    updateCommand(intctrl_cb_set);
}

void kvl_intcontrol::increment_value(unsigned char up)
{
    add_steps(up ? 1 : -1);
    updateCommand(intctrl_cb_set);
}

wxString kvl_intcontrol::getStringValue() const
{
    return convert_long_to_string(int_value, time_format);
}

void kvl_intcontrol::setStringValue(wxString s)
{
    // Saturated to 32 bits first: a text may hold any number of digits.
    int_value = to_int32(convert_string_to_long(s));
    clamp_value();
    updateCommand(intctrl_cb_set);
}

void kvl_intcontrol::setText(wxString text)
{
    caption_text = text;
    shown_caption = std::move(text);
    updateCommand(intctrl_cb_set);
}

void kvl_intcontrol::set_enabled(unsigned char e)
{
    enabled = e;
    // caption_text is kept, so enabling the field again brings the real caption back.
    shown_caption = e ? caption_text : wxString::FromUTF8("---");
    updateCommand(intctrl_cb_set);
}

bool kvl_intcontrol::is_number_pool() const
{
    return !text_mode && !number_pool.empty();
}

bool kvl_intcontrol::is_number_pool_complex() const
{
    return !text_mode && !number_pool.empty() && !is_plain_number(number_pool);
}

void kvl_intcontrol::register_for_receiving(unsigned char on)
{
    kvl_receive_mouse_and_keys(*this, *this, on != 0);
}

// A disabled field shows its bare caption, without a number, and its target is not told. Otherwise
// a complex pool appears after the value, as in "7 (1-10)", while a plain field shows caption and
// value.
void kvl_intcontrol::updateCommand(t_intctrlcallback kind)
{
    if (!enabled) {
        kvl_textbutton::setText(shown_caption);
        return;
    }
    clamp_value();
    if (is_number_pool_complex()) {
        kvl_textbutton::setText(getStringValue() + " (" + number_pool + ")");
    } else {
        // Keeps the pool text equal to the value, so it passes as a plain number and the field
        // does not count as a complex pool.
        number_pool = wxString::Format("%ld", long(int_value));
        kvl_textbutton::setText(shown_caption + " " + getStringValue());
    }
    tell_target(0, float(kind));
}

// ------------------------------------------------------------ number pools

long kvl_intcontrol::shuffle_value(wxString pool)
{
    std::vector<pool_entry> entries;
    int64_t total = 0;
    // The '\0' switches off wxSplit's escape character, so a backslash does not protect a
    // separator.
    const wxArrayString pieces = wxSplit(pool, ',', '\0');
    for (const wxString& entry : pieces) {
        if (entry.empty())
            continue;
        const wxArrayString rep = wxSplit(entry, 'x', '\0');
        int64_t count = 1;
        wxString body;
        if (rep.size() == 1) {
            body = rep[0];
        } else if (rep.size() == 2) {
            if (!parse_int(rep[0], count))
                continue;
            body = rep[1];
        } else {
            continue;
        }
        const wxArrayString range = wxSplit(body, '-', '\0');
        int64_t low = 0, high = 0;
        if (range.size() == 1) {
            if (!parse_int(range[0], low))
                continue;
            high = low;
        } else if (range.size() == 2) {
            if (!parse_int(range[0], low) || !parse_int(range[1], high))
                continue;
        } else {
            continue;
        }
        if (count <= 0)
            continue;
        constexpr int64_t lo32 = std::numeric_limits<int32_t>::min();
        constexpr int64_t hi32 = std::numeric_limits<int32_t>::max();
        if (low < lo32 || low > hi32 || high < lo32 || high > hi32) {
            KVL_INFO_ONCE("PL101: Number pool entry \"" + entry + "\" skipped: its numbers exceed 32 bits");
            continue;
        }
        if (high < low) {
            KVL_INFO_ONCE("PL102: Number pool entry \"" + entry + "\" skipped: its range runs backwards");
            continue;
        }
        // Compares with the room left instead of adding first, so a huge count cannot overflow the
        // total.
        if (count > max_pool_entries - total) {
            KVL_INFO_ONCE(wxString::Format("PL103: Number pool refused: it holds more than %lld entries: ",
                                           (long long)max_pool_entries) +
                          pool);
            return 0;
        }
        total += count;
        entries.push_back({count, low, high});
    }
    if (total == 0)
        return 0;

    // Every entry of the expanded pool is equally likely, and a range entry
    // draws its number afresh: the same as expanding and shuffling the list,
    // without building it.
    std::mt19937_64& engine = pool_engine();
    // Walks the entries, taking off each count until the pick falls inside one. As the counts add
    // up to total, that happens before the list ends.
    int64_t pick = std::uniform_int_distribution<int64_t>(0, total - 1)(engine);
    for (const pool_entry& e : entries) {
        if (pick >= e.count) {
            pick -= e.count;
            continue;
        }
        if (e.low == e.high)
            return long(e.low);
        return long(std::uniform_int_distribution<int64_t>(e.low, e.high)(engine));
    }
    return 0;
}

// ------------------------------------------------------------ input

void kvl_intcontrol::pointer_callback(ZEIGERSTATUS& zs)
{
    // The base class sees the event first, even when the hover input then takes it.
    kvl_textbutton::pointer_callback(zs);
    if (kvl_hover_takes_input(*this, zs.state))
        return;
    switch (zs.state) {
    case kvl_zs::press:
        // Later drag events measure from these two values, not from the previous event, so
        // rounding does not build up.
        drag_start_value = int_value;
        drag_start_y = zs.y;
        break;
    case kvl_zs::drag: {
        if (is_number_pool_complex())
            break;
        const double height = std::fabs(double(extents.y2) - double(extents.y1));
        // Not drawn yet: no height to measure the drag against.
        if (!(height > 0))
            break;
        // A full drag covers 50 steps or the whole range, whichever is less. The 64-bit operands
        // matter because the full 32-bit range, 4294967295, does not fit an int.
        const double span =
            double(std::min<int64_t>(50 * int64_t(int_step), int64_t(int_max) - int64_t(int_min)));
        // Six field heights of travel make a full drag. With height 20, step 5 and range 0 to 100,
        // the span is 100; moving 60 gives ratio 0.5 and offset 50, so a start of 12 leads to 62,
        // which the step rounding turns into 60.
        const double ratio = (double(zs.y) - double(drag_start_y)) / (6.0 * height);
        const double offset = ratio > 1 ? span : (ratio < -1 ? -span : span * ratio);
        const double whole = std::trunc(double(drag_start_value) + offset);
        // Steps count from zero, not from int_min, and round down for negative values too: -7 with
        // step 5 becomes -10. updateCommand then brings the result back into the range.
        const double stepped = std::floor(whole / double(int_step)) * double(int_step);
        int_value = to_int32(int64_t(std::clamp(stepped, -4.0e18, 4.0e18)));
        updateCommand(intctrl_cb_drag);
        break;
    }
    // Reports the final value as set, where the drag reported each change as drag.
    case kvl_zs::release:
        if (!is_number_pool_complex())
            updateCommand(intctrl_cb_set);
        break;
    case kvl_zs::double_click:
        open_settings_dialog();
        break;
    default:
        break;
    }
}

// Receives the events of the two step buttons, told apart by the ids given in the constructor. A
// press does nothing; a release or a double click moves the value by one step. A complex pool is
// left alone, as its value comes from a draw.
void kvl_intcontrol::callback(KVL_CALLBACK cb)
{
    const int kind = cb.kind_number();
    if (kind != kvl_zs::release && kind != kvl_zs::double_click)
        return;
    const int id = cb.id_number();
    if (id != plus_button_id && id != minus_button_id)
        return;
    if (is_number_pool_complex())
        return;
    increment_value(id == plus_button_id);
}

// One event makes one step however far the wheel turned; just the sign counts. An event without
// rotation is consumed too.
t_eventreceiver_event_result kvl_intcontrol::event_happened(wxMouseEvent event)
{
    int rotation = event.GetWheelRotation();
    if (rotation == 0)
        return consumed;
    if (mousewheel_reversed())
        rotation = -rotation;
    increment_value(rotation > 0);
    return consumed;
}

t_eventreceiver_event_result kvl_intcontrol::event_happened(kvl_wxkeyevent event)
{
    // Other kinds of key event are swallowed without effect, so one keystroke does not step the
    // value more than once.
    if (event.kind != kvl_wxkeyevent::character)
        return consumed;
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_UP:
        increment_value(1);
        break;
    case WXK_RIGHT:
    case WXK_DOWN:
        increment_value(0);
        break;
    default:
        break;
    }
    return consumed;
}

// ------------------------------------------------------------ settings dialog

void kvl_intcontrol::fill_settings_dialog(t_intcontrol_settings& s) const
{
    s.min = int_min;
    s.max = int_max;
    s.number = int_value;
    s.text_mode = text_mode;
    s.time_format = int(time_format);
    s.time_text = text_mode ? getStringValue() : wxString();
    s.pool_allowed = pool_allowed;
    // A plain number here is only the mirrored value, so the dialog gets an empty pool text
    // instead.
    s.pool = pool_allowed && is_number_pool_complex() ? number_pool : wxString();
    s.pool_chosen = false;
}

// Takes over either a pool text or a single value, depending on pool_chosen. A pool is drawn from
// once, here, and its text stays in number_pool for the caption.
void kvl_intcontrol::read_settings_dialog(const t_intcontrol_settings& s)
{
    wxString result;
    if (!s.pool_chosen)
        result = text_mode ? s.time_text : wxString::Format("%d", s.number);
    else
        result = s.pool;

    if (s.pool_chosen) {
        number_pool = result;
        // A pool without a usable entry yields 0, which the clamp below moves into the range.
        const int64_t drawn = shuffle_value(result);
        int_value = to_int32(drawn);
        clamp_value();
        updateCommand(intctrl_cb_set);
    } else {
        // Set before the value, because the caption built inside setStringValue already uses the
        // format.
        time_format = kvl_timeformat(std::clamp(s.time_format, 0, 2));
        setStringValue(result);
        // Drops a former pool; the updateCommand below then finds no complex pool and writes the
        // plain value into number_pool.
        number_pool.clear();
    }
    updateCommand(intctrl_cb_set);
}

void kvl_intcontrol::open_settings_dialog()
{
    // The modal loop keeps frames and input running, and they may delete
    // this field meanwhile: look again through a handle before reading back.
    kvl_wptr<kvl_widget> self(static_cast<kvl_widget*>(this));
    t_intcontrol_settings settings;
    fill_settings_dialog(settings);
    // With no dialog function set, this counts as cancelled. The dialog works on a local copy, so
    // cancelling leaves the field as it was.
    const bool ok = run_settings_dialog && run_settings_dialog(settings);
    if (ok && self)
        read_settings_dialog(settings);
}

// ------------------------------------------------------------ drawing

void kvl_intcontrol::render()
{
    glcolor saved;
    saved.read_current();
    kvl_textbutton::render();
    if (plusminus_visible) {
        glmodelmatrixpusher push;
        kvl_glTranslated(box.x2 - box.x1, 0, 0);
        saved.set_color();
        minus_button.render();
        // Adds to the shift above, so the plus button starts where the minus button ends; the
        // pusher undoes both shifts when the block closes.
        kvl_glTranslated(minus_button.box.x2 - minus_button.box.x1, 0, 0);
        saved.set_color();
        plus_button.render();
    }
    // Owners draw on in their own colour (the zoom control's handle does),
    // not in the text colour the caption left current.
    saved.set_color();
}
