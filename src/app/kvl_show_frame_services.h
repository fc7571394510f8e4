#pragma once
// The main window's menu commands on the show documents: the editor's packed
// show file, set, preload bank, playlist and keystone, opened and saved
// through their own file documents, and the playlist's editing commands.
// Installed in kvlFrame::services while the application runs. Main thread only.
#include "app/kvl_frame_services.h"

class kvl_show_frame_services final : public kvl_frame_services {
public:
    bool show_open() override;
    bool show_save() override;
    bool show_save_as() override;
    wxString show_path() override;
    void goto_editor() override;
    void go_kiosk() override;
    bool is_kiosk() override;

    bool set_open() override;
    wxString set_path() override;
    bool set_save() override;
    bool set_save_as() override;
    void set_clear() override;
    void set_import() override;

    bool preload_open() override;
    bool preload_save() override;
    bool preload_save_as() override;
    void preload_clear() override;
    void preload_import_many() override;
    void preload_add_places() override;

    bool playlist_open() override;
    void playlist_undo_checkpoint() override;
    bool playlist_save() override;
    bool playlist_save_as() override;
    void playlist_insert() override;
    void playlist_clear() override;
    void playlist_wizard() override;
    void playlist_print() override;
    void playlist_export_csv() override;
    void playlist_import_csv() override;

    void correction_reset() override;
    void correction_open() override;
    void correction_save() override;
    void correction_save_as() override;

    void time_warp_setup() override;
    void time_warp_run() override;
    void time_warp_stop() override;
};

// Installs one in kvlFrame::services, with the openers show loading uses for
// a packed show and the documents of a show list and the window title a saved
// or opened show gives, and takes them away.
void kvl_install_show_frame_services();
void kvl_clear_show_frame_services();
