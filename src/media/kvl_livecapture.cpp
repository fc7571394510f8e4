/*
 * Supplies a texture from a live source, which is the program's own output, a capture device read
 * through FFmpeg, or an NDI stream. openVerifyInit chooses by name: a device gets a capture thread
 * that decodes into stream_texture, while NDI gets an opener thread that waits for the first
 * frame. loadFrameIntoTexture then hands out the current texture, and for NDI also pulls picture
 * and sound on the calling thread. A device can be opened only after getLiveDevices has listed it,
 * an NDI source only after ndi_start_discovery. Both threads must be joined before the handles
 * they use are freed.
 */
#include "media/kvl_livecapture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "media/kvl_audiosink.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_ffmpegmedia.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_ndi_source_discovery.h"
#include "media/kvl_ndilibrary.h"
#include "media/kvl_streamtexture.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_widget.h"

namespace {

// The same nominal length is given to setDimensions for every source, since a live picture has no
// frame count of its own.
constexpr unsigned live_frames = 50;
constexpr unsigned own_output_width = 1920;
constexpr unsigned own_output_height = 1080;
// Used when the device's config section has no values. Width and height are only what is asked of
// the device; the texture takes the size the codec reports.
constexpr int64_t default_fps = 25;
constexpr int64_t default_width = 800;
constexpr int64_t default_height = 600;
constexpr int capture_priority = 4;

// Size and frame time an NDI clip reports until its first frame brings the real ones.
constexpr unsigned ndi_placeholder_side = 256;
constexpr float ndi_placeholder_frame_ms = 33.333332f;
// Counted down to 0 inclusive, so 1001 checks with a 500 ms pause each, about 500.5 s. That is
// just past ndi_give_up, which runs from the same start: a source that never connects is given up
// without a capture attempt.
constexpr int ndi_connect_checks = 1000;
constexpr int ndi_connect_log_every = 10;
constexpr std::chrono::milliseconds ndi_opener_pause{500};
constexpr std::chrono::microseconds ndi_give_up{499'999'999};
constexpr int64_t default_ndi_wait_ms = 5000;

// Shared by all NDI clips. Null before ndi_start_discovery and after ndi_shutdown_ndi, which
// ndi_open_device reports as NDI being off.
std::unique_ptr<kvl_ndi_source_discovery_thread_t> g_discovery;
t_skinmedia g_logo_ndi;

int64_t ndi_wait_timeout_ms()
{
    // Read once per run, by the first opener that needs it.
    static const int64_t ms = [] {
        kvl_singleton_ref<kvl_config> conf;
        // The range makes the opener's cast to uint32_t lossless: a configured -1 becomes 0
        // instead of wrapping to a wait of some 49 days.
        return std::clamp<int64_t>(
            conf->getLong("/media/live/", "ndi_default_media_ndi_wait_timeout_ms", default_ndi_wait_ms), 0,
            int64_t(UINT32_MAX));
    }();
    return ms;
}

wxString from_local(const std::string& s)
{
    return wxString(s.c_str(), wxConvLibc);
}

// The inverse of from_local, needed because livedevices and the NDI lookup use byte strings. A
// conversion that yields no buffer gives an empty string, as std::string must not be built from
// null.
std::string to_local(const wxString& s)
{
    const wxCharBuffer b = s.mb_str(wxConvLibc);
    return b.data() ? std::string(b.data()) : std::string();
}

// NDI audio: the interleaved conversion's reference level, the most channels
// taken and the most bytes of one step's block.
constexpr int ndi_reference_level = 20;
constexpr int max_ndi_audio_channels = 64;
constexpr size_t ndi_audio_block_bytes = 131072;

} // namespace

kvl_livecapture::kvl_livecapture() = default;

