// The canvas's effect reload and cache clearing commands.
#include <wx/log.h>

#include <mutex>
#include <string>

#include "canvas/kvl_cacheclearing.h"
#include "canvas/kvl_glcanvas.h"
#include "io/kvl_iodmx_citp_mediaserver.h"
#include "render/kvl_effectmanager.h"
#include "utils/kvl_folderclear.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widget.h"

void kvl_reload_effects()
{
    // Taken before the reload so that the canvas's GL context is current while the effects are
    // rebuilt.
    glcontextfence fence;
    if (kvl_widget::fx)
        kvl_widget::fx->reload();
}

void kvl_clear_all_caches()
{
    // Files that cannot be deleted are not reported.
    wxLogNull quiet;
    // Held until the last folder is emptied; being recursive, it can also be taken by a thread
    // that already owns it.
    std::lock_guard<std::recursive_mutex> crawl(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
    const wxString data = kvl_user_local_data_dir();
    // With an empty base, the paths below would become "/" plus the folder name, and folders at
    // the file system's root would be emptied.
    if (data.empty())
        return;
    for (const char* name : kvl_cache_folder_names)
        kvl_empty_folder_tree(std::string((data + "/" + name).utf8_str().data()));
}

void kvlGLCanvas::ReloadFx(wxCommandEvent&)
{
    kvl_reload_effects();
}

void kvlGLCanvas::ClearAllCaches(wxCommandEvent&)
{
    kvl_clear_all_caches();
}
