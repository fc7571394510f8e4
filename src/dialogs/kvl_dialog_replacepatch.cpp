/*
 * Asks modally whether a new patch is made or an existing one replaced, and hands back a checked
 * answer. ask() builds the dialog on the stack, fits the number field to the patches there are,
 * runs the dialog and reads choice and number before it goes out of scope. While it runs, a change
 * of the choice reaches on_choice_changed(), which enables or disables the number field.
 */
#include "dialogs/kvl_dialog_replacepatch.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/sizer.h>

#include "utils/kvl_desktop.h"

namespace {
constexpr int spacer = 20;
constexpr int wide_spacer = 50;
} // namespace

kvl_dialog_replacepatch::kvl_dialog_replacepatch(wxWindow* parent, int id, const wxString& title,
                                                 const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    text = new wxStaticText(this, wxID_ANY, wxGetTranslation("Replace specific patch or create\na new one?"),
                            wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // The order must match t_choice: position 0 is choice_new, position 1 is choice_replace.
    const wxString choices[] = {wxGetTranslation("New"), wxGetTranslation("Replace")};
    choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, choices);
    number_field = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, number_min, number_max, number_min);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    set_properties();
    do_layout();
}

void kvl_dialog_replacepatch::set_properties()
{
    SetTitle(wxGetTranslation("Replace Or Create New Patch?"));
    choice->SetSelection(choice_new);
    // Selecting in code sends no choice event, so the field is disabled by hand to match "New".
    number_field->Enable(false);
}

void kvl_dialog_replacepatch::do_layout()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 3, 0, 0);
    grid->Add(spacer, spacer, 0, 0, 0);
    grid->Add(text, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(spacer, spacer, 0, 0, 0);
    grid->Add(wide_spacer, spacer, 0, 0, 0);
    grid->Add(choice, 0, wxEXPAND, 0);
    grid->Add(wide_spacer, spacer, 0, 0, 0);
    grid->Add(spacer, spacer, 0, 0, 0);
    grid->Add(number_field, 0, wxEXPAND, 0);
    grid->Add(spacer, spacer, 0, 0, 0);
    outer->Add(grid, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, 0, 0);
    buttons->Add(button_cancel, 0, 0, 0);
    outer->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(outer);
    outer->Fit(this);
    Layout();
    Centre();
}

void kvl_dialog_replacepatch::OnReplaceOrCreateNew(wxCommandEvent&)
{
    on_choice_changed();
}

void kvl_dialog_replacepatch::on_choice_changed()
{
    number_field->Enable(replace_chosen());
}

void kvl_dialog_replacepatch::set_number_range(int count, int offered)
{
    // With 5 patches the range is 0..4 and an offered 9 becomes 4. With none, last is held at 0,
    // as std::clamp needs an upper bound not below the lower one.
    const int last = std::max(count - 1, 0);
    // The range goes first: against the 0..100 the field was built with, an offered 150 of 200
    // patches would lie outside.
    number_field->SetRange(0, last);
    number_field->SetValue(std::clamp(offered, 0, last));
}

std::optional<kvl_dialog_replacepatch::t_answer> kvl_dialog_replacepatch::ask(int count, int offered)
{
    kvl_dialog_replacepatch dialog(kvl_get_main_frame_as_window_ptr(), wxID_ANY, wxEmptyString);
    dialog.set_number_range(count, offered);
    const int answer = run_modal ? run_modal(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return std::nullopt;
    t_answer a;
    a.replace = dialog.replace_chosen();
    a.number = dialog.number();
    // With a count of 0 the field still shows 0, and 0 >= 0 drops the answer. For "New" the number
    // goes back unchecked and has no meaning.
    if (a.replace && (a.number < 0 || a.number >= count))
        return std::nullopt;
    return a;
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_replacepatch, wxDialog)
    EVT_CHOICE(wxID_ANY, kvl_dialog_replacepatch::OnReplaceOrCreateNew)
wxEND_EVENT_TABLE()
