#include "show/kvl_trackmanager.h"

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetresolver.h"

#include <cstdint>

namespace {

// Wide literals, built once (see kvl_widgetresolver.cpp).
const wxString track_active_prefix(L"/kvl/track/active/layer/active/");
const wxString fixture_active_prefix(L"/kvl/fixture/active/");
const wxString t_layer(L"layer");

bool fixture_mode_on()
{
    kvl_singleton_ref<kvl_config> cfg;
    return cfg->getBool("/io/", "translate_active_to_fixture_mode", false);
}

} // namespace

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

kvl_wptr<kvl_widget> kvl_trackmanager::resolve_track(wxStringTokenizer& tokens) const
{
    if (!tokens.HasMoreTokens())
        return getActiveTrack();

    const int ti = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_track> track =
        ti == kvl_widgetresolver::no_index ? getActiveTrack() : getTrack(static_cast<unsigned int>(ti));
    if (!track || !tokens.HasMoreTokens())
        return track;

    const wxString t = tokens.GetNextToken();
    if (t.CmpNoCase(t_layer) != 0)
        return track->getChild(t);
    const int li = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_layer> layer = li == kvl_widgetresolver::no_index
                                          ? track->getActiveLayer()
                                          : track->getLayer(static_cast<unsigned int>(li));
    if (!tokens.HasMoreTokens())
        return layer;
    if (!layer)
        return {};
    return kvl_layer::resolve_layer(layer, tokens);
}

void kvl_trackmanager::translate_active_to_fixture(wxString& address) const
{
    const bool track_form = address.StartsWith(track_active_prefix);
    if (!track_form && !address.StartsWith(fixture_active_prefix))
        return;
    if (!fixture_mode_on())
        return;
    const int64_t layers = kvl_layermanager::getCurrentSessionLayerCount();
    const int64_t n = int64_t(getActiveLayerIndex()) + int64_t(getActiveTrackIndex()) * layers + 1;
    address.Replace(track_form ? track_active_prefix : fixture_active_prefix,
                    wxString::Format("/kvl/fixture/%u/layer/", static_cast<unsigned>(n)), true);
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
