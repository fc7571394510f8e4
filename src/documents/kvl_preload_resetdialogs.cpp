/*
 * Builds two small modal dialogs in code and turns the user's choice into an integer for the
 * caller. Each base constructor creates the controls, lays them out with sizers and fits the
 * window to them. The derived classes add run(), which hands the finished dialog to an installed
 * runner or else enters the modal loop. The first dialog ends through wxWidgets' standard button
 * ids and is then read through its getters, while the second sends each button through a virtual
 * handler to answer().
 */
#include "documents/kvl_preload_resetdialogs.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "utils/kvl_desktop.h"

namespace {
constexpr int border = 5;
} // namespace

reset_all::reset_all(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    auto* label = new wxStaticText(this, wxID_ANY, _("Start Loading at Index"));
    spin_start = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, 0, spin_max, 0);
    // The order must match policy_reset, policy_keep and policy_ask, since policy() returns the
    // bare position of the selected line.
    const wxString choices[] = {_("Reset modification"), _("Keep modification"), _("Ask per preload")};
    radio_policy = new wxRadioBox(this, wxID_ANY, _("When Preload is modified in Clip or Layer:"),
                                  wxDefaultPosition, wxDefaultSize, 3, choices, 1, wxRA_SPECIFY_ROWS);
    radio_policy->SetSelection(policy_reset);
    // wxDialog itself ends the modal loop for wxID_OK and wxID_CANCEL, so these two buttons need
    // no handlers here.
    ok_button = new wxButton(this, wxID_OK, _("Ok"));
    cancel_button = new wxButton(this, wxID_CANCEL, _("Cancel"));
    ok_button->SetDefault();

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* start_row = new wxBoxSizer(wxHORIZONTAL);
    start_row->Add(label, 1, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL, border);
    start_row->Add(spin_start, 0, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL, border);
    top->Add(start_row, 1, wxEXPAND, 0);
    top->Add(radio_policy, 0, wxALL, border);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_button, 0, wxALL, border);
    buttons->Add(cancel_button, 0, wxALL, border);
    top->Add(buttons, 1, wxALIGN_CENTER_HORIZONTAL, 0);
    SetSizer(top);
    // Fit comes after all controls are in the sizer, and Centre after Fit, because centring
    // depends on the final size.
    top->Fit(this);
    Layout();
    Centre();
}

kvl_dialog_preload_reset_all::kvl_dialog_preload_reset_all(wxWindow* parent)
    : reset_all(parent, wxID_ANY, _("Import Multiple Clips"))
{
}

int kvl_dialog_preload_reset_all::run()
{
    // The runner's result is returned as it is; it can set the controls first, and the getters
    // then read what it set.
    if (runner)
        return runner(*this);
    return ShowModal();
}

int kvl_dialog_preload_reset_all::start_value() const
{
    return spin_start->GetValue();
}

int kvl_dialog_preload_reset_all::policy() const
{
    return radio_policy->GetSelection();
}

reset_this::reset_this(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    text_question = new wxStaticText(this, wxID_ANY, _("--(will be replaced by preload index)---"),
                                     wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // These buttons have no standard id, so wxDialog does not close on them; the handlers bound
    // below have to end the dialog.
    button_reset = new wxButton(this, wxID_ANY, _("Reset Settings"));
    button_keep = new wxButton(this, wxID_ANY, _("Keep Settings"));
    button_skip = new wxButton(this, wxID_ANY, _("Skip Preload"));
    button_cancel_all = new wxButton(this, wxID_ANY, _("Cancel All"));

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(text_question, 0, wxALL | wxEXPAND | wxFIXED_MINSIZE, border);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton* b : {button_reset, button_keep, button_skip, button_cancel_all})
        row->Add(b, 0, wxALL, border);
    top->Add(row, 1, wxEXPAND, 0);
    SetSizer(top);
    top->Fit(this);
    Layout();
    Centre();

    button_reset->Bind(wxEVT_BUTTON, &reset_this::OnReset, this);
    button_keep->Bind(wxEVT_BUTTON, &reset_this::OnKeepSettings, this);
    button_skip->Bind(wxEVT_BUTTON, &reset_this::OnSkipThis, this);
    button_cancel_all->Bind(wxEVT_BUTTON, &reset_this::OnCancelAll, this);
}

reset_this::~reset_this()
{
    // The buttons are child windows and still exist here, as the wxWindow base destroys them after
    // this body. Unbind needs the same event, method and object as Bind to find its entry.
    button_reset->Unbind(wxEVT_BUTTON, &reset_this::OnReset, this);
    button_keep->Unbind(wxEVT_BUTTON, &reset_this::OnKeepSettings, this);
    button_skip->Unbind(wxEVT_BUTTON, &reset_this::OnSkipThis, this);
    button_cancel_all->Unbind(wxEVT_BUTTON, &reset_this::OnCancelAll, this);
}

kvl_dialog_preload_reset_this::kvl_dialog_preload_reset_this(wxWindow* parent)
    : reset_this(parent, wxID_ANY, wxEmptyString)
{
}

// The base binds the handlers through its own members; the virtual call
// reaches these.
void kvl_dialog_preload_reset_this::OnReset(wxCommandEvent&)
{
    answer(answer_reset);
}
void kvl_dialog_preload_reset_this::OnKeepSettings(wxCommandEvent&)
{
    answer(answer_keep);
}
void kvl_dialog_preload_reset_this::OnSkipThis(wxCommandEvent&)
{
    answer(answer_skip);
}
void kvl_dialog_preload_reset_this::OnCancelAll(wxCommandEvent&)
{
    answer(answer_cancel_all);
}

void kvl_dialog_preload_reset_this::set_question(const wxString& text)
{
    text_question->SetLabel(text);
    // The new text can be wider or taller than the placeholder the constructor fitted the window
    // to.
    GetSizer()->Fit(this);
}

int kvl_dialog_preload_reset_this::run()
{
    if (runner)
        return runner(*this);
    // Closing the window without a button gives wxID_CANCEL, which lies outside the answer codes 0
    // to 3.
    return ShowModal();
}

int kvl_dialog_preload_reset_this::ask(const wxString& question)
{
    kvl_dialog_preload_reset_this dialog(kvl_get_main_frame_as_window_ptr());
    dialog.set_question(question);
    return dialog.run();
}

void kvl_dialog_preload_reset_this::answer(int code)
{
    // EndModal is valid only inside a modal loop. When a runner calls a handler without one, the
    // code is stored instead, and the runner has to read it with GetReturnCode, because run()
    // passes on only the runner's own result.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}
