#pragma once
// The operator's main window: holds the main GL canvas and the menu bar, keeps
// the recent-show list, places itself by the configuration (and can be locked
// there), hands the keyboard focus to the canvas, offers copy, cut and paste
// on the focused widget, answers the menu commands and runs the shut-down
// question and sequence that take the engine down. Made by the application in
// its first start-up stage; main thread only.
#include <cstdint>
#include <functional>

#include <wx/filehistory.h>
#include <wx/frame.h>

#include "app/kvl_settings_launchers.h"

class kvlGLCanvas;
class kvl_frame_services;
class kvl_messagebox;

class kvlFrame : public wxFrame {
public:
    kvlFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
             long style = wxDEFAULT_FRAME_STYLE);
    ~kvlFrame() override;
    kvlFrame(const kvlFrame&) = delete;
    kvlFrame& operator=(const kvlFrame&) = delete;

    // Gives the keyboard focus to the canvas; nothing without one.
    void SetFocus() override;

    // ---- placement
    // Placement rule: fills position and size from the configuration.
    static void check_window_position(wxPoint& pos, wxSize& size);
    // Places the shown frame again by the same rule.
    void check_window_position();
    // The window lock: while /windows/main/ lock_window is set, a move puts
    // the frame back at its specified place; not during start-up or shut-down,
    // nor while Ctrl is held.
    void OnMoveFrameWindow(wxMoveEvent& event);

    // ---- recent-show list (at most nine entries, newest first)
    // Puts the path first and stores the list.
    void add_to_mru(const wxString& path);
    // Opens entry (id - first recent id) after the gate; an id without entry
    // and an empty entry do nothing.
    void OnMRUShowfile(wxCommandEvent& event);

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
    // After a packed show opened: compares the settings that the list
    // config/config_vs_system_compare.txt (resource folder) names between
    // the show's configuration and the system's, logs the differences (C003),
    // lets the operator choose per setting and adopts the project values
    // chosen; asks for a restart when one of them needs it. Entries it cannot
    // read are reported (C004) and skipped. Nothing without a project root.
    // At loglevel 0 or in kiosk mode nobody is asked: the system's values stay.
    void check_current_vs_project_config();
    // The list the check reads; empty: the shipped one. Tests put in theirs.
    static inline wxString config_compare_list;
    // "Please restart": Yes runs the exit sequence with its question.
    void present_restart_dialog();
    void OnEditShowfile(wxCommandEvent& event);
    void OnSaveShowfile(wxCommandEvent& event);

    // ---- clipboard on the widget that has the focus (no gate)
    void OnCopy(wxCommandEvent& event);
    void OnCut(wxCommandEvent event);
    void OnPaste(wxCommandEvent& event);

    // ---- exit
    // After the gate and, when ask is set outside kiosk mode, the operator's
    // Yes: the shut-down sequence.
    void DoExit(unsigned char ask);
    // The shut-down sequence without gate or question (also a terminate
    // signal's): the menu's check state and the window's place stored, then,
    // with a canvas, the engine taken down in order and the window destroyed.
    // Runs once.
    void shut_down();
    void OnExit(wxCloseEvent& event);
    void OnExitMenu(wxCommandEvent& event);
    // A shutdown cue's quit (wxEVT_KVL_SOFTWARESHUTDOWN): the exit without
    // its question while no frame is drawn; the power-off the event asks for
    // starts only once the exit ran, so after the gate and the saved
    // configuration.
    void software_shutdown(wxCommandEvent& event);

    // ---- menu commands
    void OnNewShow(wxCommandEvent& event);
    void OnLoadAll(wxCommandEvent& event);
    void OnSaveAll(wxCommandEvent& event);
    void OnSaveAllAs(wxCommandEvent& event);
    void OnOpenMovie(wxCommandEvent& event);
    void OnUndo(wxCommandEvent& event);
    void OnRedo(wxCommandEvent& event);
    void OnGoKiosk(wxCommandEvent& event);
    void OnLoadSet(wxCommandEvent& event);
    void OnSaveSet(wxCommandEvent& event);
    void OnSaveSetAs(wxCommandEvent& event);
    void OnNewSet(wxCommandEvent& event);
    void OnImportSet(wxCommandEvent& event);
    void OnOpenPreload(wxCommandEvent& event);
    void OnSavePreload(wxCommandEvent& event);
    void OnSavePreloadAs(wxCommandEvent& event);
    void OnClearPreload(wxCommandEvent& event);
    void OnImportToPreload(wxCommandEvent& event);
    void OnAddPreloadPlaces(wxCommandEvent& event);
    void OnOpenPlaylist(wxCommandEvent& event);
    void OnSavePlaylist(wxCommandEvent& event);
    void OnSavePlaylistAs(wxCommandEvent& event);
    void OnInsertPlaylist(wxCommandEvent& event);
    void OnClearPlaylist(wxCommandEvent& event);
    void OnTriggerbank2Playlist(wxCommandEvent& event);
    void OnPrintPlaylist(wxCommandEvent& event);
    void OnPlaylistExport2CSV(wxCommandEvent& event);
    void OnPlaylistImportCSV(wxCommandEvent& event);
    void OnSetTimeWarp(wxCommandEvent& event);
    void OnRunTimeWarp(wxCommandEvent& event);
    void OnStopTimeWarp(wxCommandEvent& event);
    void OnResetCorrection(wxCommandEvent& event);
    void OnLoadCorrection(wxCommandEvent& event);
    void OnSaveCorrection(wxCommandEvent& event);
    void OnSaveCorrectionAs(wxCommandEvent& event);
    void OnOpenJavascriptConsole(wxCommandEvent& event);
    void OnOpenLogWindow(wxCommandEvent& event);
    void OnOpenConfigDir(wxCommandEvent& event);
    // The settings launchers (kvl_frame_settings.cpp): each runs its form
    // through kvl_settings_launchers with this window's canvas and engine.
    void OnSettingsIO(wxCommandEvent& event);
    void OnSettingsMedia(wxCommandEvent& event);
    void OnSettingsShaders(wxCommandEvent& event);
    void OnSettingsWindows(wxCommandEvent& event);
    void OnSettingsStabPerf(wxCommandEvent& event);
    void OnSettingsFilecache(wxCommandEvent& event);
    // The update check and the about box.
    void OnCheckUpdate(wxCommandEvent& event);
    void OnSettingsAbout(wxCommandEvent& event);
    // Forwarded to the canvas.
    void OnReloadFx(wxCommandEvent& event);
    void OnClearAllCaches(wxCommandEvent& event);

    // "Make Screenshot": after the gate, asks once per run for the screenshot
    // folder, then arms a screenshot of the whole output for the next frame
    // (C002 while the virtual output is off).
    void OnMakeScreenShot(wxCommandEvent& event);
    // The folder question of that command: the chosen folder, empty when
    // cancelled. None: a folder dialog over `parent`. Tests put their own.
    static inline std::function<wxString(wxWindow* parent, const wxString& start)> choose_screenshot_folder;

    // ---- seams
    // The interface password gate as every guarded command passes it: true
    // when the command may go on.
    static bool pass_gate();
    // Runs a built question box and gives its answer; the default shows it
    // modally. Tests put in their own; an empty function gives the default back.
    using t_question_runner = std::function<int(kvl_messagebox&)>;
    static void set_question_runner(t_question_runner runner);

    // What the exit sequence and the log command need of the application,
    // which installs it when it makes the frame. Each entry may be empty.
    struct t_shell {
        std::function<void()> close_output_window; // disable, hide and destroy it
        std::function<void()> before_shutdown_gl;
        std::function<void()> open_log_window;
        std::function<void(kvlFrame*)> frame_gone; // from the destructor
    };
    static inline t_shell shell;

    // The show documents and input handlers the commands reach; null until
    // their subsystem installs them.
    static inline kvl_frame_services* services = nullptr;

    kvlGLCanvas* m_canvas = nullptr;
    wxFileHistory m_filehistory;
    wxString m_scheduled_file;
    int64_t m_scheduled_go_delay = -33;

private:
    // What the settings launchers apply at once: the canvas's effect reload and
    // swap-interval update, the effects folder, the blend-mode names.
    kvl_settings_launchers::t_engine settings_engine();
    void OnActivate(wxActivateEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    // A capture the frame loses ends the canvas's pointer handling as its own would.
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    // Asks through the message box with this frame as parent.
    int ask(const wxString& message, const wxString& caption, long style);
    void load_mru();
    bool m_exiting = false;
    bool m_shut_down = false;

    wxDECLARE_EVENT_TABLE();
};
