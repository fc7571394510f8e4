// The editor as the document of the packed show file: its documents in the
// file's order, the open's steps before the documents, the base folder and
// the stored and opened forms of media paths.
#include "documents/kvl_editor.h"

#include <wx/filename.h>

#include "documents/kvl_set.h"
#include "documents/kvl_showfile.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_iotuio.h"
#include "utils/kvl_paths.h"

std::vector<kvl_filesaveable*> kvl_editor::get_saveable_vector()
{
    return {
        st ? static_cast<kvl_filesaveable*>(st) : nullptr,
        &preload_bank,
        &playlist,
        &keystone,
        io_dmx,
        io_mid,
        io_key,
        io_timer,
        io_tuio,
    };
}

bool kvl_editor::saveToFile(wxFileName file)
{
    // A failed save puts base_path back itself.
    const bool ok = kvl_showfile::save(file, get_saveable_vector(), base_path);
    if (!ok)
        return false;
    base_path_from_show = true;
    // Only now is the whole show in its file.
    if (kvl_set::show_saved_hook)
        kvl_set::show_saved_hook(true);
    return true;
}

bool kvl_editor::openFromFile(wxFileName file)
{
    kvl_showfile::t_open_steps steps;
    steps.before_documents = [this](const wxFileName& show) {
        wxFileName f = show;
        set_filebrowserpath_once_per_session(f);
        if (st)
            st->clearPatches();
        kvl_iobase::js_global_recreate_and_set_kvl_object();
    };
    const wxString before = base_path;
    const bool ok = kvl_showfile::open(file, get_saveable_vector(), base_path, steps);
    // A document that failed halfway leaves the show's folder in place: the
    // documents before it already read their media from there.
    if (ok || base_path != before)
        base_path_from_show = true;
    return ok;
}

void kvl_editor::set_filebrowserpath_once_per_session(wxFileName& file)
{
    if (filebrowser_moved)
        return;
    filebrowser_moved = true;
    if (filebrowser_change_directory)
        filebrowser_change_directory(file.GetPath());
}

wxString kvl_editor::getMediaSavePath(const wxString& path) const
{
    if (base_path.empty() || !wxFileName::FileExists(path))
        return path;
    wxFileName f(path);
    if (!f.MakeRelativeTo(base_path))
        return path;
    return f.GetFullPath();
}

wxString kvl_editor::getMediaOpenPath(const wxString& stored) const
{
    // An absolute path is the file itself, wherever the show lies.
    if (base_path.empty() || stored.empty() || wxFileName(stored).IsAbsolute())
        return stored;
    const wxString joined = wxFileName(base_path, "").GetPath(wxPATH_GET_SEPARATOR) + stored;
    if (!check_file_path_sanity(joined) || !wxFileName::FileExists(joined))
        return stored;
    wxFileName f(joined);
    f.Normalize(wxPATH_NORM_DOTS);
    return f.GetFullPath();
}
