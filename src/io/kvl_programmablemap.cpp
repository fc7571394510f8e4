#include "io/kvl_programmablemap.h"

#include <wx/intl.h>

kvl_programmablemap::kvl_programmablemap()
{
    set_tooltip("IO Map");
    // Starts minimised to its header strip along the top of its owner's area,
    // which is all the owner gives it; the rest is the owner's own.
    box = BBOX{0, 1 - header_h, 1, 1};
}

kvl_programmablemap::~kvl_programmablemap() = default;

void kvl_programmablemap::render()
{
    kvl_panel::render();
}
