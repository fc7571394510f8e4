/*
 * Builds a question or notice from a wx style, runs it modally and gives back the id of the button
 * pressed. The main constructor creates all three buttons and then hides, relabels or focuses them
 * by the style; ShowModal either runs the dialog's loop or, at log level 0, returns
 * kvl_unattended_answer for the stored style. That constructor reads the box's place from the
 * configuration, and the destructor writes it back.
 */
#include "app/kvl_messagebox.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

namespace {

constexpr const char* pos_root = "/dialog_message/";
constexpr int message_border = 20;
constexpr int button_border = 2;
constexpr int button_row_border = 5;

} // namespace

wxBEGIN_EVENT_TABLE(kvl_messagebox, wxDialog) EVT_BUTTON(kvl_messagebox::id_yes, kvl_messagebox::OnYes)
    EVT_BUTTON(kvl_messagebox::id_no, kvl_messagebox::OnNo) wxEND_EVENT_TABLE()

        kvl_messagebox::kvl_messagebox(wxWindow* parent, const wxString& message, const wxString& caption,
                                       long style, const wxPoint& pos)
    : wxDialog(parent, wxID_ANY, wxString(), pos, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    label_message = new wxStaticText(this, wxID_ANY, wxGetTranslation(message));
    // The controls have to exist before do_layout puts them into the sizers and before a default
    // is chosen below.
    create_buttons();
    set_properties();
    do_layout();

    m_style = style;
    button_yes->SetDefault();
    button_yes->SetFocus();
    // With wxYES_NO | wxNO_DEFAULT, Enter answers No; with wxYES_NO alone it answers Yes.
    if (style & wxNO_DEFAULT) {
        button_no->SetDefault();
        button_no->SetFocus();
    }
    // Cancel wins over both defaults above.
    if (style & wxCANCEL) {
        button_cancel->Enable();
        button_cancel->SetDefault();
        button_cancel->SetFocus();
    } else {
        button_cancel->Hide();
    }
    // Only the bare wxOK is a notice; wxOK with any further bit keeps Yes/No.
    if (style == wxOK) {
        button_yes->SetLabel(wxGetTranslation("Ok"));
        button_yes->SetDefault();
        button_yes->SetFocus();
        button_no->Hide();
        button_cancel->Hide();
    }
    // Replaces the plain title from set_properties.
    SetTitle("Korvalith: " + wxGetTranslation(caption));

    // The stored place wins over the one passed in: the box reopens where it was left.
    long x = default_pos, y = default_pos;
    {
        kvl_singleton_ref<kvl_config> conf;
        x = conf->getLong(pos_root, "posx", default_pos);
        y = conf->getLong(pos_root, "posy", default_pos);
    }
    Move(int(x), int(y));
}

kvl_messagebox::kvl_messagebox(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // m_style stays 0 here, and that is what kvl_unattended_answer gets for a box built this way.
    // The stored place is not read, though the destructor writes it.
    label_message = new wxStaticText(this, wxID_ANY, wxGetTranslation("Modal Question ?"));
    create_buttons();
    set_properties();
    do_layout();
}

kvl_messagebox::~kvl_messagebox()
{
    // The native window is still there, as the base class destructor runs after this body. A box
    // answered at log level 0 passes here too and stores its place without having been shown.
    const wxPoint at = GetScreenPosition();
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(pos_root, "posx", at.x);
    conf->setLong(pos_root, "posy", at.y);
}

void kvl_messagebox::create_buttons()
{
    button_yes = new wxButton(this, id_yes, wxGetTranslation("Yes"));
    button_no = new wxButton(this, id_no, wxGetTranslation("No"));
    button_cancel = new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel"));
}

void kvl_messagebox::set_properties()
{
    SetTitle(wxGetTranslation("Korvalith"));
}

void kvl_messagebox::do_layout()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* message_row = new wxBoxSizer(wxHORIZONTAL);
    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    message_row->Add(label_message, 0, wxALL, message_border);
    column->Add(message_row, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    button_row->Add(button_yes, 0, wxALL, button_border);
    button_row->Add(button_no, 0, wxALL, button_border);
    button_row->Add(button_cancel, 0, wxALL, button_border);
    column->Add(button_row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, button_row_border);
    SetSizer(column);
    column->Fit(this);
    Layout();
}

int kvl_messagebox::ShowModal()
{
    long level = 1;
    {
        kvl_singleton_ref<kvl_config> conf;
        // Nothing stored counts as 1, so the box is shown. The level is read on each call, and the
        // reference ends with its block, before the modal loop starts.
        level = conf->getLong("/stability/", "loglevel", 1);
    }
    if (level == 0)
        return kvl_unattended_answer(m_style);
    return wxDialog::ShowModal();
}

void kvl_messagebox::OnYes(wxCommandEvent&)
{
    // The id given to EndModal is what ShowModal returns.
    EndModal(wxID_YES);
}

void kvl_messagebox::OnNo(wxCommandEvent&)
{
    EndModal(wxID_NO);
}

int kvl_messagebox::ask(const wxString& message, const wxString& caption, long style)
{
    kvl_messagebox box(nullptr, message, caption, style, wxDefaultPosition);
    return box.ShowModal();
}
