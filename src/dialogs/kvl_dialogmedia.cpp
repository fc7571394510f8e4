/*
 * Builds the media settings notebook, fills its switches from the configuration and handles the
 * changes made in it. Switches and text style controls that have a handler here write their key as
 * soon as they change, so Cancel does not take those changes back. The virtual senders live in two
 * places, the stored list and the rows of grid_senders: edits first store the rows, then change
 * the list, then rebuild the rows from it. Live devices are edited in a form of their own, opened
 * from their row. Each text style change also repaints the preview.
 */
#include "dialogs/kvl_dialogmedia.h"

#include <algorithm>
#include <clocale>
#include <regex>
#include <string>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/colordlg.h>
#include <wx/fontdlg.h>
#include <wx/intl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "dialogs/kvl_dialog_livedevice_settings.h"
#include "dialogs/kvl_preview_text_wxpanel.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_livecapture.h"
#include "media/kvl_mediaclasspdf.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"

namespace {

const char* const text_section = "/media/text/";
const char* const swf_section = "/media/swf/";
const char* const ndi_kind = "ndi";
constexpr int border = 5;
constexpr int thin_border = 2;
constexpr int most_decoders = 2;
constexpr int most_aslimit = 100;
constexpr int most_capture = 4096;
constexpr int least_capture_field = 120;
constexpr int most_alpha = 255;
constexpr int most_outline = 5;
constexpr int most_layer_pos = 8;
constexpr int most_track_pos = 4;
constexpr int most_standard_time = 100000000;
constexpr int least_line_spacing = 50, most_line_spacing = 500;
constexpr int most_anchor = 4096;
constexpr int least_dpi = 72, most_dpi = 600;
constexpr int least_preview_height_du = 75;
constexpr int scroll_step = 10;
// Fills a grid cell that holds no control; a grid sizer places its items strictly in order, so a
// gap needs an item too.
const wxSize empty_cell(20, 20);
const wxSize flash_spacer(200, 20);
// Widths and headers are matched by position, and both are indexed up to live_columns: a new
// column needs an entry in each.
const int live_widths[] = {200, 80, 50, 50, 50};
const char* const live_headers[] = {"Device name", "State", "Size X", "Size Y", "FPS"};
// Suggestions for the sender field, which also takes typed text.
const char* const sender_choices[] = {"/kvl/render", "/kvl/track/1", "/kvl/track/active", "/kvl/track/1/layer/1"};
const char* const anchor_tip = "Text anchor position in pixels.\nThis is where the text is positioned.";

wxString tr(const char* text)
{
    return wxGetTranslation(text);
}

wxSpinCtrl* spin(wxWindow* parent, int id, const wxString& initial, int least, int most, long style = 0)
{
    // The start value is given as text and as a number. "320" starts at 320; an empty text starts
    // at the lower bound, so the standard time field begins at 0.
    return new wxSpinCtrl(parent, id, initial, wxDefaultPosition, wxDefaultSize, style, least, most,
                          initial.empty() ? least : wxAtoi(initial));
}

// The text of an entry up to its first ";".
wxString entry_address(const wxString& entry)
{
    // "/kvl/render;ndi;;" gives "/kvl/render"; an entry without ";" is an address as a whole.
    return entry.BeforeFirst(';');
}

// Field 2: between the first and the second ";".
wxString entry_kind(const wxString& entry)
{
    // "/kvl/render;ndi;;" gives "ndi", while "/kvl/render;;" and an entry without ";" give an
    // empty kind.
    return entry.AfterFirst(';').BeforeFirst(';');
}

// For the duration of a scope the user's message language is in force; the
// numeric locale stays as it is (decimal point).
class messages_locale_scope {
public:
    // setlocale works on the whole process, so other threads see the change too while the scope
    // lasts.
    messages_locale_scope()
    {
        // The name is copied because a later setlocale call may overwrite the string the pointer
        // refers to. If the query gives null, "C" is what the destructor sets.
        if (const char* now = std::setlocale(LC_MESSAGES, nullptr))
            before = now;
        // The empty name takes the language from the user's environment.
        std::setlocale(LC_MESSAGES, "");
    }
    ~messages_locale_scope() { std::setlocale(LC_MESSAGES, before.c_str()); }
    messages_locale_scope(const messages_locale_scope&) = delete;
    messages_locale_scope& operator=(const messages_locale_scope&) = delete;

private:
    std::string before = "C";
};

// The stock colour dialog, used while choose_colour is empty. Cancel gives no value, which the
// caller can tell from choosing the same colour again.
std::optional<wxColour> default_colour_chooser(wxWindow* parent, const wxColour& current)
{
    wxColourData data;
    data.SetColour(current);
    wxColourDialog chooser(parent, &data);
    if (chooser.ShowModal() != wxID_OK)
        return std::nullopt;
    return chooser.GetColourData().GetColour();
}

// The stock font dialog, which also offers a text colour. Both come back as a pair, so the caller
// takes the two together or, after Cancel, neither.
std::optional<std::pair<wxFont, wxColour>> default_font_chooser(wxWindow* parent, const wxFont& current,
                                                                const wxColour& colour)
{
    wxFontData data;
    data.SetInitialFont(current);
    data.SetColour(colour);
    wxFontDialog chooser(parent, data);
    if (chooser.ShowModal() != wxID_OK)
        return std::nullopt;
    const wxFontData& chosen = chooser.GetFontData();
    return std::make_pair(chosen.GetChosenFont(), chosen.GetColour());
}

} // namespace

