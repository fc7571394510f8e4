#pragma once
// The question "Replace Or Create New Patch?" the set asks when a new snapshot
// is made while a patch of the set was played last: make a new patch, or
// replace the patch of a given number (counted from 0). The opener narrows the
// number's range (0 to 100 as built) and sets its value, runs it and reads the
// choice and the number after OK; the number is enabled only while "Replace"
// is chosen. The application installs ask() as the set's replace question.
// Main thread only.
#include <functional>
#include <optional>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

class kvl_dialog_replacepatch : public wxDialog {
public:
    // Positions of the choice.
    enum t_choice : int { choice_new = 0, choice_replace = 1 };

    struct t_answer {
        bool replace = false;
        int number = 0;
    };

    static constexpr int number_min = 0;
    static constexpr int number_max = 100;

    // The title is replaced by "Replace Or Create New Patch?". The style is
    // not used: the dialog has a caption, a system menu and a close box.
    kvl_dialog_replacepatch(wxWindow* parent, int id, const wxString& title,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

    // The number field follows the choice.
    virtual void OnReplaceOrCreateNew(wxCommandEvent& event);
    void on_choice_changed();
    // Range 0..count-1 and the offered number, kept within it.
    void set_number_range(int count, int offered);
    bool replace_chosen() const { return choice->GetSelection() == choice_replace; }
    int number() const { return number_field->GetValue(); }

    // Built on the main frame, filled, run; the answer on OK, nothing
    // otherwise (also for a set without patches to replace, where "Replace"
    // names none).
    static std::optional<t_answer> ask(int count, int offered);
    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_replacepatch& dialog)> run_modal;

    wxStaticText* text = nullptr;
    wxChoice* choice = nullptr;
    wxSpinCtrl* number_field = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void set_properties();
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};
