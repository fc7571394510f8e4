#pragma once
// The keyboard input handler (kvl_widget::io_key), made by the engine for the
// run. So far only its mapping table as a document; the key events come with
// the input mapping. Main thread only.
#include "io/kvl_iomappingfile.h"

class kvl_iokeyboard : public kvl_iomappingfile {
public:
    kvl_iokeyboard() : kvl_iomappingfile("keyboard") {}
};
