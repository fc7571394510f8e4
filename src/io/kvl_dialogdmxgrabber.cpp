// The fixture dialog: building the controls, the preview grid, and the
// conversions between the controls and the fixture.
#include "io/kvl_dialogdmxgrabber.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "io/kvl_dmxfixture.h"
#include "io/kvl_fixturesaver.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

namespace {

// Starting above wxID_HIGHEST keeps these clear of the toolkit's stock ids. The constructor binds
// its handlers by them.
enum : int {
    id_size_x = wxID_HIGHEST + 1,
    id_size_y,
    id_start,
    id_load,
    id_save,
    id_pre,
    id_type,
    id_post,
};

// Preview colours. The reset background and text colour are put on the whole grid first, then the
// backgrounds below mark the channels by kind: before, colour by grab type, and after.
const wxColour reset_background(250, 250, 250);
const wxColour text_colour(200, 200, 200);
const wxColour before_colour(0, 150, 0);
const wxColour after_colour(0, 100, 0);
const wxColour rgb_colour(128, 0, 0);
const wxColour rgbw_colour(255, 128, 64);
const wxColour sum_colour(255, 201, 14);
const wxColour grid_line_colour(16, 16, 16);
constexpr int cell_pixels = 20;

wxString tr(const char* text)
{
    // Looked up at each call, so the locale has to be in place before the dialog is built.
    return wxGetTranslation(text);
}

} // namespace

// Controls come first, then the event bindings, then set_properties, which already reads the
// controls for a first preview, and the layout last. The dialog owns its child controls, so none
// is deleted here. The caller's title and size are replaced in set_properties, and style is not
// used.
kvl_dialogdmxgrabber::kvl_dialogdmxgrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    (void)style;
    label_size = new wxStaticText(this, wxID_ANY, tr("Size in Pixels ( X / Y )"));
    spin_size_x = new wxSpinCtrl(this, id_size_x, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                 max_matrix, 0);
    spin_size_y = new wxSpinCtrl(this, id_size_y, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                 max_matrix, 0);
    label_start = new wxStaticText(this, wxID_ANY, tr("DMX Start Channel"));
    spin_start = new wxSpinCtrl(this, id_start, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                max_start, 0);
    button_load = new wxButton(this, id_load, tr("Load Fixture"));
    button_save = new wxButton(this, id_save, tr("Save Fixture"));
    spin_pre = new wxSpinCtrl(this, id_pre, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                              max_extra_channels, 0);
    // The position in this list is the grab type: the selection index is compared with grab_rgb,
    // grab_rgbw and grab_rgb_sum, so the order must match those values.
    const wxString types[] = {"RGB", "RGBW", "RGB Sum"};
    choice_type = new wxChoice(this, id_type, wxDefaultPosition, wxDefaultSize, 3, types);
    spin_post = new wxSpinCtrl(this, id_post, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                               max_extra_channels, 0);
    label_pre = new wxStaticText(this, wxID_ANY, tr("DMX channels before RGB"));
    label_type = new wxStaticText(this, wxID_ANY, tr("Grab Type"));
    label_post = new wxStaticText(this, wxID_ANY, tr("DMX channels after RGB"));
    grid_preview = new wxGrid(this, wxID_ANY);
    // The stock ids supply the labels and let wxDialog end the modal loop with no handler bound
    // here.
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);

    Bind(wxEVT_SPINCTRL, &kvl_dialogdmxgrabber::OnXChanged, this, id_size_x);
    Bind(wxEVT_SPINCTRL, &kvl_dialogdmxgrabber::OnYChanged, this, id_size_y);
    Bind(wxEVT_SPINCTRL, &kvl_dialogdmxgrabber::OnStartChanged, this, id_start);
    Bind(wxEVT_SPINCTRL, &kvl_dialogdmxgrabber::OnPreChanged, this, id_pre);
    Bind(wxEVT_SPINCTRL, &kvl_dialogdmxgrabber::OnPostChanged, this, id_post);
    Bind(wxEVT_BUTTON, &kvl_dialogdmxgrabber::OnLoadFixture, this, id_load);
    Bind(wxEVT_BUTTON, &kvl_dialogdmxgrabber::OnSaveFixture, this, id_save);
    Bind(wxEVT_CHOICE, &kvl_dialogdmxgrabber::OnRGBTypeChanged, this, id_type);

    set_properties();
    do_layout();
}

