/*
 * Builds a nine-page settings form and handles the few controls that affect others; the remaining
 * controls just hold values for whoever opens the form. The constructor creates the pages, adds
 * them to the notebook, sizes the window and last adds one check box per monitor. Those boxes are
 * tied to their monitors by window id, and a toggle turns the marked monitors into one rectangle
 * that fills the manual output fields. Moving the output window, running the wizard, listing
 * monitors and showing the file chooser go through replaceable functions, so the form does none of
 * that work itself. Nothing is written to a configuration here.
 */
#include "dialogs/kvl_dialogwindows.h"

#include <limits>

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "dialogs/kvl_run_chooser.h"
#include "widgets/kvl_question.h"

namespace {

constexpr int border = 5;
constexpr int scroll_step = 10;
constexpr int do_button_min_width = 70;
// Stands for "no upper limit" in the main window's width and height fields.
constexpr int most_int = std::numeric_limits<int>::max();

// Ranges of the fields.
constexpr int main_place_min = 0, main_place_max = 10000;
// The width and height fields are merely created with this range; the end of the constructor
// replaces it with the real minimum of 1280 by 800.
constexpr int main_built_min = 10, main_built_max = 10000;
constexpr int main_width_min = 1280, main_height_min = 800;
// Negative places are needed because a monitor to the left of or above the main one has negative
// desktop coordinates.
constexpr int out_place_min = -10000, out_place_max = 10000;
constexpr int out_size_min = 1, out_size_max = 10000;
// Minutes, so the trigger can be moved by up to three hours either way.
constexpr int sun_offset_min = -180, sun_offset_max = 180;
constexpr int fade_ms_max = 100000;
constexpr int percent_max = 100;
constexpr int track_count_min = 1, track_count_max = 4;
constexpr int layer_count_min = 1, layer_count_max = 16;
// The visible layer field runs from this 8 up to layer_count_max, so it takes 8 to 16.
constexpr int visible_layers_min = 8;
constexpr int grid_cols_min = 1, grid_cols_max = 10;
constexpr int preload_rows_max = 100;
constexpr int playlist_cues_max = 1000;
// Turns a scale factor into a percentage for the monitor labels: 1.5 gives 150.
constexpr float percent = 100.0f;

// The text the positions field starts with, one rectangle a line in the order its box title gives.
// The second line reads as x 0, y 1024, 1024 wide and 768 high.
const char* const positions_placeholder = "0,0,1024,768\n0,1024,1024,768\n0,2048,1024,768\n";
// The part before the bar is what the chooser shows; the part after it holds the patterns that
// filter, parted by semicolons. A new file type has to go into both.
const char* const showfile_wildcard = "KVL and KVLShowfile files (*.kvl;*.kvlshowfile)|*.kvl;*.kvlshowfile";

// wxGetTranslation gives the text back unchanged when the catalogue has no entry, so an
// untranslated string shows up in English and not as a blank.
wxString translated(const char* text)
{
    return wxGetTranslation(text);
}

// The parent has to be the window that holds the field beside it: the page itself, or the static
// box when the pair sits inside one.
wxStaticText* label(wxWindow* parent, const char* text)
{
    return new wxStaticText(parent, wxID_ANY, translated(text));
}

// A label and its field, side by side in the sizer.
void add_labelled(wxSizer* sizer, wxWindow* parent, const char* text, wxWindow* field)
{
    // Adds two items, so in a grid sizer one call uses up two cells. The grids below count on
    // that.
    sizer->Add(label(parent, text), 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    sizer->Add(field, 0, wxALL, border);
}

// Grid sizers fill their cells in the order items are added and cannot skip one. These spacers
// take up the unused cells so that the next control lands in its intended column.
void add_empty(wxSizer* sizer, int cells)
{
    for (int i = 0; i < cells; ++i)
        sizer->AddStretchSpacer();
}

// A rectangle grown to cover another; an empty one takes the other as it is.
wxRect united(const wxRect& a, const wxRect& b)
{
    // A zero width or height counts as empty, which lets a caller start from a default wxRect and
    // add rectangles one by one without the point 0,0 being drawn in.
    if (a.width == 0 || a.height == 0)
        return b;
    if (b.width == 0 || b.height == 0)
        return a;
    // Union on a non-const rectangle changes it in place, so the work is done on a copy. A screen
    // at 0,0 of 1920x1080 and one at 1920,0 of 1280x1024 give 0,0 with 3200x1080.
    wxRect r = a;
    return r.Union(b);
}

} // namespace

// The style argument is ignored and the form is built with wxDEFAULT_DIALOG_STYLE whatever the
// caller passes. Children are created with their final parent from the start, and wxWidgets
// destroys them with the window, so no destructor work is needed for them.
kvl_dialogwindows::kvl_dialogwindows(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    notebook = new wxNotebook(this, id_notebook);

    // ---- Window UI
    auto* page_ui = new wxPanel(notebook, wxID_ANY);
    // wxRB_GROUP starts a group that the next radio button joins, so picking one clears the other.
    // A radio button created between these two would join the group as well.
    radio_remember = new wxRadioButton(page_ui, id_remember, translated("Remember Last Position And Size"),
                                       wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    radio_specify = new wxRadioButton(page_ui, id_specify, translated("Specify Size and Position"));
    spin_main_x = new kvl_wxspinctrl(page_ui, wxID_ANY, main_place_min, main_place_max);
    spin_main_y = new kvl_wxspinctrl(page_ui, wxID_ANY, main_place_min, main_place_max);
    spin_main_w = new kvl_wxspinctrl(page_ui, wxID_ANY, main_built_min, main_built_max);
    spin_main_h = new kvl_wxspinctrl(page_ui, wxID_ANY, main_built_min, main_built_max);
    checkbox_lock_window = new wxCheckBox(page_ui, wxID_ANY, translated("Lock"));
    {
        auto* rows = new wxBoxSizer(wxVERTICAL);
        rows->Add(radio_remember, 0, wxALL, border);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(radio_specify, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
        row->Add(spin_main_x, 0, wxALL, border);
        row->Add(label(page_ui, "X"), 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
        add_labelled(row, page_ui, "Y", spin_main_y);
        add_labelled(row, page_ui, "Width", spin_main_w);
        add_labelled(row, page_ui, "Height", spin_main_h);
        row->Add(checkbox_lock_window, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
        rows->Add(row, 0, wxEXPAND);
        page_ui->SetSizer(rows);
    }

    // ---- Window Output
    page_output =
        new wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    // A scrolled window shows no scroll bars until it has a scroll rate, so without this line
    // monitor boxes beyond the visible area could not be reached.
    page_output->SetScrollRate(scroll_step, scroll_step);
    sizer_output_page = new wxBoxSizer(wxVERTICAL);
    checkbox_showoutwin = new wxCheckBox(page_output, wxID_ANY, translated("Open Output Window"));
    checkbox_showoutwin->SetValue(true);
    checkbox_removedecoration =
        new wxCheckBox(page_output, wxID_ANY, translated("Remove Window Decoration(r)"));
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(checkbox_showoutwin, 0, wxALL, border);
        row->Add(checkbox_removedecoration, 0, wxALL, border);
        sizer_output_page->Add(row, 0, wxEXPAND);
    }
    // Stays empty while the page is built; do_additional_setup puts the monitor boxes in. The
    // proportion of 1 lets this box take the spare height of the page.
    sizer_monitors = new wxStaticBoxSizer(wxHORIZONTAL, page_output,
                                          translated("Automatic output setup: mark output monitors"));
    sizer_output_page->Add(sizer_monitors, 1, wxALL | wxEXPAND, border);
    {
        auto* manual = new wxStaticBoxSizer(wxVERTICAL, page_output,
                                            translated("Manual output setup: enter position and size"));
        // Controls inside a wxStaticBoxSizer are made children of its static box, not of the page,
        // as wxWidgets recommends. The other boxed groups below do the same.
        wxWindow* box = manual->GetStaticBox();
        spin_out_w = new kvl_wxspinctrl(box, wxID_ANY, out_size_min, out_size_max);
        spin_out_h = new kvl_wxspinctrl(box, wxID_ANY, out_size_min, out_size_max);
        spin_out_x = new kvl_wxspinctrl(box, wxID_ANY, out_place_min, out_place_max);
        spin_out_y = new kvl_wxspinctrl(box, wxID_ANY, out_place_min, out_place_max);
        button_do_resize = new wxButton(box, id_do_resize, translated("do(r)"));
        button_do_resize->SetMinSize(wxSize(do_button_min_width, -1));
        checkbox_different_rendersize =
            new wxCheckBox(box, id_different_rendersize, translated("Different Rendering Size"));
        checkbox_different_rendersize->SetToolTip(translated(
            "Rendering size can be different than output size \n( eg. lower for performance reaons )"));
        spin_render_w = new kvl_wxspinctrl(box, wxID_ANY, out_size_min, out_size_max);
        spin_render_h = new kvl_wxspinctrl(box, wxID_ANY, out_size_min, out_size_max);
        checkbox_amd_fullscreen_fix = new wxCheckBox(box, wxID_ANY, translated("Fullscreen fix for AMD"));
        checkbox_amd_fullscreen_fix->SetToolTip(translated(
            "When the output window size and the monitor area exactly match, AMD goes into a game - mode "
            "that reduces latency but disturbs fluent playback. This setting adds silenty a single pixel "
            "on the left side of the output window area."));
        // Seven rows of three cells, all 21 used: a blank row, size, position, the button in the
        // last column, the render size switch, the render size, and the AMD switch. The row count
        // is fixed, so another control needs either one of the blanks or a higher count.
        auto* grid = new wxFlexGridSizer(7, 3, 0, 0);
        add_empty(grid, 3);
        add_labelled(grid, box, "Size", spin_out_w);
        grid->Add(spin_out_h, 0, wxALL, border);
        add_labelled(grid, box, "Position", spin_out_x);
        grid->Add(spin_out_y, 0, wxALL, border);
        add_empty(grid, 2);
        grid->Add(button_do_resize, 0, wxALL, border);
        grid->Add(checkbox_different_rendersize, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
        add_empty(grid, 2);
        add_labelled(grid, box, "Size", spin_render_w);
        grid->Add(spin_render_h, 0, wxALL, border);
        grid->Add(checkbox_amd_fullscreen_fix, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
        add_empty(grid, 2);
        manual->Add(grid, 0, wxEXPAND);
        sizer_output_page->Add(manual, 0, wxALL | wxEXPAND, border);
    }
    page_output->SetSizer(sizer_output_page);

    // ---- Startup Action
    auto* page_startup = new wxPanel(notebook, wxID_ANY);
    {
        auto* rows = new wxBoxSizer(wxVERTICAL);
        auto* show = new wxStaticBoxSizer(wxVERTICAL, page_startup, translated("On Start, load Showfile .."));
        wxWindow* show_box = show->GetStaticBox();
        // Plain text that can be typed as well as chosen; the form does not check that the file
        // exists.
        text_defaultshowfile = new wxTextCtrl(show_box, wxID_ANY, wxEmptyString);
        button_choose_showfile = new wxButton(show_box, id_choose_showfile, "...");
        checkbox_kiosk_mode =
            new wxCheckBox(show_box, wxID_ANY,
                           translated("Go show mode: raise output window, disable screensaver,\nmove+hide "
                                      "mouse cursor, go kiosk mode"));
        auto* file_row = new wxBoxSizer(wxHORIZONTAL);
        file_row->Add(text_defaultshowfile, 1, wxALL | wxEXPAND, border);
        file_row->Add(button_choose_showfile, 0, wxALL, border);
        show->Add(file_row, 0, wxEXPAND);
        show->Add(checkbox_kiosk_mode, 0, wxALL, border);
        rows->Add(show, 0, wxALL | wxEXPAND, border);
        auto* action = new wxStaticBoxSizer(wxVERTICAL, page_startup, translated("Startup Action"));
        wxWindow* action_box = action->GetStaticBox();
        text_start_io_command = new wxTextCtrl(action_box, wxID_ANY, wxEmptyString);
        action->Add(text_start_io_command, 0, wxALL | wxEXPAND, border);
        action->Add(label(action_box, "Command issued on startup. Example: Keyboard (space)"), 0, wxALL,
                    border);
        rows->Add(action, 0, wxALL | wxEXPAND, border);
        page_startup->SetSizer(rows);
    }

    // ---- Misc
    auto* page_misc = new wxPanel(notebook, wxID_ANY);
    {
        auto* rows = new wxBoxSizer(wxVERTICAL);
        auto* clip = new wxStaticBoxSizer(wxHORIZONTAL, page_misc, translated("Default Clip"));
        text_defaultclip = new wxTextCtrl(clip->GetStaticBox(), wxID_ANY, wxEmptyString);
        button_choose_clip = new wxButton(clip->GetStaticBox(), id_choose_clip, "...");
        clip->Add(text_defaultclip, 1, wxALL | wxEXPAND, border);
        clip->Add(button_choose_clip, 0, wxALL, border);
        rows->Add(clip, 0, wxALL | wxEXPAND, border);

        auto* location = new wxStaticBoxSizer(
            wxHORIZONTAL, page_misc, translated("System location ( needed for sunrise calculation )"));
        wxWindow* location_box = location->GetStaticBox();
        // Latitude and longitude are text fields without a validator, so whoever reads them has to
        // parse the text and cope with input that is not a number.
        text_latitude = new wxTextCtrl(location_box, wxID_ANY, "52.5");
        text_longitude = new wxTextCtrl(location_box, wxID_ANY, "13.5");
        spin_suntimes_offset = new kvl_wxspinctrl(location_box, wxID_ANY, sun_offset_min, sun_offset_max);
        spin_suntimes_offset->SetToolTip(
            translated("If you set '30' here, the trigger will be 30 minutes before "
                       "sunrise and 30 minutes after sunset"));
        add_labelled(location, location_box, "Latitude ( Berlin: +52.5 )", text_latitude);
        add_labelled(location, location_box, "Longitude ( Berlin: +13.5 )", text_longitude);
        add_labelled(location, location_box, "Trigger delay into night", spin_suntimes_offset);
        rows->Add(location, 0, wxALL | wxEXPAND, border);

        auto* timer = new wxStaticBoxSizer(wxHORIZONTAL, page_misc, translated("Timer settings"));
        text_timer_daily = new wxTextCtrl(timer->GetStaticBox(), wxID_ANY, "12:00");
        text_timer_daily->SetToolTip(
            translated("Enter a time, eg. '12:00' here, an the trigger will happen at this time"));
        add_labelled(timer, timer->GetStaticBox(), "'Daily' event triggers at", text_timer_daily);
        rows->Add(timer, 0, wxALL | wxEXPAND, border);
        rows->Add(new wxStaticLine(page_misc, wxID_ANY), 0, wxALL | wxEXPAND, border);

        checkbox_showsplash = new wxCheckBox(page_misc, wxID_ANY, translated("Show Splash"));
        checkbox_tiny_cursor =
            new wxCheckBox(page_misc, wxID_ANY, translated("Show tiny cursor in output window(r)"));
        checkbox_alternative_path = new wxCheckBox(
            page_misc, wxID_ANY, translated("Prompt for replacement path when files are not found"));
        checkbox_usetranslation = new wxCheckBox(page_misc, wxID_ANY, translated("Use translation(r)"));
        checkbox_reverse_mousewheel =
            new wxCheckBox(page_misc, wxID_ANY, translated("Reverse Mousewheel ( e.g. for Tablets )"));
        checkbox_reverse_mousewheel->SetToolTip(
            translated("Reverse Mouse Wheel Direction for e.g. Layer Sliders"));
        // The order in this list is the order on the page. A new check box for this page has to be
        // added here too, or it stays outside the layout.
        for (wxCheckBox* box : {checkbox_showsplash, checkbox_tiny_cursor, checkbox_alternative_path,
                                checkbox_usetranslation, checkbox_reverse_mousewheel})
            rows->Add(box, 0, wxALL, border);
        page_misc->SetSizer(rows);
    }

    // ---- Layers
    auto* page_layers = new wxPanel(notebook, wxID_ANY);
    {
        // The array position is the number the radio box gives as its selection: Fill 0, Aspect 1,
        // 1:1 2, Pixelwise 3. Changing the order changes the meaning of a number saved earlier.
        // The same holds for the repeat modes below.
        const wxString scale_modes[] = {translated("Fill"), translated("Aspect"), translated("1:1"),
                                        translated("Pixelwise")};
        const wxString repeat_modes[] = {translated("No rep"), translated("X rep"), translated("Y rep"),
                                         translated("XY rep")};
        // The count of 4 is passed by hand and must match the array, since the radio box reads
        // that many strings. The 1 with wxRA_SPECIFY_COLS stacks the choices in a single column.
        radiobox_scalemode =
            new wxRadioBox(page_layers, id_scalemode, translated("Layer Scale Mode"), wxDefaultPosition,
                           wxDefaultSize, 4, scale_modes, 1, wxRA_SPECIFY_COLS);
        radiobox_repeatmode =
            new wxRadioBox(page_layers, id_repeatmode, translated("Layer Repeat Mode"), wxDefaultPosition,
                           wxDefaultSize, 4, repeat_modes, 1, wxRA_SPECIFY_COLS);
        auto* blit = new wxStaticBoxSizer(wxVERTICAL, page_layers, translated("Layer Default Blit Mode(r)"));
        // Gives the choice one entry while the page is laid out; the end of the constructor clears
        // it again.
        const wxString placeholder[] = {"dummy"};
        choice_blitmode =
            new wxChoice(blit->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
        blit->Add(choice_blitmode, 0, wxALL | wxEXPAND, border);
        auto* positions = new wxStaticBoxSizer(
            wxVERTICAL, page_layers, translated("Predefined Positions ( PosX,PosY,SizeX,SizeY )(r)"));
        // wxTE_PROCESS_TAB lets Tab reach the field as a character, where a dialog would otherwise
        // move the focus to the next control.
        text_layer_positions = new wxTextCtrl(
            positions->GetStaticBox(), wxID_ANY, positions_placeholder, wxDefaultPosition, wxDefaultSize,
            wxTE_MULTILINE | wxTE_RICH2 | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB);
        positions->Add(text_layer_positions, 1, wxALL | wxEXPAND, border);
        auto* groups = new wxBoxSizer(wxHORIZONTAL);
        groups->Add(radiobox_scalemode, 0, wxALL, border);
        groups->Add(radiobox_repeatmode, 0, wxALL, border);
        groups->Add(blit, 1, wxALL | wxEXPAND, border);
        groups->Add(positions, 1, wxALL | wxEXPAND, border);

        spin_layer_fadein = new kvl_wxspinctrl(page_layers, wxID_ANY, 0, fade_ms_max);
        slider_layer_opacity = new wxSlider(page_layers, wxID_ANY, 0, 0, percent_max, wxDefaultPosition,
                                            wxDefaultSize, wxSL_HORIZONTAL | wxSL_LABELS);
        checkbox_layer_affect_preload =
            new wxCheckBox(page_layers, wxID_ANY, translated("Layer moves affect preload(r)"));
        checkbox_layer_affect_preload_no_opacity =
            new wxCheckBox(page_layers, wxID_ANY, translated("Excluding opacity"));
        checkbox_clip_affect_preload =
            new wxCheckBox(page_layers, wxID_ANY, translated("Clip changes affect preload"));
        // With three numbers the first is the column count and the rows grow as needed, unlike the
        // four-number form used for the output page. Here that makes four rows of two cells.
        auto* grid = new wxFlexGridSizer(2, 0, 0);
        add_labelled(grid, page_layers, "Layer fade in time (ms)", spin_layer_fadein);
        // Added by hand and not through add_labelled, because the slider needs wxEXPAND to fill
        // the width of its cell.
        grid->Add(label(page_layers, "Layer opacity default value"), 0, wxALL | wxALIGN_CENTER_VERTICAL,
                  border);
        grid->Add(slider_layer_opacity, 0, wxALL | wxEXPAND, border);
        grid->Add(checkbox_layer_affect_preload, 0, wxALL, border);
        grid->Add(checkbox_layer_affect_preload_no_opacity, 0, wxALL, border);
        grid->Add(checkbox_clip_affect_preload, 0, wxALL, border);
        // Fills the last cell beside the single check box, so a row added later starts in the
        // first column.
        add_empty(grid, 1);
        auto* rows = new wxBoxSizer(wxVERTICAL);
        rows->Add(groups, 0, wxEXPAND);
        rows->Add(grid, 0, wxEXPAND);
        page_layers->SetSizer(rows);
    }

    // ---- Set
    auto* page_set = new wxPanel(notebook, wxID_ANY);
    {
        spin_track_fadein = new kvl_wxspinctrl(page_set, wxID_ANY, 0, fade_ms_max);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        add_labelled(row, page_set, "Default patch fade in time (ms)", spin_track_fadein);
        page_set->SetSizer(row);
    }

    // ---- Track
    auto* page_track = new wxPanel(notebook, wxID_ANY);
    {
        checkbox_crossfadeonstart =
            new wxCheckBox(page_track, wxID_ANY, translated("Activate crossfade on start"));
        spin_track_count = new kvl_wxspinctrl(page_track, wxID_ANY, track_count_min, track_count_max);
        spin_layer_count = new kvl_wxspinctrl(page_track, wxID_ANY, layer_count_min, layer_count_max);
        spin_layer_visible_count =
            new kvl_wxspinctrl(page_track, wxID_ANY, visible_layers_min, layer_count_max);
        // Four columns hold two label and field pairs a row. The check box with three blanks fills
        // the first row, the track count with two blanks the second, and both layer counts share
        // the third.
        auto* grid = new wxFlexGridSizer(4, 0, 0);
        grid->Add(checkbox_crossfadeonstart, 0, wxALL, border);
        add_empty(grid, 3);
        add_labelled(grid, page_track, "Default track count (r)", spin_track_count);
        add_empty(grid, 2);
        add_labelled(grid, page_track, "Layers per track (r)", spin_layer_count);
        add_labelled(grid, page_track, "Visible Layers\nin Layermanager", spin_layer_visible_count);
        page_track->SetSizer(grid);
    }

    // ---- Preload/Playlist
    auto* page_grids = new wxPanel(notebook, wxID_ANY);
    {
        spin_preload_cols = new kvl_wxspinctrl(page_grids, wxID_ANY, grid_cols_min, grid_cols_max);
        spin_preload_rows = new kvl_wxspinctrl(page_grids, wxID_ANY, 0, preload_rows_max);
        spin_playlist_cols = new kvl_wxspinctrl(page_grids, wxID_ANY, grid_cols_min, grid_cols_max);
        // Labelled as playlist rows on the page although the member speaks of cues. It starts at
        // 1, while the preload rows may be 0.
        spin_playlist_cues = new kvl_wxspinctrl(page_grids, wxID_ANY, 1, playlist_cues_max);
        checkbox_playlist_autoscroll = new wxCheckBox(page_grids, wxID_ANY, translated("Auto Scroll"));
        checkbox_playlist_autofollow = new wxCheckBox(page_grids, wxID_ANY, translated("Auto Follow"));
        auto* grid = new wxFlexGridSizer(4, 0, 0);
        add_labelled(grid, page_grids, "Default preload cols (r)", spin_preload_cols);
        add_labelled(grid, page_grids, "Default preload rows (r)", spin_preload_rows);
        add_labelled(grid, page_grids, "Default playlist cols (r)", spin_playlist_cols);
        add_labelled(grid, page_grids, "Default playlist rows (r)", spin_playlist_cues);
        // The two blanks push the check boxes into the third and fourth columns, beneath the
        // playlist rows pair.
        add_empty(grid, 2);
        grid->Add(checkbox_playlist_autoscroll, 0, wxALL, border);
        grid->Add(checkbox_playlist_autofollow, 0, wxALL, border);
        page_grids->SetSizer(grid);
    }

    // ---- vaultmapping
    auto* page_dome = new wxPanel(notebook, wxID_ANY);
    {
        checkbox_dome_correction =
            new wxCheckBox(page_dome, wxID_ANY, translated("Activate vaultmapping Correction"));
        button_vaultmap_wizard =
            new wxButton(page_dome, id_vaultmap_wizard, translated("vaultmapping Correction Wizard ..."));
        auto* rows = new wxBoxSizer(wxVERTICAL);
        rows->Add(checkbox_dome_correction, 0, wxALL, border);
        rows->Add(button_vaultmap_wizard, 0, wxALL, border);
        page_dome->SetSizer(rows);
    }

    // The order of these calls decides the tab order and the page index, and the first page added
    // is the one shown. The pages have to be in the notebook before the window is fitted, since
    // its size is worked out from them.
    notebook->AddPage(page_ui, translated("Window UI"));
    notebook->AddPage(page_output, translated("Window Output"));
    notebook->AddPage(page_startup, translated("Startup Action"));
    notebook->AddPage(page_misc, translated("Misc"));
    notebook->AddPage(page_layers, translated("Layers"));
    notebook->AddPage(page_set, translated("Set"));
    notebook->AddPage(page_track, translated("Track"));
    notebook->AddPage(page_grids, translated("Preload/Playlist"));
    notebook->AddPage(page_dome, translated("vaultmapping"));

    auto* ok = new wxButton(this, wxID_OK, translated("OK"));
    // Makes Enter press OK when the focused control does not use the key itself.
    ok->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxALL, border);
    buttons->Add(new wxButton(this, wxID_CANCEL, translated("Cancel")), 0, wxALL, border);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxEXPAND);
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);

    SetTitle(translated("Windows Startup Misc"));
    SetSizer(top);
    // The window takes the size its content needs, and centring comes after that because it
    // depends on the final size.
    top->Fit(this);
    Layout();
    Centre();

    // Sets the limits that really apply, before any caller can put a stored size into the fields.
    spin_main_w->SetRange(main_width_min, most_int);
    spin_main_h->SetRange(main_height_min, most_int);
    // The choice leaves the constructor without entries, so a caller has to append them before it
    // sets a selection.
    choice_blitmode->Clear();
    // wxWANTS_CHARS asks for the keys that dialog navigation would otherwise take, such as Tab and
    // Enter. It is joined to the present flags with an or, since assigning it alone would drop the
    // multi-line style.
    text_layer_positions->SetWindowStyleFlag(text_layer_positions->GetWindowStyleFlag() | wxWANTS_CHARS);
    restart_needed = false;
    // Must come after the output page exists, because it adds to the monitor box and lays out the
    // page again. The window size is already fixed by now, so boxes that do not fit are reached by
    // scrolling.
    do_additional_setup();
}

// Builds the text of one monitor box. The index counts from 0 and is shown from 1. Width and
// height are multiplied by the scale while the position is shown as it is: a geometry of 1280x720
// at scale 1.5 reads 1920x1080 with Scale 150.
wxString kvl_dialogwindows::monitor_label(const t_mon& m)
{
    const int width = int(float(m.geometry.width) * m.scale_x);
    const int height = int(float(m.geometry.height) * m.scale_y);
    // Taken from the horizontal scale alone; the cast cuts off any fraction.
    const int scale = int(m.scale_x * percent);
    return wxString::Format("Mon.%u(%dx%d) @ %d/%d, Scale %d%%)", m.index + 1, width, height, m.geometry.x,
                            m.geometry.y, scale);
}

void kvl_dialogwindows::do_additional_setup()
{
    // A monitor source that has been put in replaces the system query, here and in
    // OnMonitorActivatedCheckbox. Both must see the same indexes, because the index links a box to
    // its monitor.
    const std::vector<t_mon> monitors = monitor_source ? monitor_source() : get_system_monitors();
    for (const t_mon& m : monitors) {
        // The id is the first monitor id plus the monitor's own index, not its place in the list,
        // so monitor index 2 gets id_first_monitor + 2. The toggle handler finds the box again by
        // the same sum.
        auto* box =
            new wxCheckBox(sizer_monitors->GetStaticBox(), id_first_monitor + int(m.index), monitor_label(m));
        sizer_monitors->Add(box, 1, wxALL, border);
    }
    // The new boxes have no place until the sizer runs again, and FitInside then adjusts the
    // scrollable area without changing the size of the window.
    sizer_output_page->Layout();
    page_output->FitInside();
}

void kvl_dialogwindows::OnChooseMainwinType(wxCommandEvent& event)
{
    // Reads the radio button and not the event, so the result is the same whichever of the two
    // buttons was clicked. Skip then lets the event travel on to other handlers.
    const bool specify = radio_specify->GetValue();
    for (wxSpinCtrl* field : {spin_main_x, spin_main_y, spin_main_w, spin_main_h})
        field->Enable(specify);
    event.Skip();
}

void kvl_dialogwindows::OnMainwinRemember(wxCommandEvent& event)
{
    // Both radio buttons share one rule: the four fields can be edited while "Specify" is on and
    // are greyed out while "Remember" is on.
    OnChooseMainwinType(event);
    event.Skip();
}

void kvl_dialogwindows::OnDifferentRenderingSize(wxCommandEvent&)
{
    // SetValue on a wxCheckBox raises no event, so this runs on a user's click and not when code
    // fills the form. Code that sets the box has to enable or disable the two fields itself.
    const bool own = checkbox_different_rendersize->GetValue();
    spin_render_w->Enable(own);
    spin_render_h->Enable(own);
}

void kvl_dialogwindows::OnDoResize(wxCommandEvent&)
{
    // Passes on the values as they stand in the fields, without storing them. With no function put
    // in, the button does nothing.
    if (move_output_window)
        move_output_window(wxPoint(spin_out_x->GetValue(), spin_out_y->GetValue()),
                           wxSize(spin_out_w->GetValue(), spin_out_h->GetValue()));
}

void kvl_dialogwindows::OnStartVaultmappingWizard(wxCommandEvent&)
{
    // The check for an empty function comes first, as calling an empty std::function throws. A
    // missing wizard counts as not finished, so no message follows.
    const bool finished = run_vaultmap_wizard && run_vaultmap_wizard();
    // The restart hint makes sense only when the correction is switched on, so a finished wizard
    // with the box unchecked ends silently.
    if (finished && checkbox_dome_correction->GetValue())
        kvl_ask_question_modal(
            translated("Restart to activate correction.\nSet Render Size to full Warpmap Size."),
            translated("Restart to activate correction"), wxOK);
}

void kvl_dialogwindows::OnMonitorActivatedCheckbox(wxCommandEvent& event)
{
    // The event table sends the other check boxes here as well. Those made with wxID_ANY have
    // negative generated ids and drop out at this test, so toggling "Show Splash" leaves the
    // output fields alone.
    if (event.GetId() < id_first_monitor)
        return;
    // The monitors are asked for again at each toggle, so the geometry used is the current one and
    // not that from when the form was opened.
    const std::vector<t_mon> monitors = monitor_source ? monitor_source() : get_system_monitors();
    wxRect covered;
    for (const t_mon& m : monitors) {
        // A monitor that has no box gives null here and is passed over, which covers one plugged
        // in while the form is open.
        auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id_first_monitor + int(m.index)));
        if (box && box->GetValue())
            covered = united(covered, m.geometry);
    }
    // No box is marked. The output is switched off, but position, size and the decoration switch
    // keep their last values.
    if (covered.width == 0 || covered.height == 0) {
        checkbox_showoutwin->SetValue(false);
        return;
    }
    // Setting these boxes from code raises no check event, so the handler does not call itself.
    checkbox_showoutwin->SetValue(true);
    checkbox_removedecoration->SetValue(true);
    // The result is one rectangle around all marked monitors, including any gap between them. Two
    // screens of 1920x1080 side by side from 0,0 give position 0,0 and size 3840x1080. These are
    // the unscaled geometry values, so they can differ from the numbers in a scaled monitor's
    // label.
    spin_out_x->SetValue(covered.x);
    spin_out_y->SetValue(covered.y);
    spin_out_w->SetValue(covered.width);
    spin_out_h->SetValue(covered.height);
}

// Shared by both file buttons. An empty result means that nothing was chosen, and the callers then
// keep the text already in their field.
wxString kvl_dialogwindows::choose_file(const wxString& message, const wxString& file,
                                        const wxString& wildcard)
{
    wxFileDialog dialog(this, message, wxEmptyString, file, wildcard, wxFD_OPEN);
    wxString chosen;
    // The answer and the path come back separately, and the path counts only when the answer is
    // wxID_OK.
    const int answer = kvl_run_chooser(dialog, run_file_dialog, chosen);
    return answer == wxID_OK ? chosen : wxString();
}

void kvl_dialogwindows::OnDefaultShowfile(wxCommandEvent&)
{
    const wxString path = choose_file(translated("Startup Showfile"), wxEmptyString, showfile_wildcard);
    // ChangeValue sets the text without sending a text event, unlike SetValue, so the change does
    // not look like typing.
    if (!path.empty())
        text_defaultshowfile->ChangeValue(path);
}

void kvl_dialogwindows::OnChooseDefaultClip(wxCommandEvent&)
{
    const wxString path = choose_file(translated("Default Clip"), "*.*", wxFileSelectorDefaultWildcardStr);
    if (!path.empty())
        text_defaultclip->ChangeValue(path);
}

// Takes the page change and does nothing with it. As Skip is not called, the event goes no further
// than this form.
void kvl_dialogwindows::OnNotebookPageChanged(wxNotebookEvent&) {}

// The formatter cannot read the table macros; it stays as written, last in
// the file. The order matters: the render-size box reaches its own handler,
// every other check box the monitor handler.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialogwindows, wxDialog)
    EVT_NOTEBOOK_PAGE_CHANGED(kvl_dialogwindows::id_notebook, kvl_dialogwindows::OnNotebookPageChanged)
    EVT_RADIOBUTTON(kvl_dialogwindows::id_remember, kvl_dialogwindows::OnMainwinRemember)
    EVT_RADIOBUTTON(kvl_dialogwindows::id_specify, kvl_dialogwindows::OnChooseMainwinType)
    EVT_BUTTON(kvl_dialogwindows::id_do_resize, kvl_dialogwindows::OnDoResize)
    EVT_CHECKBOX(kvl_dialogwindows::id_different_rendersize, kvl_dialogwindows::OnDifferentRenderingSize)
    EVT_BUTTON(kvl_dialogwindows::id_choose_showfile, kvl_dialogwindows::OnDefaultShowfile)
    EVT_BUTTON(kvl_dialogwindows::id_choose_clip, kvl_dialogwindows::OnChooseDefaultClip)
    EVT_BUTTON(kvl_dialogwindows::id_vaultmap_wizard, kvl_dialogwindows::OnStartVaultmappingWizard)
    EVT_CHECKBOX(wxID_ANY, kvl_dialogwindows::OnMonitorActivatedCheckbox)
wxEND_EVENT_TABLE()
