/*
 * Provides the frame in which a rich text is edited along with its texture width and its
 * background colour and opacity. The constructor builds menu, toolbar and controls in turn;
 * afterwards SetRenderWidth and SetBackground keep the fields, the text control and the stored
 * values in step. Command events pass through ProcessEvent, which offers them to the focused child
 * before the frame's own event table sees them. Paragraph commands share paragraph_step and the
 * formatting dialogs share run_formatting. Apply and close are reported to m_owner through
 * notify_owner, and without an owner both do nothing.
 */
#include "media/kvl_dialog_richtexteditor.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/richtext/richtextxml.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "media/kvl_cachedrichtext.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int label_top_border = 6;
constexpr int control_side_border = 2;
constexpr int row_side_border = 4;
constexpr int band_height = 24;
constexpr int frame_min_width = 700;
constexpr int frame_min_height = 300;
constexpr int richtext_min_width = 420;
constexpr int richtext_min_height = 320;
constexpr int richtext_font_points = 12;
constexpr int icon_size = 16;
constexpr int toolbar_margin_x = 40;
constexpr int toolbar_margin_y = 4;
constexpr int custom_colour_count = 16;
// Sixteen entries in steps of 16 give the greys 0, 16, 32 up to 240, which fit the uint8_t they
// are cast to; a larger step or count would wrap.
constexpr int custom_grey_step = 16;
// Tenths of a millimetre, tenths of a line.
constexpr int indent_step = 100;
constexpr int paragraph_spacing_step = 20;
constexpr int line_spacing_normal = 0;
constexpr int line_spacing_half = 15;
constexpr int line_spacing_double = 20;

// Shared by the labels of the top row and the band OnPaint draws behind them, so that the row
// looks like one strip.
const wxColour label_grey(232, 232, 232);
const wxColour hatch_grey(64, 64, 64);

// A plain 16 x 16 icon with the tool's initial: the artwork is ours to choose.
wxBitmap letter_icon(const wxString& letter)
{
    wxBitmap b(icon_size, icon_size);
    wxMemoryDC dc(b);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(wxFont(wxFontInfo(9).Bold()));
    // The measured extent centres the letter: one 8 pixels wide starts at x = (16 - 8) / 2 = 4.
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(letter, &w, &h);
    dc.DrawText(letter, (icon_size - w) / 2, (icon_size - h) / 2);
    // The bitmap has to leave the DC before it is handed out, because a bitmap still selected into
    // a DC can't be used reliably elsewhere.
    dc.SelectObject(wxNullBitmap);
    return b;
}

