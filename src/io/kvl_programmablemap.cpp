#include "io/kvl_programmablemap.h"

#include <wx/intl.h>

kvl_programmablemap::kvl_programmablemap()
{
    set_tooltip("IO Map");
    // Without a map face the panel takes no room: the bank below it lays
    // itself out in what the panel leaves.
    set_h(0);
}

kvl_programmablemap::~kvl_programmablemap() = default;

void kvl_programmablemap::render()
{
    kvl_panel::render();
}
