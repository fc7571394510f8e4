/*
 * Runs the import as a modal wizard of two chained pages and, on Finish, passes the folder, tile
 * size and layout they collected to write_maps. Maps that fail are logged and listed in one
 * message; the others stay written.
 */
#include "mapping/kvl_vaultmap_wizard.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_vaultmap_folderpage.h"
#include "mapping/kvl_vaultmap_layoutpage.h"
#include "mapping/kvl_vaultmap_maps.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

bool kvl_keystone2::VaultmapFXPackCreatorWizard()
{
    auto* wizard = new wxWizard(nullptr, wxID_ANY, "Vaultmap Auto Projection Correction Wizard");
    auto* folder = new kvl_keystone2VaultmapFolderPage(wizard, "Select a folder for vaultmapping files\n");
    auto* layout = new kvl_keystone2VaultmapProjectorlayoutWizardPage(wizard, folder);
    wxWizardPageSimple::Chain(folder, layout);
    wizard->GetPageAreaSizer()->Add(folder);
    const bool finished = kvl_vaultmap::run_wizard ? kvl_vaultmap::run_wizard(*wizard, *folder, *layout)
                                                   : wizard->RunWizard(folder);
    if (finished) {
        std::vector<wxString> failures;
        {
            // Lives only for this block, so the normal cursor is back before the message box
            // opens.
            wxBusyCursor busy;
            failures = kvl_vaultmap::write_maps(folder->get_folder(), layout->joining_layout(),
                                                folder->tile_size(), kvl_vaultmap::folder());
        }
        if (!failures.empty()) {
            wxString text = "These maps were not written:";
            for (const wxString& f : failures) {
                KVL_INFO(wxString("Vaultmap: ") + f);
                text += "\n" + f;
            }
            kvl_ask_question_modal(text, "Export erroneous", wxOK);
        }
    }
    // The pages are children of the wizard and go with it, so they must be read before this. True
    // means Finish, even when some maps failed.
    wizard->Destroy();
    return finished;
}
