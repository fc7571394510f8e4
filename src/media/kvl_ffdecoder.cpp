/*
 * Opens a media file, decodes its first video and first audio stream with FFmpeg, and serves
 * converted pictures and 16-bit sound blocks, with times in milliseconds from each stream's first
 * packet. readPacket sorts packets into two queues, placeAtNextFrame takes the time of the front
 * packet, and nextFrame or nextAudioFrame decodes it. The first such call after opening also scans
 * for the start and length, so neither is settled before it. A container seek goes with cleared
 * queues and flushed decoders, since packets or pictures held from the old place would otherwise
 * come out at the new one.
 */
#include "media/kvl_ffdecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "media/kvl_avinput.h"
#include "media/kvl_displayturn.h"

namespace kvl::ffdec {

namespace {

constexpr int64_t full_hd_area = 1920 * 1080;
// Channel counts beyond this are refused as the resampler's limit.
constexpr int max_audio_channels = 64;
// Frames of more samples (per channel) than this are dropped: with the rates
// bounded, each block's resampling stays bounded too.
constexpr int max_audio_frame_samples = 1 << 18;
// Backward seeks that land after their time go back further by this much, up
// to the limit.
constexpr int64_t backward_retry_step = 1000;
// Each retry is measured from the wanted time and not from the last landing, so a seek is repeated
// at most three times: 1000, 2000 and 3000 ms before it.
constexpr int64_t max_backward_retry = 3000;
// A seek decodes on from the current picture at most this far (ms), however
// long the container's groups of pictures are.
constexpr int64_t longest_decode_on_ms = 10000;
// A stream without a usable frame rate is timed as this.
constexpr double fallback_frame_rate = 25.0;
// A duration guessed from time stamps is checked against the packets of the
// file's last stretch of this length.
constexpr int64_t duration_tail_ms = 3000;

// hardware_concurrency may answer 0 when the count is unknown; the maximum keeps the result at 1
// or more, so it can be used as a thread count as it is.
int processor_cores()
{
    static std::once_flag once;
    static int cores = 1;
    std::call_once(once, [] { cores = std::max(1u, std::thread::hardware_concurrency()); });
    return cores;
}

bool valid_rational(AVRational r)
{
    return r.num > 0 && r.den > 0;
}

// An infinite value or NaN gives 0, because converting it to an integer has no defined result.
int64_t clamp_to_int64(long double v)
{
    if (!std::isfinite(static_cast<double>(v)))
        return 0;
    constexpr long double lo = static_cast<long double>(std::numeric_limits<int64_t>::min());
    constexpr long double hi = static_cast<long double>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(std::clamp(v, lo, hi));
}

// The two formats lay their planes out alike and differ in the range of the sample values, so a
// plain plane copy serves both.
bool is_planar_420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

// Shared by every decoder but read once, when a file's audio is opened: a later change does not
// reach a resampler that already exists.
std::atomic<int> Decoder::swr_target_sample_rate{44100};
std::atomic<LogLevel> Decoder::log_mask{0};

// The level is tested as a bit against log_mask, which starts at 0, so nothing is printed until a
// mask is set.
void Decoder::log(LogLevel level, const char* format, ...)
{
    if (!format || (level & log_mask.load()) == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// One cached conversion of the current picture.
struct Decoder::ConversionCache {
    // The converting getters return a pointer into this buffer, so the next conversion through the
    // same cache overwrites or moves what an earlier caller was given.
    std::vector<unsigned char> buffer;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // The video time of the picture that was converted. Together with the format it decides
    // whether the buffer can be reused; times within half a frame count as the same picture.
    int64_t time = 0;
    bool valid = false;
};

Decoder::Decoder(const char* name, t_decodertraits /*traits*/)
    : fileName(name ? name : ""), videoPackets(std::make_shared<PacketBuffer>()),
      audioPackets(std::make_shared<PacketBuffer>()), bgrCache(std::make_unique<ConversionCache>()),
      bgraCache(std::make_unique<ConversionCache>())
{
}

Decoder::~Decoder()
{
    // close() ends with a reset() of its own. The second one is for a decoder that is not open,
    // and it does no harm after the first because the freed pointers are null by then.
    if (opened)
        close();
    reset();
}

// --- Lifetime -------------------------------------------------------------------

ReturnCode Decoder::open()
{
    if (opened)
        return AlreadyInitialized;
    reset();
    // Only open() forgets where the streams start. setFrameClassic reopens through _open(), which
    // skips this, so that times go on counting from the same first packet.
    minVideoTimeKnown = false;
    minAudioTimeKnown = false;
    return _open();
}

// Opens the input, picks the streams and sets up their decoders. A failure takes the codecs and
// the input down again and leaves opened false, so the caller may simply try again.
ReturnCode Decoder::_open()
{
    if (opened)
        return AlreadyInitialized;
    refusedAudio.reset();
    input = std::make_unique<kvl_avinput>(wxString::FromUTF8(fileName.c_str()));
    if (!input->ok()) {
        // The reason has to be read before the input is released on the next line.
        const bool no_info = input->failed_at() == kvl_avinput::failure::no_stream_info;
        input.reset();
        return no_info ? FormatUnsupported : FileOpenError;
    }
    // The context belongs to input and is not freed by this class directly, which is why the
    // pointer is set to null together with the release of input.
    formatContext = input->context();

    videoStreamIndex = -1;
    audioStreamIndex = -1;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream* st = formatContext->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        // Cover art comes as a video stream holding one attached picture. Skipping it lets a song
        // with a cover open as a sound file. Of the remaining streams the first of each kind is
        // taken.
        if (type == AVMEDIA_TYPE_VIDEO && videoStreamIndex < 0 &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            videoStreamIndex = static_cast<int>(i);
        else if (type == AVMEDIA_TYPE_AUDIO && audioStreamIndex < 0)
            audioStreamIndex = static_cast<int>(i);
    }
    ReturnCode rc = Ok;
    if (videoStreamIndex < 0 && audioStreamIndex < 0)
        rc = NoVideoStream;
    if (rc == Ok && videoStreamIndex >= 0) {
        const AVCodecParameters* par = formatContext->streams[videoStreamIndex]->codecpar;
        if (par->width <= 0 || par->height <= 0)
            rc = FormatUnsupported;
    }
    if (rc == Ok && videoStreamIndex >= 0)
        rc = openVideoDecoder();
    // The audio is tried even when the video codec is unsupported. The open fails all the same,
    // but refusedAudio is then filled in if the sound was out of bounds too.
    if ((rc == Ok || rc == CodecUnsupported) && audioStreamIndex >= 0)
        openAudioDecoder();
    // A sound file whose only sound was refused has nothing left to decode, so the open fails.
    // With a video stream the file opens without sound instead.
    if (rc == Ok && videoStreamIndex < 0 && refusedAudio)
        rc = NoVideoStream;
    if (rc != Ok) {
        closeCodecs();
        input.reset();
        formatContext = nullptr;
        videoStreamIndex = audioStreamIndex = -1;
        return rc;
    }
    // -1 marks a first picture that has not been decoded yet. A reopening that kept the start
    // keeps firstFrameTime too, so getFrameTime does not jump.
    if (!minVideoTimeKnown) {
        minVideoTime = 0;
        firstFrameTime = -1;
    }
    if (!minAudioTimeKnown) {
        minAudioTime = 0;
        firstAudioSampleTime = -1;
    }
    preparationState = NotInitialized;
    opened = true;
    return Ok;
}

// Example: 3840 x 2160 gets all cores; 1920 x 1080 gets 4 threads at 25 Mbit/s, 2 at 15 and 1 at
// 8; 1280 x 720 gets 1. The bit rate counts at exactly the full HD area: 1920 x 1088 is already
// above it and gets all cores.
int Decoder::decodingThreadCount(int width, int height, int64_t bitRate)
{
    const int64_t area = static_cast<int64_t>(width) * height;
    if (area > full_hd_area)
        return processor_cores();
    if (area == full_hd_area) {
        if (bitRate > 20000000)
            return 4;
        if (bitRate > 10000000)
            return 2;
    }
    return 1;
}

// Leaves a half-made context in videoCodecContext when it fails; _open() frees it through
// closeCodecs().
ReturnCode Decoder::openVideoDecoder()
{
    const AVStream* st = formatContext->streams[videoStreamIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return CodecUnsupported;
    videoCodecContext = avcodec_alloc_context3(codec);
    if (!videoCodecContext || avcodec_parameters_to_context(videoCodecContext, st->codecpar) < 0)
        return CodecUnsupported;
    // Tells the decoder the unit of its packets' time stamps, which it cannot learn from the codec
    // parameters.
    videoCodecContext->pkt_timebase = st->time_base;
    videoThreadCount =
        decodingThreadCount(videoCodecContext->width, videoCodecContext->height, videoCodecContext->bit_rate);
    videoCodecContext->thread_count = videoThreadCount;
    // One kind of threading is chosen, frames before slices, and only if both the context and the
    // codec allow it. When neither test holds, thread_type stays as it was.
    if ((videoCodecContext->thread_type & FF_THREAD_FRAME) &&
        (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS))
        videoCodecContext->thread_type = FF_THREAD_FRAME;
    else if ((videoCodecContext->thread_type & FF_THREAD_SLICE) &&
             (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        videoCodecContext->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(videoCodecContext, codec, nullptr) < 0)
        return CodecUnsupported;
    // The size and format conversions are made for; a picture that comes out
    // otherwise is scaled to it.
    videoWidth = st->codecpar->width;
    videoHeight = st->codecpar->height;
    videoFormat = static_cast<AVPixelFormat>(st->codecpar->format);
    displayTurn = static_cast<int>(kvl_displayturn::turn_of_stream(st));
    // Frame threads hold pictures back as a delaying codec does, so both are
    // drained at the end.
    codecHasDelay =
        (codec->capabilities & AV_CODEC_CAP_DELAY) ||
        ((videoCodecContext->active_thread_type & FF_THREAD_FRAME) && videoCodecContext->thread_count > 1);
    return Ok;
}

// Returns nothing because sound is optional: any failure drops the audio stream by setting
// audioStreamIndex to -1, and the rest of the class then treats the file as silent.
void Decoder::openAudioDecoder()
{
    const AVStream* st = formatContext->streams[audioStreamIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    bool ok = codec != nullptr;
    if (ok) {
        audioCodecContext = avcodec_alloc_context3(codec);
        ok = audioCodecContext && avcodec_parameters_to_context(audioCodecContext, st->codecpar) >= 0;
    }
    if (ok) {
        audioCodecContext->pkt_timebase = st->time_base;
        ok = avcodec_open2(audioCodecContext, codec, nullptr) >= 0;
    }
    const int channels = ok ? audioCodecContext->ch_layout.nb_channels : 0;
    if (ok && !isFeedableAudio(audioCodecContext->sample_rate, channels, audioCodecContext->sample_fmt)) {
        // A damaged header may claim a gigahertz: the resampler's set-up alone
        // would then take minutes.
        refusedAudio = t_refused_audio{audioCodecContext->sample_rate, channels, audioCodecContext->sample_fmt};
        ok = false;
    }
    if (!ok) {
        // Also right when no context was made: freeing a null one does nothing, and the pointer is
        // null afterwards.
        avcodec_free_context(&audioCodecContext);
        audioStreamIndex = -1;
        return;
    }
    // The resampler: same channel count in and out, 16-bit interleaved at the
    // output rate. A failed set-up leaves blocks empty.
    audioOutputRate = std::max(1, swr_target_sample_rate.load());
    audioChannels = channels;
    audioInputRate = audioCodecContext->sample_rate;
    audioInputFormat = audioCodecContext->sample_fmt;
    // The layout is the default one for the channel count, not the stream's own. As the same
    // layout is given for input and output, channels are passed through and not mixed.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    if (swr_alloc_set_opts2(&resampleContext, &layout, AV_SAMPLE_FMT_S16, audioOutputRate, &layout,
                            audioCodecContext->sample_fmt, audioCodecContext->sample_rate, 0, nullptr) >= 0)
        swr_init(resampleContext);
    av_channel_layout_uninit(&layout);
}

// The bounds that the later sizes rest on. At least one channel is needed because block lengths
// are divided by the channel count, and the rate must be positive because it is a divisor as well.
bool Decoder::isFeedableAudio(int rate, int channels, int format)
{
    return rate >= min_audio_rate && rate <= max_audio_rate && channels >= 1 && channels <= max_audio_channels &&
           format > AV_SAMPLE_FMT_NONE && format < AV_SAMPLE_FMT_NB;
}

// Freeing sets both pointers to null, so this may run on codecs that were never opened or are
// already closed.
void Decoder::closeCodecs()
{
    avcodec_free_context(&videoCodecContext);
    avcodec_free_context(&audioCodecContext);
    videoThreadCount = 0;
    codecHasDelay = false;
}

void Decoder::freeScaleContext()
{
    sws_freeContext(scaleContext);
    scaleContext = nullptr;
    scaleTarget = AV_PIX_FMT_NONE;
}

void Decoder::freeResampler()
{
    swr_free(&resampleContext);
}

// Releases the file but leaves minVideoTime, minAudioTime and the first picture's and sample's
// times alone: setFrameClassic depends on them after its reopening. The caches are replaced and
// not just marked invalid, which gives their memory back and ends the life of pointers handed out
// by the converting getters.
ReturnCode Decoder::close()
{
    if (!opened)
        return NotInitialized;
    bgrCache = std::make_unique<ConversionCache>();
    bgraCache = std::make_unique<ConversionCache>();
    closeCodecs();
    input.reset();
    formatContext = nullptr;
    opened = false;
    videoPositionKnown = false;
    videoStreamIndex = audioStreamIndex = -1;
    durationMilliseconds = 0;
    currentVideoTime = 0;
    currentAudioTime = 0;
    reset();
    return Ok;
}

// Empties the queues and drops the picture, the sound block, the scaler and the resampler, but not
// the codecs or the input. currentPicture is a second pointer to the frame in lastDecodedFrame, so
// it must be cleared together with it. With preparationState back at NotInitialized the next
// access scans the file again.
void Decoder::reset()
{
    videoPackets->clear();
    audioPackets->clear();
    freeScaleContext();
    freeResampler();
    av_frame_free(&lastDecodedFrame);
    av_frame_free(&audioFrame);
    currentPicture = nullptr;
    audioSamples.reset();
    audioSamplesCapacity = 0;
    audioSamplesSize = 0;
    drainingAtEnd = false;
    flushSent = false;
    bgrCache->valid = false;
    bgraCache->valid = false;
    preparationState = NotInitialized;
}

// --- Stream information ----------------------------------------------------------

int Decoder::getWidth() const
{
    return isVideoPresent() ? videoWidth : 0;
}
int Decoder::getHeight() const
{
    return isVideoPresent() ? videoHeight : 0;
}
AVPixelFormat Decoder::getPixelFormat() const
{
    return isVideoPresent() ? videoFormat : AV_PIX_FMT_NONE;
}

// -1 means no open file and 0 a file without video, so a caller must test for a positive rate
// before dividing by it.
double Decoder::getFrameRate() const
{
    if (!opened)
        return -1.0;
    if (videoStreamIndex < 0)
        return 0.0;
    return videoRate();
}

// Cut to whole milliseconds: 20 at 25 frames per second, 16 at 29.97. Needs a video stream, as
// videoRate() does.
int64_t Decoder::half_frame_ms() const
{
    return static_cast<int64_t>(500.0 / videoRate());
}

// The caller must have made sure that the file is open and has a video stream, for the index is
// used unchecked. The result is above 0 in every case, so dividing by it is fine.
double Decoder::videoRate() const
{
    const AVStream* st = formatContext->streams[videoStreamIndex];
    if (valid_rational(st->r_frame_rate))
        return av_q2d(st->r_frame_rate);
    if (valid_rational(st->avg_frame_rate))
        return av_q2d(st->avg_frame_rate);
    return fallback_frame_rate;
}

// In kbit/s, so 1411200 gives 1411. When the video codec states no rate, the container's rate is
// used, which covers all its streams.
unsigned Decoder::getBitRate() const
{
    if (!opened)
        return 0;
    int64_t rate = videoCodecContext ? videoCodecContext->bit_rate : 0;
    if (rate <= 0)
        rate = formatContext->bit_rate;
    return rate > 0 ? static_cast<unsigned>(rate / 1000) : 0;
}

// Leaves name as it was when there is no video, so a caller should pass in an empty string or its
// own default.
void Decoder::getVideoCodecName(std::string& name) const
{
    if (isVideoPresent() && videoCodecContext && videoCodecContext->codec)
        name = videoCodecContext->codec->name;
}

void Decoder::getAudioCodecName(std::string& name) const
{
    if (isAudioPresent() && audioCodecContext && audioCodecContext->codec)
        name = audioCodecContext->codec->name;
}

int Decoder::getAudioSampleRate() const
{
    return isAudioPresent() ? audioCodecContext->sample_rate : 0;
}
int Decoder::getAudioChannelCount() const
{
    return isAudioPresent() ? audioChannels : 0;
}
int Decoder::getAudioBitRate() const
{
    return isAudioPresent() ? static_cast<int>(audioCodecContext->bit_rate / 1000) : 0;
}

// --- Times -----------------------------------------------------------------------

int64_t Decoder::pts2TimeStamp(int64_t pts, const AVRational* tb)
{
    if (!tb || tb->den == 0)
        return 0;
    // Example: a stamp of 270000 in units of 1/90000 s is 3000 ms. Fractions are cut off: 3003 in
    // the same units is 33.37 ms and gives 33.
    return clamp_to_int64(static_cast<long double>(pts) * tb->num / tb->den * 1000.0L);
}

int64_t Decoder::timeStamp2pts(int64_t ms, const AVRational* tb)
{
    if (!tb || tb->num == 0)
        return 0;
    // The way back is therefore not exact: 33 ms gives 2970 and not 3003. Comparisons of times
    // allow for this with a tolerance.
    return clamp_to_int64(static_cast<long double>(tb->den) * ms / tb->num / 1000.0L);
}

uint64_t Decoder::frameIndexFromTimeStamp(int64_t ms) const
{
    if (!isVideoPresent() || ms < 0)
        return 0;
    // Rounds to the nearest frame. At 25 frames per second 19 ms gives frame 0 and 30 ms gives
    // frame 1. The rounding also undoes the cut in timeStampFromFrameIndex: at 29.97 frame 1
    // starts at 33 ms, which is 0.99 frames and still gives 1.
    const double index = std::floor(static_cast<double>(ms) / 1000.0 * videoRate() + 0.5);
    return index > 0 ? static_cast<uint64_t>(index) : 0;
}

int64_t Decoder::timeStampFromFrameIndex(uint64_t index) const
{
    if (!isVideoPresent())
        return 0;
    return static_cast<int64_t>(static_cast<double>(index) / videoRate() * 1000.0);
}

// Equal means within half a frame for video: at 25 frames per second 100 and 120 match, 100 and
// 121 do not. A sound file allows one sample, and an open file with neither stream matches any two
// times. The conversion caches and the seeks rely on this.
bool Decoder::compareTimeStamps(int64_t a, int64_t b) const
{
    if (!opened)
        return false;
    const double d = std::fabs(static_cast<double>(b) - static_cast<double>(a));
    if (videoStreamIndex >= 0)
        return d <= 500.0 / videoRate();
    if (audioStreamIndex >= 0)
        return d <= 1000.0 / audioCodecContext->sample_rate;
    return true;
}

// In seconds from the first decoded picture, or the first sound block in a sound file.
// getAVPosition gives milliseconds from the first packet instead, so the two differ when the first
// picture is not at 0.
double Decoder::getFrameTime() const
{
    if (isVideoPresent())
        return static_cast<double>(currentVideoTime - firstFrameTime) / 1000.0;
    return static_cast<double>(currentAudioTime - firstAudioSampleTime) / 1000.0;
}

double Decoder::getNextFrameTime() const
{
    // Without an open file the answer lies one second before the current time, which a caller can
    // tell from a real next frame because it goes backwards.
    if (!opened)
        return getFrameTime() - 1.0;
    const double rate = isVideoPresent() ? videoRate() : 0.0;
    return rate > 0 ? getFrameTime() + 1.0 / rate : getFrameTime();
}

int64_t Decoder::getAVPosition() const
{
    if (isVideoPresent())
        return currentVideoTime;
    if (isAudioPresent())
        return currentAudioTime;
    return 0;
}

double Decoder::getAudioTime() const
{
    return static_cast<double>(currentAudioTime - firstAudioSampleTime) / 1000.0;
}

// Sets currentVideoTime from the packet at the front of the queue. Example in units of 1/90000 s:
// with a start of 1400 ms a stamp of 129600 is 1440 ms; 126000 is taken off and the remaining 3600
// give 40 ms. A packet without a stamp moves the time on by one frame period.
void Decoder::takeVideoPacketTime(const AVPacket* packet)
{
    const AVRational tb = formatContext->streams[videoStreamIndex]->time_base;
    if (packet->pts != AV_NOPTS_VALUE) {
        const int64_t t = pts2TimeStamp(packet->pts, &tb);
        // A packet earlier than the known start lowers it, so that its own time becomes 0 and not
        // negative.
        if (!minVideoTimeKnown || t < minVideoTime) {
            minVideoTime = t;
            minVideoTimeKnown = true;
        }
        // Counted from the first packet, as the pictures' times are.
        currentVideoTime = pts2TimeStamp(packet->pts - timeStamp2pts(minVideoTime, &tb), &tb);
        // Lets the length grow while packets are read, which is how scanStartAndDuration finds it
        // for a video file that states none.
        durationMilliseconds = std::max(durationMilliseconds, currentVideoTime);
    } else {
        // A stepped time is already counted from the first packet: it must not
        // lower the stream's start, which would move every later picture's
        // time by the difference (program streams stamp only some packets).
        currentVideoTime += static_cast<int64_t>(1000.0 / videoRate());
        if (!minVideoTimeKnown) {
            minVideoTime = currentVideoTime;
            minVideoTimeKnown = true;
        }
    }
}

// Corrects the time that the packet gave: with reordered pictures the picture coming out is not
// the one whose packet went in last. The decoder's best guess is preferred, then the picture's own
// stamp, then one period on from the last time.
void Decoder::takeDecodedPictureTime()
{
    const AVRational tb = formatContext->streams[videoStreamIndex]->time_base;
    int64_t stamp = lastDecodedFrame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = lastDecodedFrame->pts;
    if (stamp == AV_NOPTS_VALUE) {
        currentVideoTime += static_cast<int64_t>(1000.0 / videoRate());
    } else {
        const int64_t offset = timeStamp2pts(minVideoTime, &tb);
        currentVideoTime = pts2TimeStamp(stamp - offset, &tb);
        if (lastDecodedFrame->pts == AV_NOPTS_VALUE) {
            // A time guessed from decode stamps: after a seek a program
            // stream's demuxer may split the first packet it reads and stamp
            // the next ones half a frame late. The picture is the one at or
            // just before the guess.
            const double period = 1000.0 / videoRate();
            // Rounds down to the frame grid, but lets up to a quarter of a period before a grid
            // point count as that point. At 25 frames per second the period is 40 ms: a guess of
            // 60 becomes 40, and 75 becomes 80.
            const double index = std::floor((static_cast<double>(currentVideoTime) + period / 4) / period);
            currentVideoTime = static_cast<int64_t>(index * period);
        }
    }
}

// Sets currentAudioTime for the front packet, from its stamp or, without one, by adding the length
// of the block decoded last. It may change the packet's decode stamp, so it needs the queue's own
// packet and not a copy.
void Decoder::takeAudioPacketTime(AVPacket* packet)
{
    const AVRational tb = formatContext->streams[audioStreamIndex]->time_base;
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    enum { untimed_switch, untimed, timed } step = timed;
    // In a sound file that is known not to start at 0, a packet with both stamps at 0 is taken as
    // having none. From then on audioWithoutTimestamps makes each packet count by length, and
    // _setFrame no longer seeks in the container.
    if (videoStreamIndex < 0 && minAudioTimeKnown && minAudioTime != 0 && packet->dts == 0)
        step = (packet->pts == 0 || audioWithoutTimestamps) ? untimed_switch : timed;
    else if (audioWithoutTimestamps)
        step = untimed_switch;
    else if (packet->dts == AV_NOPTS_VALUE || stamp == AV_NOPTS_VALUE)
        step = untimed;
    if (step == untimed_switch) {
        packet->dts = AV_NOPTS_VALUE;
        audioWithoutTimestamps = true;
    }
    if (step != timed) {
        // The last block's length, counted at the rate its samples are in.
        const int channels = std::max(1, audioChannels);
        // audioSamplesSize is in bytes and a sample takes two per channel, hence the factor 0.5.
        // Example: 4096 bytes of stereo at 44100 Hz are 1024 samples, or 23 ms.
        currentAudioTime +=
            static_cast<int64_t>(audioSamplesSize * 1000.0 / channels * 0.5 / std::max(1, audioOutputRate));
        if (minAudioTimeKnown) {
            minAudioTime = std::min(minAudioTime, currentAudioTime);
        } else {
            minAudioTime = currentVideoTime;
            minAudioTimeKnown = true;
        }
        return;
    }
    const int64_t t = pts2TimeStamp(stamp, &tb);
    if (!minAudioTimeKnown || t < minAudioTime) {
        minAudioTime = t;
        minAudioTimeKnown = true;
    }
    // The start goes back into stream units before it is taken off, so the subtraction is exact
    // and only the result is cut to milliseconds.
    const int64_t offset = timeStamp2pts(minAudioTime, &tb);
    currentAudioTime = pts2TimeStamp(stamp - offset, &tb);
}

// --- Reading and decoding --------------------------------------------------------

ReturnCode Decoder::readPacket(bool /*wantVideo*/)
{
    // Reads until one packet of either chosen stream is queued, whichever comes first; the
    // argument is not used. Callers that need a certain stream therefore loop until its queue is
    // filled. Packets of other streams are dropped.
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return MemoryError;
    for (;;) {
        // A read error and the end of the file look the same from here: both come back as
        // VideoEnd.
        if (av_read_frame(formatContext, packet) < 0) {
            av_packet_free(&packet);
            return VideoEnd;
        }
        if (packet->stream_index == videoStreamIndex) {
            videoPackets->append(packet);
            return Ok;
        }
        if (packet->stream_index == audioStreamIndex) {
            audioPackets->append(packet);
            return Ok;
        }
        av_packet_unref(packet);
    }
}

ReturnCode Decoder::readNextFrame()
{
    if (!opened)
        return NotInitialized;
    return readPacket(true);
}

// Makes sure the wanted queue has a packet and sets the current time from it, but leaves the
// packet in place for the decode step to take. Reading for one stream also queues packets of the
// other, so that queue may grow meanwhile.
ReturnCode Decoder::placeAtNextFrame(bool video)
{
    // The first access scans the file. The scan comes back here through nextFrame or
    // nextAudioFrame, and it does not start over because scanStartAndDuration sets
    // preparationState before it decodes.
    if (opened && preparationState == NotInitialized)
        scanStartAndDuration();
    if (!opened)
        return NotInitialized;
    if (video ? videoStreamIndex < 0 : audioStreamIndex < 0)
        return FrameBufferEmpty; // reading would only fill the other queue
    PacketBuffer& queue = video ? *videoPackets : *audioPackets;
    while (queue.empty()) {
        const ReturnCode rc = readPacket(video);
        if (rc != Ok)
            return rc;
    }
    AVPacket* front = queue.readNext();
    if (!front)
        return FrameBufferEmpty;
    // An empty packet has no time to take. Ok is still returned so that the caller can look at the
    // front packet and remove it.
    if (front->size < 1) {
        if (video)
            videoPositionKnown = false;
        return Ok;
    }
    if (video) {
        takeVideoPacketTime(front);
        videoPositionKnown = true;
    } else {
        takeAudioPacketTime(front);
    }
    return Ok;
}

// Sends the front packet and fetches one picture at most. NoFrame is no failure: the decoder may
// need more packets before it gives a picture, or the packet was dropped, so nextFrame just goes
// on with the next one.
ReturnCode Decoder::decodeFrame(bool /*video*/)
{
    if (!opened)
        return NotInitialized;
    if (videoStreamIndex < 0)
        return FrameBufferEmpty;
    AVPacket* front = videoPackets->readNext();
    if (!front)
        return FrameBufferEmpty;
    if (front->size < 1) { // an empty packet would start the decoder's draining
        videoPackets->deleteNext();
        return NoFrame;
    }
    const int sent = avcodec_send_packet(videoCodecContext, front);
    if (sent == 0) {
        videoPackets->deleteNext();
    } else if (sent != AVERROR(EAGAIN)) {
        videoPackets->deleteNext(); // a packet the decoder refuses is dropped
        return NoFrame;
    }
    // EAGAIN: the decoder has pictures to give first; the packet stays at the
    // front and is sent again next time.
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return MemoryError;
    const int got = avcodec_receive_frame(videoCodecContext, picture);
    if (got < 0) {
        av_frame_free(&picture);
        if (sent == AVERROR(EAGAIN))
            videoPackets->deleteNext(); // neither side moves: drop it rather than spin
        return NoFrame;
    }
    // The picture before is freed here, so a pointer lent by getRawFrame ends its life with the
    // next decoded picture. One taken over through getLastDecodedRawFrame is no longer in
    // lastDecodedFrame and stays.
    av_frame_free(&lastDecodedFrame);
    lastDecodedFrame = picture;
    takeDecodedPictureTime();
    currentPicture = lastDecodedFrame;
    // Set once, by the first picture that comes out, whether through decoding or draining. It is
    // the zero point of getFrameTime.
    if (firstFrameTime == -1)
        firstFrameTime = currentVideoTime;
    return Ok;
}

// Gives out the pictures that the decoder still holds when the file has ended, one a call. The
// null packet that starts this is sent once; flushSent remembers it until flushDecoders, so
// further calls after the last picture go on answering VideoEnd without sending it again.
ReturnCode Decoder::drainOne()
{
    if (!flushSent) {
        avcodec_send_packet(videoCodecContext, nullptr);
        flushSent = true;
    }
    AVFrame* picture = av_frame_alloc();
    if (!picture)
        return MemoryError;
    if (avcodec_receive_frame(videoCodecContext, picture) < 0) {
        av_frame_free(&picture);
        drainingAtEnd = false;
        return VideoEnd;
    }
    av_frame_free(&lastDecodedFrame);
    lastDecodedFrame = picture;
    // Held pictures of a reordering decoder are not in time order with the
    // packets read last: a picture's own time stamp wins; one period on from
    // the last picture only for pictures without one.
    if (picture->best_effort_timestamp != AV_NOPTS_VALUE || picture->pts != AV_NOPTS_VALUE)
        takeDecodedPictureTime();
    else
        currentVideoTime += static_cast<int64_t>(1000.0 / videoRate());
    currentPicture = lastDecodedFrame;
    if (firstFrameTime == -1)
        firstFrameTime = currentVideoTime;
    return Ok;
}

// Loops until a picture comes out or there is a real end or error. At the end of the file a
// decoder that holds pictures back is switched to draining first, so VideoEnd arrives after the
// last picture and not several pictures too early.
ReturnCode Decoder::nextFrame(bool /*video*/)
{
    for (;;) {
        if (drainingAtEnd)
            return drainOne();
        ReturnCode rc = placeAtNextFrame(true);
        if (rc == VideoEnd && codecHasDelay) {
            drainingAtEnd = true;
            continue;
        }
        if (rc != Ok)
            return rc;
        const AVPacket* front = videoPackets->readNext();
        if (!front)
            return FrameBufferEmpty;
        if (front->size < 1) {
            videoPackets->deleteNext();
            continue;
        }
        rc = decodeFrame(true);
        if (rc != NoFrame)
            return rc;
    }
}

// Must follow each move in the container: pictures predicted from the old place would be wrong at
// the new one. Clearing both flags lets a decoder that was drained to the end take packets again.
void Decoder::flushDecoders()
{
    if (videoCodecContext)
        avcodec_flush_buffers(videoCodecContext);
    if (audioCodecContext)
        avcodec_flush_buffers(audioCodecContext);
    drainingAtEnd = false;
    flushSent = false;
}

// Moves the container to a time in ms, counted from the start of the file. The callers clear both
// queues beforehand, because packets already read are not touched here. The decoders are flushed
// even if both tries fail.
bool Decoder::seekContainer(int64_t target, bool backward)
{
    // Seeking with stream -1 counts in microseconds. Example: 2000 ms in a file that starts at
    // 1400000 becomes 3400000.
    int64_t ts = target * 1000;
    // Times count from the file's first packet; the container counts from its
    // own start time.
    if (formatContext->start_time != AV_NOPTS_VALUE)
        ts += formatContext->start_time;
    int rc = av_seek_frame(formatContext, -1, ts, backward ? AVSEEK_FLAG_BACKWARD : 0);
    if (rc < 0) // no key frame on that side of the time: take the one on the other
        rc = av_seek_frame(formatContext, -1, ts, backward ? 0 : AVSEEK_FLAG_BACKWARD);
    flushDecoders();
    return rc >= 0;
}

// Tells whether the wanted time can be reached from the current picture without a seek. It changes
// no position itself: on true _setFrame returns at once, and the caller gets to the picture by
// decoding on. Any doubt gives false, which costs a seek but does not lose the picture.
bool Decoder::decodingOnReaches(int64_t target)
{
    // A decoder that is draining or was sent its end marker takes no more packets without a flush,
    // so it cannot decode on. The time must lie more than half a frame ahead and at most ten
    // seconds.
    if (videoStreamIndex < 0 || drainingAtEnd || flushSent || target <= currentVideoTime + half_frame_ms() ||
        target - currentVideoTime > longest_decode_on_ms)
        return false;
    // Sound decoded past the time would have to come again from before it.
    if (audioStreamIndex >= 0 && currentAudioTime > target)
        return false;
    // Only a container's own index lists every key frame: one built while the
    // file is read, or from times found by searching its bytes, misses some.
    if (formatContext->iformat->flags & (AVFMT_GENERIC_INDEX | AVFMT_TS_DISCONT))
        return false;
    AVStream* st = formatContext->streams[videoStreamIndex];
    // The index holds the container's own stamps, while target counts from the first packet. The
    // start is therefore added for the lookup and taken off again when the key frame is compared
    // with the current time.
    const int64_t first = timeStamp2pts(minVideoTime, &st->time_base);
    const int64_t at = timeStamp2pts(target, &st->time_base) + first;
    const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(st, at, AVSEEK_FLAG_BACKWARD);
    // The index reaches the time: a picture at or after it is listed too. Its
    // times may be decode times, a little before the pictures' own: a key
    // frame just after the time then counts as before it, and the seek goes
    // to the key frame as it did.
    if (!key || !avformat_index_get_entry_from_timestamp(st, at, AVSEEK_FLAG_ANY) ||
        pts2TimeStamp(key->timestamp - first, &st->time_base) > currentVideoTime)
        return false;
    // Decoding on needs a packet to continue with. If the file ends before one is found, a seek is
    // made instead.
    while (videoPackets->empty())
        if (readPacket(true) != Ok)
            return false;
    return true;
}

// Decodes up to the first picture or sound block, which fixes the zero points, then finds the
// length: from the container if it states one, otherwise by reading the whole file once.
// Afterwards the file stands at its start again.
ReturnCode Decoder::scanStartAndDuration()
{
    // Has to come first: placeAtNextFrame would start another scan as long as this says
    // NotInitialized.
    preparationState = Ok;
    ReturnCode rc = Ok;
    const bool video = videoStreamIndex >= 0;
    if (video) {
        while (firstFrameTime == -1) {
            rc = nextFrame(true);
            if (rc != Ok && rc != NoFrame)
                break;
        }
    } else {
        while (firstAudioSampleTime == -1) {
            rc = nextAudioFrame();
            if (rc != Ok)
                break;
        }
    }
    if (rc != Ok && rc != NoFrame) {
        preparationState = rc;
        return rc;
    }
    if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration > 0) {
        // The container counts in microseconds.
        durationMilliseconds = formatContext->duration / 1000;
        if (video && formatContext->duration_estimation_method == AVFMT_DURATION_FROM_PTS)
            extendDurationToLastPicture();
        return Ok;
    }
    // No stated duration: the last packet's time is the length.
    const int64_t keepVideo = currentVideoTime;
    const int64_t keepAudio = currentAudioTime;
    const int keepSize = audioSamplesSize;
    for (;;) {
        // Walks the packets without decoding them. For video, takeVideoPacketTime raises
        // durationMilliseconds on the way; for a sound file the next lines do it.
        if (placeAtNextFrame(video) != Ok)
            break;
        if (!video)
            durationMilliseconds = std::max(durationMilliseconds, currentAudioTime);
        (video ? videoPackets : audioPackets)->deleteNext();
    }
    if (durationMilliseconds == 0)
        preparationState = FormatUnsupported;
    rewindAfterScan(keepVideo, keepAudio, keepSize);
    return Ok;
}

// The caller hands in the times and the block size from before its walk, as reading to the end has
// changed them. They matter for packets without stamps, whose times are stepped on from these
// values.
void Decoder::rewindAfterScan(int64_t keepVideo, int64_t keepAudio, int keepSize)
{
    // Back to the start, so that playing begins where it does in any file: the
    // first picture decoded and held, the next one handed out next.
    videoPackets->clear();
    audioPackets->clear();
    if (seekContainer(0, true)) {
        currentVideoTime = keepVideo;
        currentAudioTime = keepAudio;
        audioSamplesSize = keepSize;
        if (videoStreamIndex >= 0)
            nextFrame(true);
        else
            nextAudioFrame();
    }
}

void Decoder::extendDurationToLastPicture()
{
    // The container's guess ends at its last stamped packet: in a program
    // stream the pictures after it and the last one's own period are missing.
    const AVRational tb = formatContext->streams[videoStreamIndex]->time_base;
    const int64_t period = static_cast<int64_t>(1000.0 / videoRate());
    const int64_t keepVideo = currentVideoTime;
    const int64_t keepAudio = currentAudioTime;
    const int keepSize = audioSamplesSize;
    videoPackets->clear();
    audioPackets->clear();
    // Reading only the tail keeps this quick for long files. The packets are read directly and not
    // through the queues, so the current times are not moved by them.
    const bool atTail = seekContainer(std::max<int64_t>(0, durationMilliseconds - duration_tail_ms), true);
    AVPacket* packet = atTail ? av_packet_alloc() : nullptr;
    int64_t end = durationMilliseconds;
    std::optional<int64_t> last; // the time of the last packet read, once one had a stamp
    while (packet && av_read_frame(formatContext, packet) >= 0) {
        if (packet->stream_index == videoStreamIndex && packet->size > 0) {
            if (packet->pts != AV_NOPTS_VALUE)
                last = pts2TimeStamp(packet->pts - timeStamp2pts(minVideoTime, &tb), &tb);
            else if (last)
                *last += period;
            // Example at 25 frames per second with a stated 10000 ms: a last stamp of 9960
            // followed by two packets without stamps gives 10000 and 10040, and with the last
            // period the end is 10080. The stated length is never shortened.
            if (last)
                end = std::max(end, *last + period);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    durationMilliseconds = end;
    rewindAfterScan(keepVideo, keepAudio, keepSize);
}

// The call that runs the scan answers NotInitialized, and the next one gives its result. If an
// earlier access has already scanned the file, the first call gives the result at once.
ReturnCode Decoder::prepare_frame_access()
{
    if (opened && preparationState == NotInitialized) {
        scanStartAndDuration();
        return NotInitialized;
    }
    return static_cast<ReturnCode>(preparationState);
}

// --- Frame access and conversions ------------------------------------------------

ReturnCode Decoder::getLastDecodedRawFrame(AVFrame** frame)
{
    if (!opened)
        return NotInitialized;
    // A caller that passes a pointer becomes the owner of the frame and has to release it with
    // unrefRawFrame. The decoder forgets the frame, so later decoding does not free it.
    if (frame)
        *frame = lastDecodedFrame;
    else
        av_frame_free(&lastDecodedFrame);
    if (currentPicture == lastDecodedFrame)
        currentPicture = nullptr;
    lastDecodedFrame = nullptr;
    return Ok;
}

void Decoder::unrefRawFrame(AVFrame* frame)
{
    if (frame)
        av_frame_free(&frame);
}

// Only lends the picture: it still belongs to lastDecodedFrame and must not be freed by the
// caller. Since currentPicture is cleared, each picture is given out once, and the converting
// getters return nothing until the next one is decoded. The pixel format is the one stated at
// opening.
ReturnCode Decoder::getRawFrame(AVFrame** frame, int* pixelFormat)
{
    if (!opened)
        return NotInitialized;
    if (frame)
        *frame = currentPicture;
    if (pixelFormat)
        *pixelFormat = videoFormat;
    currentPicture = nullptr;
    return Ok;
}

// Scales and converts in one step to the size found at opening, whatever size the picture has, so
// buffers made for that size stay large enough when the stream changes. dst must hold dstStride
// times videoHeight bytes.
bool Decoder::scaleInto(const AVFrame* picture, AVPixelFormat target, unsigned char* dst, int dstStride)
{
    if (!picture || picture->width <= 0 || picture->height <= 0 || videoWidth <= 0 || videoHeight <= 0)
        return false;
    // Reuses the context while sizes and formats stay the same and replaces it otherwise. All
    // conversions share this one, so alternating between target formats sets it up anew each time.
    scaleContext = sws_getCachedContext(scaleContext, picture->width, picture->height,
                                        static_cast<AVPixelFormat>(picture->format), videoWidth, videoHeight,
                                        target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaleContext)
        return false;
    scaleTarget = target;
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    const int strides[4] = {dstStride, 0, 0, 0};
    return sws_scale(scaleContext, picture->data, picture->linesize, 0, picture->height, planes, strides) > 0;
}

// Writes the bytes in BGRA order in spite of the name. The buffer must hold videoWidth * 4 *
// videoHeight bytes, 8294400 for 1920 x 1080. Nothing reports a failed conversion; the buffer is
// then not a usable picture.
void Decoder::getRGBA(const AVFrame* picture, unsigned char* buffer)
{
    if (!opened || !picture || !buffer || videoStreamIndex < 0)
        return;
    const int rowBytes = videoWidth * 4;
    if (picture->format == AV_PIX_FMT_BGRA && picture->width == videoWidth &&
        picture->height == videoHeight) {
        // Copied row by row because the decoder may pad its rows: linesize can be larger than
        // rowBytes.
        for (int r = 0; r < videoHeight; ++r)
            std::memcpy(buffer + static_cast<size_t>(r) * rowBytes,
                        picture->data[0] + r * picture->linesize[0], rowBytes);
        return;
    }
    scaleInto(picture, AV_PIX_FMT_BGRA, buffer, rowBytes);
}

void Decoder::getYUV420P_packed(const AVFrame* picture, unsigned long width, unsigned long height,
                                unsigned char* y, unsigned char* u, unsigned char* v)
{
    if (!picture || !y || !u || !v || !is_planar_420(picture->format))
        return;
    // Never read past the picture: a smaller one (a size change in the stream)
    // is not copied.
    if (static_cast<unsigned long>(picture->width) < width ||
        static_cast<unsigned long>(picture->height) < height)
        return;
    // Chroma planes have half the width and height, rounded down, and the caller's u and v buffers
    // are filled by these sizes. For 1920 x 1080 each takes 960 x 540 bytes.
    const unsigned long cw = width / 2;
    const unsigned long ch = height / 2;
    // Without padding in any of the three planes, each can be copied as one block.
    if (static_cast<unsigned long>(picture->linesize[0]) == width &&
        static_cast<unsigned long>(picture->linesize[1]) == cw &&
        static_cast<unsigned long>(picture->linesize[2]) == cw) {
        std::memcpy(y, picture->data[0], height * width);
        std::memcpy(u, picture->data[1], ch * cw);
        std::memcpy(v, picture->data[2], ch * cw);
        return;
    }
    // Runs over the chroma rows and takes as many luma rows along; the loop after it copies the
    // luma rows that are left. With a height of 1080 these are rows 0 to 539 here and 540 to 1079
    // there.
    for (unsigned long r = 0; r < ch; ++r) {
        std::memcpy(y + r * width, picture->data[0] + r * picture->linesize[0], width);
        std::memcpy(u + r * cw, picture->data[1] + r * picture->linesize[1], cw);
        std::memcpy(v + r * cw, picture->data[2] + r * picture->linesize[2], cw);
    }
    for (unsigned long r = ch; r < height; ++r)
        std::memcpy(y + r * width, picture->data[0] + r * picture->linesize[0], width);
}

// Returns the current picture in the target format, without copying when it already has that
// format and size. The pointer leads into the cache or into the picture itself, so the caller must
// not free it and can use it only until the next conversion or decoded picture. Null means no
// picture or a failed conversion.
unsigned char* Decoder::convertCurrent(ConversionCache& cache, AVPixelFormat target)
{
    if (!opened || !currentPicture || videoStreamIndex < 0)
        return nullptr;
    // The time alone would not do: getBGR and getRGB use the same cache, and without the format
    // test one would be given the other's channel order.
    if (cache.valid && cache.format == target && compareTimeStamps(currentVideoTime, cache.time))
        return cache.buffer.data();
    if (currentPicture->format == target && currentPicture->width == videoWidth &&
        currentPicture->height == videoHeight)
        return currentPicture->data[0];
    // An alignment of 1 means rows without padding. Example: BGR24 at 1920 x 1080 has rows of 5760
    // bytes and needs 6220800 in all.
    const int bytes = av_image_get_buffer_size(target, videoWidth, videoHeight, 1);
    if (bytes <= 0)
        return nullptr;
    cache.buffer.resize(static_cast<size_t>(bytes));
    const int stride = av_image_get_linesize(target, videoWidth, 0);
    if (!scaleInto(currentPicture, target, cache.buffer.data(), stride))
        return nullptr;
    cache.format = target;
    cache.time = currentVideoTime;
    cache.valid = true;
    return cache.buffer.data();
}

unsigned char* Decoder::getBGR()
{
    return convertCurrent(*bgrCache, AV_PIX_FMT_BGR24);
}
// Shares its buffer with getBGR, so calling both for one picture converts twice and the second
// result overwrites the first.
unsigned char* Decoder::getRGB()
{
    return convertCurrent(*bgrCache, AV_PIX_FMT_RGB24);
}
unsigned char* Decoder::getRGB_or_BGR(int pixelFormat)
{
    if (pixelFormat != AV_PIX_FMT_BGR24 && pixelFormat != AV_PIX_FMT_RGB24)
        return nullptr;
    return convertCurrent(*bgrCache, static_cast<AVPixelFormat>(pixelFormat));
}
unsigned char* Decoder::getRGBA()
{
    return convertCurrent(*bgraCache, AV_PIX_FMT_BGRA);
}

// The overload that really writes red first; the other two give BGRA. The buffer comes back in
// every case, so the return value does not tell whether a picture was written.
char* Decoder::getRGBA(char* buffer)
{
    if (!opened || !currentPicture || !buffer || videoStreamIndex < 0)
        return buffer;
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
    const int rowBytes = videoWidth * 4;
    if (currentPicture->format == AV_PIX_FMT_RGBA && currentPicture->width == videoWidth &&
        currentPicture->height == videoHeight) {
        for (int r = 0; r < videoHeight; ++r)
            std::memcpy(out + static_cast<size_t>(r) * rowBytes,
                        currentPicture->data[0] + r * currentPicture->linesize[0], rowBytes);
        return buffer;
    }
    scaleInto(currentPicture, AV_PIX_FMT_RGBA, out, rowBytes);
    return buffer;
}

// --- Audio -----------------------------------------------------------------------

void Decoder::setSwrTargetSamplerate(int rate)
{
    if (rate > 0)
        swr_target_sample_rate.store(rate);
}

// Has the resampler add or drop sampleDelta samples spread over compensationDistance samples,
// which corrects a drift without an audible jump. Does nothing when the file has no resampler.
void Decoder::set_audio_compensation(int sampleDelta, int compensationDistance)
{
    if (resampleContext)
        swr_set_compensation(resampleContext, sampleDelta, compensationDistance);
}

// Sends the front packet and converts one frame at most. Ok does not promise sound: when the
// decoder gave nothing yet, the block is empty with audioSamplesSize 0, which is what
// nextAudioFrame tests.
ReturnCode Decoder::decodeAudioFrame()
{
    if (!opened)
        return NotInitialized;
    if (audioStreamIndex < 0)
        return FrameBufferEmpty;
    AVPacket* front = audioPackets->readNext();
    if (!front)
        return FrameBufferEmpty;
    if (front->size < 1) {
        audioPackets->deleteNext();
        return IncorrectArguments;
    }
    const int sent = avcodec_send_packet(audioCodecContext, front);
    if (sent == 0) {
        audioPackets->deleteNext();
    } else if (sent != AVERROR(EAGAIN)) {
        audioPackets->deleteNext();
        return GenericError;
    }
    // EAGAIN: the decoder still holds samples of the packet before; this one
    // stays at the front of the queue and is sent again next time.
    if (!audioFrame && !(audioFrame = av_frame_alloc()))
        return MemoryError;
    const bool got = avcodec_receive_frame(audioCodecContext, audioFrame) == 0;
    if (!got && sent == AVERROR(EAGAIN))
        audioPackets->deleteNext(); // neither side moves: drop it rather than spin
    return convertAudioFrame(got);
}

// Fetches a frame without sending a packet, for use after the last packet has gone in. VideoEnd
// means that the decoder has nothing more to give.
ReturnCode Decoder::receiveHeldAudioFrame()
{
    if (!audioFrame && !(audioFrame = av_frame_alloc()))
        return MemoryError;
    if (avcodec_receive_frame(audioCodecContext, audioFrame) != 0)
        return VideoEnd;
    return convertAudioFrame(true);
}

// Turns the frame in audioFrame into the current sound block and releases its data. Called with
// got false it only empties the block, so the samples before are not taken for new ones.
ReturnCode Decoder::convertAudioFrame(bool got)
{
    // Blocks are in whole samples of the layout of the opening, whatever the
    // decoder's context says now.
    const int channels = audioChannels;
    const bool bounded = !got || (audioFrame->nb_samples >= 0 && audioFrame->nb_samples <= max_audio_frame_samples);
    const int samples = got && bounded ? audioFrame->nb_samples : 0;
    // One more than the whole ratio of the rates, so the room is enough after rounding and for
    // samples the resampler kept back. From 48000 to 44100 the factor is 1, from 22050 to 44100 it
    // is 3: 1024 stereo samples then get 12288 bytes.
    const float factor = std::floor(static_cast<float>(audioOutputRate) / audioInputRate) + 1.0f;
    const int room = static_cast<int>(static_cast<float>(channels * samples * 2) * factor);
    // The block grows but does not shrink. A larger one is allocated anew and not resized in
    // place, so a holder of the old shared pointer keeps its memory.
    if (audioSamplesCapacity < room) {
        unsigned char* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(room)));
        if (!block) {
            av_frame_unref(audioFrame);
            return MemoryError;
        }
        audioSamples = std::shared_ptr<unsigned char>(block, std::free);
        audioSamplesCapacity = room;
    }
    audioSamplesSize = 0;
    // A frame whose layout differs from the one the resampler was made for
    // (a change inside the stream) is dropped rather than misread.
    const bool fits = got && audioFrame->sample_rate == audioInputRate &&
                      audioFrame->format == audioInputFormat && audioFrame->ch_layout.nb_channels == channels &&
                      bounded;
    if (fits && resampleContext && swr_is_initialized(resampleContext) && audioSamplesCapacity > 0) {
        uint8_t* out[1] = {audioSamples.get()};
        const int converted = swr_convert(resampleContext, out, audioSamplesCapacity / (2 * channels),
                                          const_cast<const uint8_t**>(audioFrame->extended_data), samples);
        if (converted > 0)
            audioSamplesSize = channels * converted * 2;
    }
    av_frame_unref(audioFrame);
    // Set even when the block is empty, which is enough to end the first loop of
    // scanStartAndDuration for a sound file.
    if (firstAudioSampleTime == -1)
        firstAudioSampleTime = currentAudioTime;
    return Ok;
}

// The sound counterpart of nextFrame: goes through the packets until one gives a block that is not
// empty, or until the end or an error.
ReturnCode Decoder::nextAudioFrame()
{
    if (!opened)
        return NotInitialized;
    for (;;) {
        ReturnCode rc = placeAtNextFrame(false);
        if (rc == VideoEnd && audioPackets->empty()) {
            // A decoder that splits packets into several frames still holds
            // the last ones when the file ends.
            while ((rc = receiveHeldAudioFrame()) == Ok)
                if (audioSamplesSize > 0)
                    return Ok;
            return rc;
        }
        if (rc != Ok)
            return rc;
        if (!audioPackets->readNext())
            return FrameBufferEmpty;
        if (audioPackets->readNext()->size < 1) {
            audioPackets->deleteNext();
            continue;
        }
        rc = decodeAudioFrame();
        if (rc != Ok || audioSamplesSize > 0)
            return rc;
    }
}

// --- Seeks -----------------------------------------------------------------------

ReturnCode Decoder::setFrameByTime(int64_t ms)
{
    return _setFrame(ms);
}
ReturnCode Decoder::setFrameByTime(double seconds)
{
    // NaN and infinity are refused here, as clamp_to_int64 would turn them into 0 and the seek
    // would go to the start unnoticed.
    if (!std::isfinite(seconds))
        return IncorrectArguments;
    return _setFrame(clamp_to_int64(static_cast<long double>(seconds) * 1000.0L));
}

ReturnCode Decoder::setFrame(uint64_t index)
{
    if (!isVideoPresent())
        return opened ? NoVideoStream : NotInitialized;
    return _setFrame(timeStampFromFrameIndex(index));
}

ReturnCode Decoder::setPosition(int64_t ms)
{
    if (!opened)
        return NotInitialized;
    if (videoStreamIndex < 0)
        return NoVideoStream;
    return _setFrame(ms);
}

// Steps back by seeking, since a decoder cannot run backwards. At frame 0 it stays at frame 0
// because the unsigned index must not go below it.
ReturnCode Decoder::prevFrame()
{
    if (!isVideoPresent())
        return opened ? NoVideoStream : NotInitialized;
    const uint64_t index = getFrameIndex();
    return _setFrame(timeStampFromFrameIndex(index > 0 ? index - 1 : 0));
}

// The seek behind setFrameByTime, setFrame, setPosition and prevFrame. For video it generally ends
// on a picture at or before the time, often the key frame, and not on the exact one: the caller
// decodes on from there. With sound present the audio is then brought up to that picture.
ReturnCode Decoder::_setFrame(int64_t t)
{
    if (!opened)
        return NotInitialized;
    const bool video = videoStreamIndex >= 0;
    const bool audio = audioStreamIndex >= 0;
    ReturnCode rc = Ok;
    // A seek before anything was decoded first fetches a picture, because the start and the
    // duration used below come from the scan that this sets off.
    if (video && firstFrameTime == -1) {
        rc = nextFrame(true);
        if (audio)
            rc = nextAudioFrame();
    } else if (audio && firstAudioSampleTime == -1) {
        if (video)
            nextFrame(true);
        rc = nextAudioFrame();
    }
    if (rc == Ok && t > durationMilliseconds)
        return IncorrectArguments;
    const int64_t position = video ? currentVideoTime : currentAudioTime;
    const int64_t start = video ? firstFrameTime : firstAudioSampleTime;
    if (rc != Ok)
        return rc;
    if (compareTimeStamps(position, t))
        return Ok;
    // Ahead within the current group of pictures: decoding on from the
    // current picture is shorter than decoding from the key frame again.
    if (video && decodingOnReaches(t))
        return Ok;

    videoPackets->clear();
    audioPackets->clear();
    // A time before the first picture goes to the very start of the file.
    const int64_t target = t < start ? 0 : t;
    // To the key frame at or before the time, forward as well as back: the
    // pictures from there on reach the one at the time, where a key frame
    // after it would pass it.
    if (!audioWithoutTimestamps)
        seekContainer(target, true);
    if (video) {
        rc = nextFrame(true);
        // Containers sought by searching their bytes (MPEG-TS, program
        // streams) may land after the key frame before the time, near the end
        // after the last one, where no picture comes at all; going back lands
        // on or before it.
        for (int64_t back = backward_retry_step;
             !audioWithoutTimestamps &&
             ((rc == Ok && currentVideoTime > target + half_frame_ms()) || (rc == VideoEnd && target > 0)) &&
             back <= max_backward_retry;
             back += backward_retry_step) {
            videoPackets->clear();
            audioPackets->clear();
            seekContainer(std::max<int64_t>(0, target - back), true);
            rc = nextFrame(true);
        }
        if (!audio)
            return rc;
        rc = placeAtNextFrame(false);
        // The next sound is already level with the picture or later, so nothing has to be skipped.
        if (currentVideoTime <= currentAudioTime || rc != Ok)
            return rc;
        // Audio before the picture is decoded and dropped.
        while (!audioPackets->empty() && currentAudioTime < currentVideoTime && rc == Ok) {
            rc = placeAtNextFrame(false);
            if (rc == Ok)
                rc = decodeAudioFrame();
        }
        return rc;
    }
    // A sound file: walk to within one sample of the time.
    const int64_t wanted = std::max(t, start);
    if (wanted < 0 || wanted > durationMilliseconds)
        return IncorrectArguments;
    const double samplePeriod = 1000.0 / audioCodecContext->sample_rate;
    // Matters for packets without stamps: their times are stepped on from here, so the walk begins
    // half a second before the wanted time. A stamped packet sets its own time over this.
    currentAudioTime = wanted - 500;
    for (;;) {
        rc = placeAtNextFrame(false);
        if (rc != Ok)
            return rc;
        // The packet that ends the walk stays in the queue, so decoding begins with it. Passing
        // the time ends the walk as well, since later packets would be further off.
        if (std::fabs(static_cast<double>(wanted - currentAudioTime)) <= samplePeriod ||
            wanted < currentAudioTime)
            return rc;
        audioPackets->deleteNext();
    }
}

// Moves forward only, by reading on from the current position without any container seek. A time
// that is already passed stops it at once. Sound that lies before the picture reached is decoded
// to catch up.
ReturnCode Decoder::setFrameFast(int64_t t)
{
    if (!opened)
        return NotInitialized;
    const bool video = videoStreamIndex >= 0;
    const double tolerance = video ? 500.0 / videoRate() : 1000.0 / std::max(1, getAudioSampleRate());
    ReturnCode rc = video ? placeAtNextFrame(true) : Ok;
    bool decoded = lastDecodedFrame != nullptr || currentPicture != nullptr;
    while (video && rc == Ok) {
        if (std::fabs(static_cast<double>(currentVideoTime - t)) <= tolerance || currentVideoTime >= t)
            break;
        if (!decoded) {
            const AVPacket* front = videoPackets->readNext();
            if (!front)
                break;
            // With no picture decoded yet, packets before a key frame cannot be decoded properly,
            // as the pictures they refer to are missing. They are dropped until a key frame comes.
            if (!(front->flags & AV_PKT_FLAG_KEY)) {
                videoPackets->deleteNext();
                rc = placeAtNextFrame(true);
                continue;
            }
            rc = decodeFrame(true);
            if (rc == NoFrame)
                rc = Ok;
            decoded = rc == Ok;
            if (rc == Ok)
                rc = placeAtNextFrame(true);
            continue;
        }
        rc = nextFrame(true);
    }
    if (isAudioPresent()) {
        while (!audioPackets->empty() && currentAudioTime < currentVideoTime && rc == Ok) {
            rc = placeAtNextFrame(false);
            if (rc == Ok)
                rc = decodeAudioFrame();
        }
    }
    return rc;
}

// Walks forward packet by packet and skips those far from the time without decoding them. The
// result is a picture at the time or the first one after it.
ReturnCode Decoder::setFrameClassic(int64_t t)
{
    if (!opened)
        return NotInitialized;
    if (t > durationMilliseconds)
        return IncorrectArguments;
    if (videoStreamIndex < 0)
        return NoVideoStream;
    if (videoPositionKnown && compareTimeStamps(currentVideoTime, t))
        return Ok;
    // Going back is done by closing and opening the file again. _open() is used and not open(),
    // which would forget the start of the stream.
    if (videoPositionKnown && currentVideoTime >= t) {
        // A step back: reopen (the time base is kept) and seek.
        close();
        const ReturnCode rc = _open();
        return rc == Ok ? _setFrame(t) : rc;
    }
    ReturnCode rc = placeAtNextFrame(true);
    bool decoded = false;
    while (rc == Ok || !videoPositionKnown) {
        if (videoPositionKnown && (compareTimeStamps(currentVideoTime, t) || currentVideoTime >= t))
            break;
        // Thrown and not returned as a code, so callers of this seek need a handler for
        // runtime_error.
        if (videoPackets->empty())
            throw std::runtime_error("ffmpeg crash");
        if (!decoded) {
            const AVPacket* front = videoPackets->readNext();
            const int64_t ahead = t - currentVideoTime;
            const bool key = front->flags & AV_PKT_FLAG_KEY;
            // Example with a wanted time of 10000 ms: a key packet at 5000 is 5000 ahead and
            // dropped, one at 6000 is decoded. Other packets are dropped up to 6500, and one at
            // 6600 is decoded. Once a picture has come out, no packet is skipped any more.
            if ((key && ahead > 4999) || (!key && ahead > 3499)) {
                videoPackets->deleteNext();
                rc = placeAtNextFrame(true);
                continue;
            }
            rc = decodeFrame(true);
            decoded = rc == Ok;
            if (rc == NoFrame)
                rc = Ok;
            if (rc == Ok)
                rc = placeAtNextFrame(true);
            continue;
        }
        rc = nextFrame(true);
        // Refills the queue, which the decoding may have emptied, so that the check at the top of
        // the loop does not throw in the middle of a file. At the end of the file rc becomes
        // VideoEnd and ends the loop.
        if (rc == Ok && videoPackets->empty())
            rc = placeAtNextFrame(true);
    }
    return rc;
}

// Drops audio packets undecoded until one lies at or past the time, and leaves that one in the
// queue. There is no container seek, so it can only go forward. With video half a frame counts as
// close enough, in a sound file one sample.
ReturnCode Decoder::setAudioFast(int64_t t)
{
    if (!opened)
        return NotInitialized;
    if (audioStreamIndex < 0)
        return FrameBufferEmpty;
    if (t < 0 || t > durationMilliseconds)
        return IncorrectArguments;
    const bool video = videoStreamIndex >= 0;
    // The same starting point for packets without stamps as in _setFrame. With video the audio
    // time is left as it is.
    if (!video)
        currentAudioTime = t - 500;
    const double tolerance = video ? 500.0 / videoRate() : 1000.0 / audioCodecContext->sample_rate;
    ReturnCode rc = Ok;
    for (;;) {
        rc = placeAtNextFrame(false);
        if (rc != Ok)
            return rc;
        if (std::fabs(static_cast<double>(t - currentAudioTime)) <= tolerance || t < currentAudioTime)
            return rc;
        audioPackets->deleteNext();
    }
}

} // namespace kvl::ffdec
