#pragma once
// The operator's main window: holds the main GL canvas, opens shows by path
// and runs the exit sequence that takes the engine down. Made by the
// application in its first start-up stage; main thread only.
#include <wx/frame.h>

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

    kvlGLCanvas* m_canvas = nullptr;

private:
    void OnCloseWindow(wxCloseEvent& event);
    bool m_exiting = false;
};
