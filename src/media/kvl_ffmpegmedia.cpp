/*
 * Probes a movie or sound file for its size, length and codec facts, then plays it through one
 * background decoder per widget. The decoder used for probing becomes the first spare; a widget
 * takes a spare when there is one and otherwise gets a new decoder. Decoders no longer wanted are
 * not deleted on the spot: retire asks them to shut down and parks them, and reap destroys them at
 * a frame end or in the destructor. Before all this, is_ffmpeg_media decides from streams, stored
 * choice, configuration and possibly a dialog whether a path is played here at all.
 */
#include "media/kvl_ffmpegmedia.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "media/kvl_avinput.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_displayturn.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_ffmpegdialog.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_operator_request.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"

namespace {
// These words are stored per file and compared on later opens, so changing one would orphan the
// choices already stored.
const char* const external_choice = "external";
const char* const internal_choice = "internal";

const char* const open_prefix = "FFMPEG Media/openVerifyInit: Cannot open Video ";
const char* const msg_cannot_open = "cannot open video";
const char* const msg_exception = "exception during opening";
const char* const msg_no_codec = "neither video nor audio codec";
const char* const msg_album_art = "Please remove album art from sound files";
const char* const msg_dimensions = "setDimensions failed";
const char* const msg_preload_pressure =
    "P003: Performance error: memory pressure while creating preloaded decoders, please use less "
    "preloaded decoders";

// The effect has to fit the picture layout: getDefaultSlomoFX picks by yuv420, the flag t_decoder
// is also built with.
const char* const fx_yuv = "sys_yuv420bgra";
const char* const fx_yuv_slomo = "sys_yuv420bgra_slomo";
const char* const fx_bgra = "sys_FFMpegBGRA";
const char* const fx_bgra_slomo = "sys_FFMpegBGRASlowMotion";

// Frames per second of a sound file on a clip.
constexpr double sound_frames_per_second = 30.0;
// About 33.33 ms. It must describe the same rate as the constant above, or a sound file's frame
// count and frame times drift apart.
constexpr float sound_frame_ms = 1000.0f / 30.0f;
constexpr int raw_decoder_traits = 1;
constexpr int64_t default_preloaded_decoders = 1;

struct t_pixelformat_text {
    AVPixelFormat format;
    const char* text;
};
constexpr t_pixelformat_text pixelformat_texts[] = {
    {AV_PIX_FMT_YUV420P, "YUV420p"}, {AV_PIX_FMT_YUYV422, "YUYV422"}, {AV_PIX_FMT_RGB24, "RGB24"},
    {AV_PIX_FMT_YUV422P, "YUV422p"}, {AV_PIX_FMT_YUV444P, "YUV444p"}, {AV_PIX_FMT_YUV410P, "YUV410p"},
    {AV_PIX_FMT_YUV411P, "YUV411p"}, {AV_PIX_FMT_UYVY422, "UYVY422"}, {AV_PIX_FMT_UYYVYY411, "UYYVYY411"},
    {AV_PIX_FMT_YUV440P, "YUV440p"},
};

// The path as the file decoder takes it.
std::string decoder_path(const wxFileName& file)
{
    // The UTF-8 buffer is a temporary that lives until the end of this statement, so it is copied
    // into the string at once.
    return std::string(file.GetFullPath().utf8_str().data());
}

} // namespace

kvl_ffmpegmedia::kvl_ffmpegmedia() = default;

kvl_ffmpegmedia::~kvl_ffmpegmedia()
{
    // Every decoder gets its shutdown request before reap(true) destroys the parked ones, so they
    // can wind down side by side instead of one after another.
    while (!spare_decoders.empty()) {
        retire(spare_decoders.back());
        spare_decoders.pop_back();
    }
    for (auto& [widget, decoder] : widget_decoders)
        retire(decoder);
    widget_decoders.clear();
    reap(true);
}