kvl_livecapture::~kvl_livecapture()
{
    // The capture thread uses the scaler and both FFmpeg contexts without a lock, so it has to be
    // gone before close_device frees them.
    stop_capture_thread();
    close_device();
    {
        // Set under the mutex ndi_wait sleeps with; otherwise the opener could test the flag, miss
        // the notify and sleep out its whole pause.
        std::lock_guard<std::mutex> l(opener_mutex);
        opener_stop = true;
    }
    opener_wake.notify_all();
    // The flag is not looked at inside recv_capture_v3, so this join can last as long as one
    // capture timeout, 5000 ms by default.
    if (opener_thread.joinable())
        opener_thread.join();
    // The opener has ended: its frame and the receiver are ours alone now.
    ndi_release_first_frame();
    delete frame_record.exchange(nullptr);
    // Gives back the reference that ndi_handle_audio took when it made the emitter.
    if (audio_emitter) {
        audio_emitter->signoff();
        audio_emitter->usage_reference_count_decrease();
        audio_emitter = nullptr;
    }
    if (ndi) {
        // The synchroniser was created on the receiver and has to go first.
        if (framesync)
            ndi->framesync_destroy(framesync);
        if (receiver)
            ndi->recv_destroy(receiver);
    }
    framesync = nullptr;
    receiver = nullptr;
    stream_texture.reset();
}

void kvl_livecapture::on_first_instance()
{
    if (kvl_widget::sk)
        g_logo_ndi = kvl_widget::sk->get_skin_media("media", "ndi", "ndi_256x256_basic_flipped_mini_16-9");
}

unsigned kvl_livecapture::ndi_logo_texture()
{
    return g_logo_ndi.texture;
}

// Keeps ASCII letters and digits and turns every other character into an underscore: "USB Cam|1"
// becomes "USB_Cam_1". The length stays the same, but different names can share a key, so the
// livedevices lookup uses the unchanged name.
wxString kvl_livecapture::device_key(const wxString& name)
{
    wxString key;
    key.reserve(name.length());
    for (wxUniChar c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        key += keep ? c : wxUniChar('_');
    }
    return key;
}

wxString kvl_livecapture::section_key(const wxString& name)
{
    wxString key = kvl_config::make_ascii7bit_config_key(device_key(name));
    // A leading digit gets a prefix, so 4K_Cam_1 becomes dev_4K_Cam_1.
    if (!key.empty() && key[0] >= '0' && key[0] <= '9')
        key = "dev_" + key;
    return key;
}

// own_output is set by openVerifyInit, so the answer is settled only after the open. Device
// pictures are converted to BGRA, hence the other effect.
wxString kvl_livecapture::getDefaultFX()
{
    return own_output ? kvl_cached_media::getDefaultFX() : wxString("sys_BGRAFlipY");
}

// ---- capture devices

wxArrayString kvl_livecapture::getLiveDevices()
{
    // The libavdevice formats have to be registered before the iteration below can find them.
    avdevice_register_all();
    // Rebuilt from nothing on each call: openVerifyInit finds only names from the latest listing.
    livedevices.clear();
    std::multiset<std::string> descriptions;
    const AVInputFormat* format = nullptr;
    while ((format = av_input_video_device_next(format))) {
        const AVClass* cls = format->priv_class;
        if (!cls)
            continue;
        const AVClassCategory category = cls->category;
        if (category != AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT && category != AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT &&
            category != AV_CLASS_CATEGORY_DEVICE_INPUT)
            continue;
        AVDeviceInfoList* list = nullptr;
        // A format that cannot list its sources is skipped. The list may still be null here, which
        // the free function accepts.
        if (avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list) {
            avdevice_free_list_devices(&list);
            continue;
        }
        for (int i = 0; i < list->nb_devices; ++i) {
            const AVDeviceInfo* d = list->devices[i];
            if (!d)
                continue;
            const std::string description = d->device_description ? d->device_description : "";
            // Inserted before it is counted, so numbering starts at 1: two devices described as
            // "USB Cam" become "USB Cam|1" and "USB Cam|2". Without the number the second would
            // overwrite the first in the map.
            descriptions.insert(description);
            const std::string name = description + "|" + std::to_string(descriptions.count(description));
            livedevices[name] = {d->device_name ? d->device_name : "", description,
                                 format->name ? format->name : "", format->long_name ? format->long_name : ""};
        }
        avdevice_free_list_devices(&list);
    }
    wxArrayString names;
    for (const auto& [name, record] : livedevices)
        names.Add(from_local(name));
    return names;
}