// The remove buttons of the sender rows are absent here: their number changes at run time, so
// rebuild_virtual_senders() binds each one itself. Handlers for controls that are hidden later
// stay in the table.
wxBEGIN_EVENT_TABLE(kvl_dialogmedia, wxDialog)
    EVT_CHECKBOX(kvl_dialogmedia::id_open_avi, kvl_dialogmedia::OnOpenAvi)
    EVT_CHECKBOX(kvl_dialogmedia::id_open_flash, kvl_dialogmedia::OnOpenFlash)
    EVT_RADIOBOX(kvl_dialogmedia::id_flash_handler, kvl_dialogmedia::OnChooseFlashHandler)
    EVT_CHECKBOX(kvl_dialogmedia::id_image_sequences, kvl_dialogmedia::OnLoadImageSequences)
    EVT_CHECKBOX(kvl_dialogmedia::id_open_images, kvl_dialogmedia::OnOpenImages)
    EVT_CHECKBOX(kvl_dialogmedia::id_open_live, kvl_dialogmedia::OnOpenLiveDevices)
    EVT_LIST_ITEM_ACTIVATED(kvl_dialogmedia::id_live_list, kvl_dialogmedia::OnToggleLiveDevice)
    EVT_CHECKBOX(kvl_dialogmedia::id_virtual_open, kvl_dialogmedia::OnStartAndRegisterVirtualDevice)
    EVT_BUTTON(wxID_ADD, kvl_dialogmedia::OnAddVirtualSender)
    EVT_BUTTON(kvl_dialogmedia::id_text_font, kvl_dialogmedia::OnTextChooseFont)
    EVT_BUTTON(kvl_dialogmedia::id_text_fg, kvl_dialogmedia::OnTextChooseFGColor)
    EVT_BUTTON(kvl_dialogmedia::id_text_bg, kvl_dialogmedia::OnTextChooseBGColor)
    EVT_BUTTON(kvl_dialogmedia::id_text_outline_colour, kvl_dialogmedia::OnTextChooseOutlineColor)
    EVT_CHECKBOX(kvl_dialogmedia::id_text_outline, kvl_dialogmedia::OnTextDrawOutline)
    EVT_CHECKBOX(kvl_dialogmedia::id_text_outline_fast, kvl_dialogmedia::OnTextDrawOutlineFast)
    EVT_SPINCTRL(kvl_dialogmedia::id_text_outline_width, kvl_dialogmedia::OnUpdateOutlineWidth)
    EVT_SPINCTRL(kvl_dialogmedia::id_text_anchor_v, kvl_dialogmedia::OnUpdateAnchorV)
    EVT_RADIOBOX(kvl_dialogmedia::id_text_valign, kvl_dialogmedia::OnUpdateAlignmentV)
    EVT_RADIOBOX(kvl_dialogmedia::id_text_halign, kvl_dialogmedia::OnUpdateAlignmentH)
    EVT_SPINCTRL(kvl_dialogmedia::id_text_anchor_h, kvl_dialogmedia::OnUpdateAnchorH)
    EVT_BUTTON(kvl_dialogmedia::id_pdf_cache, kvl_dialogmedia::OnOpenPDFCacheDir)
wxEND_EVENT_TABLE()

kvl_dialogmedia::kvl_dialogmedia(wxWindow* parent, int id, const wxString&, const wxPoint& pos,
                                 const wxSize& size, long)
    : wxDialog(parent, id, tr("Media Settings"), pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // The order matters. The controls must exist before they get their properties, the sizer must
    // belong to the dialog before its contents are hidden and fitted again, and the stored values
    // come last so that they override the defaults.
    build_pages();
    set_properties();
    do_layout();
    fill_from_configuration();
}

// The Flash page, out of the notebook, is still the notebook's child: it goes with it.
kvl_dialogmedia::~kvl_dialogmedia() = default;

