// Fuzz target of the IO dialog's rows reader: the children of an arbitrary
// document's root as "iomapline" elements with any attributes (keys, type,
// numbers, receiver, script). Every row read has a type within 0..13 and
// finite numbers; written and read again it comes back the same, and its
// element carries the attributes in their fixed order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tinyxml.h>

#include "ioedit/kvl_IOdialog_rows.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    TiXmlDocument doc;
    const TiXmlElement* root = kvl_fuzz::parse_xml(data, size, doc);
    if (!root)
        return 0;
    for (const auto& row : kvl_iomap_rows_from_element(*root)) {
        kvl_fuzz::expect(row->type >= 0 && row->type <= 13, "type within 0..13");
        kvl_fuzz::expect(std::isfinite(row->delta) && std::isfinite(row->time), "finite numbers");
        const TiXmlElement written = kvl_iomap_element_of_row(*row);
        const TiXmlAttribute* first = written.FirstAttribute();
        kvl_fuzz::expect(first && std::strcmp(first->Name(), "keyA") == 0 && written.LastAttribute() &&
                             std::strcmp(written.LastAttribute()->Name(), "type") == 0,
                         "attributes from keyA to type");
        const t_eventmap again = kvl_iomap_row_from_element(written);
        kvl_fuzz::expect(again.keyA == row->keyA && again.keyB == row->keyB && again.type == row->type &&
                             again.receiver == row->receiver && again.script == row->script,
                         "a row written and read again is the same");
        // Numbers go through text: equal to the written precision.
        kvl_fuzz::expect(std::fabs(again.delta - row->delta) <= 1e-5 * (1 + std::fabs(row->delta)) &&
                             std::fabs(again.time - row->time) <= 1e-5 * (1 + std::fabs(row->time)),
                         "numbers come back");
    }
    return 0;
}
