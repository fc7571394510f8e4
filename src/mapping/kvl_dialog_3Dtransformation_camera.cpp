/*
 * Builds a dialog of eight labelled number fields for a projector camera and reports edits to that
 * camera. Construction runs in a fixed order: controls first, then the layout that places them,
 * then the event bindings. Enter and the arrow keys go through shared field helpers that work on
 * the text, after which the camera is signalled. Closing only hides the window.
 */
#include "mapping/kvl_dialog_3Dtransformation_camera.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "mapping/kvl_float_field_keys.h"
#include "mapping/kvl_keystone_tab_dialog_hook.h"
#include "mapping/kvl_widget3D_camera.h"
#include "utils/kvl_convert.h"

namespace {
// The order must match t_field; a new entry there needs its label at the same place here.
const char* const field_labels[kvl_dialog_3Dtransformation_camera::field_count] = {
    "Camera Body X",   "Camera Body Y",   "Camera Body Z",   "Camera Body Roll",
    "Camera Target X", "Camera Target Y", "Camera Target Z", "Camera FOV",
};
constexpr int grid_rows = 10;
constexpr int grid_gap = 2;
constexpr int field_border = 5;
} // namespace

kvl_dialog_3Dtransformation_camera::kvl_dialog_3Dtransformation_camera(kvl_widget3D_camera* camera_,
                                                                       wxWindow* parent, int id,
                                                                       const wxString& title,
                                                                       const wxPoint& position, const wxSize& size,
                                                                       long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, wxDialogNameStr), camera(camera_)
{
    // Called with true here and with false in the destructor, so whoever sets the hook can keep
    // track of living dialogs; an unset hook is passed over.
    if (kvl_keystone_tab_dialog_hook)
        kvl_keystone_tab_dialog_hook(this, true);
    // The controls must exist before do_layout runs, as it puts these pointers into the grid.
    for (int i = 0; i < field_count; ++i) {
        labels[size_t(i)] = new wxStaticText(this, wxID_ANY, wxGetTranslation(field_labels[i]), wxDefaultPosition,
                                             wxDefaultSize, 0);
        fields[size_t(i)] =
            new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    }
    set_properties();
    do_layout();
    // Comes after set_properties, so the caller's title is the one that stays.
    SetTitle(title);

    // Enter in a field is a command event and climbs to the dialog; the char hook sees a key
    // before the field does.
    Bind(wxEVT_TEXT_ENTER, &kvl_dialog_3Dtransformation_camera::OnValueEntered, this);
    Bind(wxEVT_CLOSE_WINDOW, &kvl_dialog_3Dtransformation_camera::OnDialogClosed, this);
    Bind(wxEVT_CHAR_HOOK, &kvl_dialog_3Dtransformation_camera::OnChar, this);
}

kvl_dialog_3Dtransformation_camera::~kvl_dialog_3Dtransformation_camera()
{
    if (kvl_keystone_tab_dialog_hook)
        kvl_keystone_tab_dialog_hook(this, false);
}

void kvl_dialog_3Dtransformation_camera::set_properties()
{
    SetTitle(wxGetTranslation("Projector"));
}

void kvl_dialog_3Dtransformation_camera::do_layout()
{
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(grid_rows, 2, grid_gap, grid_gap);
    for (int i = 0; i < field_count; ++i) {
        grid->Add(labels[size_t(i)], 0, wxALL, field_border);
        grid->Add(fields[size_t(i)], 0, wxALL, field_border);
    }
    // The grid takes all spare room of the box. Fit then sizes the window to the finished
    // contents, so it has to come after the fields are added.
    box->Add(grid, 1, wxEXPAND, 0);
    SetSizer(box, true);
    box->Fit(this);
    Layout();
}

void kvl_dialog_3Dtransformation_camera::OnValueEntered(wxCommandEvent& event)
{
    // Evaluates the sending field first; the camera is signalled even if the event came from
    // something other than a text control.
    if (auto* t = wxDynamicCast(event.GetEventObject(), wxTextCtrl))
        textctrl_with_float_handle_enter(t);
    camera->signal_values_updated_by_dialog();
}

void kvl_dialog_3Dtransformation_camera::OnChar(wxKeyEvent& event)
{
    kvl_float_field_keys(*this, event, [this] { camera->signal_values_updated_by_dialog(); });
}

void kvl_dialog_3Dtransformation_camera::OnDialogClosed(wxCloseEvent&)
{
    // Clearing the flag keeps the camera's record in step with the hidden window, which is not
    // destroyed.
    camera->transformation_dialog_shown = false;
    Show(false);
}