// Always returns false so that callers can return its result directly. It also closes whatever the
// open had got hold of, so no failure path needs a cleanup of its own.
bool kvl_livecapture::fail_open(const wxString& reason, const std::string& device)
{
    errortext = wxString(open_error) + "\n" + reason + "\n" + from_local(device);
    close_device();
    return false;
}

bool kvl_livecapture::openVerifyInit(void* name_arg)
{
    const wxString name = name_arg ? *static_cast<const wxString*>(name_arg) : wxString();
    setFileName(wxFileName(device_key(name)));
    // Tested on the unchanged name, because device_key would have replaced the colon that
    // ndi_open_device splits at.
    if (name.StartsWith(ndi_prefix))
        return ndi_open_device(name);
    if (sourcefile.GetFullName() == own_output_name) {
        own_output = true;
        int64_t rate = 30;
        {
            kvl_singleton_ref<kvl_config> conf;
            rate = conf->getLong("/performance/", "framerate", 30);
        }
        // Keeps the division below finite; a rate of 30 gives 33.3 ms. This source needs no thread
        // or texture, since loadFrameIntoTexture asks the screenshot hook.
        if (rate < 1)
            rate = 1;
        return setDimensions(own_output_width, own_output_height, live_frames, 1000.0f / float(rate), 0);
    }

    config_section = "/media/live/" + section_key(name);
    int64_t fps = default_fps, w = default_width, h = default_height;
    {
        kvl_singleton_ref<kvl_config> conf;
        // Written before the device is opened, so the section gets its name even when the open
        // fails afterwards.
        conf->setString(config_section, "friendly_name", device_key(name));
        fps = conf->getLong(config_section.utf8_string(), "fps", default_fps);
        w = conf->getLong(config_section.utf8_string(), "size_w", default_width);
        h = conf->getLong(config_section.utf8_string(), "size_h", default_height);
    }
    // A rate of 0 or below would make the frame time infinite.
    fps = std::max<int64_t>(fps, 1);

    const auto found = livedevices.find(to_local(name));
    // A copy, with an empty record for an unknown name. Such a name therefore fails through the
    // same check as a record without a format.
    const t_linux_capture record = found != livedevices.end() ? found->second : t_linux_capture{};
    if (record.format_name.empty())
        return fail_open("no device format given", record.device_name);

    AVDictionary* options = nullptr;
    // With the defaults this asks for 25 frames a second at 800x600. avformat_open_input leaves
    // the options it did not use in the dictionary, so it is freed below on success and failure
    // alike.
    av_dict_set(&options, "framerate", std::to_string(fps).c_str(), 0);
    av_dict_set(&options, "video_size", (std::to_string(w) + "x" + std::to_string(h)).c_str(), 0);
    av_dict_set(&options, "pixel_format", "bgr24", 0);
    avdevice_register_all();
    const AVInputFormat* format = av_find_input_format(record.format_name.c_str());
    format_context = avformat_alloc_context();
    // The -1 stands for an open that was not attempted, in which case an allocated context is
    // still ours to free. avformat_open_input itself frees and nulls the context when it fails.
    const int opened =
        format && format_context ? avformat_open_input(&format_context, record.device_name.c_str(), format, &options)
                                 : -1;
    av_dict_free(&options);
    if (opened != 0) {
        if (format_context && opened == -1)
            avformat_free_context(format_context);
        format_context = nullptr; // freed by the failed open
        return fail_open("cannot open live device ", record.device_name);
    }
    if (avformat_find_stream_info(format_context, nullptr) < 0)
        return fail_open("cannot find stream information ", record.device_name);
    video_stream_index = -1;
    // The first video stream wins; loadFrame drops the packets of all others by this index.
    for (unsigned i = 0; i < format_context->nb_streams; ++i)
        if (format_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video_stream_index = int32_t(i);
            break;
        }
    if (video_stream_index < 0)
        return fail_open("cannot find a video stream ", record.device_name);
    const AVCodecParameters* par = format_context->streams[video_stream_index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return fail_open("codec not found ", record.device_name);
    codec_context = avcodec_alloc_context3(codec);
    if (!codec_context || avcodec_parameters_to_context(codec_context, par) < 0 ||
        avcodec_open2(codec_context, codec, nullptr) < 0)
        return fail_open("cannot open codec ", record.device_name);
    if (codec_context->width < 1 || codec_context->height < 1)
        return fail_open("cannot open codec ", record.device_name);
    // Taken from the configured rate, not from the stream. It also paces capture_loop.
    capture_frame_ms = 1000.0f / float(fps);
    if (!setDimensions(unsigned(codec_context->width), unsigned(codec_context->height), live_frames,
                       capture_frame_ms, 1))
        return fail_open("cannot open codec ", record.device_name);
    // Source and target sizes are equal, so this only converts the pixel format to BGRA.
    scaler = sws_getContext(codec_context->width, codec_context->height, codec_context->pix_fmt,
                            codec_context->width, codec_context->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                            nullptr, nullptr);
    if (!scaler)
        return fail_open("cannot open codec ", record.device_name);
    stream_texture = std::make_shared<kvl_ringstreamtexture>();
    stream_texture->init(unsigned(codec_context->width), unsigned(codec_context->height),
                         kvl_streamtexture::init_bgra);
    // Started last, when everything loadFrame reads exists. No failure above can then close the
    // device under a running thread.
    capture_stop = false;
    capture_thread = std::thread([this] { capture_loop(); });
    return true;
}

void kvl_livecapture::capture_loop()
{
    set_exception_handlers();
    set_thread_name("kvl_livecapture::capture");
    while (!capture_stop && !kvl_widget::shuttingdown) {
        // While nobody holds the clip the device is not read; the loop only sleeps and looks
        // again.
        if (getClipRefcount() > 0)
            loadFrame(0, capture_priority);
        // Four looks per frame time: 25 frames a second give 40 ms and a sleep of 10 ms. Above 250
        // frames a second the quarter truncates to 0 and the loop does not sleep.
        const long quarter = long(capture_frame_ms / 4.0f);
        if (quarter > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(quarter));
    }
}

void kvl_livecapture::stop_capture_thread()
{
    // Does nothing harmful when no thread was started, as for NDI or the own output.
    capture_stop = true;
    if (capture_thread.joinable())
        capture_thread.join();
}

// Works on a partly opened device and may be called twice: each handle is tested and ends up null.
// FFmpeg nulls the two contexts itself, while the scaler is passed by value and has to be cleared
// by hand. The capture thread must not be running.
void kvl_livecapture::close_device()
{
    if (scaler)
        sws_freeContext(scaler);
    scaler = nullptr;
    if (codec_context)
        avcodec_free_context(&codec_context);
    if (format_context)
        avformat_close_input(&format_context);
}

void kvl_livecapture::loadFrame(int frame, int)
{
    if (!format_context || !codec_context || !scaler || !stream_texture)
        return;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    // Reads one packet per call. A failed read is not reported; capture_loop simply tries again on
    // its next round.
    if (packet && picture && av_read_frame(format_context, packet) >= 0) {
        if (packet->stream_index == video_stream_index && avcodec_send_packet(codec_context, packet) >= 0) {
            // One packet can yield no picture or several, so the decoder is drained until it has
            // none left.
            while (avcodec_receive_frame(codec_context, picture) >= 0) {
                uint8_t* memory = stream_texture->get_upload_memory();
                if (memory && picture->width == codec_context->width && picture->height == codec_context->height) {
                    uint8_t* planes[4] = {memory, nullptr, nullptr, nullptr};
                    // Four bytes per BGRA pixel with no padding between rows: 3200 bytes for a
                    // width of 800.
                    int strides[4] = {codec_context->width * 4, 0, 0, 0};
                    sws_scale(scaler, picture->data, picture->linesize, 0, codec_context->height, planes, strides);
                    // Finished only once written: an unwritten buffer is never shown.
                    stream_texture->signal_upload_finished(unsigned(frame));
                } else {
                    ++stream_texture->discarded;
                }
                av_frame_unref(picture);
            }
        }
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
}

void kvl_livecapture::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long)
{
    if (!io)
        return;
    if (own_output) {
        *io = screenshot_texture_hook ? int(screenshot_texture_hook()) : 0;
        return;
    }
    // Either one marks an NDI clip. The record is deleted once the first frame has been taken
    // over, and from then on framesync alone leads here.
    if (framesync || frame_record.load()) {
        ndi_handle_frame(io, widget);
        return;
    }
    *io = stream_texture ? int(stream_texture->get_texhandle(0, 0)) : int(kvl_texturepool::black_transparent());
}

// ---- NDI

kvl_ndi_source_discovery_thread_t* kvl_livecapture::discovery()
{
    return g_discovery.get();
}

void kvl_livecapture::ndi_start_discovery()
{
    // A repeated call keeps the discovery that is already running.
    if (!g_discovery)
        g_discovery = std::make_unique<kvl_ndi_source_discovery_thread_t>(ndi_runtime_hook);
}

void kvl_livecapture::ndi_shutdown_ndi()
{
    // The runtime itself is shut down by its owner once the media are gone.
    if (g_discovery)
        g_discovery->shut_down();
    // From here on ndi_find_streams returns an empty list and new NDI opens fail.
    g_discovery.reset();
}

wxArrayString kvl_livecapture::ndi_find_streams()
{
    wxArrayString out;
    if (g_discovery)
        for (const std::string& n : g_discovery->copy_names())
            out.Add(from_local(n));
    return out;
}

bool kvl_livecapture::ndi_open_device(const wxString& name)
{
    // Opening again while the opener is at work or the texture exists counts as success and starts
    // no second thread.
    if (frame_record.load() || stream_texture)
        return true;
    try {
        kvl_ndi_source_discovery_thread_t* d = discovery();
        if (!d)
            return fail_open("NDI is off", {});
        std::lock_guard<std::recursive_mutex> lock(d->lock);
        // Only the part up to the first colon is cut off; later colons belong to the source name.
        const std::string source_name = to_local(name.AfterFirst(':'));
        const auto found = d->find_source(source_name);
        if (!found)
            return fail_open("NDI source not found", to_local(name));
        ndi = found->library;
        const kvl_ndi_abi::recv_create_desc settings{{nullptr, nullptr},
                                                     kvl_ndi_abi::color_format_bgrx_bgra,
                                                     kvl_ndi_abi::bandwidth_highest,
                                                     false,
                                                     nullptr};
        receiver = ndi->recv_create_v3(&settings);
        if (!receiver)
            return fail_open("cannot create an NDI receiver", to_local(name));
        // These pointers refer to strings inside found, which outlives the connect call. An empty
        // address is passed as null, leaving the name to identify the source.
        const kvl_ndi_abi::source_desc source{found->ndi_name.c_str(),
                                              found->url_address.empty() ? nullptr : found->url_address.c_str()};
        ndi->recv_connect(receiver, &source);
        framesync = ndi->framesync_create(receiver);
        setDimensions(ndi_placeholder_side, ndi_placeholder_side, live_frames, ndi_placeholder_frame_ms, 1);
        // Owned by frame_record, but the opener also keeps the bare pointer. It may be deleted
        // only after the opener has been joined.
        auto* record = new t_ndi_frameresult;
        frame_record.store(record);
        opener_stop = false;
        opener_thread = std::thread(&kvl_livecapture::ndi_thread_open_recv, this, to_local(name), receiver, record);
        return true;
    } catch (...) {
        KVL_INFO("ME011: Exception during ndi initialization");
        return false;
    }
}

std::chrono::steady_clock::time_point kvl_livecapture::ndi_now() const
{
    return ndi_opener_clock.now ? ndi_opener_clock.now() : std::chrono::steady_clock::now();
}

void kvl_livecapture::ndi_wait(std::chrono::milliseconds ms)
{
    // A substituted sleep replaces the wait completely, so setting opener_stop does not cut it
    // short.
    if (ndi_opener_clock.sleep) {
        ndi_opener_clock.sleep(ms);
        return;
    }
    std::unique_lock<std::mutex> l(opener_mutex);
    opener_wake.wait_for(l, ms, [this] { return opener_stop.load(); });
}

void kvl_livecapture::ndi_thread_open_recv(std::string name, void* recv, t_ndi_frameresult* record)
{
    set_exception_handlers();
    set_thread_name("kvl_livecapture::ndi_open");
    const auto start = ndi_now();
    const auto elapsed_ms = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(ndi_now() - start).count());
    };
    for (int countdown = ndi_connect_checks; countdown >= 0 && !opener_stop; --countdown) {
        // Read before the pause, so a fresh connection still gets 500 ms before the first capture.
        const int connections = ndi->recv_get_no_connections(recv);
        // True for 1000, 990 and so on down to 0, which is one log line about every 5 seconds.
        if (countdown % ndi_connect_log_every == 0)
            KVL_INFO("NDI try connect %s at ms: %i", name.c_str(), elapsed_ms());
        ndi_wait(ndi_opener_pause);
        if (connections > 0)
            break;
    }
    const uint32_t timeout = uint32_t(ndi_wait_timeout_ms());
    while (!opener_stop) {
        // Counted from the start of the thread, so time spent connecting uses up the same
        // allowance.
        if (ndi_now() - start > ndi_give_up) {
            KVL_INFO("NDI no success, give up open %s after ms: %i", name.c_str(), elapsed_ms());
            return;
        }
        KVL_INFO("NDI try open %s at ms: %i", name.c_str(), elapsed_ms());
        // The null pointers decline audio and metadata. A timeout or any type other than video
        // leads to a pause and another try.
        const int type = ndi->recv_capture_v3(recv, &record->video, nullptr, nullptr, timeout);
        if (type == kvl_ndi_abi::frame_type_video && record->video.data) {
            // Published only now: the GL thread reads the frame after this.
            record->ready.store(true);
            KVL_INFO("NDI success open %s after ms: %i", name.c_str(), elapsed_ms());
            return;
        }
        ndi_wait(ndi_opener_pause);
    }
}