// The art provider may have no picture for an id on some platform or theme; the drawn letter then
// stands in, so the tool still has a valid bitmap.
wxBitmap art_icon(const wxArtID& id, const wxString& fallback)
{
    wxBitmap b = wxArtProvider::GetBitmap(id, wxART_TOOLBAR, wxSize(icon_size, icon_size));
    return b.IsOk() ? b : letter_icon(fallback);
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_richtexteditor, wxFrame)
    EVT_TEXT_ENTER(kvl_dialog_richtexteditor::id_width_field, kvl_dialog_richtexteditor::OnWidthChange)
    EVT_BUTTON(kvl_dialog_richtexteditor::id_background_colour, kvl_dialog_richtexteditor::OnBackgroundColor)
    EVT_TEXT_ENTER(kvl_dialog_richtexteditor::id_opacity_field, kvl_dialog_richtexteditor::OnBackgroundOpacity)
    EVT_BUTTON(kvl_dialog_richtexteditor::id_black_on_white, kvl_dialog_richtexteditor::OnBlackOnWhite)
    EVT_BUTTON(kvl_dialog_richtexteditor::id_white_on_black, kvl_dialog_richtexteditor::OnWhiteOnBlack)
    EVT_BUTTON(wxID_OK, kvl_dialog_richtexteditor::OnApply)
    EVT_BUTTON(wxID_CANCEL, kvl_dialog_richtexteditor::OnCancel)
    EVT_CLOSE(kvl_dialog_richtexteditor::OnCloseWindow)

    EVT_MENU(kvl_dialog_richtexteditor::id_format_bold, kvl_dialog_richtexteditor::OnBold)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_italic, kvl_dialog_richtexteditor::OnItalic)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_underline, kvl_dialog_richtexteditor::OnUnderline)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_bold, kvl_dialog_richtexteditor::OnUpdateBold)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_italic, kvl_dialog_richtexteditor::OnUpdateItalic)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_underline, kvl_dialog_richtexteditor::OnUpdateUnderline)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_align_left, kvl_dialog_richtexteditor::OnAlignLeft)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_align_centre, kvl_dialog_richtexteditor::OnAlignCentre)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_align_right, kvl_dialog_richtexteditor::OnAlignRight)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_align_left, kvl_dialog_richtexteditor::OnUpdateAlignLeft)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_align_centre, kvl_dialog_richtexteditor::OnUpdateAlignCentre)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_align_right, kvl_dialog_richtexteditor::OnUpdateAlignRight)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_indent_more, kvl_dialog_richtexteditor::OnIndentMore)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_indent_less, kvl_dialog_richtexteditor::OnIndentLess)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_paragraph_spacing_more, kvl_dialog_richtexteditor::OnParagraphSpacingMore)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_paragraph_spacing_less, kvl_dialog_richtexteditor::OnParagraphSpacingLess)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_linespacing_half, kvl_dialog_richtexteditor::OnLineSpacingHalf)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_linespacing_double, kvl_dialog_richtexteditor::OnLineSpacingDouble)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_linespacing_single, kvl_dialog_richtexteditor::OnLineSpacingSingle)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_font, kvl_dialog_richtexteditor::OnFont)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_paragraph, kvl_dialog_richtexteditor::OnParagraph)
    EVT_MENU(kvl_dialog_richtexteditor::id_format_content, kvl_dialog_richtexteditor::OnFormat)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_font, kvl_dialog_richtexteditor::OnUpdateFormat)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_paragraph, kvl_dialog_richtexteditor::OnUpdateFormat)
    EVT_UPDATE_UI(kvl_dialog_richtexteditor::id_format_content, kvl_dialog_richtexteditor::OnUpdateFormat)
    EVT_TEXT_URL(kvl_dialog_richtexteditor::id_richtext, kvl_dialog_richtexteditor::OnURL)
    EVT_RICHTEXT_STYLESHEET_REPLACING(kvl_dialog_richtexteditor::id_richtext, kvl_dialog_richtexteditor::OnStyleSheetReplacing)
wxEND_EVENT_TABLE()
    // clang-format on

    kvl_dialog_richtexteditor::kvl_dialog_richtexteditor(wxWindow* parent, const wxString& title, int id,
                                                         const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // The order matters: SetBackground writes to the opacity field and the text control, so it can
    // run only after CreateGUI has made them. The owner starts out null, which leaves Apply and
    // close without effect until one is set.
    m_renderWidth = 0;
    Bind(wxEVT_PAINT, &kvl_dialog_richtexteditor::OnPaint, this);
    Init();
    CreateMenu();
    CreateToolBar();
    CreateGUI();
    SetBackground(wxColour(255, 255, 255, 255));
    m_owner = nullptr;
}

void kvl_dialog_richtexteditor::Init()
{
    // One XML handler serves every editor and the media.
    if (!wxRichTextBuffer::FindHandler(wxRICHTEXT_TYPE_XML))
        wxRichTextBuffer::AddHandler(new wxRichTextXMLHandler("XML", "xml", wxRICHTEXT_TYPE_XML));
    // Image handlers are global to the application and owned by wxImage once added. The lookups
    // keep a second editor from registering duplicates.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
}

