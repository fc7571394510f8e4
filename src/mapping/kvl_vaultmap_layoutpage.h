#pragma once
// The second page of the dome correction import: the projector layout. Its
// grid shows the N x N cells of the layout table; a click numbers the next
// projector, a double click starts over, and going on (Next or Finish)
// checks the layout: all N numbered, starting at the top left, filling a
// C x R block with C * R = N; otherwise a message box keeps the wizard on the
// page. Main thread only.
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "mapping/kvl_vaultmap_layout.h"
#include "mapping/kvl_vaultmap_maps.h"

class kvl_keystone2VaultmapFolderPage;

class kvl_keystone2VaultmapProjectorlayoutWizardPage : public wxWizardPageSimple {
public:
    // `folder` is the page before this one, whose projector count sizes the grid.
    kvl_keystone2VaultmapProjectorlayoutWizardPage(wxWizard* parent, kvl_keystone2VaultmapFolderPage* folder);

    void OnCellLeftClick(wxGridEvent& event);
    void OnCellLeftDClick(wxGridEvent& event);
    // Shown after the folder page: the grid sized to its projector count, the
    // default layout (one row) numbered.
    void OnPageShown(wxShowEvent& event);
    void OnIdle(wxIdleEvent& event) { event.Skip(); }
    bool TransferDataFromWindow() override;

    // Sizes the grid to N x N and numbers the default layout.
    void prepare(int projectors);
    // The accepted layout, for joining the maps (cells read from the grid).
    kvl_vaultmap::t_layout joining_layout() const;

    wxGrid* grid = nullptr;
    kvl_keystone2VaultmapFolderPage* folder_page = nullptr;
    kvl_vaultmap_layout layout;
    int layout_columns = 0;
    int layout_rows = 0;
    int projector_count = 0;

private:
    // The grid shows the layout table and its selection.
    void show_layout();

    wxDECLARE_EVENT_TABLE();
};