void kvl_livecapture::ndi_release_first_frame()
{
    t_ndi_frameresult* record = frame_record.load();
    // The video descriptor may be read only after ready is seen set, because the opener writes it
    // until then. Clearing the data pointer afterwards keeps a second call from freeing the frame
    // twice.
    if (record && record->ready.load() && record->video.data && ndi && receiver) {
        // Received on the receiver: given back to it, not to the synchroniser.
        ndi->recv_free_video_v2(receiver, &record->video);
        record->video.data = nullptr;
    }
}

void kvl_livecapture::ndi_open_device2()
{
    t_ndi_frameresult* record = frame_record.load();
    if (!record || !record->ready.load() || !record->video.data)
        return;
    // The first frame supplies only size, rate and pixel layout; its pixels are not uploaded. The
    // picture shown comes from the synchroniser in ndi_handle_frame.
    ndi_init_streamtexture(record->video);
    ndi_release_first_frame();
}

void kvl_livecapture::ndi_init_streamtexture(kvl_ndi_abi::video_frame_desc& frame)
{
    // Set before the early returns, so the layout follows each frame even when the size stays the
    // same.
    is_uyvy = frame.fourcc == kvl_ndi_abi::fourcc_uyvy;
    if (frame.xres < 1 || frame.yres < 1)
        return;
    // The texture test matters for a 256x256 source: its size equals the placeholder's, yet no
    // texture exists. A change of rate alone does not get past this line.
    if (unsigned(frame.xres) == width && unsigned(frame.yres) == height && stream_texture)
        return;
    // A rate without a usable whole-number quotient keeps the frame time it had.
    float frame_ms = frameduration.load();
    // The quotient is a whole number: 25/1 gives 40 ms, and 30000/1001 gives 29 and so about 34.5
    // ms.
    if (frame.frame_rate_d != 0 && frame.frame_rate_n / frame.frame_rate_d > 0)
        frame_ms = 1000.0f / float(frame.frame_rate_n / frame.frame_rate_d);
    setDimensions(unsigned(frame.xres), unsigned(frame.yres), live_frames, frame_ms, 1);
    stream_texture = std::make_shared<kvl_ringstreamtexture>();
    stream_texture->init(unsigned(frame.xres), unsigned(frame.yres), kvl_streamtexture::init_bgra);
}

