/*
 * Turns key events into events on a key pair and translates such pairs to and from text. The
 * constructor fills the name table that both translations and the suggestions use, and registers
 * the handler as a permanent receiver. In event_happened a press or release is compared with the
 * last state stored for its key pair, and what is new goes to batchevent with value 1 or 0. The
 * stored states, the time of the previous event and the repeat window carry over between calls.
 */
#include "io/kvl_iokeyboard.h"

#include <cmath>
#include <iterator>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int32_t code_shift = 306;
constexpr int32_t code_control = 308;
constexpr int32_t first_special_code = 300;
constexpr uint32_t max_code_point = 0x10FFFF;
constexpr uint32_t first_surrogate = 0xD800, last_surrogate = 0xDFFF;

// The toolkit's special key codes from 300 on, one name per code.
const char* const special_names[] = {
    "(start)",     "(lbutton)",  "(rbutton)",   "(cancel)",     "(mbutton)",     "(clear)",       "(shift)",
    "(alt)",       "(control)",  "(menu)",      "(pause)",      "(capital)",     "(end)",         "(home)",
    "(left)",      "(up)",       "(right)",     "(down)",       "(select)",      "(print)",       "(execute)",
    "(snapshot)",  "(insert)",   "(help)",      "(num0)",       "(num1)",        "(num2)",        "(num3)",
    "(num4)",      "(num5)",     "(num6)",      "(num7)",       "(num8)",        "(num9)",        "(multiply)",
    "(add)",       "(separator)", "(subtract)", "(decimal)",    "(divide)",      "(f1)",          "(f2)",
    "(f3)",        "(f4)",       "(f5)",        "(f6)",         "(f7)",          "(f8)",          "(f9)",
    "(f10)",       "(f11)",      "(f12)",       "(f13)",        "(f14)",         "(f15)",         "(f16)",
    "(f17)",       "(f18)",      "(f19)",       "(f20)",        "(f21)",         "(f22)",         "(f23)",
    "(f24)",       "(num)",      "(scroll)",    "(pgup)",       "(pgdown)",      "(numspace)",    "(numtab)",
    "(numenter)",  "(numf1)",    "(numf2)",     "(numf3)",      "(numf4)",       "(numhome)",     "(numleft)",
    "(numup)",     "(numright)", "(numdown)",   "(numpgup)",    "(numpgdown)",   "(numend)",      "(numbegin)",
    "(numinsert)", "(numdelete)", "(numequal)", "(nummultiply)", "(numadd)",     "(numseparator)", "(numsubtract)",
    "(numdecimal)", "(numdivide)",
};
// A code is 300 plus the name's place (the seventh name, "(shift)", is 306), so a name added or
// dropped would shift all the later ones; the count catches that.
static_assert(std::size(special_names) == 93, "codes 300 to 392");

} // namespace

kvl_iokeyboard::kvl_iokeyboard() : kvl_iobase("keyboard", t_event::source_keyboard)
{
    keynames = {{"(back)", 8}, {"(tab)", 9}, {"(return)", 13}, {"(esc)", 27}, {"(space)", 32}, {"(delete)", 127}};
    for (size_t i = 0; i < std::size(special_names); ++i)
        keynames[special_names[i]] = first_special_code + int32_t(i);
    permanent_receiver.insert(this);
}

kvl_iokeyboard::~kvl_iokeyboard() = default;

wxArrayString kvl_iokeyboard::giveEventSuggestions()
{
    wxArrayString all;
    for (const auto& [n, code] : keynames)
        all.Add(n);
    return all;
}

wxString kvl_iokeyboard::eventToString(int keyA, int keyB)
{
    if (keyA == no_key && keyB == no_key)
        return "--/--";
    wxString text;
    if (keyA != no_key && (keyA & modifier_shift))
        text += "(shift+)";
    if (keyA != no_key && (keyA & modifier_control))
        text += "(ctrl+)";
    // Names go before characters: 340 is "(f1)" here but also a valid code point, which the lines
    // below would write as a letter.
    for (const auto& [n, code] : keynames)
        if (code == keyB)
            return text + n;
    // A code that is no character gives no text for it.
    if (keyB > 0 && keyB < 0x110000 && !(keyB >= 0xd800 && keyB < 0xe000))
        text += wxUniChar(unsigned(keyB));
    return text;
}

void kvl_iokeyboard::stringToEvent(const wxString& text, int* keyA, int* keyB)
{
    int a = 0;
    wxString rest = text;
    // AfterFirst cuts at the first closing bracket, whatever it ends: "(shift+)(ctrl+)(f1)" gives
    // 1, then 3, and leaves "(f1)", which is 340.
    if (rest.Contains("(shift+)")) {
        a += modifier_shift;
        rest = rest.AfterFirst(')');
    }
    if (rest.Contains("(ctrl+)")) {
        a += modifier_control;
        rest = rest.AfterFirst(')');
    }
    const auto named = keynames.find(rest);
    *keyA = a;
    // Text that is no known name counts by its first character, so "ab" gives 97; with nothing
    // left after the prefixes key B is 0.
    if (named != keynames.end()) {
        *keyB = named->second;
    } else if (rest.empty()) {
        *keyB = 0;
    } else {
        // A character that is no Unicode scalar value (the toolkit's UTF-8
        // reader lets some through) is no key: it could never be written back.
        const uint32_t c = rest[0].GetValue();
        *keyB = c > max_code_point || (c >= first_surrogate && c <= last_surrogate) ? 0 : int(c);
    }
}

t_eventreceiver_event_result kvl_iokeyboard::event_happened(kvl_wxkeyevent event)
{
    if (event.kind == kvl_wxkeyevent::character)
        return pass_on;
    const float value = event.kind == kvl_wxkeyevent::key_down ? 1.0f : 0.0f;
    const int32_t code = event.GetKeyCode();
    // These return before the time below is taken, so they do not lengthen the repeat window.
    if ((services.kiosk_mode && services.kiosk_mode()) || code == code_shift || code == code_control)
        return pass_on;
    const int32_t keyA = (event.ShiftDown() ? modifier_shift : 0) + (event.ControlDown() ? modifier_control : 0);
    const int64_t now = kvl_widget::millis.load();
    if (m_ignore_ms < 0) {
        kvl_singleton_ref<kvl_config> conf;
        m_ignore_ms = conf->getLong("/io/keyboard/", "keyboard_successive_press_ignore_ms",
                                    default_successive_press_ignore_ms);
        m_previous_event = now;
    }
    // The gap runs from the previous press or release of any key, left out or not: with 500 ms,
    // equal presses at 0, 400 and 800 make one event, while a gap of 501 ms forgets all states.
    const bool pause = now - m_previous_event > m_ignore_ms;
    m_previous_event = now;
    if (pause) {
        keystates.clear();
    } else if (const auto a = keystates.find(keyA); a != keystates.end()) {
        // States are kept per modifier set: a key released after its Shift is looked up under key
        // A 0, not 1.
        if (const auto k = a->second.find(code);
            k != a->second.end() && std::fabs(k->second - value) < 1.1920929e-07f)
            return pass_on;
    }
    keystates[keyA][code] = value;
    t_event e;
    e.value = value;
    e.raw = value;
    e.kind = t_event::kind_set;
    e.source = t_event::source_keyboard;
    batchevent(keyA, code, e);
    return pass_on;
}