// The Edit entries have stock ids with no handler in this frame's event table; they work because
// ProcessEvent passes them to the focused control, which acts on them itself. The Format entries
// are handled by the frame, and the check marks are set by the OnUpdate handlers.
void kvl_dialog_richtexteditor::CreateMenu()
{
    auto* edit = new wxMenu;
    edit->Append(wxID_UNDO, _("&Undo\tCtrl+Z"), wxEmptyString);
    edit->Append(wxID_REDO, _("&Redo\tCtrl+Y"), wxEmptyString);
    edit->AppendSeparator();
    edit->Append(wxID_CUT, _("Cu&t\tCtrl+X"), wxEmptyString);
    edit->Append(wxID_COPY, _("&Copy\tCtrl+C"), wxEmptyString);
    edit->Append(wxID_PASTE, _("&Paste\tCtrl+V"), wxEmptyString);
    edit->AppendSeparator();
    edit->Append(wxID_SELECTALL, _("Select A&ll\tCtrl+A"), wxEmptyString);

    auto* format = new wxMenu;
    format->AppendCheckItem(id_format_bold, _("&Bold\tCtrl+B"), wxEmptyString);
    format->AppendCheckItem(id_format_italic, _("&Italic\tCtrl+I"), wxEmptyString);
    format->AppendCheckItem(id_format_underline, _("&Underline\tCtrl+U"), wxEmptyString);
    format->AppendSeparator();
    format->AppendCheckItem(id_format_align_left, _("L&eft Align"), wxEmptyString);
    format->AppendCheckItem(id_format_align_right, _("&Right Align"), wxEmptyString);
    format->AppendCheckItem(id_format_align_centre, _("&Centre"), wxEmptyString);
    format->AppendSeparator();
    format->Append(id_format_indent_more, _("Indent &More"), wxEmptyString);
    format->Append(id_format_indent_less, _("Indent &Less"), wxEmptyString);
    format->AppendSeparator();
    format->Append(id_format_paragraph_spacing_more, _("Increase Paragraph &Spacing"), wxEmptyString);
    format->Append(id_format_paragraph_spacing_less, _("Decrease &Paragraph Spacing"), wxEmptyString);
    format->AppendSeparator();
    format->Append(id_format_linespacing_single, _("Normal Line Spacing"), wxEmptyString);
    format->Append(id_format_linespacing_half, _("1.5 Line Spacing"), wxEmptyString);
    format->Append(id_format_linespacing_double, _("Double Line Spacing"), wxEmptyString);
    format->AppendSeparator();
    format->Append(id_format_font, _("&Font..."), wxEmptyString);
    format->Append(id_format_paragraph, _("&Paragraph..."), wxEmptyString);
    format->Append(id_format_content, _("Font and Pa&ragraph...\tShift+Ctrl+F"), wxEmptyString);

    auto* bar = new wxMenuBar;
    bar->Append(edit, _("&Edit"));
    bar->Append(format, _("F&ormat"));
    SetMenuBar(bar);
}

void kvl_dialog_richtexteditor::CreateToolBar()
{
    // The call must be qualified: plain CreateToolBar() would name this very method and recurse.
    wxToolBar* tools = wxFrame::CreateToolBar();
    tools->SetMargins(toolbar_margin_x, toolbar_margin_y);
    tools->AddTool(wxID_CUT, _("Cut"), art_icon(wxART_CUT, "X"));
    tools->AddTool(wxID_COPY, _("Copy"), art_icon(wxART_COPY, "C"));
    tools->AddTool(wxID_PASTE, _("Paste"), art_icon(wxART_PASTE, "P"));
    tools->AddSeparator();
    tools->AddTool(wxID_UNDO, _("Undo"), art_icon(wxART_UNDO, "U"));
    tools->AddTool(wxID_REDO, _("Redo"), art_icon(wxART_REDO, "R"));
    tools->AddSeparator();
    // These tools reuse the ids of the menu entries, so one handler serves both.
    tools->AddTool(id_format_bold, _("Bold"), letter_icon("B"));
    tools->AddTool(id_format_italic, _("Italic"), letter_icon("I"));
    tools->AddTool(id_format_underline, _("Underline"), letter_icon("U"));
    tools->AddSeparator();
    tools->AddTool(id_format_align_left, _("Align Left"), letter_icon("L"));
    tools->AddTool(id_format_align_centre, _("Centre"), letter_icon("C"));
    tools->AddTool(id_format_align_right, _("Align Right"), letter_icon("R"));
    tools->AddSeparator();
    tools->AddTool(id_format_indent_less, _("Indent Less"), letter_icon("<"));
    tools->AddTool(id_format_indent_more, _("Indent More"), letter_icon(">"));
    tools->AddSeparator();
    tools->AddTool(id_format_font, _("Font"), letter_icon("F"));
    // The toolbar shows its tools only after Realize, which therefore comes after the last
    // AddTool.
    tools->Realize();
}

