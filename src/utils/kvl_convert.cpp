/*
 * Turns durations, time codes, versions and float fields into text and back. Text is taken to
 * UTF-8, split into fields or words, and parsed by helpers that ignore the locale. Durations are
 * added up in saturating 64-bit milliseconds, so overlong input ends at a limit instead of
 * wrapping. The configured frame rate is looked up just for the four-field time code of a
 * duration; the frame index functions take the frame duration from their caller. The text control
 * functions share these parsers and formatters, and put the caret back after replacing the text.
 */
#include "utils/kvl_convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/textctrl.h>

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();

// Durations come from text and from stored shows: saturate instead of overflowing.
int64_t sat_add(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        // Addition overflows only when both operands have the same sign, so the sign of b alone
        // tells which limit was passed.
        return b > 0 ? i64_max : i64_min;
    }
    return r;
}

int64_t sat_mul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        // Neither factor can be zero after an overflow, so the two signs decide the limit.
        return ((a < 0) != (b < 0)) ? i64_min : i64_max;
    }
    return r;
}

// Truncation toward zero that is defined for every double (NaN counts as 0).
int64_t trunc_i64(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    // This literal rounds to 2^63 as a double, the first value that no longer fits. The cast below
    // is undefined for such values, so both limits have to be tested before it.
    if (v >= 9223372036854775807.0) {
        return i64_max;
    }
    if (v <= -9223372036854775808.0) {
        return i64_min;
    }
    return static_cast<int64_t>(v);
}

long configured_framerate()
{
    kvl_config* conf = Singleton<kvl_config>::request();
    // The destructor runs after the return value has been computed, so the configuration is still
    // held while it is read, and the release also happens if the read throws.
    struct releaser {
        ~releaser() { Singleton<kvl_config>::release(); }
    } release_at_exit;
    return static_cast<long>(conf->getLong("/performance/", "framerate", 30));
}

// The frame duration the duration formats work with, in single precision as they
// always have (stored "hh:mm:ss:ff" texts read back to the same milliseconds).
float frame_duration_ms(long framerate)
{
    // A frame rate of 0 gives an infinite duration here, not a trap. Callers rely on that:
    // dividing by it gives frame 0, and multiplying by it has to be guarded.
    return 1000.0f / static_cast<float>(framerate);
}

std::string utf8(const wxString& s)
{
    const wxScopedCharBuffer buf = s.utf8_str();
    // The explicit length keeps embedded zero characters, which a plain C string copy would cut
    // at.
    return std::string(buf.data(), buf.length());
}

// Value of the leading decimal digits (after blanks and an optional sign), else 0.
int64_t leading_integer(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // The sign goes into each digit, not onto the finished value, so the lowest 64-bit value
        // is reachable: "-12" runs 0, -1, -12. Reading stops at the first other character, so
        // "12x" gives 12.
        v = sat_add(sat_mul(v, 10), negative ? -(s[i] - '0') : (s[i] - '0'));
    }
    return v;
}

// The whole text is a finite decimal number (an optional sign, digits, a point,
// an exponent); no locale is involved.
bool whole_number(const std::string& s, double& out)
{
    if (s.empty()) {
        return false;
    }
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars takes a leading minus but no plus, so the plus is skipped by hand. "+-5"
    // must then be refused here, or it would read as -5.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') {
            return false;
        }
    }
    double v = 0;
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    // The end pointer test refuses trailing characters such as "1.5x". The finite test is needed
    // because from_chars also accepts "inf" and "nan". On failure `out` keeps its old value.
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v)) {
        return false;
    }
    out = v;
    return true;
}

// Gives one part more than there are separators, so an empty text yields one empty part. Callers
// depend on this count to recognise a format.
std::vector<std::string> split_keep_empty(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        if (pos == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::vector<std::string> split_blanks(const std::string& s)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) {
            ++i;
        }
        size_t j = i;
        while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) {
            ++j;
        }
        // Trailing blanks leave an empty last word, which is dropped here.
        if (j > i) {
            parts.push_back(s.substr(i, j - i));
        }
        i = j;
    }
    return parts;
}

bool ends_with(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// "%.6f"/"%g" without the numeric locale.
wxString format_fixed6(double v)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so the buffer is large enough.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    if (res.ec != std::errc()) {
        return wxString();
    }
    return wxString::FromAscii(buf, static_cast<size_t>(res.ptr - buf));
}

// Six significant digits, not six decimals: 1234567 becomes 1.23457e+06.
wxString format_general(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    if (res.ec != std::errc()) {
        return wxString();
    }
    return wxString::FromAscii(buf, static_cast<size_t>(res.ptr - buf));
}

