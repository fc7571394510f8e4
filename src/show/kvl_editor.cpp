/*
 * Owns the show's clips and connects them with the compression thread, the media paths and the
 * address lookup. The constructor fills static callbacks in kvl_clip and hands the compression
 * thread its notices; the destructor withdraws both before it deletes the clips. The clips sit in
 * one list whose back is the highest clip. Compression notices go two ways: into copies guarded by
 * progressmutex, which readers get by value, and on to the progress panel. The resolve functions
 * turn address tokens into preload entries, their children or fixture layers.
 */
#include "show/kvl_editor.h"

#include <algorithm>

#include <wx/filename.h>

#include "io/kvl_osc.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_preloadclip.h"
#include "show/kvl_trackmanager.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// A wide literal, built once (see kvl_widgetresolver.cpp).
const wxString t_layer(L"layer");

} // namespace

kvl_editor::kvl_editor()
{
    // These callbacks are static and capture this, so they serve one editor at a time: a second
    // one would take them over, and its destructor would clear them.
    kvl_clip::removeClip = [this](kvl_wptr<kvl_clip> c) { return removeClip(c); };
    kvl_clip::getMediaSavePath = [this](const wxString& p) { return getMediaSavePath(p); };
    kvl_clip::getMediaOpenPath = [this](const wxString& p) { return getMediaOpenPath(p); };
    kvl_clip::setHighestClip = [this](kvl_wptr<kvl_clip> c) { setHighestClip(c); };
    kvl_clip::editor_extents = [this] { return getExtents(); };
    kvl_clip::synced_playback_position_get = &kvl_osc::synced_playback_position_get;
    kvl_clip::synced_playback_position_clear = &kvl_osc::synced_playback_position_clear;
    compressionprogress.set_suspend([this](kvl_cached_media* m) { suspend_compression(m); });
    kvl_compressthread::t_editor_notices notices;
    notices.editor_exists = [] { return true; };
    notices.frame_compressed = [this](kvl_cached_media* m, int requested, int compressed) {
        frame_compressed_callback(m, requested, compressed);
    };
    notices.update_cacheset = [this](const t_cacheschedule& schedule) { update_cacheset(schedule); };
    // Installed last, because from here on a notice may call into the editor.
    kvl_compressthread::install_notices(std::move(notices));
}

kvl_editor::~kvl_editor()
{
    // Waits for a notice in flight: none reaches the editor after this.
    kvl_compressthread::uninstall_notices();
    kvl_clip::synced_playback_position_clear = nullptr;
    kvl_clip::synced_playback_position_get = nullptr;
    kvl_clip::editor_extents = nullptr;
    kvl_clip::setHighestClip = nullptr;
    kvl_clip::getMediaOpenPath = nullptr;
    kvl_clip::getMediaSavePath = nullptr;
    kvl_clip::removeClip = nullptr;
    // The clips still listed are the editor's own.
    std::vector<kvl_wptr<kvl_clip>> left;
    // The member list is emptied first, so code that looks at clips during the deletions finds no
    // clip that is already gone.
    left.swap(clips);
    for (const kvl_wptr<kvl_clip>& c : left)
        delete c.get();
}

BBOX kvl_editor::get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget> widget) const
{
    // The docked windows of the area, top to bottom, as they are now.
    t_kvl_imgui_sizer_vertical sizer;
    if (tr)
        sizer.members.push_back(tr);
    if (lm)
        sizer.members.push_back(lm);
    const BBOX area = track_layermanager_area;
    sizer.area_extents = [area](kvl_wptr<kvl_widget>) { return area; };
    return sizer.get_my_extents(widget);
}

kvl_wptr<kvl_clip> kvl_editor::createClip(kvl_cached_media* media)
{
    auto* c = new kvl_clip();
    c->setMedia(media, 1);
    c->setCenterPosition();
    // Appending makes the new clip the highest. From here the list owns it, until removeClip() or
    // the destructor.
    clips.emplace_back(c);
    return clips.back();
}

kvl_wptr<kvl_clip> kvl_editor::createClip(kvl_wptr<kvl_clip> source, unsigned char with_speed_before_oneshot)
{
    // Starts without media because copy_over() binds the source's. A null source yields an empty
    // clip, not a null handle.
    const kvl_wptr<kvl_clip> c = createClip(nullptr);
    if (source)
        c->copy_over(*source, with_speed_before_oneshot);
    return c;
}

bool kvl_editor::removeClip(kvl_wptr<kvl_clip> clip)
{
    if (!clip || clip->getType() == kvl_wt::preloadclip)
        return false;
    const auto it = std::find(clips.begin(), clips.end(), clip);
    if (it == clips.end())
        return false;
    // clip is a handle passed by value, so it stays usable after the matching list element is
    // erased.
    clips.erase(it);
    if (!shuttingdown && mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(clip.get())));
    return true;
}

