#pragma once
// The progress dialog of a preload-bank load: two message lines and two
// gauges (the whole load and the current item). At most one exists; its
// creator (the preload loader) builds it hidden and deletes it when the load
// ends. Everything else reaches it only through the static operations, which
// do nothing while none exists; the foundation's progress forwarders lead
// here once install_progress_sink has run. It shows itself at the first update
// after the configured delay; every update pauses the caller 50 ms and lets
// the box draw. Main thread only.
#include <wx/dialog.h>
#include <wx/stopwatch.h>

class wxGauge;
class wxStaticText;

class kvl_preloadloadprogress : public wxDialog {
public:
    // Gauges run 0..gauge_range; messages are fitted to message_width characters.
    static constexpr int gauge_range = 100;
    static constexpr size_t message_width = 40;
    static constexpr int update_pause_ms = 50;

    // The title is replaced by "Load Progress"; the style is not used.
    kvl_preloadloadprogress(wxWindow* parent, int id, const wxString& title,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_preloadloadprogress() override;
    kvl_preloadloadprogress(const kvl_preloadloadprogress&) = delete;
    kvl_preloadloadprogress& operator=(const kvl_preloadloadprogress&) = delete;

    // Shows the hidden dialog once /performance/
    // millis_before_progress_dialog_showing_up is less than the whole
    // milliseconds since it was built.
    static void check_show();
    // Fractions 0..1 (clamped; not a number counts as 0).
    static void progress_gauge_mayor(double fraction);
    static void progress_gauge_minor(double fraction);
    static void progress_message_mayor(const wxString& text);
    static void progress_message_minor(const wxString& text);
    static void progress_message_internal(wxStaticText* line, wxString text);

    // The text as a message line shows it: a shorter one padded with blanks on
    // the right to message_width, a longer one its last message_width characters.
    static wxString fit_message(const wxString& text);
    // The gauge value of a fraction: range times fraction, cut toward zero.
    static int gauge_value(double fraction, int range);

    // Points the foundation's progress forwarders at the four setters.
    static void install_progress_sink();
    static void clear_progress_sink();

    // The pause of every update; a test records it instead of sleeping.
    static inline void (*pause_hook)(int milliseconds) = nullptr;

    // Running since construction ended; a test may pause or preset it.
    wxStopWatch m_watch;
    wxStaticText* m_label_mayor = nullptr;
    wxStaticText* m_label_minor = nullptr;
    wxGauge* m_gauge_mayor = nullptr;
    wxGauge* m_gauge_minor = nullptr;

private:
    void set_properties();
    void do_layout();
    static void set_gauge(wxGauge* gauge, double fraction);
    static void pause_and_repaint();
};

// The dialog that exists now, or null.
inline kvl_preloadloadprogress* the_one_and_only_progressdialog = nullptr;
