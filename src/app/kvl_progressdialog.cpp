/*
 * Builds a box with a headline, a gauge and a task line, then moves it forward one step per call,
 * each step changing the label and gauge before the box is drawn and the observer told.
 */
#include "app/kvl_progressdialog.h"

#include "app/kvl_progress_drawing.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
constexpr int initial_range = 10;
const wxSize gauge_min_size(200, 16);
} // namespace

kvl_progressdialog::kvl_progressdialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // Built before the controls it surrounds: they are its siblings, and the toolkit wants the box
    // created first.
    m_box = new wxStaticBox(this, wxID_ANY, "Progress ...");
    m_headline =
        new wxStaticText(this, wxID_ANY, "label_1", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    m_gauge = new wxGauge(this, wxID_ANY, initial_range, wxDefaultPosition, wxDefaultSize,
                          wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_task = new wxStaticText(this, wxID_ANY, "label_1", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    set_properties();
    do_layout();
}

kvl_progressdialog::~kvl_progressdialog() = default;

void kvl_progressdialog::set_properties()
{
    SetTitle("Progress");
    m_gauge->SetMinSize(gauge_min_size);
}

void kvl_progressdialog::do_layout()
{
    auto* sizer = new wxStaticBoxSizer(m_box, wxVERTICAL);
    sizer->Add(m_headline, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    sizer->Add(m_gauge, 0, 0, 0);
    sizer->Add(m_task, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(sizer);
    // Centring uses the dialog's size, so fitting comes first.
    sizer->Fit(this);
    Centre(wxBOTH);
}

void kvl_progressdialog::kvl_set_task_current_label_increase_gauge(wxString text)
{
    // With the initial range of 10, the tenth call fills the gauge; an eleventh changes only the
    // text.
    m_task->SetLabel(text);
    // A gauge asked past its range would assert; the last step stays full.
    m_gauge->SetValue(std::min(m_gauge->GetValue() + 1, m_gauge->GetRange()));
    kvl_let_progress_draw(*this);
    if (step_observer)
        step_observer(*this);
}
