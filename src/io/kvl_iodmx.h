#pragma once
// The DMX IO handler (kvl_widget::io_dmx), made by the engine for the run. So
// far it holds only what clips ask of it: the media library's path for a file
// and folder number. No CITP media server exists in this build, so every
// lookup answers nothing, with its information line. Main thread only.
#include "io/kvl_iomappingfile.h"
#include <wx/string.h>

class kvl_iodmx : public kvl_iomappingfile {
public:
    kvl_iodmx() : kvl_iomappingfile("dmx") {}

    // The full path of element `file` of library `folder` of the media
    // server's library, or an empty text when there is none. Without a media
    // server it is always empty and says so once per run.
    wxString get_media_base_library_path(int file, int folder);

    static constexpr const char* no_media_server_line =
        "IO009:No CITP Media Server open, check CITP/Art-Net configuration";
};
