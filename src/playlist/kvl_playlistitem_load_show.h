#pragma once
// The load-show cell (kind 19): when its row fires it asks the main frame,
// through the playlist's `schedule_load` service, to load the show it names
// at the end of the frame and, with auto play, to fire Go that many ms after
// the load. With auto play off it hands on "no Go" (-33) and keeps its own
// delay. Its bar counts the delay down. Owned like every cell by the core's
// set; main thread only.
#include <cstdint>

#include <wx/string.h>

#include "playlist/kvl_playlistitem_file_row.h"
#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_load_show_data {
    wxString ShowFile;             // as chosen or read: never made relative or tested
    unsigned char AutoPlay = 1;    // Go after the load
    int64_t AutoPlayDelay = 5000;  // ms from the load to Go; 0 or less: no Go
};

using t_playlistitem_load_show_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_load_show_data>;

class kvl_playlistitem_load_show : public kvl_playlistitem_shaped<t_playlistitem_load_show_data> {
public:
    static constexpr int64_t no_go = -33;
    static constexpr const char* handover_failed_text = "PL004: Stability issue during reload show. Please restart.";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_load_show element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;
    static const kvl_playlistitem_file_row file_row;
    static inline const glcolor bar_colour{1, 1, 0, 1};

    kvl_playlistitem_load_show(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_load_show() override;

    void action() override;
    void post_action() override { time_action_issued = 0; }
    void render_progressbar(double const& height) override;

    // The delay handed to the main frame: no_go while auto play is off.
    int64_t go_delay() const { return AutoPlay ? AutoPlayDelay : no_go; }
    // The bar's fill, from 0 (nothing drawn when not above 0), not limited.
    double bar_fraction() const;

    // The panel's buttons, as pressed: the new name goes to the selection.
    void on_choose_file(imgui_panel_scope& scope);
    void on_clear(imgui_panel_scope& scope);

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
