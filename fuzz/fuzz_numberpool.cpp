// Fuzz target of the number fields' text readers (kvl_intcontrol): number pools
// ("1,2,3x4,2-4,5x7-9") drawn from a few times, and the same text typed into a
// pool field and a time field. A draw stays within 32 bits and gives a plain
// number back as it is; a typed value ends up within the field's range.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "widgets/kvl_intcontrol.h"

namespace {

constexpr int draws = 4;
constexpr int field_min = -1000;
constexpr int field_max = 100000;

// Up to nine digits and nothing else: a number that no draw may change.
bool plain_small_number(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void check_field(t_intctrltype kind, const wxString& text)
{
    kvl_intcontrol field(kind);
    field.setRange(field_min, field_max, 1);
    wxString pool = text;
    field.setNumberPool(pool);
    field.is_number_pool_complex();
    field.setStringValue(text);
    kvl_fuzz::expect(field.getIntValue() >= field_min && field.getIntValue() <= field_max,
                     "a typed value left the field's range");
    field.getStringValue();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    const std::string utf8 = kvl_fuzz::text_of(data, size);
    const wxString text = wxString::FromUTF8(utf8);
    for (int i = 0; i < draws; ++i) {
        const long v = kvl_intcontrol::shuffle_value(text);
        kvl_fuzz::expect(v >= INT32_MIN && v <= INT32_MAX, "a pool draw left 32 bits");
        if (plain_small_number(utf8))
            kvl_fuzz::expect(v == std::stol(utf8), "a plain number did not come back from its pool");
    }

    kvl_fuzz::widget_scope scope;
    check_field(intctrl_pool, text);
    check_field(intctrl_time, text);
    return 0;
}
