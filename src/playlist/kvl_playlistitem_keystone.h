#pragma once
// The load-keystone cell (kind 6): when its row fires it loads the keystone
// file it names into the editor's keystone document, at once and inside the
// Go, through the playlist's `correction_load_cached` service, which never
// asks. Only a name holding "kvlkeystone" is loaded; another non-empty name
// is reported. Owned like every cell by the core's set; main thread only.
#include <wx/string.h>

#include "playlist/kvl_playlistitem_file_row.h"
#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_keystone_data {
    wxString KeystoneFilename; // as chosen or read: never made relative or tested
};

using t_playlistitem_keystone_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_keystone_data>;

class kvl_playlistitem_keystone : public kvl_playlistitem_shaped<t_playlistitem_keystone_data> {
public:
    static constexpr const char* name_test = "kvlkeystone";
    static constexpr const char* not_keystone_text =
        "M025: Keystone cue: the file name holds no \"kvlkeystone\", nothing loaded: ";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_keystone element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;
    static const kvl_playlistitem_file_row file_row;

    kvl_playlistitem_keystone(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_keystone() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }
    void render_progressbar(double const&) override {}

    // Whether the name passes the loader's test (case-sensitive, anywhere).
    static bool is_keystone_name(const wxString& name);
    // The panel's buttons, as pressed: the new name goes to the selection.
    void on_choose_file(imgui_panel_scope& scope);
    void on_clear(imgui_panel_scope& scope);

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