void kvl_livecapture::ndi_handle_audio(const kvl_wptr<kvl_widget>& widget)
{
    using namespace std::chrono;
    const int rate = kvl::ffdec::Decoder::getSwrTargetSamplerate();
    const steady_clock::time_point now = steady_clock::now();
    // The first call has nothing to measure from and so asks for 0 samples.
    const int64_t elapsed_us = last_audio_time ? duration_cast<microseconds>(now - *last_audio_time).count() : 0;
    last_audio_time = now;
    kvl_ndi_abi::audio_frame_desc a{};
    // Tried again on each call until the source reports a usable channel count. That count then
    // stays fixed for the emitter's life.
    if (!audio_emitter) {
        // The opener receives video only: the source's own format comes from
        // the synchroniser, asked for no samples at no given rate or layout.
        ndi->framesync_capture_audio(framesync, &a, 0, 0, 0);
        const int channels = a.no_channels;
        ndi->framesync_free_audio(framesync, &a);
        if (channels <= 0 || channels > max_ndi_audio_channels || rate <= 0 || !t_decoder::make_emitter)
            return;
        audio_emitter = t_decoder::make_emitter((unsigned long)(rate), (unsigned long)(channels));
        if (!audio_emitter)
            return;
        audio_emitter->usage_reference_count_add();
        audio_channels = channels;
    }
    // As many samples as the time since the last call holds: 20 ms at 48000 Hz make 960.
    const int samples = int(double(elapsed_us) / 1e6 * double(rate));
    // A long stall is not made up at once: a block the emitter takes at most.
    const int most = int(ndi_audio_block_bytes / (2 * size_t(audio_channels)));
    a = kvl_ndi_abi::audio_frame_desc{};
    ndi->framesync_capture_audio(framesync, &a, rate, audio_channels, std::min(samples, most));
    // A block with another channel count is dropped, since the emitter was made for
    // audio_channels.
    if (a.data && a.no_samples > 0 && a.no_channels == audio_channels) {
        std::vector<int16_t> buffer(size_t(a.no_samples) * size_t(audio_channels));
        kvl_ndi_abi::audio_frame_interleaved_16s_desc out{};
        out.reference_level = ndi_reference_level;
        out.data = buffer.data();
        ndi->util_audio_to_interleaved_16s_v2(&a, &out);
        const std::shared_ptr<kvl_decoder_sync> clip =
            kvl_ffmpegmedia::sync_of_widget ? kvl_ffmpegmedia::sync_of_widget(widget.get()) : nullptr;
        // Without a clip the sound starts at channel 0 and is not faded.
        audio_emitter->sendAudio(1.0f, clip ? clip->getAudioStartChannel() : 0,
                                 (unsigned long)(buffer.size() * sizeof(int16_t)), buffer.data(),
                                 clip ? float(clip->getAudioFade()) : 1.0f);
    }
    ndi->framesync_free_audio(framesync, &a);
}