bool is_decimal_integer(const std::string& s)
{
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Compares two digit strings of any length: <0, 0, >0.
int compare_digits(const std::string& a, const std::string& b)
{
    // A text of only zeros finds nothing and gets its full size instead, leaving zero significant
    // digits, so "0" equals "000". Without leading zeros the longer number is the larger one, and
    // only equal lengths need a digit comparison: "007" is below "10".
    const size_t za = std::min(a.find_first_not_of('0'), a.size());
    const size_t zb = std::min(b.find_first_not_of('0'), b.size());
    const size_t la = a.size() - za;
    const size_t lb = b.size() - zb;
    if (la != lb) {
        return la < lb ? -1 : 1;
    }
    return a.compare(za, la, b, zb, lb);
}

void set_caret(wxTextCtrl* ctrl, long pos)
{
    const long last = ctrl->GetLastPosition();
    // The new text may be shorter than the old one, so a remembered position can lie past its end.
    ctrl->SetInsertionPoint(std::clamp(pos, 0L, last));
}

} // namespace

wxString kvl_from_utf8(const char* bytes, size_t length)
{
    if (bytes == nullptr || length == 0) {
        return wxString();
    }
    // Our own decoder: the toolkit's gives an empty text for ill-formed input and
    // lets encoded surrogates through. Every well-formed character is kept; each
    // maximal ill-formed part becomes one U+FFFD, as the Unicode standard recommends.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    wxString out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out += wxUniChar(c);
            ++i;
            continue;
        }
        size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        uint32_t cp = 0;
        // Lead bytes C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF,
        // so they leave n at 0. The narrowed second byte range refuses overlong forms after E0 and
        // F0, surrogates after ED, and values above U+10FFFF after F4.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0F;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        }
        // Counts the bytes used, starting with the lead byte, so the loop always advances. E2 82
        // AC builds 2, 82, 20AC in hex and gives one character. E2 82 41 stops at k = 2: one
        // U+FFFD, then 41 is read afresh as "A".
        size_t k = 1;
        if (n > 0) {
            for (; k < n && i + k < length; ++k) {
                const unsigned char b = p[i + k];
                const unsigned char bl = k == 1 ? lo : 0x80;
                const unsigned char bh = k == 1 ? hi : 0xBF;
                if (b < bl || b > bh) {
                    break;
                }
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        if (n > 0 && k == n) {
            out += wxUniChar(cp);
        } else {
            out += wxUniChar(0xFFFD);
        }
        i += k;
    }
    return out;
}

wxString kvl_from_utf8(const char* bytes)
{
    return bytes ? kvl_from_utf8(bytes, std::strlen(bytes)) : wxString();
}

wxString convert_long_to_string(int64_t t, kvl_timeformat format)
{
    const int64_t h = t / 3600000;
    const int64_t m = (t / 60000) % 60;
    const int64_t s = (t / 1000) % 60;
    const int64_t ms = t % 1000;
    switch (format) {
    case KVL_TIMEFORMAT_MILLISECONDS:
        return wxString::Format("%lld", static_cast<long long>(t));
    case KVL_TIMEFORMAT_STANDARD: {
        wxString out;
        auto append = [&out](int64_t v, const char* unit) {
            if (!out.empty()) {
                out += ' ';
            }
            out += wxString::Format("%lld%s", static_cast<long long>(v), unit);
        };
        if (h > 0) {
            append(h, "h");
        }
        if (m > 0) {
            append(m, "m");
        }
        if (s > 0) {
            append(s, "s");
        }
        // A duration of zero has no other part to show, so it is written as "0ms" and not as an
        // empty text.
        if (ms > 0 || (h == 0 && m == 0 && s == 0)) {
            append(ms, "ms");
        }
        return out;
    }
    case KVL_TIMEFORMAT_SMPTE: {
        const float frame_ms = frame_duration_ms(configured_framerate());
        // The rest of the second is cut down to whole frames: 1999 ms at 25 fps has 999 / 40 =
        // 24.975, giving 00:00:01:24.
        const int64_t f = trunc_i64(static_cast<float>(ms) / frame_ms);
        return wxString::Format("%.2lld:%.2lld:%.2lld:%.2lld", static_cast<long long>(h),
                                static_cast<long long>(m), static_cast<long long>(s),
                                static_cast<long long>(f));
    }
    }
    return wxString();
}

