#include "dialogs/kvl_dialog_intcontrol.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>

#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_intcontrol_settings.h"

kvl_dialog_intcontrol::kvl_dialog_intcontrol(wxWindow* parent, int id, const wxString& title,
                                             const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    const wxString types[] = {_("Number"), _("Number from random pool")};
    type_selector = new wxRadioBox(this, id_type_selector, _("Select Type"), wxDefaultPosition, wxDefaultSize,
                                   2, types, 0, wxRA_SPECIFY_COLS);
    number_spin = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, 0, 100000000, 0);
    time_text = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    pool_text = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8("1,2,3,3x4,2-4,5x7-9"));
    const wxString formats[] = {_("Milliseconds"), _("Standard Time"), _("SMTPE")};
    format_selector = new wxRadioBox(this, id_format_selector, _("Display Format"), wxDefaultPosition,
                                     wxDefaultSize, 3, formats, 0, wxRA_SPECIFY_COLS);
    button_ok = new wxButton(this, wxID_OK);

    set_properties();
    do_layout();

    pool_enabled = false;
    is_time_value = false;
    display_format = 0;
    do_choose_controls(false);
    button_ok->SetDefault();
    button_ok->SetFocus();
}

kvl_dialog_intcontrol::~kvl_dialog_intcontrol() = default;

void kvl_dialog_intcontrol::set_properties()
{
    SetTitle(_("Integer Settings"));
    type_selector->SetSelection(0);
    format_selector->SetSelection(0);
    number_spin->SetMinSize(wxSize(150, -1));
    time_text->SetMinSize(wxSize(165, 21));
    pool_text->SetToolTip(
        _("Enter eg. '1-3,4,5,2x6-8'\nThis will form a pool of numbers\nfrom which one is chosen"));
}

void kvl_dialog_intcontrol::do_layout()
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Enter Number"));
    box->Add(type_selector, 0, 0, 0);
    box->Add(number_spin, 0, wxALL | wxEXPAND, 5);
    box->Add(time_text, 0, wxALL | wxEXPAND, 5);
    box->Add(pool_text, 0, wxALL | wxEXPAND, 5);
    box->Add(format_selector, 0, wxBOTTOM, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, 0, 0);
    box->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    SetSizer(box);
    box->Fit(this);
    Layout();
    Centre(wxBOTH);
}

bool kvl_dialog_intcontrol::is_number_pool()
{
    return type_selector->GetSelection() != 0;
}

bool kvl_dialog_intcontrol::needs_pool_functionality(const wxString& text)
{
    size_t i = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        i = 1;
    for (; i < text.length(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return true;
    return false;
}

void kvl_dialog_intcontrol::do_choose_controls(bool keep_type)
{
    if (!keep_type) {
        type_selector->SetSelection(pool_enabled && needs_pool_functionality(number_pool) ? 1 : 0);
        if (display_format >= 0 && display_format < int(format_selector->GetCount()))
            format_selector->SetSelection(display_format);
    }
    number_spin->Enable(false);
    time_text->Enable(false);
    pool_text->Enable(false);

    switch (type_selector->GetSelection()) {
    case 1:
        pool_text->Enable(true);
        pool_text->SetFocus();
        pool_text->SetValue(number_pool);
        pool_text->SelectAll();
        break;
    case 0:
        if (is_time_value) {
            time_text->Enable(true);
            time_text->SetFocus();
            time_text->SelectAll();
        } else {
            number_spin->Enable(true);
            number_spin->SetFocus();
            number_spin->SetSelection(-1, -1);
        }
        number_pool = pool_text->GetValue();
        pool_text->Clear();
        break;
    default:
        break;
    }
}

void kvl_dialog_intcontrol::set_enable_pool(bool enable)
{
    pool_enabled = enable;
    type_selector->Show(enable);
    pool_text->Show(enable);
    if (GetSizer())
        GetSizer()->Fit(this);
    do_choose_controls(false);
}

void kvl_dialog_intcontrol::set_number_pool(const wxString& text)
{
    if (!needs_pool_functionality(text)) {
        long v = 0;
        const wxString digits = (text == "+" || text == "-") ? wxString() : text;
        // A number beyond the spin control's int range is pinned to its ends.
        if (!digits.empty() && !digits.ToLong(&v))
            v = digits.StartsWith("-") ? number_spin->GetMin() : number_spin->GetMax();
        number_spin->SetValue(int(std::clamp<long>(v, number_spin->GetMin(), number_spin->GetMax())));
    } else {
        pool_text->SetValue(text);
    }
    number_pool = text;
    do_choose_controls(false);
}

void kvl_dialog_intcontrol::OnTypeSelected(wxCommandEvent& event)
{
    pool_enabled = type_selector->GetSelection() == 1;
    do_choose_controls(true);
    event.Skip();
}

void kvl_dialog_intcontrol::OnFormatSelected(wxCommandEvent& event)
{
    if (is_time_value) {
        const int64_t ms = convert_string_to_long(time_text->GetValue());
        display_format = std::clamp(format_selector->GetSelection(), 0, 2);
        time_text->SetValue(convert_long_to_string(ms, kvl_timeformat(display_format)));
    }
    do_choose_controls(false);
    event.Skip();
}

void kvl_dialog_intcontrol::end_without_ok()
{
    if (IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    SetReturnCode(wxID_CANCEL);
    Hide();
}

void kvl_dialog_intcontrol::OnClose(wxCloseEvent&)
{
    end_without_ok();
}

void kvl_dialog_intcontrol::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        end_without_ok();
        return;
    }
    event.Skip();
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_intcontrol, wxDialog)
    EVT_RADIOBOX(kvl_dialog_intcontrol::id_type_selector, kvl_dialog_intcontrol::OnTypeSelected)
    EVT_RADIOBOX(kvl_dialog_intcontrol::id_format_selector, kvl_dialog_intcontrol::OnFormatSelected)
    EVT_CLOSE(kvl_dialog_intcontrol::OnClose)
    EVT_CHAR_HOOK(kvl_dialog_intcontrol::OnCharHook)
wxEND_EVENT_TABLE()

void kvl_dialog_intcontrol::fill_settings(const t_intcontrol_settings& s)
{
    number_spin->SetRange(s.min, s.max);
    number_spin->SetValue(s.number);
    do_choose_controls(false);

    display_format = s.time_format;
    format_selector->SetSelection(s.time_format);
    is_time_value = s.text_mode;
    format_selector->Show(s.text_mode);
    time_text->Show(s.text_mode);
    number_spin->Show(!s.text_mode);
    if (s.text_mode)
        time_text->SetValue(s.time_text);
    // Fits the dialog and chooses the controls for the settings above.
    set_enable_pool(s.pool_allowed);
    if (s.pool_allowed && !s.pool.empty())
        set_number_pool(s.pool);
}

void kvl_dialog_intcontrol::read_settings(t_intcontrol_settings& s)
{
    s.pool_chosen = is_number_pool();
    s.number = number_spin->GetValue();
    s.time_text = time_text->GetValue();
    s.pool = pool_text->GetValue();
    s.time_format = format_selector->GetSelection();
}

bool kvl_dialog_intcontrol::run_for_field(t_intcontrol_settings& s)
{
    kvl_dialog_intcontrol dlg(kvl_get_main_frame_as_window_ptr(), -1, _("Number Settings"));
    dlg.fill_settings(s);
    const int answer = run_modal ? run_modal(dlg) : dlg.ShowModal();
    if (answer != wxID_OK)
        return false;
    dlg.read_settings(s);
    return true;
}
