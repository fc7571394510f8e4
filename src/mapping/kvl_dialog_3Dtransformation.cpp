/*
 * Builds a dialog of nine labelled number fields and passes edits on to the translation handle. A
 * key or Enter goes first to the shared field helpers, which work on the text, and then the handle
 * is signalled that the values changed. The dialog keeps no numbers of its own: the text in the
 * fields is its only state. Closing hides the window and clears the handle's shown flag.
 */
#include "mapping/kvl_dialog_3Dtransformation.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "mapping/kvl_float_field_keys.h"
#include "mapping/kvl_keystone_tab_dialog_hook.h"
#include "mapping/kvl_widget3D_translation_handle.h"
#include "utils/kvl_convert.h"

namespace {
// The order must match t_field, since label and field share one index.
const char* const field_labels[kvl_dialog_3Dtransformation::field_count] = {
    "Translation X", "Translation Y", "Translation Z", "Rotation X", "Rotation Y",
    "Rotation Z",    "Scale X",       "Scale Y",       "Scale Z",
};
constexpr int grid_gap = 2;
constexpr int field_border = 5;
} // namespace

kvl_dialog_3Dtransformation::kvl_dialog_3Dtransformation(kvl_widget3D_translation_handle* handle_, wxWindow* parent,
                                                         int id, const wxString& title, const wxPoint& position,
                                                         const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, wxDialogNameStr), handle(handle_)
{
    // The hook may be unset; when set, it hears of the dialog here and again in the destructor, so
    // the two calls stay paired.
    if (kvl_keystone_tab_dialog_hook)
        kvl_keystone_tab_dialog_hook(this, true);
    SetTitle(wxGetTranslation("Translation"));
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(field_count, 2, grid_gap, grid_gap);
    box->Add(grid, 1, wxEXPAND, 0);
    for (int i = 0; i < field_count; ++i) {
        labels[size_t(i)] = new wxStaticText(this, wxID_ANY, wxGetTranslation(field_labels[i]), wxDefaultPosition,
                                             wxDefaultSize, 0);
        grid->Add(labels[size_t(i)], 0, wxALL, field_border);
        // Without wxTE_PROCESS_ENTER a field would send no wxEVT_TEXT_ENTER. The dialog is the
        // parent and deletes these controls itself.
        fields[size_t(i)] =
            new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        grid->Add(fields[size_t(i)], 0, wxALL, field_border);
    }
    SetSizer(box, true);
    box->Fit(this);
    Layout();
    SetTitle(title);

    // These events travel up from the focused field to its parent, so one binding on the dialog
    // serves all nine fields.
    Bind(wxEVT_TEXT_ENTER, &kvl_dialog_3Dtransformation::OnValueEntered, this);
    Bind(wxEVT_CLOSE_WINDOW, &kvl_dialog_3Dtransformation::OnDialogClosed, this);
    Bind(wxEVT_CHILD_FOCUS, &kvl_dialog_3Dtransformation::OnFocus, this);
    Bind(wxEVT_CHAR_HOOK, &kvl_dialog_3Dtransformation::OnChar, this);
}

kvl_dialog_3Dtransformation::~kvl_dialog_3Dtransformation()
{
    if (kvl_keystone_tab_dialog_hook)
        kvl_keystone_tab_dialog_hook(this, false);
}

void kvl_dialog_3Dtransformation::OnValueEntered(wxCommandEvent& event)
{
    // Only the field that sent the event is evaluated, and this comes before the signal so that
    // the handle finds the finished text.
    if (auto* t = wxDynamicCast(event.GetEventObject(), wxTextCtrl))
        textctrl_with_float_handle_enter(t);
    handle->signal_values_updated_by_dialog();
}

void kvl_dialog_3Dtransformation::OnChar(wxKeyEvent& event)
{
    kvl_float_field_keys(*this, event, [this] { handle->signal_values_updated_by_dialog(); });
}

void kvl_dialog_3Dtransformation::OnFocus(wxChildFocusEvent& event)
{
    if (auto* t = wxDynamicCast(event.GetWindow(), wxTextCtrl)) {
        const int dot = t->GetValue().Find('.');
        // Puts the caret just behind the first decimal: in "12.50" the dot is at 2 and the caret
        // goes to 4. Without a dot it goes behind the first character.
        const long at = dot == wxNOT_FOUND ? 1 : dot + 2;
        t->SetInsertionPoint(at);
        // The toolkit places the caret itself once the focus has arrived;
        // ours comes after it. The fields live as long as the dialog, whose
        // pending calls go with it.
        CallAfter([t, at] { t->SetInsertionPoint(at); });
    }
}

void kvl_dialog_3Dtransformation::OnDialogClosed(wxCloseEvent&)
{
    // The event is not skipped and nothing is destroyed, so the dialog and its fields stay valid
    // for the handle.
    handle->transformation_dialog_shown = false;
    Show(false);
}
