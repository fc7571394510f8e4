/*
 * Asks whether to make a new patch or to replace an existing one, and returns the answer as a
 * value. The static ask() drives it: it builds the dialog, sets the number range, runs it modally
 * or through the test hook, then checks the number before handing it out. The choice control
 * decides whether the number field can be edited.
 */
#include "ui/wx/kvl_dialog_replacepatch.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/sizer.h>

#include "utils/kvl_desktop.h"

kvl_dialog_replacepatch::kvl_dialog_replacepatch(wxWindow* parent, int id, const wxString& title,
                                                 const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title.empty() ? wxGetTranslation("Replace Or Create New Patch?") : title, pos,
               size, wxDEFAULT_DIALOG_STYLE)
{
    text = new wxStaticText(this, wxID_ANY, wxGetTranslation("Replace specific patch or create\na new one?"));
    const wxString choices[] = {wxGetTranslation("New"), wxGetTranslation("Replace")};
    choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, choices);
    choice->SetSelection(choice_new);
    // The range is just 0..0 until set_number_range widens it.
    number_field = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, 0, 0);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_choice_changed(); });
    // SetSelection sends no event, so the handler is called by hand to disable the number field
    // for the initial "New".
    on_choice_changed();
    do_layout();
}

void kvl_dialog_replacepatch::do_layout()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(text, 0, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(choice, 1, wxALL | wxEXPAND, 5);
    row->Add(number_field, 1, wxALL | wxEXPAND, 5);
    outer->Add(row, 0, wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    outer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    SetSizerAndFit(outer);
    Centre(wxBOTH);
}

void kvl_dialog_replacepatch::on_choice_changed()
{
    number_field->Enable(replace_chosen());
}

// With 5 patches and 9 offered, the range is 0..4 and the value 4. A count of 0 gives the range
// 0..0, as the range cannot be empty.
void kvl_dialog_replacepatch::set_number_range(int count, int offered)
{
    const int last = std::max(count - 1, 0);
    // The range comes first: a value set before it would meet the old, narrower limits.
    number_field->SetRange(0, last);
    number_field->SetValue(std::clamp(offered, 0, last));
}

std::optional<kvl_dialog_replacepatch::t_answer> kvl_dialog_replacepatch::ask(int count, int offered)
{
    kvl_dialog_replacepatch dialog(kvl_get_main_frame_as_window_ptr(), wxID_ANY,
                                   wxGetTranslation("Update Patch Or Create New One"));
    dialog.set_number_range(count, offered);
    const int answer = run_modal ? run_modal(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return std::nullopt;
    // The dialog is a local that outlives its modal loop, so its controls can still be read here.
    t_answer a;
    a.replace = dialog.replace_chosen();
    a.number = dialog.number();
    // Needed for a count of 0: the field then holds 0, which names no patch. For "New" the number
    // is passed on unchecked and has no meaning.
    if (a.replace && (a.number < 0 || a.number >= count))
        return std::nullopt;
    return a;
}