void kvl_dialog_richtexteditor::CreateGUI()
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    // Both helpers append to the top row, so the order of the calls below is the order on screen
    // from left to right.
    auto label = [&](const wxString& text) {
        auto* l = new wxStaticText(this, wxID_ANY, text);
        l->SetBackgroundColour(label_grey);
        top->Add(l, 0, wxEXPAND | wxTOP, label_top_border);
    };
    auto control = [&](wxWindow* w) { top->Add(w, 0, wxEXPAND | wxLEFT | wxRIGHT, control_side_border); };

    label(_("Pixel width of text texture"));
    // Without wxTE_PROCESS_ENTER the field would send no EVT_TEXT_ENTER, and OnWidthChange would
    // not run. The opacity field needs it for the same reason.
    m_widthField =
        new wxTextCtrl(this, id_width_field, "400", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    control(m_widthField);
    label(_("Background"));
    control(new wxButton(this, id_background_colour, _("Color")));
    label(_("Opacity"));
    m_opacityField = new wxTextCtrl(this, id_opacity_field, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_PROCESS_ENTER);
    control(m_opacityField);
    control(new wxButton(this, id_black_on_white, _("Black on White")));
    control(new wxButton(this, id_white_on_black, _("White on Black")));

    m_richText = new wxRichTextCtrl(this, id_richtext, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxVSCROLL | wxHSCROLL | wxALWAYS_SHOW_SB | wxNO_BORDER | wxWANTS_CHARS);
    const wxFont font(wxFontInfo(richtext_font_points).Family(wxFONTFAMILY_ROMAN));
    m_richText->SetFont(font);
    // The basic style is what text without attributes of its own falls back to, so the font is put
    // there as well as on the control.
    m_richText->SetBasicStyle(wxRichTextAttr(wxTextAttr(wxNullColour, wxNullColour, font)));
    m_richText->SetMinSize(wxSize(richtext_min_width, richtext_min_height));

    // Equal stretch spacers on both sides take up the spare width. The text control has proportion
    // 0 and so stays at its minimum width, which SetRenderWidth ties to the texture width, while
    // wxEXPAND lets it grow in height.
    auto* centred = new wxBoxSizer(wxHORIZONTAL);
    centred->AddStretchSpacer(1);
    centred->Add(m_richText, 0, wxEXPAND);
    centred->AddStretchSpacer(1);
    auto* area = new wxBoxSizer(wxHORIZONTAL);
    area->Add(centred, 1, wxEXPAND | wxALL, control_side_border);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_applyButton = new wxButton(this, wxID_OK, _("Apply"));
    m_closeButton = new wxButton(this, wxID_CANCEL, _("Close"));
    buttons->AddStretchSpacer();
    buttons->Add(m_applyButton, 0, wxLEFT | wxRIGHT, control_side_border);
    buttons->Add(m_closeButton, 0, wxLEFT | wxRIGHT, control_side_border);
    buttons->AddStretchSpacer();

    auto* frame = new wxBoxSizer(wxVERTICAL);
    frame->Add(top, 0, wxEXPAND | wxLEFT | wxRIGHT, row_side_border);
    frame->Add(area, 1, wxEXPAND, 0);
    frame->Add(buttons, 0, wxEXPAND, 0);
    SetSizer(frame, true);
    Layout();
    Refresh();
    m_renderWidth = initial_render_width;
}

// ================================================================ fields

void kvl_dialog_richtexteditor::SetRenderWidth(int width)
{
    // Makes the text control as wide as the texture plus its scrollbar, and the frame wide enough
    // to hold it. With a width of 800, a scrollbar of 17 and a border of 1, the control gets 817
    // and the frame needs 800 + 34 + 1 = 835, which beats the minimum of 700.
    m_renderWidth = width;
    const int scrollbar = m_richText->HasFlag(wxVSCROLL) ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) : 0;
    m_richText->SetMinSize(wxSize(width + scrollbar, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y) + 10));
    // GetMetric gives -1 for a metric the platform doesn't have, hence the floor of zero.
    const int border = std::max(wxSystemSettings::GetMetric(wxSYS_BORDER_X), 0);
    const int needed = width + 2 * scrollbar + border;
    SetMinSize(wxSize(std::max(frame_min_width, needed), frame_min_height));
    // The frame is widened when too narrow but not shrunk, so a size the user has chosen survives
    // a smaller texture width.
    if (GetSize().x < needed)
        SetSize(wxSize(needed, GetSize().y));
    // ChangeValue, unlike SetValue, sends no text event, so updating the field can't set off a
    // handler.
    m_widthField->ChangeValue(wxString::Format("%d", width));
    GetSizer()->Layout();
    Layout();
    Refresh();
}

