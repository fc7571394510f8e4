#include "app/kvl_dialog_kioskmode.h"

#include "app/kvl_password_protector.h"
#include "io/kvl_iobase.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_xml_document.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

namespace {
constexpr int list_min_width = 300;
constexpr int description_min_width = 300;
constexpr int description_min_height = 200;
constexpr int border = 5;

// Attribute values are in the system's locale encoding.
wxString attribute_text(const TiXmlElement& e, const char* name)
{
    const char* v = e.Attribute(name);
    return v ? wxString(v, wxConvLocal) : wxString();
}
} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_kioskmode, wxDialog)
    EVT_CHOICE(kvl_dialog_kioskmode::id_entry_list, kvl_dialog_kioskmode::OnSelectShow)
    EVT_BUTTON(kvl_dialog_kioskmode::id_select, kvl_dialog_kioskmode::OnShowSelectedExecute)
    EVT_BUTTON(kvl_dialog_kioskmode::id_end_kiosk, kvl_dialog_kioskmode::OnEndKiosk)
wxEND_EVENT_TABLE()
    // clang-format on

    kvl_dialog_kioskmode::kvl_dialog_kioskmode(wxWindow* parent, int id, const wxString& title,
                                               const wxPoint& pos, const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    box_leave = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Leave Kiosk Mode"));
    box_select = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Select show"));
    choice_entries = new wxChoice(this, id_entry_list);
    text_ctrl_description = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                           wxTE_MULTILINE | wxTE_READONLY);
    button_select = new wxButton(this, id_select, wxGetTranslation("Select"));
    text_ctrl_password =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    button_end_kiosk = new wxButton(this, id_end_kiosk, wxGetTranslation("End Kiosk Mode"));
    set_properties();
    do_layout();
    load_entries();
}

void kvl_dialog_kioskmode::set_properties()
{
    SetTitle(wxGetTranslation("Kiosk Mode"));
    choice_entries->SetMinSize(wxSize(list_min_width, -1));
    text_ctrl_description->SetMinSize(wxSize(description_min_width, description_min_height));
}

void kvl_dialog_kioskmode::do_layout()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* select_sizer = new wxStaticBoxSizer(box_select, wxVERTICAL);
    select_sizer->Add(choice_entries, 0, wxALL | wxEXPAND, border);
    select_sizer->Add(text_ctrl_description, 1, wxALL | wxEXPAND, border);
    select_sizer->Add(button_select, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    sizer->Add(select_sizer, 1, wxEXPAND, 0);
    auto* leave_sizer = new wxStaticBoxSizer(box_leave, wxHORIZONTAL);
    leave_sizer->Add(text_ctrl_password, 1, wxALL, border);
    leave_sizer->Add(button_end_kiosk, 0, wxALL, border);
    sizer->Add(leave_sizer, 0, 0, 0);
    SetSizer(sizer);
    sizer->Fit(this);
    Layout();
    Centre();
}

void kvl_dialog_kioskmode::load_entries()
{
    TiXmlDocument doc;
    wxString why;
    if (!kvl_read_xml_document(kiosk_file, doc, nullptr, why))
        return;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        m_entries.push_back({attribute_text(*e, "EntryTitle"), attribute_text(*e, "EntryCommand"),
                             attribute_text(*e, "EntryDescription")});
        choice_entries->Append(m_entries.back().title);
    }
    if (m_entries.empty())
        return;
    choice_entries->SetSelection(0);
    wxCommandEvent ev;
    OnSelectShow(ev);
}

void kvl_dialog_kioskmode::OnSelectShow(wxCommandEvent&)
{
    if (m_entries.empty())
        return;
    const int i = choice_entries->GetSelection();
    text_ctrl_description->Clear();
    if (i >= 0 && size_t(i) < m_entries.size())
        text_ctrl_description->SetValue(m_entries[size_t(i)].description);
}

void kvl_dialog_kioskmode::OnShowSelectedExecute(wxCommandEvent&)
{
    if (m_entries.empty())
        return;
    if (!kvl_password_protector::pass_gate())
        return;
    const int i = choice_entries->GetSelection();
    if (i >= 0 && size_t(i) < m_entries.size())
        kvl_iobase::simulate_event(m_entries[size_t(i)].command);
    close_with(wxID_OK);
}

void kvl_dialog_kioskmode::OnEndKiosk(wxCommandEvent&)
{
    kvl_password_protector gate(kvl_get_main_frame_as_window_ptr(), wxID_ANY);
    gate.enter_password(text_ctrl_password->GetValue());
    m_end = gate.is_authorized();
    close_with(wxID_OK);
}

void kvl_dialog_kioskmode::close_with(int answer)
{
    if (IsModal())
        EndModal(answer);
    else
        SetReturnCode(answer);
}