// Gives an unopened decoder that the caller owns. openVerifyInit opens it itself; preload and
// create_raw_decoder hand it on unopened.
kvl::ffdec::Decoder* kvl_ffmpegmedia::make_file_decoder() const
{
    return new kvl::ffdec::Decoder(decoder_path(sourcefile).c_str(),
                                   static_cast<kvl::ffdec::t_decodertraits>(raw_decoder_traits));
}

bool kvl_ffmpegmedia::openVerifyInit(void* name)
{
    // The name must point to a wxString; null gives an empty path.
    const wxString path = name ? *static_cast<const wxString*>(name) : wxString();
    setFileName(wxFileName(path));
    const wxString prefix = wxString::FromUTF8(open_prefix) + sourcefile.GetFullName() + ":";
    // With replace the bare reason becomes the whole error text; without it the reason is appended
    // behind the prefix and file name. It returns false so that callers can return its result
    // directly.
    const auto fail = [&](const char* reason, bool replace) {
        if (replace)
            errortext = wxString::FromUTF8(reason);
        else
            errortext += prefix + wxString::FromUTF8(reason);
        return false;
    };

    // Owns the decoder until release near the end, so each failing return before that frees it.
    std::unique_ptr<kvl::ffdec::Decoder> file;
    wxString refused;
    try {
        file.reset(make_file_decoder());
        const kvl::ffdec::ReturnCode opened = file->open();
        // Asked before the result is tested, because a sound file whose only stream is refused
        // fails to open, and the refusal explains more than the general message. With video
        // present the opening succeeds, so the refusal is only logged and the movie plays without
        // sound.
        if (const auto& a = file->getRefusedAudio()) {
            const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(a->format));
            refused = wxString::FromUTF8(refused_audio_text) + sourcefile.GetFullName() +
                      wxString::Format(" (%d Hz, channels %d, sample format %s)", a->rate, a->channels,
                                       format ? format : "none");
        }
        if (!kvl::ffdec::isOk(opened))
            return refused.empty() ? fail(msg_cannot_open, false) : fail(refused.utf8_str().data(), true);
        if (!refused.empty())
            KVL_ERROR(refused.utf8_str().data());
        // This scan finds the duration read further down. It answers 11 when it has just run, so a
        // nonzero code here does not mean failure.
        file->prepare_frame_access();
    } catch (...) {
        return fail(msg_exception, false);
    }
    const AVCodecContext* video = file->getVideoCodec();
    const AVCodecContext* audio = file->getAudioCodec();
    if (!video && !audio)
        return fail(msg_no_codec, false);

    if (video) {
        std::string codec;
        file->getVideoCodecName(codec);
        videocodec = wxString::FromUTF8(codec.c_str());
        videobitrate = file->getBitRate();
        // A format missing from the table leaves the text as it was.
        for (const t_pixelformat_text& p : pixelformat_texts)
            if (p.format == file->getPixelFormat())
                pixelformat = wxGetTranslation(wxString::FromUTF8(p.text));
    }
    if (audio) {
        audiocodec = audio->codec && audio->codec->long_name ? wxString::FromUTF8(audio->codec->long_name)
                                                             : wxString();
        // Negative values become 0 before the cast; -1 would otherwise turn into 4294967295.
        audiochannels = static_cast<uint32_t>(std::max(0, file->getAudioChannelCount()));
        audiosamplerate = static_cast<uint32_t>(std::max(0, file->getAudioSampleRate()));
        audiobitrate = static_cast<uint32_t>(std::max(0, file->getAudioBitRate()));
    }

    const double seconds = file->getDurationSeconds();
    unsigned frames = 0;
    float frame_ms = 0.0f;
    // A sound file keeps this size of 1 x 1.
    unsigned w = 1, h = 1;
    has_video = video != nullptr;
    if (video) {
        const double fps = file->getFrameRate();
        // A rate of 0 would divide by zero in the frame time below.
        if (!std::isfinite(fps) || fps <= 0.0 || !std::isfinite(seconds))
            return fail(msg_dimensions, true);
        // Must be set before the decoder is made at the end, since its constructor takes the flag.
        yuv420 = file->getPixelFormat() == AV_PIX_FMT_YUV420P;
        // Rounds to the nearest frame: 29.97 fps over 10 s gives 299.7, plus 0.5 is 300.2, so 300.
        const double count = std::floor(fps * seconds + 0.5);
        // A count the frame counter cannot hold is refused like none.
        if (!(count >= 0.0 && count <= double(std::numeric_limits<uint32_t>::max())))
            return fail(msg_dimensions, true);
        frames = static_cast<unsigned>(count);
        frame_ms = static_cast<float>(1000.0 / fps);
        // The size shown: a display matrix's quarter turn changes the sides over.
        kvl_displayturn::shown_size(static_cast<kvl_displayturn::t_turn>(file->getDisplayTurn()),
                                    static_cast<unsigned>(std::max(0, file->getWidth())),
                                    static_cast<unsigned>(std::max(0, file->getHeight())), w, h);
    } else {
        yuv420 = false;
        // An unknown length counts as 0 and is refused below. So is a very short one: 0.01 s gives
        // 0.3 + 0.5, floored to 0, while 0.02 s gives 0.6 + 0.5, floored to 1.
        const double count =
            std::isfinite(seconds) ? std::floor(seconds * sound_frames_per_second + 0.5) : 0.0;
        if (count > double(std::numeric_limits<uint32_t>::max()))
            return fail(msg_dimensions, true);
        frames = count > 0.0 ? static_cast<unsigned>(count) : 0u;
        if (frames == 0)
            return fail(msg_album_art, true);
        frame_ms = sound_frame_ms;
    }
    if (!setDimensions(w, h, frames, frame_ms, 0))
        return fail(msg_dimensions, true);

    // The probed decoder is reused instead of opening the file again for the first widget. If it
    // cannot be started, no spare is kept and create_raw_decoder makes a new one on demand.
    if (t_decoder* first = create_raw_decoder(file.release()))
        spare_decoders.push_back(first);
    return true;
}

