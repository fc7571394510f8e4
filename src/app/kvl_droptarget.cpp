#include "app/kvl_droptarget.h"

#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"

#include <wx/filename.h>

namespace {
const wxString show_extension = "kvl";
}

kvl_droptarget::kvl_droptarget(destinations to) : m_to(std::move(to)) {}

bool kvl_droptarget::is_show_drop(const wxArrayString& names)
{
    // The extension, not a ".kvl" anywhere in the name: playlists, preload banks
    // and folders named "x.kvl.d" are not shows.
    return names.size() == 1 && wxFileName(names[0]).GetExt() == show_extension;
}

bool kvl_droptarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names)
{
    try {
        if (is_show_drop(names)) {
            if (m_to.open_show)
                m_to.open_show(names[0]);
        } else if (m_to.open_media) {
            m_to.open_media(names, wxPoint(x, int(kvl_frameclock::hoehe - y)));
        }
    } catch (...) {
        KVL_INFO(wxString("S002:Drop File Error"));
    }
    return false;
}
