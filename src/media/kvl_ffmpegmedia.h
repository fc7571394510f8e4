#pragma once
// An FFmpeg movie or sound file (media type 6), decoded while it plays. Every
// widget that plays it has a decoder of its own (a t_decoder with its unpacker
// and file decoder), so two clips of one file play, seek and change speed
// independently; spare decoders are started ahead so that a clip that starts
// finds its first frames already decoded. A decoder that was shut down is kept
// until its thread has ended (looked at every frame end) and joined at the
// latest by the destructor.
//
// Owned by the media cache. Main (GL) thread, except the probe
// is_ffmpeg_media (any thread). The media layer sees neither clips nor the
// audio engine: the hooks below, installed by the application, stand for them.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "media/kvl_cached_media.h"

class kvl_decoder_sync;
class t_decoder;
namespace kvl::ffdec {
class Decoder;
}

class kvl_ffmpegmedia : public kvl_cached_media {
public:
    kvl_ffmpegmedia();
    // Shuts down every spare (from the back) and every widget's decoder, and
    // joins them all.
    ~kvl_ffmpegmedia() override;

    // False when FFmpeg cannot open the file; otherwise by the file's codec
    // choice, `/media/ffmpeg/` `prefer_external`, audio-only files, and, for an
    // operator's open on the main thread, the codec choice dialog.
    static bool is_ffmpeg_media(const wxString& path);
    // A sound stream the decoder refused (Decoder::isFeedableAudio), followed
    // by the file's name and, in brackets, its rate, channel count and sample
    // format. A file without pictures is not opened; a movie plays without
    // its sound.
    static constexpr const char* refused_audio_text = "ME035: Sound stream refused, no sound card takes it: ";

    mediatype getType() override { return mediatype_ffmpeg; }
    bool openVerifyInit(void* name) override;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    void setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip) override;
    void on_frame_end_globalmediacache() override;
    // Clamped to 0..1 and written back.
    void setSpeed(kvl_wptr<kvl_widget> widget, double* speed) override;
    void seekToFrame(kvl_wptr<kvl_widget> widget, long frame, double* position) override;
    bool ready_for_playback(kvl_wptr<kvl_widget> widget) override;
    wxString getHardwareAccelerationString(kvl_wptr<kvl_widget>) override { return wxString(); }
    bool can_do_slomo() override { return true; }
    bool is_YUV420_Media() override { return yuv420; }
    bool want_expandfx_before_mutliframe_fx() override { return true; }
    wxString getDefaultFX() override;
    wxString getDefaultSlomoFX() override;
    void load(kvl_wptr<kvl_widget> widget) override;
    void unload(kvl_wptr<kvl_widget> widget) override;
    // Tops the spares up to `/media/ffmpeg/` `preloaded_decoders`.
    void preload() override;
    int get_preload_count() override { return static_cast<int>(spare_decoders.size()); }
    bool can_preload() override { return true; }
    bool canPlayAudio() override { return true; }

    // A started decoder for an open file decoder (taken over), or null when
    // its thread cannot be made.
    t_decoder* create_raw_decoder(kvl::ffdec::Decoder* file_decoder);
    // The last spare, or a decoder for a newly made file decoder.
    t_decoder* create_raw_decoder();
    t_decoder* create_new_decoder(kvl_wptr<kvl_widget> widget);
    // The widget's decoder goes, and with it every spare.
    void remove_decoder(kvl_wptr<kvl_widget> widget);
    // Shuts spares down from the back until at most count remain.
    void drain_spare_decoders(size_t count);

    t_decoder* decoder_of(kvl_wptr<kvl_widget> widget) const;
    // Shut-down decoders whose threads have not been reaped yet.
    size_t get_retiring_count() const { return retiring.size(); }

    // The clip of a clip handle as a widget handle (the clip's widget part).
    static inline std::function<kvl_wptr<kvl_widget>(const kvl_wptr<kvl_clip>&)> widget_of_clip;
    // The widget's clock for its decoder, or null when the widget is no sync
    // master (such a decoder waits for good, as a spare).
    static inline std::function<std::shared_ptr<kvl_decoder_sync>(kvl_widget*)> sync_of_widget;

    // Main thread, after opening.
    std::deque<t_decoder*> spare_decoders;                      // owned; last in, first out
    std::map<kvl_wptr<kvl_widget>, t_decoder*> widget_decoders; // owned
    bool yuv420 = false;
    bool has_video = false;

private:
    kvl::ffdec::Decoder* make_file_decoder() const;
    // init_shutdown, then kept until its thread ended.
    void retire(t_decoder* decoder);
    void reap(bool wait);

    std::vector<std::unique_ptr<t_decoder>> retiring;
};
