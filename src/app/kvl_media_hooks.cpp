/*
 * Fills the static hooks of the media and decoder classes with small functions that reach the
 * clip, renderer and audio objects, and empties them again. The functions capture nothing:
 * kvl_widget::rm and kvl_widget::aud are looked up on each call, so installing may come before
 * either exists. A clip's clock goes through an adapter that forwards the calls to the
 * kvl_syncmaster part of the widget.
 */
#include "app/kvl_media_hooks.h"

#include "media/kvl_livecapture.h"
#include "render/kvl_render.h"
#include "widgets/kvl_widget.h"

#include "audio/kvl_audioemitter.h"
#include "audio/kvl_audiomanager.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_ffmpegmedia.h"
#include "media/kvl_media_hap.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_mediaclasspdf.h"
#include "show/kvl_clip.h"
#include "show/kvl_syncmaster.h"
#include "widgets/kvl_widget.h"

namespace {

// A clip's clock as its decoder reads it. The decoder drops this view on the
// main thread before the clip goes.
class t_syncmaster_view : public kvl_decoder_sync {
public:
    explicit t_syncmaster_view(kvl_syncmaster* s) : sync(s) {}
    double getAudioFade() override { return sync->getAudioFade(); }
    void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) override
    {
        sync->getSyncTime(position_ms, jump_ms, position_frames);
    }
    void getSyncTimeAndFrame(double* position_ms, double* jump_ms, double* position_frames,
                             double* frame_clock_ms) override
    {
        sync->getSyncTimeAndFrame(position_ms, jump_ms, position_frames, frame_clock_ms);
    }
    int getAudioStartChannel() override { return sync->getAudioStartChannel(); }

private:
    // Borrowed: the shared_ptr made in sync_of_widget keeps this view alive, not the widget behind
    // the pointer.
    kvl_syncmaster* const sync;
};

} // namespace

void kvl_install_media_hooks()
{
    // The own output source shows what the renderer composed last.
    kvl_livecapture::screenshot_texture_hook = []() -> unsigned {
        return kvl_widget::rm ? kvl_widget::rm->virtual_output_texture : 0u;
    };
    kvl_ffmpegmedia::widget_of_clip = [](const kvl_wptr<kvl_clip>& clip) {
        return kvl_wptr<kvl_widget>(clip);
    };
    kvl_mediaclasspdf::widget_of_clip = [](const kvl_wptr<kvl_clip>& clip) {
        return kvl_wptr<kvl_widget>(clip);
    };
    kvl_ffmpegmedia::sync_of_widget = [](kvl_widget* widget) -> std::shared_ptr<kvl_decoder_sync> {
        // A null widget, or one without a kvl_syncmaster part, gives an empty pointer. Each
        // successful call makes a new view.
        auto* sync = dynamic_cast<kvl_syncmaster*>(widget);
        return sync ? std::make_shared<t_syncmaster_view>(sync) : nullptr;
    };
    kvl_media_hap::widget_of_clip = [](const kvl_wptr<kvl_clip>& clip) { return kvl_wptr<kvl_widget>(clip); };
    kvl_media_hap::speed_of_widget = [](kvl_widget* widget) {
        // Without a clip the speed is 1.0, so the caller still gets a number to use.
        const auto* clip = dynamic_cast<kvl_clip*>(widget);
        return clip ? clip->getCurrentspeed() : 1.0;
    };
    t_decoder::make_emitter = [](unsigned long samplerate, unsigned long channels) -> kvl_audiosink* {
        // The emitter goes to the caller as a plain pointer; nothing in these hooks deletes it.
        return new kvl_audioemitter(samplerate, channels);
    };
    t_decoder::output_latency = [] {
        return kvl_widget::aud ? kvl_widget::aud->getLatency(kvl_audiomanager::direction_output) : 0.0;
    };
    // The decoders' emitters are all audio emitters: the hook above made them.
    t_decoder::emitter_flush = [](kvl_audiosink* emitter) {
        // The static_cast checks nothing at run time, so this hook and the sign-off one hold only
        // while make_emitter creates nothing but kvl_audioemitter objects.
        if (kvl_widget::aud)
            kvl_widget::aud->emitter_flush(static_cast<kvl_audioemitter*>(emitter));
    };
    t_decoder::emitter_signoff = [](kvl_audiosink* emitter) {
        if (kvl_widget::aud)
            kvl_widget::aud->emitter_signoff(static_cast<kvl_audioemitter*>(emitter));
    };
}

// Each hook set above has its line here, so a new one needs an entry in both functions.
void kvl_clear_media_hooks()
{
    kvl_livecapture::screenshot_texture_hook = nullptr;
    t_decoder::emitter_signoff = nullptr;
    t_decoder::emitter_flush = nullptr;
    t_decoder::output_latency = nullptr;
    t_decoder::make_emitter = nullptr;
    kvl_media_hap::speed_of_widget = nullptr;
    kvl_media_hap::widget_of_clip = nullptr;
    kvl_ffmpegmedia::sync_of_widget = nullptr;
    kvl_mediaclasspdf::widget_of_clip = nullptr;
    kvl_ffmpegmedia::widget_of_clip = nullptr;
}
