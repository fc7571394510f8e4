#pragma once
// The application object: starts the system in two stages, owns the main,
// output and log windows and ends the program.
#include <wx/wx.h>

#include <deque>

class kvlFrame;
class kvl_config;
class kvlSlaveframe;
class wxSplashScreen;

class kvlApp : public wxApp {
public:
    kvlApp();
    ~kvlApp() override;

    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;

    // Second stage, run once by the main canvas on its first shown size event.
    void delayed_linux_init();

    bool kvl_updateframes_events_recorded_only() const;
    void checkOutWindow(bool show);
    void before_shutdown_gl() {}

    wxString getAppTitle() const;

    kvlSlaveframe* outframe() const { return m_outframe; }
    const wxCursor& outcursor() const { return m_outcursor; }

private:
    void create_main_frame();
    void create_windows();
    bool set_window_cursors();
    void check_kiosk_mode();
    void setup_outputwindow_sizes();
    bool setup_opengl_and_widgets();
    static void on_terminate_signal(int sig);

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

private:
    kvl_config* m_conf_hold = nullptr;
};

wxDECLARE_APP(kvlApp);
