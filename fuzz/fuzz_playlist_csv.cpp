// Fuzz target of the playlist's CSV reader: any bytes read as rows of fields
// (the header's integers too) without fault, and the rows written again by the
// writer with the playlist's settings read back field for field.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvl_fuzz_support.h"
#include "playlist/kvl_minicsv.h"

namespace {

using rows = std::vector<std::vector<std::string>>;

// A reader's rows; the first line also as the header's four integers.
rows read_rows(const std::string& bytes)
{
    mini::csv::ifstream in(bytes, "fuzz.csv");
    in.set_delimiter(',', "");
    in.enable_surround_quote_on_str(true, '"', "&quot;");
    rows r;
    bool first = true;
    while (in.read_line()) {
        if (first) {
            first = false;
            mini::csv::ifstream head(bytes, "fuzz.csv");
            head.set_delimiter(',', "");
            head.enable_surround_quote_on_str(true, '"', "&quot;");
            if (head.read_line()) {
                try {
                    int v[4];
                    head >> v[0] >> v[1] >> v[2] >> v[3];
                } catch (const std::runtime_error&) {
                    // a header that is no header is reported by the import
                }
            }
        }
        r.push_back(in.read_fields());
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const rows got = read_rows(std::string(reinterpret_cast<const char*>(data), size));
    mini::csv::ofstream out;
    out.set_delimiter(",", "");
    out.enable_surround_quote_on_str(true, '"', "&quot;");
    for (const auto& row : got) {
        for (const auto& field : row)
            out << field;
        out << mini::csv::endl;
    }
    kvl_fuzz::expect(read_rows(out.bytes()) == got, "written rows do not read back");
    return 0;
}
