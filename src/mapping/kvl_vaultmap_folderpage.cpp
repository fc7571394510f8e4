/*
 * Checks the chosen folder when the operator goes on: the warp tiles are counted, then tile 0 is
 * decoded in full, and only when both succeed are the count and tile size stored. The layout page
 * sizes its grid from that count.
 */
#include "mapping/kvl_vaultmap_folderpage.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "mapping/kvl_vaultmap_maps.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

namespace {

const char* const erroneous = "Export erroneous";

} // namespace

kvl_keystone2VaultmapFolderPage::kvl_keystone2VaultmapFolderPage(wxWizard* parent, wxString prompt)
    : wxFolderPage(parent, prompt)
{
}

bool kvl_keystone2VaultmapFolderPage::TransferDataFromWindow()
{
    // Zeroed first, so that a refused folder does not leave the count of one accepted earlier.
    projector_count = 0;
    const wxString dir = get_folder();
    const int n = kvl_vaultmap::count_projectors(dir);
    if (n == 0) {
        kvl_ask_question_modal("No warpmaps found", erroneous, wxOK);
        return false;
    }
    // Counting stops at max_projectors + 1, so n tells that there are too many, not how many.
    if (n > kvl_vaultmap::max_projectors) {
        kvl_ask_question_modal(wxString::Format("More than %i warpmaps found", kvl_vaultmap::max_projectors),
                               erroneous, wxOK);
        return false;
    }
    const wxString first = kvl_vaultmap::tile_path(dir, kvl_vaultmap::warp.prefix, 0);
    wxString why;
    kvl_fibitmap tile = kvl_vaultmap::read_image_file(first, why);
    if (!tile) {
        KVL_INFO(wxString("Cannot open warpmap ") + first + ": " + why);
        kvl_ask_question_modal("Cannot open warpmap", erroneous, wxOK);
        return false;
    }
    projector_count = n;
    tile_width = tile.width();
    tile_height = tile.height();
    return wxFolderPage::TransferDataFromWindow();
}