void kvl_dialogdmxgrabber::set_properties()
{
    SetTitle(tr("DMX Grabber"));
    SetSize(wxSize(1034, 680));
    // A choice control starts with nothing selected, which channels_per_pixel would count as no
    // colour channels, so the selection is made before the first preview.
    choice_type->SetSelection(grab_rgb);
    // The grid has no cells until this call, so the row and column settings below must follow it.
    grid_preview->CreateGrid(grid_rows, grid_columns, wxGrid::wxGridSelectCells);
    grid_preview->EnableEditing(false);
    grid_preview->EnableDragRowSize(false);
    grid_preview->EnableDragColSize(false);
    grid_preview->SetGridLineColour(grid_line_colour);
    grid_preview->SetLabelBackgroundColour(*wxWHITE);
    grid_preview->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    for (int c = 0; c < grid_columns; ++c)
        grid_preview->SetColSize(c, cell_pixels);
    for (int r = 0; r < grid_rows; ++r)
        grid_preview->SetRowSize(r, cell_pixels);
    // Both label strips are hidden, since the cells carry the channel numbers themselves.
    grid_preview->SetColLabelSize(0);
    grid_preview->SetRowLabelSize(0);
    // Comes last because it needs the grid at its full size and a selected type.
    calc_preview();
}

void kvl_dialogdmxgrabber::do_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* upper = new wxBoxSizer(wxVERTICAL);

    auto* size_box = new wxStaticBoxSizer(wxVERTICAL, this, tr("Grabber Pixel Size and DMX Channel"));
    // Three columns with as many rows as needed. The six items added below make two rows: label,
    // X, Y, then label, start channel and the file buttons.
    auto* size_grid = new wxFlexGridSizer(3, 2, 2);
    const int item = wxALL | wxALIGN_CENTER_VERTICAL;
    size_grid->Add(label_size, 0, item, 2);
    size_grid->Add(spin_size_x, 0, item, 2);
    size_grid->Add(spin_size_y, 0, item, 2);
    size_grid->Add(label_start, 0, item, 2);
    size_grid->Add(spin_start, 0, item, 2);
    auto* file_row = new wxBoxSizer(wxHORIZONTAL);
    file_row->Add(button_load, 0, item, 2);
    file_row->Add(button_save, 0, item, 2);
    size_grid->Add(file_row, 0, item, 2);
    size_box->Add(size_grid, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 15);
    upper->Add(size_box, 1, wxEXPAND, 0);

    auto* layout_box = new wxStaticBoxSizer(wxVERTICAL, this, tr("Fixture DMX Layout"));
    // Filled row by row: the three controls first, then their labels in the same order, so each
    // label stands under its control.
    auto* layout_grid = new wxFlexGridSizer(3, 2, 2);
    layout_grid->Add(spin_pre, 0, item, 2);
    layout_grid->Add(choice_type, 0, item, 2);
    layout_grid->Add(spin_post, 0, item, 2);
    layout_grid->Add(label_pre, 0, item, 2);
    layout_grid->Add(label_type, 0, item, 2);
    layout_grid->Add(label_post, 0, item, 2);
    layout_box->Add(layout_grid, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 25);
    upper->Add(layout_box, 1, wxEXPAND, 0);
    top->Add(upper, 2, wxEXPAND, 0);

    auto* preview_box = new wxStaticBoxSizer(wxVERTICAL, this, tr("DMX Preview"));
    preview_box->Add(grid_preview, 1, wxEXPAND, 0);
    // Proportion 3 against 2 for the upper part: of 500 pixels to share, the preview gets 300 and
    // the controls 200, as far as minimum sizes allow. The button row has 0 and keeps its own
    // height.
    top->Add(preview_box, 3, wxEXPAND, 0);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    // The dialog takes over the sizer and with it the nested ones. Its size was set before there
    // was a sizer, so the layout is asked for explicitly.
    SetSizer(top);
    Layout();
    Centre(wxBOTH);
}

