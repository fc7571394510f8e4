#pragma once
// The first page of the dome correction import: the folder of the outside
// calibration tool's maps. Going on counts the projectors (the warp tiles
// "warpmap_<i>.png" from 0 up to the first missing one) and takes the tile
// size from the first warp tile; without a usable warp tile, or with more
// projectors than the import takes, a message box keeps the wizard on the
// page. Main thread only.
#include <wx/gdicmn.h>

#include "dialogs/wxFolderPage.h"

class kvl_keystone2VaultmapFolderPage : public wxFolderPage {
public:
    kvl_keystone2VaultmapFolderPage(wxWizard* parent, wxString prompt);

    bool TransferDataFromWindow() override;

    int projector_count = 0;
    int tile_width = 0;
    int tile_height = 0;
    wxPoint tile_size() const { return wxPoint(tile_width, tile_height); }
};