// Stores the colour and shows its alpha as a rounded percentage: 128 gives 50.2, shown as "50 %".
// A whole percentage typed by the user comes back unchanged, since ParseOpacity rounds to the
// nearest alpha and the error of that is below half a percent.
void kvl_dialog_richtexteditor::SetBackground(const wxColour& colour)
{
    m_background = colour;
    m_opacityField->ChangeValue(wxString::Format("%d", int(colour.Alpha() * 100.0 / 255.0 + 0.5)) + " %");
    m_richText->SetBackgroundColour(colour);
    m_richText->Refresh();
}

void kvl_dialog_richtexteditor::ParseWidth()
{
    long width = 0;
    // Text that isn't a number, zero, negative values and the width already in force change
    // nothing. The upper bound protects the cast to int where long has 64 bits.
    if (m_widthField->GetValue().ToLong(&width, 10) && width != m_renderWidth && width > 0 &&
        width <= INT32_MAX)
        SetRenderWidth(int(width));
}

void kvl_dialog_richtexteditor::ParseOpacity()
{
    wxString typed = m_opacityField->GetValue();
    // The field normally holds text such as "50 %" as written by SetBackground, so the sign and
    // the blanks are removed before the conversion.
    typed.Replace("%", "");
    typed.Replace(" ", "");
    double percent = 0;
    // Empty or malformed text leaves the background as it is. The range test is written as a
    // negation so that NaN, which fails both comparisons, is refused too.
    if (!typed.ToDouble(&percent) || !(percent >= 0 && percent <= 100))
        return;
    // Adding 0.5 rounds to the nearest step: 50 percent gives 127.5 + 0.5 = 128. At 100 percent
    // the sum is 255.5, which the next line caps at 255.
    const double alpha = percent / 100.0 * 255.0 + 0.5;
    const int a = alpha > 255 ? 255 : int(alpha);
    SetBackground(wxColour(m_background.Red(), m_background.Green(), m_background.Blue(), uint8_t(a)));
}

void kvl_dialog_richtexteditor::OnWidthChange(wxCommandEvent&)
{
    ParseWidth();
}

void kvl_dialog_richtexteditor::OnBackgroundOpacity(wxCommandEvent&)
{
    ParseOpacity();
}