void kvl_livecapture::ndi_handle_frame(int* io, kvl_wptr<kvl_widget> widget)
{
    if (t_ndi_frameresult* record = frame_record.load(); record && !stream_texture) {
        ndi_open_device2();
        if (!stream_texture) {
            *io = int(ndi_logo_texture());
            return;
        }
        // The opener has published its frame and is ending.
        if (opener_thread.joinable())
            opener_thread.join();
        // Reached only after the join, as the opener holds the same pointer.
        delete frame_record.exchange(nullptr);
    }
    if (!stream_texture) {
        *io = int(ndi_logo_texture());
        return;
    }
    try {
        if (ndi && framesync) {
            kvl_ndi_abi::video_frame_desc v{};
            ndi->framesync_capture_video(framesync, &v, kvl_ndi_abi::frame_format_progressive);
            if (v.data) {
                // Comes before the upload, because a frame of a new size needs a new texture
                // first.
                ndi_init_streamtexture(v);
                // UYVY packs a pixel into 2 bytes and BGRA into 4: a 1920x1080 frame has 4147200
                // or 8294400 bytes.
                const unsigned long bytes =
                    (unsigned long)(v.xres) * (unsigned long)(v.yres) * (is_uyvy ? 2ul : 4ul);
                stream_texture->upload_data(v.data, bytes, 0, 0);
                ndi->framesync_free_video(framesync, &v);
            }
            ndi_handle_audio(widget);
        }
    } catch (...) {
        // The texture still shows the last frame.
    }
    *io = int(stream_texture->get_texhandle(0, 0));
}
