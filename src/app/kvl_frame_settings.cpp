// The main frame's settings commands. Kept apart from the frame's window code
// so that they link without the application object (tests run them).
#include <algorithm>

#include <wx/intl.h>

#include "app/kvl_frame.h"
#include "media/kvl_dialogfilecache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"

int kvlFrame::OnSettingsFilecache()
{
    kvl_singleton_ref<kvl_config> conf;
    kvl_dialogfilecache dialog(kvl_get_main_frame_as_window_ptr(), wxID_ANY,
                               wxGetTranslation("File Cache Settings"));
    dialog.radiobox_scheme->SetSelection(int(
        std::clamp<int64_t>(conf->getLong("/filecache/", "usecache", kvl_dialogfilecache::scheme_relative),
                            kvl_dialogfilecache::scheme_none, kvl_dialogfilecache::scheme_absolute)));
    wxCommandEvent none;
    dialog.OnCacheschemeChosen(none);
    dialog.Move(kvl_get_wxdialog_position("Filecache"));
    const int answer = kvl_dialogfilecache::run(dialog);
    if (answer == wxID_OK) {
        const wxPoint place = dialog.GetPosition();
        conf->setLong("/dialogFilecache/", "posx", place.x);
        conf->setLong("/dialogFilecache/", "posy", place.y);
        conf->setLong("/filecache/", "usecache", dialog.radiobox_scheme->GetSelection());
    }
    return answer;
}
