#pragma once
// The rows of the IO dialog's event map and their "iomapline" elements, both
// ways. A table comes from the configuration or a mapping file from anywhere:
// every attribute is checked (types held to 0..13, numbers finite, texts that
// are not UTF-8 read as Latin-1). Main thread only.
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "io/kvl_iobase.h"

// One row from a line element, missing attributes at the new-row defaults
// (but an absent receiver reads as an empty one).
t_eventmap kvl_iomap_row_from_element(const TiXmlElement& line);
// Every "iomapline" child of the element as a row, in document order.
std::vector<std::unique_ptr<t_eventmap>> kvl_iomap_rows_from_element(const TiXmlElement& map);
// The row as an "iomapline" element: keyA, keyB, receiver, script (when
// there is one), delta, time, type, in this order.
TiXmlElement kvl_iomap_element_of_row(const t_eventmap& row);