void kvl_dialog_richtexteditor::OnBackgroundColor(wxCommandEvent&)
{
    wxColourData data;
    data.SetChooseFull(true);
    // Fills the dialog's custom colours with a ramp of greys from black upwards.
    for (int i = 0; i < custom_colour_count; ++i) {
        const uint8_t grey = uint8_t(i * custom_grey_step);
        data.SetCustomColour(i, wxColour(grey, grey, grey));
    }
    data.SetColour(m_richText->GetBackgroundColour());
    wxColourDialog dialog(this, &data);
    // An installed colour_runner takes the place of the modal show and returns the id the dialog
    // would have ended with; anything but wxID_OK leaves the background untouched.
    const int answer = colour_runner ? colour_runner(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return;
    const wxColour chosen = dialog.GetColourData().GetColour();
    // Only red, green and blue are taken from the dialog. The alpha stays as it was, because the
    // opacity field governs it.
    SetBackground(wxColour(chosen.Red(), chosen.Green(), chosen.Blue(), m_background.Alpha()));
}

void kvl_dialog_richtexteditor::colour_whole_text(const wxColour& colour)
{
    // Just the text colour is flagged in attr, so fonts, sizes and paragraph settings in the text
    // are kept. The change goes on the undo list.
    wxRichTextAttr attr;
    attr.SetTextColour(colour);
    m_richText->SetStyleEx(wxRichTextRange(0, m_richText->GetLastPosition()), attr,
                           wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
}

// Undo in the text control takes back the text colour but not the background, which is not part of
// the control's edit history.
void kvl_dialog_richtexteditor::OnBlackOnWhite(wxCommandEvent&)
{
    colour_whole_text(wxColour(0, 0, 0));
    SetBackground(wxColour(255, 255, 255, 255));
}

void kvl_dialog_richtexteditor::OnWhiteOnBlack(wxCommandEvent&)
{
    colour_whole_text(wxColour(255, 255, 255));
    SetBackground(wxColour(0, 0, 0, 255));
}

// Requires m_owner to be set; both callers test it first.
void kvl_dialog_richtexteditor::notify_owner(float kind)
{
    KVL_CALLBACK cb;
    cb.kind = kind;
    m_owner->callback(cb);
}

void kvl_dialog_richtexteditor::OnApply(wxCommandEvent&)
{
    if (!m_owner)
        return;
    // Values typed without pressing Enter are taken over here, before the owner is told, so it
    // finds the current width and background. A field that can't be parsed leaves the previous
    // value in force.
    ParseOpacity();
    ParseWidth();
    notify_owner(kind_apply);
}

void kvl_dialog_richtexteditor::OnCancel(wxCommandEvent&)
{
    // Goes through the close event, so the button and the window's own close box both end in
    // OnCloseWindow.
    Close(true);
}

// The event is neither skipped nor answered with Destroy, so wxWidgets doesn't remove the frame by
// itself. The owner's callback may destroy the editor, so keep the notice as the last step.
void kvl_dialog_richtexteditor::OnCloseWindow(wxCloseEvent&)
{
    // The owner destroys the editor; without one the frame stays.
    if (m_owner)
        notify_owner(kind_close);
}

void kvl_dialog_richtexteditor::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create a wxPaintDC, or some platforms keep sending paint events for
    // the same area. The hatch covers the whole client area first, and the band is then drawn over
    // its top.
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(hatch_grey, wxBRUSHSTYLE_HORIZONTAL_HATCH));
    dc.Clear();
    dc.SetBrush(wxBrush(label_grey, wxBRUSHSTYLE_SOLID));
    dc.SetPen(wxPen(label_grey, 1, wxPENSTYLE_SOLID));
    dc.DrawRectangle(0, 0, GetClientSize().x, band_height);
}

// ================================================================ routing

bool kvl_dialog_richtexteditor::ProcessEvent(wxEvent& event)
{
    // Other events belong to the frame itself, and a child-focus event reports a focus change
    // instead of acting on the focused control, so neither is redirected.
    if (!event.IsCommandEvent() || event.GetEventType() == wxEVT_CHILD_FOCUS)
        return wxFrame::ProcessEvent(event);
    // A forwarded event that climbs back up to the frame stops here.
    if (event.GetId() == forwarding_id || int(event.GetEventType()) == forwarding_type)
        return false;
    // Marks the event as being forwarded. A child without a handler lets a command event climb to
    // its parents and so back into this method; the test above then ends that trip, where
    // otherwise the event would be forwarded again without end. The match is on id or type, so a
    // different command event sharing either one is refused as well while the mark is set.
    forwarding_id = event.GetId();
    forwarding_type = int(event.GetEventType());
    wxWindow* focus = focus_lookup ? focus_lookup() : wxWindow::FindFocus();
    // IsDescendant counts the frame as its own descendant, hence the separate test. It also stops
    // at top-level windows, so a dialog opened from the editor is not treated as inside.
    const bool inside = focus && focus != this && IsDescendant(focus);
    // For Ctrl+C the focused text control handles wxID_COPY and the event ends here. For Ctrl+B
    // the text control has no handler for id_format_bold, so the call gives false and the frame's
    // table runs OnBold below.
    if (inside && focus->GetEventHandler()->ProcessEvent(event)) {
        forwarding_id = 0;
        forwarding_type = 0;
        return true;
    }
    // The mark has to be cleared before the frame handles the event, or later events with this id
    // or type would be refused.
    forwarding_id = 0;
    forwarding_type = 0;
    return wxFrame::ProcessEvent(event);
}

// ================================================================ commands

