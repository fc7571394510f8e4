#pragma once
// The DMX IO handler (kvl_widget::io_dmx), made by the engine for the run. So
// far it holds only what clips ask of it: the media library's path for a file
// and folder number. No CITP media server exists in this build, so every
// lookup answers nothing, with its information line. Main thread only.
#include "io/kvl_iobase.h"
#include <wx/string.h>

class kvl_iodmx : public kvl_iobase {
public:
    kvl_iodmx() : kvl_iobase("dmx", t_event::source_dmx) {}

    wxString get_name_of_handler() override { return "DMX"; }
    // No event texts yet: every key pair has none and no text names a key.
    wxString eventToString(int, int) override { return wxString(); }
    void stringToEvent(const wxString&, int*, int*) override {}
    // Its last values can be sent again; sending out comes with the DMX devices.
    bool can_resync_to_lastval() override { return true; }

    // The full path of element `file` of library `folder` of the media
    // server's library, or an empty text when there is none. Without a media
    // server it is always empty and says so once per run.
    wxString get_media_base_library_path(int file, int folder);

    static constexpr const char* no_media_server_line =
        "IO009:No CITP Media Server open, check CITP/Art-Net configuration";
};
