/*
 * Lays out the formula field, the status line and the OK and Cancel buttons, then reacts to each
 * text change. A change runs from on_text through the check to the status line and, if the formula
 * passes, on to the route, without waiting for OK.
 */
#include "ui/wx/kvl_routedialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {
const char* const editing_section = "/routeediting/";
const char* const while_typing_key = "updatewhiletyping";
constexpr long while_typing_default = 1;
constexpr int field_width = 400;
} // namespace

kvl_routedialog::kvl_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, hooks hk,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style), h(std::move(hk))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Reads the formula from the member h, since the parameter was moved into it and no longer
    // holds the text.
    formula_field = new wxTextCtrl(this, wxID_ANY, h.formula, wxDefaultPosition, wxSize(field_width, -1));
    status = new wxStaticText(this, wxID_ANY, wxEmptyString);
    top->Add(formula_field, 0, wxALL | wxEXPAND, 8);
    top->Add(status, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    SetSizerAndFit(top);
    // Bound after the field is filled: the formula handed in needs no check.
    formula_field->Bind(wxEVT_TEXT, &kvl_routedialog::on_text, this);
}

kvl_routedialog::~kvl_routedialog() = default;

void kvl_routedialog::on_text(wxCommandEvent&)
{
    long while_typing = while_typing_default;
    {
        // The setting is read on each change, so a new value counts from the next keystroke. The
        // block ends the config reference before the callbacks run.
        kvl_singleton_ref<kvl_config> conf;
        while_typing = conf->getLong(editing_section, while_typing_key, while_typing_default);
    }
    if (!while_typing || !h.route || !h.check)
        return;
    const wxString text = formula_field->GetValue();
    // The verdict is compared as exact text. A check that returned any other wording for success
    // would show it in the status line, but the formula would not be applied.
    const wxString verdict = h.check(text);
    status->SetLabel(verdict);
    // A check may end the route (nothing does now); the handle tells.
    if (verdict == syntax_ok_text && h.route && h.apply)
        h.apply(text);
}

int kvl_routedialog::run(kvl_routedialog& dialog)
{
    // run_modal is shared by all dialogs of this class; once set, it replaces ShowModal for each
    // of them until it is emptied.
    return run_modal ? run_modal(dialog) : dialog.ShowModal();
}
