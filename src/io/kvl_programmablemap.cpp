#include "io/kvl_programmablemap.h"

#include <wx/intl.h>

kvl_programmablemap::kvl_programmablemap()
{
    set_tooltip("IO Map");
}

kvl_programmablemap::~kvl_programmablemap() = default;

void kvl_programmablemap::render()
{
    kvl_panel::render();
}