void kvl_dialog_richtexteditor::OnBold(wxCommandEvent&)
{
    // Toggles the attribute. With nothing selected, the control keeps it for the text typed next;
    // italic and underline work the same way.
    m_richText->ApplyBoldToSelection();
}
void kvl_dialog_richtexteditor::OnItalic(wxCommandEvent&)
{
    m_richText->ApplyItalicToSelection();
}
void kvl_dialog_richtexteditor::OnUnderline(wxCommandEvent&)
{
    m_richText->ApplyUnderlineToSelection();
}
// wxWidgets sends these update events by itself, so the check marks follow the caret and selection
// without the command handlers having to set them.
void kvl_dialog_richtexteditor::OnUpdateBold(wxUpdateUIEvent& event)
{
    event.Check(m_richText->IsSelectionBold());
}
void kvl_dialog_richtexteditor::OnUpdateItalic(wxUpdateUIEvent& event)
{
    event.Check(m_richText->IsSelectionItalics());
}
void kvl_dialog_richtexteditor::OnUpdateUnderline(wxUpdateUIEvent& event)
{
    event.Check(m_richText->IsSelectionUnderlined());
}
void kvl_dialog_richtexteditor::OnAlignLeft(wxCommandEvent&)
{
    m_richText->ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_LEFT);
}
void kvl_dialog_richtexteditor::OnAlignCentre(wxCommandEvent&)
{
    m_richText->ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_CENTRE);
}
void kvl_dialog_richtexteditor::OnAlignRight(wxCommandEvent&)
{
    m_richText->ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_RIGHT);
}
void kvl_dialog_richtexteditor::OnUpdateAlignLeft(wxUpdateUIEvent& event)
{
    // Exactly one alignment is asked about here; the three update handlers together make the
    // independent check items behave like a group.
    event.Check(m_richText->IsSelectionAligned(wxTEXT_ALIGNMENT_LEFT));
}
void kvl_dialog_richtexteditor::OnUpdateAlignCentre(wxUpdateUIEvent& event)
{
    event.Check(m_richText->IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE));
}
void kvl_dialog_richtexteditor::OnUpdateAlignRight(wxUpdateUIEvent& event)
{
    event.Check(m_richText->IsSelectionAligned(wxTEXT_ALIGNMENT_RIGHT));
}

// Without a selection the range is the single caret position. That is enough for paragraph
// attributes, which act on the whole paragraph containing it.
wxRichTextRange kvl_dialog_richtexteditor::selection_or_paragraph() const
{
    if (m_richText->HasSelection())
        return m_richText->GetSelectionRange();
    const long at = m_richText->GetInsertionPoint();
    return wxRichTextRange(at, at);
}

// Reads the attribute named by flag at the caret, lets change alter it and writes it to the
// selected paragraphs. They all get the value computed from the caret's paragraph, not each a step
// from its own. When change gives false, nothing is written and no undo step arises.
void kvl_dialog_richtexteditor::paragraph_step(long flag, const std::function<bool(wxRichTextAttr&)>& change)
{
    wxRichTextAttr attr;
    attr.SetFlags(flag);
    if (!m_richText->GetStyle(m_richText->GetInsertionPoint(), attr))
        return;
    if (!change(attr))
        return;
    // GetStyle and the setters can raise further flags, so they are cut back to the one meant.
    // Otherwise other attributes of the caret's paragraph would be copied over the whole
    // selection.
    attr.SetFlags(flag);
    m_richText->SetStyle(selection_or_paragraph(), attr);
}

void kvl_dialog_richtexteditor::OnIndentMore(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_LEFT_INDENT, [](wxRichTextAttr& a) {
        // One step is 100 tenths of a millimetre, so 1 cm. The second argument sets the indent of
        // the following lines relative to the first to zero, which removes a hanging indent.
        a.SetLeftIndent(a.GetLeftIndent() + indent_step, 0);
        return true;
    });
}

void kvl_dialog_richtexteditor::OnIndentLess(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_LEFT_INDENT, [](wxRichTextAttr& a) {
        // At zero there is nothing to take away, so no empty undo step is made. A remainder
        // smaller than a step goes to zero: 150 becomes 50, then 0.
        if (a.GetLeftIndent() <= 0)
            return false;
        a.SetLeftIndent(std::max<long>(0, a.GetLeftIndent() - indent_step), 0);
        return true;
    });
}

void kvl_dialog_richtexteditor::OnParagraphSpacingMore(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_PARA_SPACING_AFTER, [](wxRichTextAttr& a) {
        a.SetParagraphSpacingAfter(a.GetParagraphSpacingAfter() + paragraph_spacing_step);
        return true;
    });
}

