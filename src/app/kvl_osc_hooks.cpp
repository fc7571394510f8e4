/*
 * Fills the OSC server's hook table, and the output filter pair of the IO settings, with small
 * functions that look up the application, frame, editor, track manager or server at the moment of
 * the call. No pointer is captured, so installing may come before those objects exist. Clearing
 * assigns a default-made table, so a hook added to the install function needs no line of its own
 * there.
 */
#include "app/kvl_osc_hooks.h"

#include <tinyxml.h>

#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "app/kvl_settings_launchers.h"
#include "audio/kvl_audiomanager.h"
#include "canvas/kvl_glcanvas.h"
#include "documents/kvl_editor.h"
#include "io/kvl_osc.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// Walks the tracks and their layers by index from zero and skips empty places and clips without
// media, so an entry is told by its track and layer numbers, not by its position in the result.
std::vector<kvl_osc::t_clip_sync> synced_clips()
{
    std::vector<kvl_osc::t_clip_sync> out;
    kvl_trackmanager* tr = kvl_widget::tr;
    if (!tr)
        return out;
    for (int t = 0; t < tr->getMaxTrackCount(); ++t) {
        kvl_wptr<kvl_track> track = tr->getTrack(unsigned(t));
        if (!track)
            continue;
        for (int l = 0; l < track->getLayerCount(); ++l) {
            kvl_wptr<kvl_layer> layer = track->getLayer(unsigned(l));
            if (!layer)
                continue;
            kvl_wptr<kvl_clip> clip = layer->getClip();
            if (!clip || !clip->getMedia())
                continue;
            const kvl_cached_media* media = clip->getMedia();
            const float frame_ms = media->frameduration.load();
            kvl_osc::t_clip_sync c;
            // Numbers sent out count from one: indices 0 and 2 go out as track 1 and layer 3.
            c.track = unsigned(t + 1);
            c.layer = unsigned(l + 1);
            c.position = clip->get_position();
            c.speed = clip->getCurrentspeed();
            // A frame duration of 40 ms gives 1000 / 40 = 25 frames per second; zero or less gives
            // 0.0 instead of a division by zero.
            c.media_framerate = frame_ms > 0 ? 1000.0 / double(frame_ms) : 0.0;
            c.media_framecount = int64_t(media->framecount);
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

void kvl_install_osc_hooks()
{
    kvl_osc::t_hooks& h = kvl_osc::hooks();
    h.log_line = [](const wxString& text) { wxGetApp().log(text); };
    h.load_showfile = [](const wxString& path) {
        if (kvlFrame* frame = wxGetApp().m_mainframe)
            frame->load_file_internal(path);
    };
    // A path from a remote master: opened as given, never through a dialog.
    h.load_keystonefile = [](const wxString& path) {
        if (kvl_widget::ed)
            kvl_widget::ed->correction_openfile(path);
    };
    h.show_folder = [] { return kvl_widget::ed ? kvl_widget::ed->show_folder() : wxString(); };
    h.timeskew = [](double skew) {
        if (kvlFrame* frame = wxGetApp().m_mainframe)
            if (frame->m_canvas)
                frame->m_canvas->suggest_timeskew_to_match_master_swaptime(skew);
    };
    // Both objects write into the same map under the same prefix, and either is left out on its
    // own when it is missing.
    h.store_state = [](std::map<std::string, float>& state) {
        if (kvl_widget::tr)
            kvl_widget::tr->storeState("/kvl/", state);
        if (kvl_widget::ed)
            kvl_widget::ed->playlist.storeState("/kvl/", state);
    };
    // False means that the element was left as it came, for want of a track manager or an active
    // track.
    h.store_active_track = [](TiXmlElement& track) {
        if (!kvl_widget::tr || !kvl_widget::tr->getActiveTrack())
            return false;
        kvl_widget::tr->storeSet(track);
        return true;
    };
    h.load_active_track = [](TiXmlElement& track) {
        if (kvl_widget::tr && kvl_widget::tr->getActiveTrack())
            kvl_widget::tr->letActiveTrackLoadXmlCursor(track);
    };
    h.synced_clips = &synced_clips;
    h.result_size = [](int& width, int& height) { wxGetApp().getResultSize(&width, &height); };
    h.cached_media = [] { return kvl_cachedmediaframe::get_malloced(); };
    h.stream_time = &kvl_audiomanager::getStreamtime;
    // The IO settings apply the output filter through the running server.
    kvl_settings_launchers::osc_filter.get = [] {
        kvl_osc* osc = kvl_widget::osc.load();
        return osc ? osc->get_osc_output_filter()
                   : kvl_singleton_ref<kvl_config>()->getString("/osc/sending/", "filter_out", "");
    };
    // Without a server the filter goes to the same configuration key the getter falls back to, so
    // it reads back the same.
    kvl_settings_launchers::osc_filter.set = [](const wxString& filter) {
        if (kvl_osc* osc = kvl_widget::osc.load())
            osc->set_osc_output_filter(filter);
        else
            kvl_singleton_ref<kvl_config>()->setString("/osc/sending/", "filter_out", filter);
    };
}

void kvl_clear_osc_hooks()
{
    kvl_settings_launchers::osc_filter = {};
    kvl_osc::hooks() = kvl_osc::t_hooks{};
}
