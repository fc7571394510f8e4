#pragma once
// The progress dialog of a legacy show-list load: a headline, one gauge and a
// line naming the current task, advanced one step per task. Its creator (the
// show loader) owns it for one load and reaches the controls directly; it is
// built hidden and labelled and shown by the loader. Main thread only.
#include <functional>

#include <wx/dialog.h>

class wxGauge;
class wxStaticBox;
class wxStaticText;

class kvl_progressdialog : public wxDialog {
public:
    // The title is replaced by "Progress"; the style is not used.
    kvl_progressdialog(wxWindow* parent, int id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_progressdialog() override;
    kvl_progressdialog(const kvl_progressdialog&) = delete;
    kvl_progressdialog& operator=(const kvl_progressdialog&) = delete;

    // Names the task, raises the gauge by one (never past its range) and
    // lets the box draw at once.
    void kvl_set_task_current_label_increase_gauge(wxString text);

    // Told after every step, once the dialog shows it; for tests.
    static inline std::function<void(const kvl_progressdialog& dialog)> step_observer;

    wxStaticBox* m_box = nullptr;
    wxStaticText* m_headline = nullptr;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_task = nullptr;

private:
    void set_properties();
    void do_layout();
};
