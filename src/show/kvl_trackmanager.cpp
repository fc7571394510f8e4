#include "show/kvl_trackmanager.h"

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"

kvl_trackmanager::kvl_trackmanager() = default;

kvl_trackmanager::~kvl_trackmanager() = default;

kvl_wptr<kvl_track> kvl_trackmanager::getTrack(unsigned int index) const
{
    if (index >= tracks.size())
        return {};
    return tracks[index];
}

kvl_wptr<kvl_track> kvl_trackmanager::getActiveTrack() const
{
    return getTrack(static_cast<unsigned int>(getActiveTrackIndex()));
}

int kvl_trackmanager::getActiveTrackIndex() const
{
    return static_cast<int>(value * static_cast<double>(tracks.size()));
}

int kvl_trackmanager::getActiveLayerIndex() const
{
    return getActiveTrack()->getActiveLayerIndex();
}

wxString kvl_trackmanager::resolve(kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget) const
{
    kvl_widget* p = parent.get();
    if (!p)
        return wxString();
    const int slots = kvl_layermanager::getCurrentSessionLayerCount();
    for (size_t t = 0; t < tracks.size(); ++t) {
        const kvl_wptr<kvl_track> track = tracks[t];
        if (!track)
            continue;
        for (int m = 0; m < slots; ++m) {
            const kvl_wptr<kvl_layer> layer = track->getLayer(static_cast<unsigned int>(m));
            if (!layer)
                continue;
            const kvl_wptr<kvl_clip> clip = layer->clip;
            const bool below_clip = clip && static_cast<kvl_widget*>(clip.get()) == p;
            if (layer.get() != p && !below_clip)
                continue;
            const wxString prefix = wxString::Format("/kvl/track/%u/layer/%d/", unsigned(t + 1), m + 1);
            if (layer.get() == p)
                return prefix + widget->get_tooltip();
            for (int e = 1; e <= clip->getFXCount(); ++e) {
                const wxString slot = wxString::Format("%d", e);
                for (int n = 0;; ++n) {
                    const kvl_wptr<kvl_widget> param = clip->getFXParam(slot, n);
                    if (!param)
                        break;
                    if (param.get() == widget.get())
                        return prefix + wxString::Format("clip/effect/%d/param/%d", e, n + 1);
                }
            }
            return prefix + "clip/" + widget->get_tooltip();
        }
    }
    return wxString();
}
