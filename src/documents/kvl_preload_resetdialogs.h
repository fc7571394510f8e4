#pragma once
// The two questions about a preload's settings when new media arrives:
// "Import Multiple Clips" (where an import of several files starts and what
// happens to modified preloads) and the per-preload reset question (reset,
// keep, skip or cancel everything still queued). Each is a base that builds
// the controls and a derived class that gives the title and the answers.
// Their callers build one on the stack, fill it, run it through run() and read
// it back; run() shows it modally unless a runner is installed, which is how
// tests and unattended runs answer without a window. Main thread only.
#include <functional>

#include <wx/dialog.h>

class wxButton;
class wxRadioBox;
class wxSpinCtrl;
class wxStaticText;

class reset_all : public wxDialog {
public:
    // Selections of radio_policy.
    static constexpr int policy_reset = 0;
    static constexpr int policy_keep = 1;
    static constexpr int policy_ask = 2;
    static constexpr int spin_max = 500;

    reset_all(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    reset_all(const reset_all&) = delete;
    reset_all& operator=(const reset_all&) = delete;

    wxSpinCtrl* spin_start = nullptr;
    wxRadioBox* radio_policy = nullptr;
    wxButton* ok_button = nullptr;
    wxButton* cancel_button = nullptr;
};

class kvl_dialog_preload_reset_all : public reset_all {
public:
    explicit kvl_dialog_preload_reset_all(wxWindow* parent);

    // The answer: the wx id of the button that ended the dialog (wxID_OK,
    // wxID_CANCEL; closing the window counts as cancel).
    int run();
    // One-based start place and policy selection as the dialog holds them.
    int start_value() const;
    int policy() const;

    // Answers the dialog in place of the modal loop; empty: shown modally.
    using t_runner = std::function<int(kvl_dialog_preload_reset_all&)>;
    static inline t_runner runner;
};

class reset_this : public wxDialog {
public:
    reset_this(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~reset_this() override;
    reset_this(const reset_this&) = delete;
    reset_this& operator=(const reset_this&) = delete;

    // The base lets the clicks pass on.
    virtual void OnReset(wxCommandEvent& event) { event.Skip(); }
    virtual void OnKeepSettings(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSkipThis(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelAll(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* text_question = nullptr;
    wxButton* button_reset = nullptr;
    wxButton* button_keep = nullptr;
    wxButton* button_skip = nullptr;
    wxButton* button_cancel_all = nullptr;
};

class kvl_dialog_preload_reset_this : public reset_this {
public:
    // The answers the buttons end the dialog with.
    static constexpr int answer_reset = 0;
    static constexpr int answer_keep = 1;
    static constexpr int answer_skip = 2;
    static constexpr int answer_cancel_all = 3;

    explicit kvl_dialog_preload_reset_this(wxWindow* parent);

    void OnReset(wxCommandEvent& event) override;
    void OnKeepSettings(wxCommandEvent& event) override;
    void OnSkipThis(wxCommandEvent& event) override;
    void OnCancelAll(wxCommandEvent& event) override;

    // The question under the buttons' row.
    void set_question(const wxString& text);
    // The answer code (answer_*), or another value when the window was closed
    // without a button.
    int run();

    // Answers the question in place of the modal loop; empty: shown modally.
    using t_runner = std::function<int(kvl_dialog_preload_reset_this&)>;
    static inline t_runner runner;

    // The question over the main window with its answer; what preloads ask.
    static int ask(const wxString& question);

private:
    // Ends the modal loop with the answer, or keeps it as the return code
    // when not shown modally.
    void answer(int code);
};
