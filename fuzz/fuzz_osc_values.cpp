// Fuzz target of the OSC command cell's value string: the input is the text
// as a playlist file holds it. The promises: nothing crashes; every float is
// finite and no string holds a comma; the editor's split into entries and
// its join give the same arguments, and joining again changes nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "playlist/kvl_osc_value_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    namespace values = kvl_osc_value_string;
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    const std::vector<values::t_argument> args = values::arguments(text);
    for (const values::t_argument& a : args) {
        if (const float* f = std::get_if<float>(&a))
            kvl_fuzz::expect(std::isfinite(*f), "a float argument is not finite");
        if (const std::string* s = std::get_if<std::string>(&a))
            kvl_fuzz::expect(s->find(',') == std::string::npos, "a string argument holds a comma");
    }
    const wxString joined = values::array2string(values::string2array(text));
    kvl_fuzz::expect(values::arguments(joined) == args, "the editor's entries give other arguments");
    kvl_fuzz::expect(values::array2string(values::string2array(joined)) == joined, "a second join differs");
    return 0;
}
