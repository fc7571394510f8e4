// The editor's Live Editor clips (made, copied, kept in drawing order, removed,
// dropped files, minimise positions) and the compressor's notices to the
// capture panel.
#include "documents/kvl_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <wx/filename.h>

#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "widgets/kvl_widgetregistry.h"

kvl_wptr<kvl_clip> kvl_editor::create_new_clip()
{
    auto* c = new kvl_clip();
    // A handle needs the registry's strong reference ("No strong pointer yet").
    return kvl_wptr<kvl_clip>(c);
}

kvl_wptr<kvl_clip> kvl_editor::createClip(kvl_cached_media* media)
{
    const kvl_wptr<kvl_clip> c = create_new_clip();
    c->setMedia(media, 1);
    c->setCenterPosition();
    clips.push_back(c);
    return c;
}

kvl_wptr<kvl_clip> kvl_editor::createClip(kvl_wptr<kvl_clip> source, unsigned char with_speed_before_oneshot)
{
    if (!source)
        throw std::runtime_error("Null pointer");
    const kvl_wptr<kvl_clip> c = create_new_clip();
    c->copy_over(*source, with_speed_before_oneshot);
    c->go_active_bbox();
    c->setCenterPosition();
    clips.push_back(c);
    return c;
}

bool kvl_editor::removeClip(kvl_wptr<kvl_clip> clip)
{
    if (!clip)
        throw std::runtime_error("Null pointer");
    // A preload clip belongs to its place, never to the list.
    if (clip->getType() == kvl_wt::preloadclip)
        return true;
    const auto it = std::find(clips.begin(), clips.end(), clip);
    if (it == clips.end())
        return false;
    clips.erase(it);
    if (shuttingdown)
        delete clip.get();
    else if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(clip.get())));
    return true;
}

void kvl_editor::setHighestClip(kvl_wptr<kvl_clip> clip)
{
    const auto it = std::find(clips.begin(), clips.end(), clip);
    if (it == clips.end())
        return;
    clips.erase(it);
    clips.push_back(clip);
}

bool kvl_editor::on_drop_files(const std::set<wxString>& files)
{
    for (const wxString& path : files) {
        kvl_cached_media* m = mc ? mc->openMedia(path, 0, 0) : nullptr;
        if (m)
            createClip(m);
    }
    return true;
}

wxRealPoint kvl_editor::getMinimizePosition(kvl_wptr<kvl_layer> layer, kvl_wptr<kvl_track> track)
{
    const double W = double(box.x2 - box.x1);
    if (layer && track && tr && tr->getMaxTrackCount() > 0) {
        const double tm_h = double(tr->box.y2 - tr->box.y1);
        const double h = tm_h / double(tr->getMaxTrackCount());
        const int slots = std::max(1, kvl_layermanager::getCurrentSessionLayerCount());
        const int pos = layer->position_in_stack;
        const double y =
            double(tr->getTrackIndex(track)) * h + double(tr->box.y1) + h * (pos % 2 ? 0.4 : 0.2);
        const double x = 0.1 * W + (0.8 * W / double(slots)) * double(pos);
        return wxRealPoint(x, y);
    }
    const int n = minimize_counter;
    // Wraps instead of overflowing after two billion minimised clips.
    minimize_counter = n == INT32_MAX ? 0 : n + 1;
    const int k = n % cascade_places;
    const int r = k / cascade_columns;
    const int c = k - cascade_columns * r;
    double x = double(c) * 1.3 + 1 + double(box.x1);
    if (r % 2)
        x += 0.75;
    const double y = double(box.y2 - 3) - double(r) * 0.6;
    return wxRealPoint(x, y);
}

// --------------------------------------------------- compression progress

void kvl_editor::frame_compressed_callback(kvl_cached_media* media, int requested, int compressed)
{
    {
        std::lock_guard<std::mutex> lock(progressmutex);
        counts[media] = t_compression_counts{requested, compressed};
    }
    compressionprogress.frame_compressed_callback(media, requested, compressed);
}

void kvl_editor::update_cacheset(const t_cacheschedule& schedule)
{
    {
        t_cacheschedule copy = schedule; // made before the lock: the panel's lock is held briefly
        std::lock_guard<std::mutex> lock(progressmutex);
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
