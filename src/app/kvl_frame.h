#pragma once
// The operator's main window: holds the main GL canvas, opens shows by path
// and runs the exit sequence that takes the engine down. Made by the
// application in its first start-up stage; main thread only.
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

    // Opens the show or set at the path; an empty path opens the configured
    // default show file (none yet: show documents come with the show loader).
    void load_file_internal(const wxString& path);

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
