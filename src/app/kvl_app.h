#pragma once
// The application object: starts the system in two stages, owns the main,
// output and log windows, watches the toolkit's event dispatch, answers the
// system's size, capture and title queries and ends the program. The toolkit
// makes it before anything else; main thread only.
#include <wx/wx.h>

#include <deque>
#include <memory>

class kvlFrame;
class kvl_config;
class kvl_logwindow;
class kvl_modal_windows;
class kvlSlaveframe;
class wxSplashScreen;

class kvlApp : public wxApp {
public:
    kvlApp();
    ~kvlApp() override;
    kvlApp(const kvlApp&) = delete;
    kvlApp& operator=(const kvlApp&) = delete;

    bool OnInit() override;
    int OnExit() override;
    // Notes whether the event is a frame update; always lets it through (-1).
    int FilterEvent(wxEvent& event) override;
    void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;

    // Second stage, run once by the main canvas on its first shown size event.
    void delayed_linux_init();

    // True when every recorded event (the last two at most) was a frame update.
    bool kvl_updateframes_events_recorded_only() const;
    void checkOutWindow(bool show);
    void before_shutdown_gl() {}

    // ---- queries of the whole system
    bool renderinRealtime() const;
    bool renderBeforeKeystone() const;
    void getOutWinSize(int* width, int* height) const;
    void getRenderSize(int* width, int* height) const;
    void getResultSize(int* width, int* height) const;
    void getRenderSizeTexCoordinates(wxRealPoint& extent) const;
    wxRealPoint getResultSizeTexCoordinates() const;
    wxString getAppTitle() const;
    void setSaved(unsigned char saved);
    void setLastOpenedFilename(const wxString& path);

    // ---- the log window; each does nothing before it exists
    void log(const wxString& text);
    void log_flush();
    void log_window_open();
    // Moves the shown log window to the point and raises it.
    void log_window_collect(const wxPoint& where);

    kvlSlaveframe* outframe() const { return m_outframe; }
    const wxCursor& outcursor() const { return m_outcursor; }

private:
    void create_main_frame();
    void create_menubar();
    void create_logwindow();
    void create_windows();
    bool set_window_cursors();
    void check_kiosk_mode();
    void setup_outputwindow_sizes();
    // Makes the context current, reports missing extensions and starts the
    // engine; throws when it cannot.
    void setup_opengl_and_widgets();
    static void on_terminate_signal(int sig);
    // The end a stop from outside asks for: the main window's shut-down.
    void shut_down_now();
    static bool output_window_size(int* width, int* height);
    static bool output_window_position(int* x, int* y);

public:
    wxMenu* m_capturemenu = nullptr;
    std::deque<bool> m_eventrecord;
    wxSplashScreen* m_splash = nullptr;
    wxIcon m_icon;
    wxCursor m_outcursor;
    wxString m_startfile;
    kvlFrame* m_mainframe = nullptr;
    kvlSlaveframe* m_outframe = nullptr;
    wxString m_lastopenedfilename;
    kvl_logwindow* m_logwindow = nullptr;

private:
    kvl_config* m_conf_hold = nullptr;
    // Every modal window open at the moment, for a stop from outside.
    std::unique_ptr<kvl_modal_windows> m_modal_windows;
    // Set when the start has made every window; a stop from outside that came
    // before waits for it.
    bool m_started = false;
    bool m_stop_when_started = false;
};

wxDECLARE_APP(kvlApp);
