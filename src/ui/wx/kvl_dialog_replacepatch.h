#pragma once
// The question the set asks when a new snapshot is made while a patch is
// active: make a new patch, or replace the patch of a given number (counted
// from 0). The caller sets the number field's range and value, runs it and
// reads the choice and the number after OK; the number field is enabled only
// while "Replace" is chosen. The application installs ask() as the set's
// replace question. Main thread only.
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

    // An empty title gives "Replace Or Create New Patch?". The style argument
    // is not used: the dialog has a caption, a system menu and a close box.
    kvl_dialog_replacepatch(wxWindow* parent, int id, const wxString& title,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

    // The number field follows the choice.
    void on_choice_changed();
    // Range 0..count-1 and the offered number, kept within it.
    void set_number_range(int count, int offered);
    bool replace_chosen() const { return choice->GetSelection() == choice_replace; }
    int number() const { return number_field->GetValue(); }

    // Built on the main frame with the title "Update Patch Or Create New One",
    // filled, run; the answer on OK, nothing otherwise (also for a set
    // without patches to replace, where "Replace" names none).
    static std::optional<t_answer> ask(int count, int offered);
    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_replacepatch& dialog)> run_modal;

    wxStaticText* text = nullptr;
    wxChoice* choice = nullptr;
    wxSpinCtrl* number_field = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void do_layout();
};
