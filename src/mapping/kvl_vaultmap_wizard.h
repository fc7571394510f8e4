#pragma once
// The dome correction import wizard (kvl_keystone2::VaultmapFXPackCreatorWizard):
// the folder page, then the layout page; on Finish the three maps are joined
// and written into the vaultmapping folder, and maps that could not be made
// are reported in one message box. Main thread only; the wizard is modal.
#include <functional>

#include <wx/wizard.h>

class kvl_keystone2VaultmapFolderPage;
class kvl_keystone2VaultmapProjectorlayoutWizardPage;

namespace kvl_vaultmap {

// Runs the built wizard from its first page; true on Finish. A test drives
// the pages in place of the modal loop.
using t_wizard_runner = std::function<bool(wxWizard& wizard, kvl_keystone2VaultmapFolderPage& folder,
                                           kvl_keystone2VaultmapProjectorlayoutWizardPage& layout)>;
inline t_wizard_runner run_wizard;

} // namespace kvl_vaultmap