// Goes from settled answers to the open question: no usable stream, a stored choice, the
// configured preference, and only then the operator.
bool kvl_ffmpegmedia::is_ffmpeg_media(const wxString& path)
{
    bool audio_only = false;
    {
        // The inner block destroys the input before the dialog can appear, so it does not live on
        // while the operator decides.
        kvl_avinput input(path);
        if (!input.ok())
            return false;
        audio_only = input.best_stream(AVMEDIA_TYPE_VIDEO) < 0 && input.best_stream(AVMEDIA_TYPE_AUDIO) >= 0;
        if (input.best_stream(AVMEDIA_TYPE_VIDEO) < 0 && !audio_only)
            return false;
    }
    const wxFileName file(path);
    wxString choice, key;
    kvl_cached_media::get_external_internal_via_config(file, choice, key);
    if (choice == internal_choice)
        return false;
    // Any stored word other than internal and unknown counts as external.
    if (choice != "unknown")
        return true;
    bool prefer_external = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        prefer_external = conf->getBool("/media/ffmpeg/", "prefer_external", true);
    }
    if (prefer_external) {
        // Storing the choice settles it for this file: a later call that reads it back returns
        // above, even if prefer_external has been turned off.
        kvl_cached_media::set_external_internal_via_config(file, external_choice);
        return true;
    }
    // Remote and automated opens never wait for an operator's answer.
    if (!kvl_operator_request::may_ask())
        return true;
    // The unattended answer above stores nothing, so a later open may still ask. Sound files are
    // never asked about, since the internal codec offers no audio.
    if (audio_only) {
        kvl_cached_media::set_external_internal_via_config(file, external_choice);
        return true;
    }
    kvl_ffmpegdialog dialog(kvl_get_main_frame_as_window_ptr(), -1, file.GetFullName());
    // The constructor's set_properties replaces the title it was given, so the file name has to be
    // set again here.
    dialog.SetTitle(file.GetFullName());
    const bool internal = kvl_ffmpegdialog::run(dialog) == wxID_OK;
    // The box starts ticked, so even a dismissed dialog stores external unless the operator clears
    // it.
    if (dialog.checkbox_remember->GetValue())
        kvl_cached_media::set_external_internal_via_config(file,
                                                           internal ? internal_choice : external_choice);
    return !internal;
}