// Creates the controls and pages but does not yet give sizer_main to the dialog; do_layout() does
// that. The controls of a boxed page have the static box as their parent, not the page, which is
// why GetStaticBox() is asked for so often.
void kvl_dialogmedia::build_pages()
{
    sizer_main = new wxBoxSizer(wxVERTICAL);
    notebook = new wxNotebook(this, wxID_ANY);

    // Video
    page_video = new wxPanel(notebook);
    sizer_video = new wxStaticBoxSizer(wxVERTICAL, page_video, tr("Video Settings"));
    wxWindow* video_box = sizer_video->GetStaticBox();
    checkbox_open_avi = new wxCheckBox(video_box, id_open_avi, tr("Open video media"));
    checkbox_prefer_external = new wxCheckBox(video_box, wxID_ANY, tr("Prefer external codecs(e)"));
    checkbox_hardware_acceleration =
        new wxCheckBox(video_box, wxID_ANY, tr("Use hardware acceleration for decoding(e)"));
    spin_preloaded_decoders = spin(video_box, wxID_ANY, "0", 0, most_decoders);
    auto* decoders_label = new wxStaticText(video_box, wxID_ANY, tr("Max. preloaded decoders ( gm )"));
    sizer_video->Add(checkbox_open_avi, 0, wxALL, border);
    sizer_video->Add(checkbox_prefer_external, 0, wxALL, border);
    sizer_video->Add(checkbox_hardware_acceleration, 0, wxALL, border);
    auto* decoders_row = new wxBoxSizer(wxHORIZONTAL);
    decoders_row->Add(spin_preloaded_decoders, 0, wxALL, border);
    decoders_row->Add(decoders_label, 0, wxALIGN_CENTER_VERTICAL, 0);
    sizer_video->Add(decoders_row, 0, wxEXPAND, 0);
    page_video->SetSizer(sizer_video);
    notebook->AddPage(page_video, tr("Video"), false);

    // Flash Movies
    page_flash = new wxPanel(notebook);
    auto* flash = new wxStaticBoxSizer(wxVERTICAL, page_flash, tr("Flash Settings"));
    wxWindow* flash_box = flash->GetStaticBox();
    checkbox_open_flash = new wxCheckBox(flash_box, id_open_flash, tr("Open Flash Media[e]"));
    // The position of a handler is what the configuration stores, so a changed order would give
    // stored values another meaning.
    const wxString handlers[] = {tr("System Flash Player (best compatibility)"),
                                 tr("GameSWF OpenGL Flash Player (fastest)")};
    radiobox_flash_handler = new wxRadioBox(flash_box, id_flash_handler, tr("Open Flash with"), wxDefaultPosition,
                                            wxDefaultSize, 2, handlers, 1, wxRA_SPECIFY_COLS);
    auto* script = new wxStaticBoxSizer(wxHORIZONTAL, flash_box, tr("Scratchable or Script Controlled?"));
    wxWindow* script_box = script->GetStaticBox();
    auto* script_label = new wxStaticText(
        script_box, wxID_ANY,
        tr("If swf frame count shorter \nthan this limit, let AS (ActionScript) \ncontrol flash progress"));
    slider_aslimit = new wxSlider(script_box, id_flash_aslimit, 0, 0, most_aslimit, wxDefaultPosition,
                                  wxDefaultSize, wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS);
    script->Add(script_label, 0, wxALL, border);
    script->Add(slider_aslimit, 1, wxALL | wxEXPAND, border);
    script->Add(flash_spacer.x, flash_spacer.y, 0, wxALL, border);
    flash->Add(checkbox_open_flash, 0, wxALL, border);
    flash->Add(radiobox_flash_handler, 0, 0, 0);
    flash->Add(script, 1, wxALL | wxEXPAND, border);
    page_flash->SetSizer(flash);
    // This page must be the second one added: fill_from_configuration() takes it out of the
    // notebook by its index, 1.
    notebook->AddPage(page_flash, tr("Flash Movies"), false);

    // Image Sequence
    auto* page_sequence = new wxPanel(notebook);
    auto* sequence = new wxStaticBoxSizer(wxVERTICAL, page_sequence, tr("Image Sequence Settings"));
    checkbox_image_sequences =
        new wxCheckBox(sequence->GetStaticBox(), id_image_sequences, tr("Check for image sequences"));
    sequence->Add(checkbox_image_sequences, 0, wxALL, border);
    page_sequence->SetSizer(sequence);
    notebook->AddPage(page_sequence, tr("Image Sequence"), false);

    // Images
    auto* page_images = new wxPanel(notebook);
    auto* images = new wxStaticBoxSizer(wxVERTICAL, page_images, tr("Image Settings"));
    checkbox_open_images = new wxCheckBox(images->GetStaticBox(), id_open_images, tr("Open Images"));
    images->Add(checkbox_open_images, 0, wxALL, border);
    page_images->SetSizer(images);
    notebook->AddPage(page_images, tr("Images"), false);

    // Live Devices
    auto* page_live = new wxPanel(notebook);
    auto* live = new wxStaticBoxSizer(wxVERTICAL, page_live, tr("Live Capture Device Settings"));
    wxWindow* live_box = live->GetStaticBox();
    checkbox_open_live = new wxCheckBox(live_box, id_open_live, tr("Open Live Capture Devices(r)(p)"));
    checkbox_quick_redraw = new wxCheckBox(live_box, wxID_ANY, tr("Fast live redraw(r)"));
    checkbox_ndi_receive = new wxCheckBox(live_box, wxID_ANY, tr("Check for NDI streams(r)"));
    checkbox_spout_receive = new wxCheckBox(live_box, wxID_ANY, tr("Check for Spout streams(r)"));
    checkbox_visionrgb_dma = new wxCheckBox(live_box, wxID_ANY, tr("Windows: use DirectGMA when available(r)"));
    auto* ignore_label = new wxStaticText(live_box, wxID_ANY, tr("Ignore Device: (Click to change Setting)"));
    list_live_devices = new wxListCtrl(live_box, id_live_list, wxDefaultPosition, wxDefaultSize,
                                       wxLC_REPORT | wxBORDER_SUNKEN);
    auto* live_column = new wxBoxSizer(wxVERTICAL);
    // The loop adds the controls from top to bottom in list order, the label directly above the
    // device list it describes.
    for (wxWindow* w : std::initializer_list<wxWindow*>{checkbox_open_live, checkbox_quick_redraw,
                                                        checkbox_ndi_receive, checkbox_spout_receive,
                                                        checkbox_visionrgb_dma, ignore_label})
        live_column->Add(w, 0, wxALL, border);
    // Proportion 1 gives the list the height that is left over, while the check boxes above keep
    // theirs.
    live_column->Add(list_live_devices, 1, wxEXPAND, 0);
    live->Add(live_column, 1, wxEXPAND, 0);
    page_live->SetSizer(live);
    notebook->AddPage(page_live, tr("Live Devices"), false);

    // Streaming
    auto* page_streaming = new wxPanel(notebook);
    auto* streaming = new wxStaticBoxSizer(wxVERTICAL, page_streaming, tr("Streaming and virtual output devices"));
    wxWindow* streaming_box = streaming->GetStaticBox();
    auto* streaming_column = new wxBoxSizer(wxVERTICAL);
    checkbox_virtual_open =
        new wxCheckBox(streaming_box, id_virtual_open, tr("Start Virtual Capture and Feedback(r)"));
    streaming_column->Add(checkbox_virtual_open, 0, wxALL, border);
    auto* capture =
        new wxStaticBoxSizer(wxHORIZONTAL, streaming_box, tr("Capture Size for Virtual Camera/Recording/NDI/Syphon(r)"));
    wxWindow* capture_box = capture->GetStaticBox();
    spin_capture_width = spin(capture_box, id_capture_width, "320", 1, most_capture);
    spin_capture_height = spin(capture_box, id_capture_height, "240", 1, most_capture);
    // The least width leaves room for four digits beside the arrows; -1 leaves the height to the
    // control.
    spin_capture_width->SetMinSize(wxSize(least_capture_field, -1));
    spin_capture_height->SetMinSize(wxSize(least_capture_field, -1));
    capture->Add(new wxStaticText(capture_box, wxID_ANY, tr("Width")), 0, wxALL | wxALIGN_CENTER_VERTICAL,
                 thin_border);
    capture->Add(spin_capture_width, 0, wxALL, border);
    capture->Add(new wxStaticText(capture_box, wxID_ANY, tr("Height")), 0, wxALL | wxALIGN_CENTER_VERTICAL,
                 border);
    capture->Add(spin_capture_height, 0, wxALL, border);
    streaming_column->Add(capture, 0, wxALL | wxEXPAND, border);
    // This sizer and the webcam one are members because fill_from_configuration() hides them as a
    // whole, together with their controls.
    sizer_syphon = new wxStaticBoxSizer(wxHORIZONTAL, streaming_box, tr("Syphon"));
    wxWindow* syphon_box = sizer_syphon->GetStaticBox();
    checkbox_syphon_server = new wxCheckBox(syphon_box, wxID_ANY, tr("Start Syphon Server(r)"));
    text_syphon_name = new wxTextCtrl(syphon_box, wxID_ANY, wxEmptyString);
    sizer_syphon->Add(checkbox_syphon_server, 0, wxALIGN_CENTER_VERTICAL, 0);
    sizer_syphon->Add(new wxStaticText(syphon_box, wxID_ANY, tr("Server Name")), 0, wxALIGN_CENTER_VERTICAL, 0);
    sizer_syphon->Add(text_syphon_name, 1, 0, 0);
    streaming_column->Add(sizer_syphon, 0, wxALL | wxEXPAND, border);
    sizer_webcam = new wxStaticBoxSizer(wxVERTICAL, streaming_box, tr("Virtual Webcam"));
    checkbox_pure_internal = new wxCheckBox(
        sizer_webcam->GetStaticBox(), wxID_ANY,
        tr("Do not register as Windows Korvalith_01 camera device for better performance(r)(p)"));
    sizer_webcam->Add(checkbox_pure_internal, 0, wxALL, thin_border);
    streaming_column->Add(sizer_webcam, 0, wxALL | wxEXPAND, border);
    auto* sinks = new wxStaticBoxSizer(wxVERTICAL, streaming_box, tr("Virtual Video Sinks(r)"));
    wxWindow* sinks_box = sinks->GetStaticBox();
    wxArrayString suggestions;
    for (const char* s : sender_choices)
        suggestions.Add(s);
    combo_virtual_sender =
        new wxComboBox(sinks_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, suggestions, wxCB_DROPDOWN);
    button_add_sender = new wxButton(sinks_box, wxID_ADD);
    auto* add_row = new wxBoxSizer(wxHORIZONTAL);
    add_row->Add(combo_virtual_sender, 0, wxALL | wxALIGN_CENTER_VERTICAL, thin_border);
    add_row->Add(button_add_sender, 0, wxALL, thin_border);
    sinks->Add(add_row, 0, wxEXPAND, 0);
    panel_senders = new wxScrolledWindow(sinks_box, wxID_ANY);
    panel_senders->SetScrollRate(scroll_step, scroll_step);
    // The number of columns is fixed at sender_cells and the rows grow with the items. Row 0 holds
    // the headers; every later row is address, NDI box, Spout box and remove button, and other
    // methods find cells by this arithmetic.
    grid_senders = new wxFlexGridSizer(sender_cells, 0, 0);
    panel_senders->SetSizer(grid_senders);
    sinks->Add(panel_senders, 1, wxALL | wxEXPAND, border);
    streaming_column->Add(sinks, 1, wxALL | wxEXPAND, border);
    streaming->Add(streaming_column, 1, wxEXPAND, 0);
    page_streaming->SetSizer(streaming);
    notebook->AddPage(page_streaming, tr("Streaming"), false);

    // Supertitle Text
    auto* page_text = new wxPanel(notebook);
    auto* text_column = new wxBoxSizer(wxVERTICAL);
    panel_text_preview = new kvl_preview_text_wxpanel(page_text, id_text_preview);
    // The least height is given in dialog units and converted to pixels, so that it grows with the
    // font; -1 leaves the width free.
    panel_text_preview->SetMinSize(wxSize(-1, page_text->ConvertDialogToPixels(wxSize(0, least_preview_height_du)).y));
    auto* preview_row = new wxBoxSizer(wxHORIZONTAL);
    preview_row->Add(panel_text_preview, 1, wxALL | wxEXPAND, border);
    text_column->Add(preview_row, 2, wxEXPAND, 0);
    // Six rows of four cells, filled from left to right. An item added or dropped moves everything
    // behind it, so each row below must add exactly four.
    auto* grid = new wxFlexGridSizer(6, 4, 10, 10);
    button_text_font = new wxButton(page_text, id_text_font, tr("Font"));
    button_text_fg = new wxButton(page_text, id_text_fg, tr("Text Color"));
    button_text_bg = new wxButton(page_text, id_text_bg, tr("Background Color (r)"));
    button_text_outline_colour = new wxButton(page_text, id_text_outline_colour, tr("Outline Color"));
    slider_text_bg_alpha = new wxSlider(page_text, wxID_ANY, 0, 0, most_alpha);
    checkbox_outline = new wxCheckBox(page_text, id_text_outline, tr("Draw Outline"));
    checkbox_outline_fast = new wxCheckBox(page_text, id_text_outline_fast, tr("Fast Mode"));
    spin_outline_width = spin(page_text, id_text_outline_width, "0", 0, most_outline);
    spin_layer_pos = spin(page_text, wxID_ANY, "1", 1, most_layer_pos);
    spin_track_pos = spin(page_text, wxID_ANY, "1", 1, most_track_pos);
    spin_standard_time = spin(page_text, wxID_ANY, wxEmptyString, 0, most_standard_time);
    spin_line_spacing = spin(page_text, wxID_ANY, "110", least_line_spacing, most_line_spacing);
    spin_anchor_v = spin(page_text, id_text_anchor_v, "0", -most_anchor, most_anchor);
    spin_anchor_h = spin(page_text, id_text_anchor_h, "0", -most_anchor, most_anchor);
    // The selected position is stored as the alignment. Centre is 2 here but 1 in the horizontal
    // box, so the two lists must keep their own order.
    const wxString vertical[] = {tr("Top"), tr("Bottom"), tr("Center")};
    radiobox_valignment = new wxRadioBox(page_text, id_text_valign, tr("Alignment Vertical"), wxDefaultPosition,
                                         wxDefaultSize, 3, vertical, 1, wxRA_SPECIFY_COLS);
    const wxString horizontal[] = {tr("Left"), tr("Center"), tr("Right")};
    radiobox_halignment = new wxRadioBox(page_text, id_text_halign, tr("Alignment Horizontal"), wxDefaultPosition,
                                         wxDefaultSize, 3, horizontal, 1, wxRA_SPECIFY_COLS);
    // Makes a translated label on the text page. Capturing by reference is fine here, as the
    // lambda is not kept beyond this method.
    const auto label = [&](const char* text) { return new wxStaticText(page_text, wxID_ANY, tr(text)); };
    // Row 1
    grid->Add(button_text_font, 0, wxEXPAND, 0);
    grid->Add(button_text_fg, 0, wxEXPAND, 0);
    grid->Add(empty_cell.x, empty_cell.y, 0, wxALIGN_RIGHT, 0);
    grid->Add(empty_cell.x, empty_cell.y, 0, wxALIGN_RIGHT, 0);
    // Row 2
    grid->Add(button_text_bg, 0, wxEXPAND, 0);
    auto* alpha = new wxBoxSizer(wxVERTICAL);
    alpha->Add(label("Background Alpha (r)"), 0, 0, 0);
    alpha->Add(slider_text_bg_alpha, 0, wxEXPAND, 0);
    grid->Add(alpha, 0, wxEXPAND, 0);
    grid->Add(empty_cell.x, empty_cell.y, 0, 0, 0);
    grid->Add(empty_cell.x, empty_cell.y, 0, 0, 0);
    // Row 3
    grid->Add(button_text_outline_colour, 0, wxEXPAND, 0);
    grid->Add(checkbox_outline, 0, 0, 0);
    grid->Add(checkbox_outline_fast, 0, 0, 0);
    auto* outline = new wxBoxSizer(wxVERTICAL);
    outline->Add(label("Outline Width (p)"), 0, wxALIGN_RIGHT, 0);
    outline->Add(spin_outline_width, 0, wxALIGN_RIGHT, 0);
    grid->Add(outline, 0, wxEXPAND, 0);
    // Row 4
    grid->Add(spin_layer_pos, 0, wxALIGN_RIGHT, 0);
    grid->Add(label("Layer Position"), 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(label("Track Position"), 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, 0);
    grid->Add(spin_track_pos, 0, wxALIGN_RIGHT, 0);
    // Row 5
    grid->Add(spin_standard_time, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(label("Text Standard Time (ms)"), 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(label("Line Spacing (%)"), 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, 0);
    grid->Add(spin_line_spacing, 0, wxALIGN_RIGHT, 0);
    // Row 6
    auto* offset_v = new wxBoxSizer(wxVERTICAL);
    // The label has a name of its own so that it can carry the tooltip; the field beside it gets a
    // different one in set_properties().
    wxStaticText* offset_v_label = label("Offset Vertical");
    offset_v_label->SetToolTip(tr(anchor_tip));
    offset_v->Add(offset_v_label, 0, 0, 0);
    offset_v->Add(spin_anchor_v, 0, wxALIGN_RIGHT, 0);
    grid->Add(offset_v, 0, wxEXPAND, 0);
    grid->Add(radiobox_valignment, 0, 0, 0);
    grid->Add(radiobox_halignment, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    auto* offset_h = new wxBoxSizer(wxVERTICAL);
    wxStaticText* offset_h_label = label("Offset Horizontal");
    offset_h_label->SetToolTip(tr(anchor_tip));
    offset_h->Add(offset_h_label, 0, wxALIGN_RIGHT, 0);
    offset_h->Add(spin_anchor_h, 0, wxALIGN_RIGHT, 0);
    grid->Add(offset_h, 0, wxEXPAND, 0);
    text_column->Add(grid, 5, wxALL | wxEXPAND, border);
    page_text->SetSizer(text_column);
    notebook->AddPage(page_text, tr("Supertitle Text"), false);

    // PDF
    auto* page_pdf = new wxPanel(notebook);
    auto* pdf_column = new wxBoxSizer(wxVERTICAL);
    auto* dpi_row = new wxBoxSizer(wxHORIZONTAL);
    spin_pdf_dpi = spin(page_pdf, wxID_ANY, "72", least_dpi, most_dpi, wxSP_ARROW_KEYS);
    dpi_row->Add(new wxStaticText(page_pdf, wxID_ANY, tr("Rendering resolution in DPI (p)")), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, border);
    dpi_row->Add(spin_pdf_dpi, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    pdf_column->Add(dpi_row, 0, wxEXPAND, 0);
    button_pdf_cache = new wxButton(page_pdf, id_pdf_cache, tr("Open PDF Cache Directory"));
    pdf_column->Add(button_pdf_cache, 0, wxALL, border);
    page_pdf->SetSizer(pdf_column);
    notebook->AddPage(page_pdf, tr("PDF"), false);

    // The notebook takes all spare height, and the row of buttons below keeps its natural one.
    sizer_main->Add(notebook, 1, wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, tr("OK"));
    // Return then presses OK unless the focused control uses the key itself.
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, border);
    buttons->Add(new wxButton(this, wxID_CANCEL, tr("Cancel")), 0, wxALL, border);
    sizer_main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
}

// Sets tooltips and starting values. Setting a value in code sends no command event, so none of
// the storing handlers run and nothing is written. The switches that have a stored key get their
// real state in fill_from_configuration().
void kvl_dialogmedia::set_properties()
{
    SetTitle(tr("Media Settings"));
    checkbox_open_avi->SetValue(true);
    checkbox_prefer_external->SetToolTip(
        tr("If you check this toolbox, the software will not ask \"Internal or External\" any more"));
    checkbox_open_flash->SetValue(true);
    radiobox_flash_handler->SetSelection(0);
    checkbox_image_sequences->SetValue(true);
    checkbox_open_images->SetValue(true);
    checkbox_open_live->SetValue(true);
    checkbox_quick_redraw->SetToolTip(
        tr("Redraw immediately after new live frame is captured. Warning: changes media server frame rate."));
    checkbox_pure_internal->SetToolTip(tr("Much faster feedback, but does not work with external applications "
                                          "like the Flash Media Encoder or capturing to avi in general"));
    // Selects the first suggestion, so that Add has an address to work with from the start.
    combo_virtual_sender->SetSelection(0);
    slider_text_bg_alpha->SetToolTip(tr("0 = Full Transparency"));
    spin_anchor_v->SetToolTip(tr("This is the top pixel position of the text"));
    spin_anchor_h->SetToolTip(
        tr("This is the anchor position of the text\nRight aligned text will be right of this pixel position."));
    radiobox_valignment->SetSelection(0);
    radiobox_halignment->SetSelection(0);
}

// SetSizer gives the dialog ownership of sizer_main, after which Fit sizes the dialog to its
// contents and Centre can work with the final size.
void kvl_dialogmedia::do_layout()
{
    SetSizer(sizer_main);
    sizer_main->Fit(this);
    Layout();
    Centre(wxBOTH);
}

// Shows the stored switches and then removes or disables the controls this form does not offer.
// The hiding is followed by a new layout and fit, as the first fit in do_layout() still counted
// everything. It expects build_pages(), set_properties() and do_layout() to have run.
void kvl_dialogmedia::fill_from_configuration()
{
    {
        // The block ends this reference before the calls further down take references of their
        // own.
        kvl_singleton_ref<kvl_config> conf;
        checkbox_open_avi->SetValue(conf->getBool("/media/avi/", "open", true));
        checkbox_open_flash->SetValue(conf->getBool(swf_section, "open", true));
        // A stored handler beyond the choices shows the first; OK leaves the key alone.
        const int64_t handler = conf->getLong(swf_section, "handler", 0);
        // The range is tested on the 64-bit value before it is narrowed. 4294967297 is out of
        // range and shows handler 0, whereas narrowed first it would typically turn into 1.
        radiobox_flash_handler->SetSelection(
            handler >= 0 && handler < int64_t(radiobox_flash_handler->GetCount()) ? int(handler) : 0);
        checkbox_image_sequences->SetValue(conf->getBool("/media/imagesequences/", "open", true));
        checkbox_open_images->SetValue(conf->getBool("/media/images/", "open", true));
        checkbox_open_live->SetValue(conf->getBool(live_section, "open", true));
    }
    checkbox_visionrgb_dma->Disable();
    // With an empty list this just sets up the columns; rows appear when the method is called
    // again with device names.
    fill_live_devices({});
    checkbox_virtual_open->SetValue(kvl_singleton_ref<kvl_config>()->getBool(virtual_section, "open", true));
    checkbox_prefer_external->Hide();
    checkbox_hardware_acceleration->Hide();
    // Hiding a sizer hides the controls in it and frees their space at the next layout.
    sizer_syphon->Show(false);
    sizer_webcam->Show(false);
    checkbox_spout_receive->Hide();
    checkbox_visionrgb_dma->Hide();
    spin_capture_width->Disable();
    spin_capture_height->Disable();
    radiobox_flash_handler->Disable();
    sizer_video->Layout();
    page_video->Layout();
    // Shrinks the dialog to what is still visible.
    sizer_main->Fit(this);
    Layout();
    panel_text_preview->Refresh();
    checkbox_spout_receive->Disable();
    // Taken out, not destroyed: its controls are filled and read back.
    notebook->RemovePage(1);
    // RemovePage leaves the page a child of the notebook without destroying it, so it is hidden
    // explicitly to keep it from showing over the other pages.
    page_flash->Hide();
    // Runs while the grid is still empty and creates the header row and the stored senders. It
    // must come before store_virtual_senders(), which would otherwise write an empty list.
    rebuild_virtual_senders();
    // The text colour can still be chosen: OnTextChooseFont() takes it from the font dialog.
    button_text_fg->Hide();
}

// ---- switches stored at once

namespace {

// Writes one switch and skips the event, so that further handlers of the same click still get it.
void store_flag(const char* section, const char* key, bool value, wxCommandEvent& event)
{
    kvl_singleton_ref<kvl_config>()->setBool(section, key, value);
    event.Skip();
}

} // namespace

void kvl_dialogmedia::OnOpenAvi(wxCommandEvent& event)
{
    store_flag("/media/avi/", "open", checkbox_open_avi->GetValue(), event);
}

void kvl_dialogmedia::OnOpenFlash(wxCommandEvent& event)
{
    store_flag(swf_section, "open", checkbox_open_flash->GetValue(), event);
}

void kvl_dialogmedia::OnChooseFlashHandler(wxCommandEvent& event)
{
    // Stores the position, 0 or 1, which is the form in which fill_from_configuration() reads it
    // back.
    kvl_singleton_ref<kvl_config>()->setLong(swf_section, "handler", radiobox_flash_handler->GetSelection());
    event.Skip();
}

void kvl_dialogmedia::OnLoadImageSequences(wxCommandEvent& event)
{
    store_flag("/media/imagesequences/", "open", checkbox_image_sequences->GetValue(), event);
}

void kvl_dialogmedia::OnOpenImages(wxCommandEvent& event)
{
    store_flag("/media/images/", "open", checkbox_open_images->GetValue(), event);
}

void kvl_dialogmedia::OnOpenLiveDevices(wxCommandEvent& event)
{
    store_flag(live_section, "open", checkbox_open_live->GetValue(), event);
}

void kvl_dialogmedia::OnStartAndRegisterVirtualDevice(wxCommandEvent& event)
{
    // The state is read once, so the stored switch and the enabled size fields cannot differ.
    const bool open = checkbox_virtual_open->GetValue();
    store_flag(virtual_section, "open", open, event);
    spin_capture_width->Enable(open);
    spin_capture_height->Enable(open);
}

void kvl_dialogmedia::OnOpenPDFCacheDir(wxCommandEvent&)
{
    open_in_system_filebrowser(kvl_mediaclasspdf::get_pdf_cache_directory());
}

// ---- live devices

wxString kvl_dialogmedia::live_device_section(const wxString& name)
{
    // Each device has a section of its own below the live section. The list and the settings form
    // both build the path here, so they find the same keys for the same name.
    return live_section + kvl_livecapture::section_key(name);
}

// Rebuilds the list from scratch for the given names and shows for each the state and sizes its
// section holds. It reads the configuration and writes nothing. Rows follow the order of the
// names, and an empty array leaves just the headers.
void kvl_dialogmedia::fill_live_devices(const wxArrayString& names)
{
    // ClearAll drops the columns as well as the rows, so inserting the columns again on a second
    // call does not double them.
    list_live_devices->ClearAll();
    for (int c = 0; c < live_columns; ++c)
        list_live_devices->InsertColumn(c, live_headers[c], wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    kvl_singleton_ref<kvl_config> conf;
    for (size_t i = 0; i < names.size(); ++i) {
        const wxString& name = names[i];
        const std::string section = live_device_section(name).utf8_string();
        // The program's own camera counts as known whatever is stored. For the others just a
        // stored "known" is shown as such; a missing key or any different value reads "unknown".
        const wxString state = name == own_camera_name || conf->getString(section, "opening_state", "unknown") == "known"
                                   ? "known"
                                   : "unknown";
        // Without stored keys a device shows 1280, 720 and 30. The cast makes the argument fit
        // %lld on platforms where int64_t is a plain long.
        wxString sizes[3] = {wxString::Format("%lld", static_cast<long long>(conf->getLong(section, "size_w", 1280))),
                             wxString::Format("%lld", static_cast<long long>(conf->getLong(section, "size_h", 720))),
                             wxString::Format("%lld", static_cast<long long>(conf->getLong(section, "fps", 30)))};
        // Such a stream brings its own size, so the stored numbers are replaced in all three
        // columns.
        if (name.StartsWith("NDI:"))
            for (wxString& s : sizes)
                s = "(NDI Dynamic)";
        const long row = list_live_devices->InsertItem(long(i), name);
        // The row returned by InsertItem is used, not i, since the control decides where the item
        // ends up.
        list_live_devices->SetItem(row, col_state, state);
        // The three values fill consecutive columns from col_size_x on. A 0 is shown as "-", which
        // toggle_live_device() later reads as no number.
        for (int c = 0; c < 3; ++c)
            list_live_devices->SetItem(row, col_size_x + c, sizes[c] == "0" ? wxString("-") : sizes[c]);
    }
    // Both bounds are needed: live_widths has no entry beyond live_columns, and the control may
    // have fewer columns.
    for (int c = 0; c < live_columns && c < list_live_devices->GetColumnCount(); ++c)
        list_live_devices->SetColumnWidth(c, live_widths[c]);
}

void kvl_dialogmedia::OnToggleLiveDevice(wxListEvent& event)
{
    toggle_live_device(event.GetIndex());
}

// Opens the settings form for one row, filled from the texts of the list. On OK it stores the
// sizes, tries to open the device if "known" was chosen, and writes the result back into the row.
// After Cancel neither the configuration nor the row has changed.
void kvl_dialogmedia::toggle_live_device(long row)
{
    // An activation event can carry -1, and a row may be gone by the time this runs.
    if (row < 0 || row >= list_live_devices->GetItemCount())
        return;
    // Declared before the form so that the form is built and run in the user's language. The old
    // locale comes back on every way out, including the early return after Cancel.
    messages_locale_scope language;
    kvl_dialog_livedevice_settings form(this, wxID_ANY, wxEmptyString);
    const wxString name = list_live_devices->GetItemText(row, col_name);
    form.label_name->SetLabel(name);
    if (name.Contains("NDI:"))
        form.hide_sizes();
    form.select_state(list_live_devices->GetItemText(row, col_state));
    // The fields stand in the order of the list's size columns, so that one index serves both.
    wxSpinCtrl* fields[3] = {form.spin_width, form.spin_height, form.spin_fps};
    for (int c = 0; c < 3; ++c) {
        long value = 0;
        // "-" and "(NDI Dynamic)" are no numbers: the field stays at 0.
        if (list_live_devices->GetItemText(row, col_size_x + c).ToLong(&value))
            fields[c]->SetValue(int(std::clamp<long>(value, fields[c]->GetMin(), fields[c]->GetMax())));
    }
    // Done after the sizes may have been hidden: the grid is laid out anew and the form takes the
    // smallest size that holds it.
    form.grid->Layout();
    form.SetClientSize(form.grid->GetMinSize());
    form.Layout();
    if (form.run() != wxID_OK)
        return;
    kvl_singleton_ref<kvl_config> conf;
    const wxString section = live_device_section(form.label_name->GetLabel());
    // The sizes are stored before the device is opened below, so an opener that reads this section
    // finds the new ones.
    conf->setLong(section, "size_w", form.spin_width->GetValue());
    conf->setLong(section, "size_h", form.spin_height->GetValue());
    conf->setLong(section, "fps", form.spin_fps->GetValue());
    // The state starts as unknown and stays so unless "known" was chosen; in that case no attempt
    // to open is made.
    wxString state = kvl_dialog_livedevice_settings::state_unknown;
    if (form.state() == kvl_dialog_livedevice_settings::state_known)
        state = open_live_device && open_live_device(form.label_name->GetLabel())
                    ? kvl_dialog_livedevice_settings::state_known
                    : kvl_dialog_livedevice_settings::state_fail;
    list_live_devices->SetItem(row, col_state, state);
    const std::string path = section.utf8_string();
    const char* keys[3] = {"size_w", "size_h", "fps"};
    // The numbers are read back from the configuration and not from the form, so the row shows
    // what was really stored.
    for (int c = 0; c < 3; ++c)
        list_live_devices->SetItem(row, col_size_x + c,
                                   wxString::Format("%lld", static_cast<long long>(conf->getLong(path, keys[c], 0))));
}

// ---- virtual video senders

bool kvl_dialogmedia::entry_is_ndi(const wxString& entry)
{
    // The kind must be exactly "ndi": "/kvl/render;ndi;;" qualifies, "/kvl/render;NDI;;" does not.
    return entry_kind(entry) == ndi_kind;
}

// Reads the rows back out of the grid as pairs of address and NDI box, in display order. The
// pointers belong to the grid's windows and are good until the next rebuild.
std::vector<std::pair<wxString, wxCheckBox*>> kvl_dialogmedia::sender_rows() const
{
    std::vector<std::pair<wxString, wxCheckBox*>> rows;
    const size_t cells = grid_senders->GetItemCount();
    // Starting at sender_cells skips the header row. With four cells a row, 12 items give rows at
    // 4 and 8; an empty grid gives none, and an incomplete last row is passed over.
    for (size_t first = sender_cells; first + sender_cells <= cells; first += sender_cells) {
        auto* label = dynamic_cast<wxStaticText*>(grid_senders->GetItem(first)->GetWindow());
        auto* ndi = dynamic_cast<wxCheckBox*>(grid_senders->GetItem(first + 1)->GetWindow());
        // A cell that is a spacer or another kind of window casts to null, and its row is left
        // out.
        if (label && ndi)
            rows.emplace_back(label->GetLabel(), ndi);
    }
    return rows;
}

// The buttons come in row order, so the position in the result is the index of the entry in the
// stored list, as long as no row is skipped.
std::vector<wxButton*> kvl_dialogmedia::sender_remove_buttons() const
{
    std::vector<wxButton*> buttons;
    const size_t cells = grid_senders->GetItemCount();
    for (size_t first = sender_cells; first + sender_cells <= cells; first += sender_cells)
        if (auto* b = dynamic_cast<wxButton*>(grid_senders->GetItem(first + 3)->GetWindow()))
            buttons.push_back(b);
    return buttons;
}

// Overwrites the stored list with what the grid shows. This is how a ticked NDI box reaches the
// configuration, so it must run before anything reads the list to change it.
void kvl_dialogmedia::store_virtual_senders()
{
    wxArrayString list;
    // A ticked row is written as "/kvl/render;ndi;;" and an unticked one as "/kvl/render;;;". The
    // third field is left empty.
    for (const auto& [address, ndi] : sender_rows())
        list.Add(address + ";" + (ndi->GetValue() ? ndi_kind : "") + ";;");
    kvl_singleton_ref<kvl_config>()->setStringArray(senders_section, senders_key, list);
}

// Discards all rows and makes them again from the stored list. Ticks not yet stored are lost, so
// callers run store_virtual_senders() first. It destroys the remove buttons and must therefore not
// be called directly from the click of one of them.
void kvl_dialogmedia::rebuild_virtual_senders()
{
    const wxArrayString list =
        kvl_singleton_ref<kvl_config>()->getStringArray(senders_section, senders_key, wxArrayString());
    grid_senders->Clear(true);
    // Rows taken out by OnRemoveVirtualSender() are no longer in the grid, so Clear does not reach
    // them. Emptying the list afterwards keeps a second pending rebuild from destroying them
    // twice.
    for (wxWindow* w : removed_sender_cells)
        w->Destroy();
    removed_sender_cells.clear();
    for (const char* header : {"Widget", "NDI", "Spout"})
        grid_senders->Add(new wxStaticText(panel_senders, wxID_ANY, tr(header)), 0, wxALL, thin_border);
    // Stands in for the header above the remove buttons and completes the first row; without it
    // every following row would be shifted by one cell.
    grid_senders->Add(empty_cell.x, empty_cell.y, 0, 0, 0);
    for (const wxString& entry : list) {
        // Counted before the row is added: with the four header cells 4 / 4 - 1 is 0, so the first
        // button gets id_first_sender_remove and the next one, at 8 cells, the id after it.
        const int remove_id = id_first_sender_remove - 1 + int(grid_senders->GetItemCount()) / sender_cells;
        grid_senders->Add(new wxStaticText(panel_senders, wxID_ANY, entry_address(entry)), 0,
                          wxALL | wxALIGN_CENTER_VERTICAL, thin_border);
        auto* ndi = new wxCheckBox(panel_senders, wxID_ANY, wxEmptyString);
        ndi->SetValue(entry_is_ndi(entry));
        grid_senders->Add(ndi, 0, wxALL | wxALIGN_CENTER, thin_border);
        auto* spout = new wxCheckBox(panel_senders, wxID_ANY, wxEmptyString);
        // Shown to complete the row, but it cannot be ticked and store_virtual_senders() does not
        // read it.
        spout->Disable();
        grid_senders->Add(spout, 0, wxALL | wxALIGN_CENTER, thin_border);
        auto* remove = new wxBitmapButton(panel_senders, remove_id, wxArtProvider::GetBitmap(wxART_CLOSE, wxART_BUTTON));
        remove->Bind(wxEVT_BUTTON, &kvl_dialogmedia::OnRemoveVirtualSender, this);
        grid_senders->Add(remove, 0, wxALL | wxALIGN_CENTER, thin_border);
    }
    grid_senders->Layout();
    // The scrolled panel does not grow with its rows by itself; its virtual size must follow the
    // grid for the scroll bars to cover them all.
    panel_senders->SetVirtualSize(grid_senders->GetMinSize());
    panel_senders->FitInside();
    // The dialog is fitted again, because the changed rows may alter the size its contents need.
    sizer_main->Fit(this);
    Layout();
}

// Appends the field's text as a new sender. The rebuild can run at once, since the Add button
// stands outside the grid and survives it.
void kvl_dialogmedia::OnAddVirtualSender(wxCommandEvent&)
{
    // Saves the current ticks first, as the rebuild at the end reads them from the configuration.
    store_virtual_senders();
    {
        kvl_singleton_ref<kvl_config> conf;
        wxArrayString list = conf->getStringArray(senders_section, senders_key, wxArrayString());
        // The text is taken as it stands, without a check for duplicates. "/kvl/track/1" is added
        // as "/kvl/track/1;;", with an empty kind, so its NDI box starts unticked.
        list.Add(combo_virtual_sender->GetValue() + ";;");
        conf->setStringArray(senders_section, senders_key, list);
    }
    rebuild_virtual_senders();
}

// Removes the row whose button was clicked, in the stored list at once and on screen in two steps.
// It relies on rows and list entries being in the same order.
void kvl_dialogmedia::OnRemoveVirtualSender(wxCommandEvent& event)
{
    // The row is found by its place in the grid, which matches its id after
    // every rebuild and stays right while a rebuild is pending.
    const size_t cells = grid_senders->GetItemCount();
    // 0 can mean "not found", because the header occupies the first cells and no sender row starts
    // there.
    size_t row_first = 0;
    for (size_t first = sender_cells; first + sender_cells <= cells; first += sender_cells)
        if (grid_senders->GetItem(first + 3)->GetWindow() == event.GetEventObject())
            row_first = first;
    if (row_first == 0)
        return;
    // The header row is subtracted: a row starting at cell 8 is 8 / 4 - 1 = 1, the second entry of
    // the list.
    const size_t index = row_first / sender_cells - 1;
    // Stored before the row leaves the grid, so that the list has an entry for each row and index
    // points at the right one. It also keeps the ticks of the other rows.
    store_virtual_senders();
    {
        kvl_singleton_ref<kvl_config> conf;
        wxArrayString list = conf->getStringArray(senders_section, senders_key, wxArrayString());
        if (index < list.size())
            list.RemoveAt(index);
        conf->setStringArray(senders_section, senders_key, list);
    }
    // The clicked button must outlive its own click: its row leaves the grid
    // now, hidden, and is destroyed by the rebuild after the handler returned.
    for (int c = sender_cells - 1; c >= 0; --c) {
        wxWindow* cell = grid_senders->GetItem(row_first + size_t(c))->GetWindow();
        // Going from the last cell to the first keeps the positions of the remaining cells valid.
        // Detach takes the window out of the sizer without destroying it.
        grid_senders->Detach(int(row_first) + c);
        cell->Hide();
        removed_sender_cells.push_back(cell);
    }
    // CallAfter runs the rebuild from the event loop, after this click has been dealt with.
    // Several quick removals each queue one, and a further rebuild simply repeats the work.
    CallAfter([this] { rebuild_virtual_senders(); });
}

// Collects the addresses of the stored entries of one kind. It reads the configuration and not the
// check boxes, so a tick counts once it has been stored. The set merges entries with the same
// address.
std::set<std::string> kvl_dialogmedia::get_virtual_sinks_worker(const wxString& kind)
{
    // Compiled on the first call and kept. An entry needs some text followed by three ";":
    // "/kvl/render;ndi;;" matches, while "/kvl/render;ndi" is ignored.
    static const std::regex valid("(.+);(.*);(.*);", std::regex::extended);
    wxArrayString entries;
    {
        // The entries are copied out within the block, so the configuration reference is not held
        // during the matching.
        kvl_singleton_ref<kvl_config> conf;
        entries = conf->getStringArray(senders_section, senders_key, wxArrayString());
    }
    std::set<std::string> sinks;
    for (const wxString& entry : entries) {
        const std::string text = entry.utf8_string();
        if (!std::regex_search(text, valid) || entry_kind(entry) != kind)
            continue;
        const wxString address = entry_address(entry);
        // The pattern alone does not rule out an empty address: ";ndi;a;b;" matches, because its
        // first group may take in a ";".
        if (!address.empty())
            sinks.insert(address.utf8_string());
    }
    return sinks;
}

std::set<std::string> kvl_dialogmedia::get_ndi_sinks()
{
    return get_virtual_sinks_worker(ndi_kind);
}

bool kvl_dialogmedia::use_ndi_sender()
{
    // True as soon as one stored entry is marked for NDI and has an address.
    return !get_ndi_sinks().empty();
}

// ---- supertitle text style

void kvl_dialogmedia::update_sample_text()
{
    // Refresh marks the panel for repainting and returns; the painting follows from the event
    // loop, after the caller has stored its change.
    panel_text_preview->Refresh(true);
}

// Stores one text setting and then repaints the preview. The flag selects the type of the key:
// true writes a bool, with any value but 0 as true, and false writes the number. A key must keep
// the same flag everywhere it is written.
void kvl_dialogmedia::store_text_style(const char* key, long value, bool flag)
{
    {
        // The reference ends with the block, before the preview is asked to repaint.
        kvl_singleton_ref<kvl_config> conf;
        if (flag)
            conf->setBool(text_section, key, value != 0);
        else
            conf->setLong(text_section, key, value);
    }
    update_sample_text();
}

void kvl_dialogmedia::OnTextDrawOutline(wxCommandEvent&)
{
    // The tick becomes 1 or 0 as a long and is turned back into a bool by the flag.
    store_text_style("create_outline", checkbox_outline->GetValue(), true);
}

void kvl_dialogmedia::OnTextDrawOutlineFast(wxCommandEvent&)
{
    store_text_style("create_outline_fast", checkbox_outline_fast->GetValue(), true);
}

void kvl_dialogmedia::OnUpdateOutlineWidth(wxSpinEvent&)
{
    store_text_style("outline_width", spin_outline_width->GetValue(), false);
}

void kvl_dialogmedia::OnUpdateAnchorV(wxSpinEvent&)
{
    store_text_style("text_anchorV", spin_anchor_v->GetValue(), false);
}

void kvl_dialogmedia::OnUpdateAnchorH(wxSpinEvent&)
{
    store_text_style("text_anchorH", spin_anchor_h->GetValue(), false);
}

void kvl_dialogmedia::OnUpdateAlignmentV(wxCommandEvent&)
{
    // Stores the position in the box: 0 top, 1 bottom, 2 centre.
    store_text_style("text_Valignment", radiobox_valignment->GetSelection(), false);
}

void kvl_dialogmedia::OnUpdateAlignmentH(wxCommandEvent&)
{
    // Here the positions are 0 left, 1 centre, 2 right.
    store_text_style("text_Halignment", radiobox_halignment->GetSelection(), false);
}

// Shared by the three colour buttons, which differ in the pair of functions they pass. Getter and
// setter must belong to the same colour, or the dialog would start from one and change another.
void kvl_dialogmedia::choose_text_colour(wxColour (*get)(), void (*set)(const wxColour&))
{
    const wxColour current = get();
    // The conditional yields a temporary copy whose life the reference extends to the end of the
    // method, so the chooser stays valid even if choose_colour is replaced while it runs.
    const t_colour_chooser& chooser = choose_colour ? choose_colour : t_colour_chooser(default_colour_chooser);
    // Cancel gives an empty optional, and the setter is not called; the repaint below happens
    // either way.
    if (const std::optional<wxColour> chosen = chooser(kvl_get_main_frame_as_window_ptr(), current))
        set(*chosen);
    update_sample_text();
}

void kvl_dialogmedia::OnTextChooseFGColor(wxCommandEvent&)
{
    choose_text_colour(&kvl_cachedtext::get_current_text_fg_color, &kvl_cachedtext::set_current_text_fg_color);
}

void kvl_dialogmedia::OnTextChooseBGColor(wxCommandEvent&)
{
    choose_text_colour(&kvl_cachedtext::get_current_text_bg_color, &kvl_cachedtext::set_current_text_bg_color);
}

void kvl_dialogmedia::OnTextChooseOutlineColor(wxCommandEvent&)
{
    choose_text_colour(&kvl_cachedtext::get_current_text_outline_color,
                       &kvl_cachedtext::set_current_text_outline_color);
}

// One dialog sets two things, the font and the text colour. It starts with the current values of
// both, so accepting it unchanged sets the same ones again.
void kvl_dialogmedia::OnTextChooseFont(wxCommandEvent&)
{
    const t_font_chooser& chooser = choose_font ? choose_font : t_font_chooser(default_font_chooser);
    const auto chosen = chooser(kvl_get_main_frame_as_window_ptr(), kvl_cachedtext::get_current_font(),
                                kvl_cachedtext::get_current_text_fg_color());
    // After Cancel neither value is touched and the preview is not repainted.
    if (!chosen)
        return;
    kvl_cachedtext::set_current_text_fg_color(chosen->second);
    kvl_cachedtext::set_current_font(chosen->first);
    update_sample_text();
}
