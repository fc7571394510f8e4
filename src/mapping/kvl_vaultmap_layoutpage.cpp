/*
 * Connects a grid to the layout table, which alone decides what a click does. Every handler
 * changes the table first and then redraws all cells and the selection from it, so the grid holds
 * no state of its own. prepare must run before the clicks, as it gives table and grid the same
 * size. Going on stores the checked columns and rows, which joining_layout later hands to the map
 * writer together with a way to read the cells.
 */
#include "mapping/kvl_vaultmap_layoutpage.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "mapping/kvl_vaultmap_folderpage.h"
#include "widgets/kvl_question.h"

namespace {

constexpr int border = 5;
constexpr int row_height = 30;
constexpr int column_width = 40;
const char* const instructions =
    "Please enter the projector layout,\nContinue when this linear layout is "
    "correct.\nElse click first projector, then second, continue - \nDoubleclick "
    "to start over\n";

} // namespace

// Grid events are command events, so they travel up from the child grid to this page's table.
wxBEGIN_EVENT_TABLE(kvl_keystone2VaultmapProjectorlayoutWizardPage, wxWizardPageSimple)
    EVT_GRID_CELL_LEFT_CLICK(kvl_keystone2VaultmapProjectorlayoutWizardPage::OnCellLeftClick)
        EVT_GRID_CELL_LEFT_DCLICK(kvl_keystone2VaultmapProjectorlayoutWizardPage::OnCellLeftDClick)
            EVT_SHOW(kvl_keystone2VaultmapProjectorlayoutWizardPage::OnPageShown)
                EVT_IDLE(kvl_keystone2VaultmapProjectorlayoutWizardPage::OnIdle) wxEND_EVENT_TABLE()

                    kvl_keystone2VaultmapProjectorlayoutWizardPage::
                        kvl_keystone2VaultmapProjectorlayoutWizardPage(
                            wxWizard* parent, kvl_keystone2VaultmapFolderPage* folder)
    : wxWizardPageSimple(parent), folder_page(folder)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, instructions), 0, wxALL, border);
    grid = new wxGrid(this, wxID_ANY);
    // CreateGrid is called once per grid; prepare later adds or deletes rows and columns instead.
    grid->CreateGrid(0, 0);
    grid->SetRowLabelSize(0);
    grid->SetColLabelSize(0);
    grid->SetDefaultRowSize(row_height);
    grid->SetDefaultColSize(column_width);
    grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    // The numbers come from clicks only.
    grid->EnableEditing(false);
    sizer->Add(grid, 1, wxALL | wxEXPAND, border);
    SetSizerAndFit(sizer);
    Layout();
    Centre();
}

void kvl_keystone2VaultmapProjectorlayoutWizardPage::prepare(int projectors)
{
    layout.reset(projectors);
    // Taken back from the table, not from the argument, because reset clamps it: grid and table
    // must agree, or show_layout would leave cells blank or address ones that do not exist.
    projector_count = layout.projectors();
    const int n = projector_count;
    if (grid->GetNumberRows() > n)
        grid->DeleteRows(n, grid->GetNumberRows() - n);
    else if (grid->GetNumberRows() < n)
        grid->AppendRows(n - grid->GetNumberRows());
    if (grid->GetNumberCols() > n)
        grid->DeleteCols(n, grid->GetNumberCols() - n);
    else if (grid->GetNumberCols() < n)
        grid->AppendCols(n - grid->GetNumberCols());
    show_layout();
}

void kvl_keystone2VaultmapProjectorlayoutWizardPage::show_layout()
{
    grid->BeginBatch();
    for (int r = 0; r < projector_count; ++r)
        for (int c = 0; c < projector_count; ++c)
            grid->SetCellValue(r, c, layout.cell(r, c));
    grid->ClearSelection();
    // The pairs are (row, column), in the order SelectBlock takes them: top row, left column,
    // bottom row, right column. For the default row of 4 this is 0, 0, 0, 3.
    if (const auto block = layout.selection())
        grid->SelectBlock(block->first.first, block->first.second, block->second.first, block->second.second);
    grid->EndBatch();
}

void kvl_keystone2VaultmapProjectorlayoutWizardPage::OnCellLeftClick(wxGridEvent& event)
{
    // The event is not skipped, so the grid's own click handling does not run and the selection
    // stays the one show_layout sets.
    layout.click(event.GetRow(), event.GetCol());
    show_layout();
}

void kvl_keystone2VaultmapProjectorlayoutWizardPage::OnCellLeftDClick(wxGridEvent& event)
{
    (void)event;
    // The first press of a double click has already come through OnCellLeftClick; the number it
    // gave is wiped here as well.
    layout.clear();
    show_layout();
}

void kvl_keystone2VaultmapProjectorlayoutWizardPage::OnPageShown(wxShowEvent& event)
{
    event.Skip();
    // The event also comes when the page is hidden, which must not renumber anything. Each showing
    // after the folder page starts again from the default row.
    if (event.IsShown() && folder_page && GetPrev() == folder_page)
        prepare(folder_page->projector_count);
}

bool kvl_keystone2VaultmapProjectorlayoutWizardPage::TransferDataFromWindow()
{
    const kvl_vaultmap_layout::t_check c = layout.check();
    if (!c.ok) {
        kvl_ask_question_modal(c.message, c.caption, wxOK);
        return false;
    }
    layout_columns = c.columns;
    layout_rows = c.rows;
    return true;
}

kvl_vaultmap::t_layout kvl_keystone2VaultmapProjectorlayoutWizardPage::joining_layout() const
{
    kvl_vaultmap::t_layout l;
    l.columns = layout_columns;
    l.rows = layout_rows;
    l.projectors = projector_count;
    wxGrid* g = grid;
    // The callback holds the grid pointer, not a copy of the texts: it has to run while the grid
    // exists, and it returns what the cells show at that moment.
    l.cell = [g](int row, int column) {
        if (row >= g->GetNumberRows() || column >= g->GetNumberCols())
            return wxString();
        return g->GetCellValue(row, column);
    };
    return l;
}