t_decoder* kvl_ffmpegmedia::create_raw_decoder(kvl::ffdec::Decoder* file_decoder)
{
    // The unique_ptr destroys the decoder when Run fails. Alpha is read once, at this moment.
    auto decoder = std::make_unique<t_decoder>(file_decoder, yuv420, alpha.load() != 0);
    if (!decoder->Run())
        return nullptr;
    return decoder.release();
}

// Takes the newest spare first; the result is null when a new decoder does not start.
t_decoder* kvl_ffmpegmedia::create_raw_decoder()
{
    if (!spare_decoders.empty()) {
        t_decoder* last = spare_decoders.back();
        spare_decoders.pop_back();
        return last;
    }
    return create_raw_decoder(make_file_decoder());
}

// Replaces the widget's decoder, so that a widget never has two. The old one is retired first; if
// the new one then fails, the widget has none until the next load or request.
t_decoder* kvl_ffmpegmedia::create_new_decoder(kvl_wptr<kvl_widget> widget)
{
    if (!widget.get())
        return nullptr;
    const auto had = widget_decoders.find(widget);
    if (had != widget_decoders.end()) {
        retire(had->second);
        widget_decoders.erase(had);
    }
    t_decoder* decoder = create_raw_decoder();
    if (!decoder)
        return nullptr;
    widget_decoders[widget] = decoder;
    // Without the hook the decoder gets a null sync master.
    decoder->set_syncmaster(sync_of_widget ? sync_of_widget(widget.get()) : nullptr);
    return decoder;
}

t_decoder* kvl_ffmpegmedia::decoder_of(kvl_wptr<kvl_widget> widget) const
{
    const auto it = widget_decoders.find(widget);
    return it == widget_decoders.end() ? nullptr : it->second;
}

void kvl_ffmpegmedia::load(kvl_wptr<kvl_widget> widget)
{
    // Keeps a decoder the widget already has, unlike create_new_decoder, which would start over.
    if (!decoder_of(widget))
        create_new_decoder(widget);
}

void kvl_ffmpegmedia::unload(kvl_wptr<kvl_widget> widget)
{
    remove_decoder(widget);
}

void kvl_ffmpegmedia::remove_decoder(kvl_wptr<kvl_widget> widget)
{
    const auto it = widget_decoders.find(widget);
    if (it == widget_decoders.end())
        return;
    t_decoder* decoder = it->second;
    // The entry goes before retire, so the map never names a decoder waiting for destruction.
    widget_decoders.erase(it);
    retire(decoder);
    // Removing a widget's decoder also retires all spares, preloaded ones included. A widget that
    // had no decoder returns above and leaves them alone.
    drain_spare_decoders(0);
}

void kvl_ffmpegmedia::drain_spare_decoders(size_t count)
{
    while (spare_decoders.size() > count) {
        retire(spare_decoders.back());
        spare_decoders.pop_back();
    }
}

void kvl_ffmpegmedia::setClipRefcount(uint8_t on, kvl_wptr<kvl_clip> clip)
{
    const kvl_wptr<kvl_widget> widget = widget_of_clip ? widget_of_clip(clip) : kvl_wptr<kvl_widget>();
    if (widget.get()) {
        // Switching on makes a fresh decoder even when the widget has one. The base class call
        // below follows in either case, also without a widget.
        if (on)
            create_new_decoder(widget);
        else
            remove_decoder(widget);
    }
    kvl_cached_media::setClipRefcount(on, clip);
}

