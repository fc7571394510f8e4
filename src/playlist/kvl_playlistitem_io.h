#pragma once
// The IO command cell (kind 5): when its row fires it hands its event text to
// the input mapping, which queues each event to its input handler as if it
// had arrived; the handlers apply them at the end of the frame. Errors of the
// text are the mapping's to report. Owned like every cell by the core's set;
// main thread only.
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_io_data {
    wxString IOCommand; // events separated by ","; see kvl_iobase::simulate_event
};

using t_playlistitem_io_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_io_data>;

class kvl_playlistitem_io : public kvl_playlistitem_shaped<t_playlistitem_io_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_io element. Possibly corrupted file.";
    static constexpr const char* help_text = "Enter e.g. keyboard (space) or dmx 1/100 2";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_io(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_io() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
