#pragma once
// What the main window's menu commands reach of the show documents (the show
// file, set, preload bank, playlist and keystone the editor holds) and of the
// timer input handler. The show documents' side installs one object in
// kvlFrame::services once it exists; while the pointer is null every command
// that needs it does nothing and says so in a debug line. Main thread only.
#include <wx/string.h>

class kvl_frame_services {
public:
    kvl_frame_services() = default;
    virtual ~kvl_frame_services() = default;
    kvl_frame_services(const kvl_frame_services&) = delete;
    kvl_frame_services& operator=(const kvl_frame_services&) = delete;

    // The save and open operations answer what the document's own operation
    // answers: false when the operator cancelled or the file could not be
    // written or read.

    // ---- the editor and its show document (the packed show file)
    virtual bool show_open() = 0;
    virtual bool show_save() = 0;
    virtual bool show_save_as() = 0;
    virtual wxString show_path() = 0; // the document's current file, full path; empty while not on disk
    virtual void goto_editor() = 0;
    virtual void go_kiosk() = 0;
    virtual bool is_kiosk() = 0; // the editor's live kiosk flag

    // ---- the current set
    virtual bool set_open() = 0;     // clears, asks, loads; restores the old set when nothing loaded
    virtual wxString set_path() = 0; // the same for the set
    virtual bool set_save() = 0;
    virtual bool set_save_as() = 0;
    virtual void set_clear() = 0;
    virtual void set_import() = 0;

    // ---- the preload bank
    virtual bool preload_open() = 0;
    virtual bool preload_save() = 0;
    virtual bool preload_save_as() = 0;
    virtual void preload_clear() = 0;
    virtual void preload_import_many() = 0; // asks for media files, fills places from 0
    virtual void preload_add_places() = 0;  // asks how many to append

    // ---- the playlist
    virtual bool playlist_open() = 0;
    virtual void playlist_undo_checkpoint() = 0; // whole grid, lock behaviour 0
    virtual bool playlist_save() = 0;
    virtual bool playlist_save_as() = 0;
    virtual void playlist_insert() = 0;
    virtual void playlist_clear() = 0;
    virtual void playlist_wizard() = 0;
    virtual void playlist_print() = 0;
    virtual void playlist_export_csv() = 0; // may throw
    virtual void playlist_import_csv() = 0; // may throw

    // ---- the keystone
    virtual void correction_reset() = 0;
    virtual void correction_open() = 0;
    virtual void correction_save() = 0;
    virtual void correction_save_as() = 0;

    // ---- the timer input handler's time warp
    virtual void time_warp_setup() = 0;
    virtual void time_warp_run() = 0;
    virtual void time_warp_stop() = 0;
};