void kvl_dialog_richtexteditor::OnParagraphSpacingLess(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_PARA_SPACING_AFTER, [](wxRichTextAttr& a) {
        // Unlike the indent, a remainder smaller than a step is kept: 50 becomes 30, then 10, and
        // there it stays. The spacing can't become negative this way.
        if (a.GetParagraphSpacingAfter() < paragraph_spacing_step)
            return false;
        a.SetParagraphSpacingAfter(a.GetParagraphSpacingAfter() - paragraph_spacing_step);
        return true;
    });
}

void kvl_dialog_richtexteditor::OnLineSpacingHalf(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_LINE_SPACING, [](wxRichTextAttr& a) {
        // Line spacing is set to a fixed value, not stepped, so repeating the command changes
        // nothing more.
        a.SetLineSpacing(line_spacing_half);
        return true;
    });
}

void kvl_dialog_richtexteditor::OnLineSpacingDouble(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_LINE_SPACING, [](wxRichTextAttr& a) {
        a.SetLineSpacing(line_spacing_double);
        return true;
    });
}

void kvl_dialog_richtexteditor::OnLineSpacingSingle(wxCommandEvent&)
{
    paragraph_step(wxTEXT_ATTR_LINE_SPACING, [](wxRichTextAttr& a) {
        a.SetLineSpacing(line_spacing_normal);
        return true;
    });
}

// Shows the formatting dialog with the given pages and applies the result to the selection or,
// without one, to the whole text. The range is fixed before the dialog opens, so filling and
// applying use the same one.
void kvl_dialog_richtexteditor::run_formatting(long pages, bool fill_from_range, bool character_only)
{
    const bool selection = m_richText->HasSelection();
    const wxRichTextRange range =
        selection ? m_richText->GetSelectionRange() : wxRichTextRange(0, m_richText->GetLastPosition() + 1);
    wxRichTextFormattingDialog dialog(pages, this, _("Formatting"));
    // Without a selection, the font command starts from the default style for new text, while the
    // paragraph commands start from what the whole text has in common.
    if (fill_from_range || selection)
        dialog.GetStyle(m_richText, range);
    else
        dialog.SetAttributes(m_richText->GetDefaultStyleEx());
    const int answer = format_runner ? format_runner(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return;
    // The optimize flag skips text that already has the wanted style. Characters-only, added for
    // the font command, keeps paragraph attributes out of the change.
    int flags = wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_OPTIMIZE;
    if (character_only)
        flags |= wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY;
    dialog.ApplyStyle(m_richText, range, flags);
    // The chosen font also becomes the default style, so text typed afterwards matches.
    if (character_only)
        m_richText->SetDefaultStyle(dialog.GetAttributes());
}

void kvl_dialog_richtexteditor::OnFont(wxCommandEvent&)
{
    run_formatting(wxRICHTEXT_FORMAT_FONT, false, true);
}

void kvl_dialog_richtexteditor::OnParagraph(wxCommandEvent&)
{
    run_formatting(wxRICHTEXT_FORMAT_INDENTS_SPACING | wxRICHTEXT_FORMAT_TABS | wxRICHTEXT_FORMAT_BULLETS,
                   true, false);
}

void kvl_dialog_richtexteditor::OnFormat(wxCommandEvent&)
{
    run_formatting(wxRICHTEXT_FORMAT_FONT | wxRICHTEXT_FORMAT_INDENTS_SPACING | wxRICHTEXT_FORMAT_TABS |
                       wxRICHTEXT_FORMAT_BULLETS,
                   true, false);
}

// The dialogs work without a selection too, so their entries stay enabled.
void kvl_dialog_richtexteditor::OnUpdateFormat(wxUpdateUIEvent& event)
{
    event.Enable(true);
}

void kvl_dialog_richtexteditor::OnURL(wxTextUrlEvent& event)
{
    // A click on a link shows its address in a message box; no browser is opened.
    kvl_ask_question_modal(event.GetString(), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
}

void kvl_dialog_richtexteditor::OnStyleSheetReplacing(wxRichTextEvent& event)
{
    // The veto keeps the control's present style sheet when loaded content would bring in its own.
    event.Veto();
}
