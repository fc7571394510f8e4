#include "mapping/kvl_keystone2elementcontrol.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widget.h"

namespace {

void add_unique_sorted(wxArrayString& list, const wxString& s)
{
    if (list.Index(s, true) == wxNOT_FOUND)
        list.Add(s);
}

// Code-point order, as the lists are shown.
int compare_codepoints(const wxString& a, const wxString& b)
{
    return a.compare(b);
}

} // namespace

kvl_keystone2elementcontrol::kvl_keystone2elementcontrol()
{
    build_static_lists();
}

kvl_keystone2elementcontrol::~kvl_keystone2elementcontrol() = default;

void kvl_keystone2elementcontrol::build_static_lists()
{
    if (lists_built)
        return;
    lists_built = true;
    tex_types.Add("Video");
    const wxString root = getResourceFilePath("skin/keystone");
    if (wxDir::Exists(root)) {
        wxArrayString files;
        wxDir::GetAllFiles(root, &files, "*.png", wxDIR_FILES | wxDIR_DIRS);
        for (const wxString& f : files) {
            const wxFileName fn(f);
            add_unique_sorted(tex_types, fn.GetName().BeforeFirst('.'));
            const wxArrayString dirs = fn.GetDirs();
            if (!dirs.IsEmpty())
                add_unique_sorted(tex_sizes, dirs.Last());
        }
    }
    tex_types.Sort(compare_codepoints);
    tex_sizes.Sort(compare_codepoints);
    video_tracks.Add(_("All Tracks"));
    const int tracks = kvl_widget::tr ? kvl_widget::tr->getMaxTrackCount() : 0;
    for (int t = 1; t <= tracks; ++t)
        video_tracks.Add(wxString::Format("%s %d", _("Track"), t));
    video_layers.Add(_("All Layers"));
    const int layers = kvl_layermanager::getCurrentSessionLayerCount();
    for (int l = 1; l <= layers; ++l)
        video_layers.Add(wxString::Format("%s %d", _("Layer"), l));
}
