#pragma once
// The editor's map of dialogs that show only in its keystone tab, reached from
// below: a 3D placement dialog registers itself (true) when it is made and
// takes itself out (false) when it goes; the editor hides the registered ones
// when the tab is left and shows them again when it comes back. The editor,
// which stands above the mapping, installs the hook and clears it when it
// goes. Main thread only.
#include <functional>

class wxDialog;

inline std::function<void(wxDialog* dialog, bool on)> kvl_keystone_tab_dialog_hook;