// The channels one pixel takes up: 1 before, RGBW and 2 after make 1 + 4 + 2 = 7. With no type
// selected the colour part is 0. The counts here must agree with the channels dialog2fixture adds
// and calc_preview marks.
int kvl_dialogdmxgrabber::channels_per_pixel() const
{
    int colour = 0;
    switch (choice_type->GetSelection()) {
    case grab_rgb:
        colour = 3;
        break;
    case grab_rgbw:
        colour = 4;
        break;
    case grab_rgb_sum:
        colour = 1;
        break;
    default:
        break;
    }
    return spin_pre->GetValue() + colour + spin_post->GetValue();
}

wxPoint kvl_dialogdmxgrabber::getRowCol(int index)
{
    // Wraps an index past either end. In C++ the remainder of a negative number is negative, so
    // cell_count is added and the remainder taken again: -1 becomes the last cell, and cell_count
    // becomes cell 0.
    const int cell = ((index % cell_count) + cell_count) % cell_count;
    // x: the row, y: the column.
    return wxPoint(cell / grid_columns, cell % grid_columns);
}

// Fills the controls from the fixture. Values are clamped to the controls' ranges, so a fixture
// with larger numbers shows the limit; the fixture itself is not changed.
void kvl_dialogdmxgrabber::fixture2dialog()
{
    if (!fixture)
        return;
    // A fixture not defined yet (a new grabber's) still shows its matrix, so
    // OK keeps the grab size; the start stays the opener's.
    spin_size_x->SetValue(std::clamp(int(fixture->matrix_x), 0, max_matrix));
    spin_size_y->SetValue(std::clamp(int(fixture->matrix_y), 0, max_matrix));
    // Only the first sub-fixture is read, as dialog2fixture gives every pixel the same channels.
    // Without one there is no layout to show, so the type and the extra channel counts stay too.
    if (fixture->sub_fixtures.empty() || fixture->sub_fixtures.front().channels.empty()) {
        calc_preview();
        return;
    }
    spin_start->SetValue(std::clamp(int(fixture->matrix_dmx_start), 0, max_start));
    int before = 0, after = 0;
    const kvl_fixturechannel* colour = nullptr;
    // Splits the channels at the first one with a colour: pre, pre, rgb, rgb, rgb, post gives
    // before 2 and after 1. A channel without a value type that stands between two colours counts
    // as after. With no colour at all, everything counts as before.
    for (const kvl_fixturechannel& c : fixture->sub_fixtures.front().channels) {
        if (c.value_type != fixture_value_none) {
            if (!colour)
                colour = &c;
        } else if (colour) {
            ++after;
        } else {
            ++before;
        }
    }
    spin_pre->SetValue(std::min(before, max_extra_channels));
    spin_post->SetValue(std::min(after, max_extra_channels));
    // The name of the first colour channel decides the type, and a name not known here is taken as
    // RGB. Without a colour channel the selection is left alone.
    if (colour) {
        if (colour->name == "rgb_sum")
            choice_type->SetSelection(grab_rgb_sum);
        else if (colour->name == kvl_fixturechannel::rgbw_name)
            choice_type->SetSelection(grab_rgbw);
        else
            choice_type->SetSelection(grab_rgb);
    }
    // Setting a spin control or a choice from code raises no event, so the handlers do not run and
    // the preview has to be redrawn here.
    calc_preview();
}