void kvl_editor::setHighestClip(kvl_wptr<kvl_clip> clip)
{
    const auto it = std::find(clips.begin(), clips.end(), clip);
    if (it == clips.end())
        return;
    // Moving to the back is what raises a clip: raising A in A, B, C gives B, C, A.
    clips.erase(it);
    clips.push_back(clip);
}

bool kvl_editor::on_drop_files(const std::set<wxString>& files)
{
    // The set yields paths in sorted order, not in the order of the drop: a.mov is created before
    // b.mov, which ends up higher. Files that do not open are skipped.
    for (const wxString& path : files) {
        kvl_cached_media* m = mc ? mc->openMedia(path, 0, 0) : nullptr;
        if (m)
            createClip(m);
    }
    return true;
}

wxString kvl_editor::getMediaSavePath(const wxString& path) const
{
    if (show_folder.empty() || !wxFileName::FileExists(path))
        return path;
    wxFileName f(path);
    // With the show folder /show, "/show/media/a.mov" is stored as "media/a.mov". Where no
    // relative path exists, as between two Windows drives, the full path is kept.
    if (!f.MakeRelativeTo(show_folder))
        return path;
    return f.GetFullPath();
}

wxString kvl_editor::getMediaOpenPath(const wxString& stored) const
{
    if (show_folder.empty())
        return stored;
    // The show folder is tried first, so a show moved together with its media finds the moved
    // files; if no file is there, the stored path is used unchanged.
    const wxString joined = wxFileName(show_folder, "").GetPath(wxPATH_GET_SEPARATOR) + stored;
    if (!wxFileName::FileExists(joined))
        return stored;
    wxFileName f(joined);
    f.Normalize(wxPATH_NORM_DOTS);
    return f.GetFullPath();
}

void kvl_editor::frame_compressed_callback(kvl_cached_media* media, int requested, int compressed)
{
    {
        std::lock_guard<std::mutex> lock(progressmutex);
        counts[media] = t_compression_counts{requested, compressed};
    }
    // Called after the lock is released, so progressmutex is not held while the panel works.
    compressionprogress.frame_compressed_callback(media, requested, compressed);
}

void kvl_editor::update_cacheset(const t_cacheschedule& schedule)
{
    {
        t_cacheschedule copy = schedule; // made before the lock: the panel's lock is held briefly
        std::lock_guard<std::mutex> lock(progressmutex);
        // The swap keeps the locked part short. copy is declared before the lock, so the old
        // schedule it now holds is freed after the mutex is released.
        schedule_copy.swap(copy);
    }
    // The list rebuilds its rows only when this is the main thread.
    compressionprogress.update_cacheset(schedule);
}

void kvl_editor::doCompressor()
{
    compressionprogress.render();
}

void kvl_editor::suspend_compression(kvl_cached_media* media)
{
    if (media && kvl_globalmediacache::p_CT)
        kvl_globalmediacache::p_CT->suspend_compression(media);
}

std::map<kvl_cached_media*, kvl_editor::t_compression_counts> kvl_editor::compression_counts() const
{
    std::lock_guard<std::mutex> lock(progressmutex);
    return counts;
}

t_cacheschedule kvl_editor::cacheset() const
{
    std::lock_guard<std::mutex> lock(progressmutex);
    return schedule_copy;
}

kvl_wptr<kvl_widget> kvl_editor::resolve_preload(wxStringTokenizer& tokens)
{
    const wxString a = tokens.GetNextToken();
    const wxString b = tokens.GetNextToken();
    const int ia = kvl_widgetresolver::extractIndexFrom(a);
    const int ib = kvl_widgetresolver::extractIndexFrom(b);
    if (ia == kvl_widgetresolver::no_index && ib == kvl_widgetresolver::no_index)
        return getChild(a);

    // The index may stand in either token, and the other one names a child. If both carry an
    // index, the first picks the entry and the second is the name; an empty name means the entry
    // itself.
    const bool a_is_place = ia != kvl_widgetresolver::no_index;
    const kvl_wptr<kvl_preloadclip> entry =
        preload_bank.getPreload(static_cast<unsigned int>(a_is_place ? ia : ib));
    if (!entry)
        return {};
    const wxString& name = a_is_place ? b : a;
    if (name.empty())
        return entry;
    return entry->getChild(name);
}

kvl_wptr<kvl_widget> kvl_editor::resolve_fixture(wxStringTokenizer& tokens)
{
    const int place = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_preloadclip> entry = preload_bank.getPreload(static_cast<unsigned int>(place));
    if (!entry)
        return {};
    const wxString t = tokens.GetNextToken();
    // The place and this keyword, matched in any letter case, are already consumed, so
    // resolve_layer() goes on with the token after them.
    if (t.CmpNoCase(t_layer) == 0)
        return kvl_layer::resolve_layer(entry->get_fixturelayer(), tokens);
    return entry->getChild(t);
}
