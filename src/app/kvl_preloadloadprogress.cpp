/*
 * Turns the progress calls of a running load into changes of one dialog, found through a global
 * pointer that the constructor sets and the destructor gives up. Each text or fraction goes the
 * same way: check_show decides whether the hidden box appears, the control takes its new value,
 * then pause_and_repaint waits and lets the box draw. The pause step runs even while the box is
 * hidden, so updates cost the load time either way.
 */
#include "app/kvl_preloadloadprogress.h"

#include "app/kvl_progress_drawing.h"

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
constexpr int border = 10;
const wxSize spacer_size(300, 1);
// Guards the cut toward zero against fractions such as 0.29, whose product
// with the range lands a hair below the whole number meant.
constexpr double cut_tolerance = 1e-9;
} // namespace

kvl_preloadloadprogress::kvl_preloadloadprogress(wxWindow* parent, int id, const wxString& title,
                                                 const wxPoint& pos, const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    m_watch.Start();
    m_label_mayor =
        new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_label_minor =
        new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_gauge_mayor = new wxGauge(this, wxID_ANY, gauge_range, wxDefaultPosition, wxDefaultSize,
                                wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_gauge_minor = new wxGauge(this, wxID_ANY, gauge_range, wxDefaultPosition, wxDefaultSize,
                                wxGA_HORIZONTAL | wxGA_SMOOTH);
    set_properties();
    do_layout();
    // The delay counts from here.
    m_watch.Start();
    the_one_and_only_progressdialog = this;
}

kvl_preloadloadprogress::~kvl_preloadloadprogress()
{
    // An older dialog deleted after a newer one was built must not unregister the newer one.
    if (the_one_and_only_progressdialog == this)
        the_one_and_only_progressdialog = nullptr;
}

void kvl_preloadloadprogress::set_properties()
{
    SetTitle(_("Load Progress"));
}

void kvl_preloadloadprogress::do_layout()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The labels are still empty when Fit measures, so this spacer keeps the box at least 300
    // pixels wide.
    sizer->Add(spacer_size.x, spacer_size.y, 0, 0, 0);
    for (wxWindow* w : {static_cast<wxWindow*>(m_label_mayor), static_cast<wxWindow*>(m_label_minor),
                        static_cast<wxWindow*>(m_gauge_mayor), static_cast<wxWindow*>(m_gauge_minor)})
        sizer->Add(w, 0, wxALL | wxEXPAND, border);
    SetSizer(sizer);
    sizer->Fit(this);
    Layout();
}

void kvl_preloadloadprogress::check_show()
{
    kvl_preloadloadprogress* dlg = the_one_and_only_progressdialog;
    if (!dlg || dlg->IsShown())
        return;
    kvl_singleton_ref<kvl_config> conf;
    const long delay = conf->getLong("/performance/", "millis_before_progress_dialog_showing_up", 0);
    // Cut to whole milliseconds and compared strictly: with a delay of 500, 500.9 ms counts as 500
    // and keeps the box hidden, 501 ms shows it. Even a delay of 0 needs one full millisecond.
    const long long ran_ms = dlg->m_watch.TimeInMicro().GetValue() / 1000;
    if (delay < ran_ms)
        dlg->Show();
}

int kvl_preloadloadprogress::gauge_value(double fraction, int range)
{
    // Clamping would let not-a-number through to the int conversion, which is undefined for it.
    // Infinity also becomes 0 here, not a full gauge.
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // For range 100, 0.57 multiplies to just under 57 and still gives 57, while 0.999 stays at 99.
    return int(double(range) * fraction + cut_tolerance);
}

wxString kvl_preloadloadprogress::fit_message(const wxString& text)
{
    // A 45-character text loses its first 5 and keeps its end; "abc" gains 37 blanks. Returning
    // here also keeps the unsigned subtraction below from wrapping.
    if (text.length() >= message_width)
        return text.Right(message_width);
    return text + wxString(' ', message_width - text.length());
}

void kvl_preloadloadprogress::pause_and_repaint()
{
    if (pause_hook)
        pause_hook(update_pause_ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(update_pause_ms));
    if (kvl_preloadloadprogress* dlg = the_one_and_only_progressdialog)
        kvl_let_progress_draw(*dlg);
}

void kvl_preloadloadprogress::set_gauge(wxGauge* gauge, double fraction)
{
    // Comes first because drawing skips a hidden box; the update that makes it appear is then
    // drawn with its new value.
    check_show();
    gauge->SetValue(gauge_value(fraction, gauge->GetRange()));
    pause_and_repaint();
}

void kvl_preloadloadprogress::progress_gauge_mayor(double fraction)
{
    if (kvl_preloadloadprogress* dlg = the_one_and_only_progressdialog)
        set_gauge(dlg->m_gauge_mayor, fraction);
}

void kvl_preloadloadprogress::progress_gauge_minor(double fraction)
{
    if (kvl_preloadloadprogress* dlg = the_one_and_only_progressdialog)
        set_gauge(dlg->m_gauge_minor, fraction);
}

void kvl_preloadloadprogress::progress_message_mayor(const wxString& text)
{
    if (kvl_preloadloadprogress* dlg = the_one_and_only_progressdialog)
        progress_message_internal(dlg->m_label_mayor, text);
}

void kvl_preloadloadprogress::progress_message_minor(const wxString& text)
{
    if (kvl_preloadloadprogress* dlg = the_one_and_only_progressdialog)
        progress_message_internal(dlg->m_label_minor, text);
}

void kvl_preloadloadprogress::progress_message_internal(wxStaticText* line, wxString text)
{
    // Callable from outside the class, so it checks for the dialog itself.
    if (!the_one_and_only_progressdialog || !line)
        return;
    check_show();
    line->SetLabel(fit_message(text));
    pause_and_repaint();
}

void kvl_preloadloadprogress::install_progress_sink()
{
    kvl_progress_sink sink;
    sink.message_mayor = &progress_message_mayor;
    sink.message_minor = &progress_message_minor;
    sink.gauge_mayor = &progress_gauge_mayor;
    sink.gauge_minor = &progress_gauge_minor;
    set_progress_sink(sink);
}

void kvl_preloadloadprogress::clear_progress_sink()
{
    set_progress_sink(kvl_progress_sink{});
}