// Rebuilds the fixture from the controls; the old sub-fixtures are dropped. One pixel is put
// together as a pattern and copied for the whole matrix: 4 x 3 with one channel before and RGB
// gives 12 sub-fixtures of 4 channels.
void kvl_dialogdmxgrabber::dialog2fixture()
{
    if (!fixture)
        return;
    fixture->sub_fixtures.clear();
    fixture->matrix_x = spin_size_x->GetValue();
    fixture->matrix_y = spin_size_y->GetValue();
    fixture->matrix_dmx_start = spin_start->GetValue();
    const int pixels = fixture->matrix_x * fixture->matrix_y;
    kvl_subfixture pixel;
    // Appends to the pattern, so the order of the calls is the order of the channels within a
    // pixel. fixture2dialog relies on it to tell before from after, and on the colour names to
    // find the type again.
    const auto add = [&pixel](const char* name, t_fixture_value_type type) {
        kvl_fixturechannel c;
        c.name = name;
        c.value_type = type;
        pixel.channels.push_back(c);
    };
    for (int i = 0; i < spin_pre->GetValue(); ++i)
        add("pre", fixture_value_none);
    switch (choice_type->GetSelection()) {
    case grab_rgb:
        add("rgb", fixture_value_red);
        add("rgb", fixture_value_green);
        add("rgb", fixture_value_blue);
        break;
    case grab_rgbw:
        add("rgbw", fixture_value_red);
        add("rgbw", fixture_value_green);
        add("rgbw", fixture_value_blue);
        add("rgbw", fixture_value_white);
        break;
    case grab_rgb_sum:
        add("rgb_sum", fixture_value_grey);
        break;
    default:
        break;
    }
    for (int i = 0; i < spin_post->GetValue(); ++i)
        add("post", fixture_value_none);
    // With either side at 0 the fixture keeps its matrix size and start but has no sub-fixtures,
    // the case fixture2dialog handles with its early return.
    if (pixels > 0)
        fixture->sub_fixtures.assign(size_t(pixels), pixel);
    // Called last, when the new content is complete.
    fixture->changed();
}

// Redraws the whole grid from the controls, not from the fixture, so it shows edits that have not
// been stored yet.
void kvl_dialogdmxgrabber::calc_preview()
{
    // Cells may be addressed only once the grid has its full size; before CreateGrid it has none.
    if (!grid_preview || grid_preview->GetNumberRows() != grid_rows || grid_preview->GetNumberCols() != grid_columns)
        return;
    // Holds back repainting while the cells change. Each way out below needs its own EndBatch, or
    // the grid would stay frozen.
    grid_preview->BeginBatch();
    for (int r = 0; r < grid_rows; ++r)
        for (int c = 0; c < grid_columns; ++c) {
            // Clears the marks of the previous preview. Cells are numbered from 1 along the rows,
            // so the first cell of the second row shows grid_columns + 1.
            grid_preview->SetCellBackgroundColour(r, c, reset_background);
            grid_preview->SetCellTextColour(r, c, text_colour);
            grid_preview->SetCellValue(r, c, wxString::Format("%d", r * grid_columns + c + 1));
        }
    const int per_pixel = channels_per_pixel();
    const int pixels = spin_size_x->GetValue() * spin_size_y->GetValue();
    // Only the channel total is compared; the start channel is left out because marks past the end
    // wrap around to the first cell. As the total is at most cell_count from here on, no cell is
    // marked twice.
    if (per_pixel * pixels > cell_count) {
        // Ended before the message box, so the cleared grid can be painted while the box is open.
        grid_preview->EndBatch();
        kvl_ask_question_modal(exceeded_text, exceeded_caption, wxOK | wxICON_ERROR);
        return;
    }
    // Counts from 0, while the cell texts count from 1: start 0 marks the cell that showed 1.
    int index = spin_start->GetValue();
    // Marks one channel and moves on to the next. The index is captured by reference and runs on
    // across pixels, so they lie end to end.
    const auto mark = [this, &index](const wxColour& background, const wxString& text) {
        const wxPoint cell = getRowCol(index++);
        grid_preview->SetCellBackgroundColour(cell.x, cell.y, background);
        grid_preview->SetCellValue(cell.x, cell.y, text);
    };
    const int before = spin_pre->GetValue();
    const int after = spin_post->GetValue();
    for (int p = 0; p < pixels; ++p) {
        // Three channels before are drawn as "<--" and three after as "-->", which shows where a
        // pixel begins and ends. A single one gets just the arrow head.
        for (int i = 0; i < before; ++i)
            mark(before_colour, i == 0 ? "<" : "-");
        // The letters follow the channel order that dialog2fixture writes, so a new grab type
        // needs a case in both places and in channels_per_pixel.
        switch (choice_type->GetSelection()) {
        case grab_rgb:
            mark(rgb_colour, "r");
            mark(rgb_colour, "g");
            mark(rgb_colour, "b");
            break;
        case grab_rgbw:
            mark(rgbw_colour, "r");
            mark(rgbw_colour, "g");
            mark(rgbw_colour, "b");
            mark(rgbw_colour, "w");
            break;
        case grab_rgb_sum:
            mark(sum_colour, "s");
            break;
        default:
            break;
        }
        for (int i = 0; i < after; ++i)
            mark(after_colour, i == after - 1 ? ">" : "-");
    }
    grid_preview->EndBatch();
}

