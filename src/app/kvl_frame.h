#pragma once
// The operator's main window: holds the main GL canvas, opens shows by path
// and runs the exit sequence that takes the engine down. Made by the
// application in its first start-up stage; main thread only.
#include <cstdint>

#include <wx/frame.h>

#include <functional>

class kvlGLCanvas;

class kvlFrame : public wxFrame {
public:
    kvlFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
             long style = wxDEFAULT_FRAME_STYLE);
    ~kvlFrame() override;

    void SetFocus() override;

    // Placement rule: fills position and size from the configuration.
    static void check_window_position(wxPoint& pos, wxSize& size);
    // Places the shown frame again by the same rule.
    void check_window_position();

    // ---- show loading (kvl_frame_show_loading.cpp, handing over to kvl_show_loading)
    // Opens the path at once, by its ending: "kvt" a set, "kvl" a packed show
    // (then the configuration check), anything else a legacy show list. An
    // empty path opens /windows/misc/ defaultshowfile. True when the document
    // (for a show list: every document it names) opened; shows no message.
    bool load_file_internal(const wxString& path);
    // Keeps the path and the Go delay (ms) for the end of this frame; a later
    // schedule in the same frame replaces it.
    void schedule_load_file_internal(const wxString& path, int64_t go_delay);
    // Called by the canvas at the end of every frame: performs the scheduled
    // load; when it succeeded and the delay is above 0, arms the playlist's Go
    // for the frame clock plus the delay. A failed load arms nothing and is logged.
    void on_frame_end();
    // The Showfile submenu: Load (behind the gate) opens a legacy show list;
    // Edit and Create tell the operator to use the packed show file.
    void OnLoadShowfile(wxCommandEvent& event);
    void OnEditShowfile(wxCommandEvent& event);
    void OnSaveShowfile(wxCommandEvent& event);
    wxString m_scheduled_file;
    int64_t m_scheduled_go_delay = -33;

    // The shut-down sequence: the window's place stored, then the engine taken
    // down in order and the window destroyed. Once only.
    void DoExit();

    // The settings menu's cache command: runs the cache and file settings
    // dialog with the stored scheme chosen, at its stored place; on OK stores
    // the scheme and the place (the dialog's folder chooser and deletes have
    // written theirs already). Needs no frame; gives the id the dialog ended
    // with. Main thread.
    static int OnSettingsFilecache();

    // "Make Screenshot": asks once per run for the screenshot folder, then
    // arms a screenshot of the whole output for the next frame (C002 while the
    // virtual output is off). Runs without the password gate until that
    // exists; not on a menu yet.
    void OnMakeScreenShot(wxCommandEvent& event);
    // The folder question of that command: the chosen folder, empty when
    // cancelled. None: a folder dialog over `parent`. Tests put their own.
    static inline std::function<wxString(wxWindow* parent, const wxString& start)> choose_screenshot_folder;

    kvlGLCanvas* m_canvas = nullptr;

private:
    void OnCloseWindow(wxCloseEvent& event);
    bool m_exiting = false;
};