int64_t convert_string_to_long(const wxString& text)
{
    const std::string str = utf8(text);
    const std::vector<std::string> fields = split_keep_empty(str, ':');
    // Exactly four fields make a time code. Any other count goes to the word parser, where "1:30"
    // is a single unreadable word and adds 0.
    if (fields.size() == 4) {
        const int64_t h = leading_integer(fields[0]);
        const int64_t m = leading_integer(fields[1]);
        const int64_t s = leading_integer(fields[2]);
        const int64_t f = leading_integer(fields[3]);
        const int64_t whole = sat_add(sat_add(sat_mul(h, 3600000), sat_mul(m, 60000)), sat_mul(s, 1000));
        // The frame part in single precision, added in double: 00:01:00:15 at 30 fps is 60499.
        const float frame_ms = frame_duration_ms(configured_framerate());
        // With an infinite frame duration, 0 frames would give NaN and the whole sum would become
        // 0; dropping the frame part keeps hours, minutes and seconds.
        const float frames_ms = std::isfinite(frame_ms) ? static_cast<float>(f) * frame_ms : 0.0f;
        return trunc_i64(static_cast<double>(whole) + static_cast<double>(frames_ms));
    }

    int64_t total = 0;
    // Holds a number whose unit may still follow as a separate word. "1 h 30 m" keeps 1, adds
    // 3600000 at "h", keeps 30, and adds 1800000 at "m", for 5400000.
    double pending = 0;
    for (const std::string& part : split_blanks(str)) {
        double number = 0;
        if (whole_number(part, number)) {
            // Another number shows that the previous one had no unit, so that one counts as
            // milliseconds: "5 10" gives 15.
            total = sat_add(total, trunc_i64(pending));
            pending = number;
        } else if (part == "s" || part == "m" || part == "h") {
            const double unit = part == "s" ? 1000.0 : part == "m" ? 60000.0 : 3600000.0;
            total = sat_add(total, trunc_i64(pending * unit));
            pending = 0;
        } else {
            // A separate "ms" also comes through here, so "5 ms" adds 5.
            total = sat_add(total, trunc_i64(pending));
            pending = 0;
        }
        // These tests take a number joined to its unit, as in "1.5s". A bare unit word handled
        // above leaves an empty text here, which is no number, so it isn't counted twice.
        if (ends_with(part, "ms") && whole_number(part.substr(0, part.size() - 2), number)) {
            total = sat_add(total, trunc_i64(number));
        } else if (ends_with(part, "s") && whole_number(part.substr(0, part.size() - 1), number)) {
            total = sat_add(total, trunc_i64(number * 1000.0));
        } else if (ends_with(part, "m") && whole_number(part.substr(0, part.size() - 1), number)) {
            total = sat_add(total, trunc_i64(number * 60000.0));
        } else if (ends_with(part, "h") && whole_number(part.substr(0, part.size() - 1), number)) {
            total = sat_add(total, trunc_i64(number * 3600000.0));
        }
    }
    return sat_add(total, trunc_i64(pending));
}

wxTimeSpan timespan_from_hhmmss_string(wxString text)
{
    const std::vector<std::string> fields = split_keep_empty(utf8(text), ':');
    int64_t parts[3] = {0, 0, 0};
    // Fields are filled from the hours down, so "1:30" is one hour and thirty minutes.
    for (size_t i = 0; i < 3 && i < fields.size(); ++i) {
        parts[i] = leading_integer(fields[i]);
    }
    const int64_t millis =
        sat_add(sat_add(sat_mul(parts[0], 3600000), sat_mul(parts[1], 60000)), sat_mul(parts[2], 1000));
    return wxTimeSpan::Milliseconds(wxLongLong(millis));
}

wxString frametimestring_from_frameindex(int64_t n, float d)
{
    if (d == 0.0f || !std::isfinite(d)) {
        return wxString();
    }
    const int64_t span_ms = trunc_i64(static_cast<float>(n) * d);
    wxString out = wxTimeSpan::Milliseconds(wxLongLong(span_ms)).Format("%H:%M:%S");
    out += ":";
    const int64_t per_second = trunc_i64(1000.0f / d);
    // A frame longer than a second gives 0 frames per second, which must not reach the modulo. At
    // 40 ms, index 1510 spans 60400 ms and leaves 1510 % 25 = 10, giving 00:01:00:10.
    const int64_t frame = per_second < 1 ? 0 : n % per_second;
    if (frame <= 9) {
        out += "0";
    }
    out += wxString::Format("%lld", static_cast<long long>(frame));
    return out;
}

