// The creation question of the 3D projection element: its controls, the
// monitor entries and the browse button.
#include "dialogs/kvl_dialog_keystoneelement3D.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>

// The style argument is ignored, and set_properties() later replaces the title. Both text and
// browse events reach the dialog's own handlers by propagating up from the children.
kvl_dialog_keystoneelement3D::kvl_dialog_keystoneelement3D(wxWindow* parent, wxWindowID id,
                                                           const wxString& title, const wxPoint& pos,
                                                           const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    label_monitor = new wxStaticText(this, wxID_ANY, wxGetTranslation("Monitor:"));
    const wxString placeholder[] = {wxGetTranslation("xxx")};
    choice_monitor = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
    label_object = new wxStaticText(this, wxID_ANY, wxGetTranslation("3D Object (.obj)"));
    text_object_file = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    button_browse = new wxButton(this, browse_button_id, wxGetTranslation("..."));
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    Bind(wxEVT_TEXT, &kvl_dialog_keystoneelement3D::OnText, this);
    Bind(wxEVT_BUTTON, &kvl_dialog_keystoneelement3D::OnButtonPress, this, browse_button_id);
    // Bound on the choice itself, so it runs before the dialog sees the event; Skip() lets the
    // event travel on.
    choice_monitor->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        update_ok();
        e.Skip();
    });
    set_properties();
    do_layout();
}

void kvl_dialog_keystoneelement3D::set_properties()
{
    SetTitle(wxGetTranslation("Enter values"));
    choice_monitor->SetMinSize(ConvertDialogToPixels(wxSize(150, 11)));
    button_ok->SetFocus();
}

void kvl_dialog_keystoneelement3D::do_layout()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 2, 5, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(label_monitor, 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(choice_monitor, 0, wxALL, 5);
    grid->Add(label_object, 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(text_object_file, 0, wxEXPAND, 0);
    // Fills the cell under the labels, so that the browse button lands in the second column below
    // the file field.
    grid->Add(20, 20, 0, 0, 0);
    grid->Add(button_browse, 0, wxALL | wxALIGN_RIGHT, 5);
    outer->Add(grid, 1, wxALL | wxEXPAND, 5);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALIGN_CENTER_VERTICAL, 0);
    outer->Add(buttons, 0, wxALIGN_RIGHT, 0);
    SetSizer(outer);
    outer->Fit(this);
    Layout();
    Centre(wxBOTH);
}

wxString kvl_dialog_keystoneelement3D::monitor_entry_text(const t_mon& m, wxSize render_size)
{
    // The dummy entry takes only its size from render_size; its position still comes from its
    // geometry. Numbers are shown from 1: index 1 with 1280x720 at 1920,0 and the name "B" gives
    // "2: 1280x720 at 1920x0 B".
    const bool dummy = m.index == 0;
    const int w = dummy ? render_size.x : m.geometry.width;
    const int h = dummy ? render_size.y : m.geometry.height;
    const wxString name = dummy ? wxGetTranslation("(Dummy, use rendering size)") : m.name;
    return wxString::Format("%u: %dx%d at %dx%d ", unsigned(m.index + 1), w, h, m.geometry.x, m.geometry.y) +
           name;
}

void kvl_dialog_keystoneelement3D::fill_monitors(const std::vector<t_mon>& list, wxSize render_size)
{
    // Keeps a copy in the same order as the entries, so a selection index is also an index into
    // monitors. Clear() drops the old entries with their selection, which leaves OK disabled until
    // select_monitor() or the user picks one.
    monitors = list;
    choice_monitor->Clear();
    for (const t_mon& m : monitors)
        choice_monitor->Append(monitor_entry_text(m, render_size));
    update_ok();
}

void kvl_dialog_keystoneelement3D::select_monitor(int index)
{
    // With two monitors, 5 or -1 becomes 0; with an empty list it becomes wxNOT_FOUND, which
    // clears the selection.
    if (index < 0 || index >= int(monitors.size()))
        index = monitors.empty() ? wxNOT_FOUND : 0;
    choice_monitor->SetSelection(index);
    // SetSelection() sends no wxEVT_CHOICE, so the handler bound in the constructor does not run
    // and OK must be updated here.
    update_ok();
}

bool kvl_dialog_keystoneelement3D::chosen_monitor(wxRect& rect) const
{
    const int i = choice_monitor->GetSelection();
    // Covers both no selection (wxNOT_FOUND is negative) and an entry without a monitor behind it,
    // such as the placeholder before fill_monitors(). On false, rect is left untouched.
    if (i < 0 || i >= int(monitors.size()))
        return false;
    rect = monitors[size_t(i)].geometry;
    return true;
}

void kvl_dialog_keystoneelement3D::update_ok()
{
    wxRect unused;
    // Asks the same method that the caller reads the answer with, so OK is enabled exactly when
    // that call would succeed.
    button_ok->Enable(chosen_monitor(unused));
}

// The file text has no influence on OK. The method is virtual, so a derived class can react to
// edits.
void kvl_dialog_keystoneelement3D::OnText(wxCommandEvent& event)
{
    event.Skip();
}

kvl_dialog_keystoneelement3D::t_file_chooser& kvl_dialog_keystoneelement3D::file_chooser()
{
    // One chooser for the whole process, made on the first call. As a reference is returned,
    // assigning to it replaces the chooser for later dialogs too.
    static t_file_chooser chooser = [](const wxString& folder, const wxString& name, wxString& chosen) {
        wxFileDialog dialog(kvl_get_main_frame_as_window_ptr(), wxGetTranslation("SVG or OBJ File"), folder,
                            name, wxGetTranslation("SVG and OBJ files (*.svg;*.obj)|*.svg;*.obj"),
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        chosen = dialog.GetPath();
        return true;
    };
    return chooser;
}

void kvl_dialog_keystoneelement3D::OnButtonPress(wxCommandEvent& event)
{
    event.Skip();
    // Splits the present text so that the chooser opens where the last file was: "/mesh/cube.obj"
    // gives the folder "/mesh" and the name "cube.obj".
    const wxFileName current(text_object_file->GetValue());
    wxString chosen;
    const t_file_chooser& choose = file_chooser();
    // An empty chooser or a cancelled one leaves the old path in place. SetValue() sends
    // wxEVT_TEXT, so OnText() runs after a choice.
    if (choose && choose(current.GetPath(), current.GetFullName(), chosen))
        text_object_file->SetValue(chosen);
}
