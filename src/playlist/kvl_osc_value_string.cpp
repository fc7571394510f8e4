/*
 * Splits the text with tokens and walks the result two at a time: arguments makes typed values of
 * it, string2array and array2string make the editor's entries and join them again. An odd last
 * token pairs with an empty value. Floats are read and written independently of the process
 * locale, and both number readers clamp before they narrow.
 */
#include "playlist/kvl_osc_value_string.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace kvl_osc_value_string {

namespace {

// Numbers read alike whatever the program's locale.
locale_t c_numbers()
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return c;
}

} // namespace

std::vector<wxString> tokens(const wxString& values)
{
    std::vector<wxString> out;
    size_t at = 0;
    for (;;) {
        const size_t comma = values.find(',', at);
        out.push_back(values.substr(at, comma == wxString::npos ? wxString::npos : comma - at));
        if (comma == wxString::npos)
            break;
        at = comma + 1;
    }
    // "s,," splits into "s" and two empty tokens and is cut back to "s"; arguments still reads
    // that as an empty string argument.
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

int32_t read_int(const wxString& value)
{
    const std::string s = value.utf8_string();
    char* end = nullptr;
    // An overlong number comes back at the limits of long long.
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str())
        return 0;
    return int32_t(
        std::clamp<long long>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

float read_float(const wxString& value)
{
    const std::string s = value.utf8_string();
    char* end = nullptr;
    errno = 0;
    const double d = strtod_l(s.c_str(), &end, c_numbers());
    // ERANGE also reports underflow, hence the isinf test. "1e999" overflows and is held to the
    // float limit, while a written "inf" sets no error and gives 0.
    const bool overflow = errno == ERANGE && std::isinf(d);
    if (end == s.c_str() || std::isnan(d) || (std::isinf(d) && !overflow))
        return 0;
    constexpr double limit = std::numeric_limits<float>::max();
    return float(std::clamp(d, -limit, limit));
}

std::vector<t_argument> arguments(const wxString& values)
{
    const std::vector<wxString> t = tokens(values);
    std::vector<t_argument> out;
    for (size_t i = 0; i < t.size(); i += 2) {
        const wxString value = i + 1 < t.size() ? t[i + 1] : wxString();
        // The pair is skipped whole, so ",5,i,3" still yields the integer 3.
        if (t[i].empty())
            continue;
        const wxUniChar type = t[i][0];
        if (type == int_code)
            out.emplace_back(read_int(value));
        else if (type == float_code)
            out.emplace_back(read_float(value));
        else if (type == string_code)
            out.emplace_back(value.utf8_string());
    }
    return out;
}

wxString int_text(int32_t value)
{
    return wxString::Format("%d", int(value));
}

wxString float_text(double value)
{
    // The longest double takes 317 characters here: a sign, 309 digits, the point and six
    // decimals.
    char buffer[512];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return "0.000000";
    // to_chars adds no terminator, so the length comes from r.ptr.
    return wxString::FromAscii(buffer, size_t(r.ptr - buffer));
}

wxArrayString string2array(const wxString& values)
{
    const std::vector<wxString> t = tokens(values);
    wxArrayString out;
    for (size_t i = 0; i < t.size(); i += 2)
        out.Add(t[i] + "," + (i + 1 < t.size() ? t[i + 1] : wxString()));
    return out;
}

wxString array2string(const wxArrayString& entries)
{
    wxString out;
    for (const wxString& entry : entries) {
        const std::vector<wxString> t = tokens(entry);
        for (size_t i = 0; i < t.size(); i += 2) {
            if (t[i].empty())
                continue;
            if (!out.empty())
                out += ",";
            // The comma stands even before an empty value: "s," and "i,3" join to "s,,i,3", which
            // keeps the later pairs aligned.
            out += t[i] + "," + (i + 1 < t.size() ? t[i + 1] : wxString());
        }
    }
    return out;
}

} // namespace kvl_osc_value_string