kvl_dialogdmxgrabber::t_modal_runner& kvl_dialogdmxgrabber::runner()
{
    // A local static is made at first use, so a runner can be set at any point of program start.
    // It is shared by all dialogs of this class.
    static t_modal_runner r;
    return r;
}

void kvl_dialogdmxgrabber::set_modal_runner(t_modal_runner r)
{
    // An empty function brings ShowModal back.
    runner() = std::move(r);
}

int kvl_dialogdmxgrabber::run_modal()
{
    // A runner takes the place of ShowModal: the dialog is handed over without being shown, and
    // the runner's result is returned as the modal result.
    if (runner())
        return runner()(*this);
    return ShowModal();
}

// Like the other change handlers, ignores the event's value and redraws from the current controls,
// leaving the fixture untouched.
void kvl_dialogdmxgrabber::OnXChanged(wxSpinEvent&)
{
    calc_preview();
}

void kvl_dialogdmxgrabber::OnYChanged(wxSpinEvent&)
{
    calc_preview();
}

void kvl_dialogdmxgrabber::OnStartChanged(wxSpinEvent&)
{
    calc_preview();
}

void kvl_dialogdmxgrabber::OnPreChanged(wxSpinEvent&)
{
    calc_preview();
}

void kvl_dialogdmxgrabber::OnPostChanged(wxSpinEvent&)
{
    calc_preview();
}

void kvl_dialogdmxgrabber::OnRGBTypeChanged(wxCommandEvent&)
{
    calc_preview();
}

void kvl_dialogdmxgrabber::OnLoadFixture(wxCommandEvent&)
{
    load_fixture_file();
}

void kvl_dialogdmxgrabber::OnSaveFixture(wxCommandEvent&)
{
    save_fixture_file();
}

// Reads a file straight into the fixture and then brings the controls into line with it. Without a
// fixture, or when no file name is obtained, nothing changes.
void kvl_dialogdmxgrabber::load_fixture_file()
{
    if (!fixture)
        return;
    kvl_fixturesaver saver(fixture, this);
    if (!saver.getFileNameFromUser(1, 0))
        return;
    const wxString path = saver.current_file.GetFullPath();
    if (!saver.openFromFile(saver.current_file)) {
        // The same text with the full path goes to the log and to the user. There is no return
        // here: the controls are refreshed after a failure too.
        const wxString text = wxString(load_failed_text) + path;
        KVL_ERROR(text.utf8_str());
        kvl_ask_question_modal(text, tr("Load Fixture"), wxOK | wxICON_ERROR);
    }
    // A file that did not load resets the controls to the fixture as it is.
    fixture2dialog();
    calc_preview();
}

void kvl_dialogdmxgrabber::save_fixture_file()
{
    if (!fixture)
        return;
    // The saver is given the fixture and knows nothing of the controls, so their values have to be
    // stored before it writes the file.
    dialog2fixture();
    kvl_fixturesaver saver(fixture, this);
    if (!saver.getFileNameFromUser(0, 1))
        return;
    const wxString path = saver.current_file.GetFullPath();
    // A failed save is reported only; the fixture keeps the values just taken from the controls.
    if (!saver.saveToFile(saver.current_file)) {
        const wxString text = wxString(save_failed_text) + path;
        KVL_ERROR(text.utf8_str());
        kvl_ask_question_modal(text, tr("Save Fixture"), wxOK | wxICON_ERROR);
    }
}