int64_t frameindex_from_frametimestring(const wxString& text, float d)
{
    if (text.empty()) {
        return 0;
    }
    static const double field_seconds[5] = {0, 1, 60, 3600, 86400};
    const double per_second = 1000.0 / static_cast<double>(d);
    int field = 0;
    int digit = 0;
    int64_t result = 0;
    // Reads from the right, because the frame field is always last and the larger fields are
    // optional. "1:05" at 40 ms adds 5 for the frames, then 1 * 25 for the second, giving 30.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        const wxUniChar c = *it;
        if (c == ':') {
            ++field;
            digit = 0;
            continue;
        }
        if (c < '0' || c > '9') {
            return -1;
        }
        // Keeps the index within the five entries of field_seconds.
        if (field > 4) {
            return -1;
        }
        const int value = static_cast<int>(c.GetValue() - '0');
        double term = value * std::pow(10.0, digit);
        if (field > 0) {
            term *= field_seconds[field] * per_second;
        }
        const double sum = static_cast<double>(result) + term;
        // A zero or absurd frame duration, or more digits than any frame count has.
        if (!std::isfinite(sum) || std::fabs(sum) >= 9.2e18) {
            return -1;
        }
        // Fractions are dropped after each digit, so "2:00" at 30 ms per frame gives 66.
        result = trunc_i64(sum);
        ++digit;
    }
    return result;
}

int compare_versions(const wxString& a, const wxString& b)
{
    const std::vector<std::string> pa = split_keep_empty(utf8(a), '.');
    const std::vector<std::string> pb = split_keep_empty(utf8(b), '.');
    if (pa.size() != 3 || pb.size() != 3) {
        KVL_ERROR("Ill formatted tokens");
        return 0;
    }
    for (size_t i = 0; i < 3; ++i) {
        // A part that isn't purely digits on both sides is passed over, and the later parts
        // decide.
        if (!is_decimal_integer(pa[i]) || !is_decimal_integer(pb[i])) {
            continue;
        }
        // The sign is turned round for the caller: for "1.9.0" and "1.10.0", 9 is below 10, so the
        // result is 1.
        const int c = compare_digits(pa[i], pb[i]);
        if (c < 0) {
            return 1;
        }
        if (c > 0) {
            return -1;
        }
    }
    return 0;
}

void textctrl_to_float(float& value, wxTextCtrl* ctrl)
{
    if (ctrl == nullptr) {
        return;
    }
    double v = 0;
    // The range is checked before narrowing, since a double beyond the float range can't be
    // converted. Half-typed text leaves the caller's value as it was.
    if (whole_number(utf8(ctrl->GetValue()), v) && std::fabs(v) <= std::numeric_limits<float>::max()) {
        value = static_cast<float>(v);
    }
}

void float_to_textctrl(float value, wxTextCtrl* ctrl)
{
    if (ctrl == nullptr) {
        return;
    }
    // Read before SetValue, which moves the insertion point.
    const long caret = ctrl->GetInsertionPoint();
    ctrl->SetValue(format_fixed6(value));
    set_caret(ctrl, caret);
}

bool textctrl_with_float_handle_char(wxTextCtrl* ctrl, wxKeyEvent& key)
{
    if (key.GetKeyCode() == WXK_RETURN) {
        return true;
    }
    if (ctrl == nullptr) {
        return false;
    }
    const wxString text = ctrl->GetValue();
    double value = 0;
    const int point = text.Find('.');
    if (!whole_number(utf8(text), value) || point == wxNOT_FOUND) {
        return false;
    }
    const long caret = std::max(1L, ctrl->GetInsertionPoint());
    // In "12.50" the point is at 2: caret 1 steps by 10, caret 2 by 1, caret 3 by 0.1 and caret 4
    // by 0.01. So the digit left of the caret changes before the point, and the one right of it
    // after the point. Caret 0 counts as 1.
    const double step = std::pow(10.0, static_cast<double>(point - caret));
    double next;
    if (key.GetKeyCode() == WXK_UP) {
        next = value + step;
    } else if (key.GetKeyCode() == WXK_DOWN) {
        next = value - step;
    } else {
        return false;
    }
    if (!std::isfinite(next)) {
        return true;
    }
    // A minus sign that appears or goes moves all digits by one place. Shifting the caret with
    // them lets a repeated key press step the same digit: "0.50" at caret 1 goes down to
    // "-0.500000" at caret 2.
    const bool had_minus = text.Find('-') != wxNOT_FOUND;
    long shift = 0;
    if (!had_minus && next < 0) {
        shift = 1;
    } else if (had_minus && next > 0) {
        shift = -1;
    }
    ctrl->SetValue(format_fixed6(next));
    set_caret(ctrl, caret + shift);
    return true;
}

bool textctrl_with_float_handle_enter(wxTextCtrl* ctrl)
{
    if (ctrl == nullptr) {
        return false;
    }
    const long caret = ctrl->GetInsertionPoint();
    double result = 0;
    // A division by zero evaluates to infinity: not a value for a float field.
    if (!kvl_muparser_eval(utf8(ctrl->GetValue()), result) || !std::isfinite(result)) {
        return false;
    }
    // A whole result is written without a point, as "1+1" becomes "2"; the Up and Down keys then
    // do nothing until the text has one.
    ctrl->SetValue(format_general(result));
    set_caret(ctrl, caret);
    return true;
}