void kvl_ffmpegmedia::preload()
{
    int64_t wanted = default_preloaded_decoders;
    {
        kvl_singleton_ref<kvl_config> conf;
        wanted = conf->getLong("/media/ffmpeg/", "preloaded_decoders", default_preloaded_decoders);
    }
    // Counts only spares, not decoders in use: with one spare and 3 wanted, two are made. The
    // signed comparison makes a negative setting create none instead of wrapping to a huge number.
    while (static_cast<int64_t>(spare_decoders.size()) < wanted) {
        t_decoder* spare = create_raw_decoder(make_file_decoder());
        if (!spare) {
            KVL_INFO(wxString::FromUTF8(msg_preload_pressure));
            // Spares made before the failure stay usable.
            return;
        }
        spare_decoders.push_back(spare);
    }
}

void kvl_ffmpegmedia::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset)
{
    if (!io)
        return;
    t_decoder* decoder = decoder_of(widget);
    if (!decoder) {
        // The first request only creates the decoder and answers with black; later calls ask it
        // for pictures.
        load(widget);
        *io = static_cast<int>(kvl_globalmediacache::blacktex);
        return;
    }
    // Also called for sound files, where the handle is dropped for the transparent texture but the
    // decoder still gets the frame request.
    const unsigned tex = decoder->get_texhandle(*io, static_cast<int>(offset));
    *io = static_cast<int>(has_video ? tex : kvl_globalmediacache::blacktex_transparent);
}

void kvl_ffmpegmedia::setSpeed(kvl_wptr<kvl_widget> widget, double* speed)
{
    if (!speed)
        return;
    // NaN and infinity become 0, while a finite 1.5 becomes 1. The caller gets the corrected speed
    // back.
    double v = std::isfinite(*speed) ? *speed : 0.0;
    v = std::clamp(v, 0.0, 1.0);
    *speed = v;
    if (t_decoder* decoder = decoder_of(widget))
        decoder->setSpeed(v);
}

void kvl_ffmpegmedia::seekToFrame(kvl_wptr<kvl_widget> widget, long frame, double* position)
{
    t_decoder* decoder = decoder_of(widget);
    if (!decoder)
        return;
    // Frame 75 at 40 ms gives 3000 ms; fractions are cut off. A product that is not finite has no
    // defined integer conversion, so -1 is passed instead.
    const float ms = float(frame) * frameduration.load();
    decoder->seekToTime(std::isfinite(ms) ? static_cast<int64_t>(ms) : -1, position);
}

bool kvl_ffmpegmedia::ready_for_playback(kvl_wptr<kvl_widget> widget)
{
    const t_decoder* decoder = decoder_of(widget);
    return decoder && decoder->ready();
}

wxString kvl_ffmpegmedia::getDefaultFX()
{
    return is_YUV420_Media() ? fx_yuv : fx_bgra;
}

wxString kvl_ffmpegmedia::getDefaultSlomoFX()
{
    return yuv420 ? fx_yuv_slomo : fx_bgra_slomo;
}

void kvl_ffmpegmedia::on_frame_end_globalmediacache()
{
    // Destroys only decoders that have finished, so drawing does not wait for one still shutting
    // down.
    reap(false);
}

// Takes ownership. The caller must drop its own pointer, because a later reap deletes the object.
void kvl_ffmpegmedia::retire(t_decoder* decoder)
{
    if (!decoder)
        return;
    decoder->init_shutdown();
    retiring.emplace_back(decoder);
}

void kvl_ffmpegmedia::reap(bool wait)
{
    // With wait each parked decoder is destroyed, finished or not; without it the unfinished ones
    // stay for a later call.
    std::erase_if(retiring, [wait](const std::unique_ptr<t_decoder>& d) { return wait || d->finished(); });
}
