#pragma once
// One movie or sound file read through FFmpeg: demultiplexes the chosen video
// and audio streams into two packet queues, decodes pictures one at a time and
// audio into 16-bit interleaved blocks at one process-wide output rate, keeps
// every time in whole milliseconds, turns times into frame indexes and back,
// seeks, and converts decoded pictures into BGRA, BGR/RGB or packed YUV 4:2:0.
//
// Owned by whoever made it (the movie media's decoder thread, probes, the file
// information worker). It holds no lock: exactly one thread drives a decoder at
// a time; the conversions getRGBA(frame, buffer) and getYUV420P_packed may run on
// another thread on frames handed out by getLastDecodedRawFrame, as long as only
// that thread converts. Reports only through result codes (and the values of
// a refused audio stream); reads no configuration.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/kvl_ffpacketbuffer.h"
#include "media/kvl_ffreturncode.h"

class kvl_avinput;
struct SwsContext;
struct SwrContext;

namespace kvl::ffdec {

// Bits of a log level; a text is written when its level shares a bit with the
// mask set by Decoder::setLogLevel.
using LogLevel = unsigned;

// A one-byte options value given to the constructor (1 for the movie media's
// playing decoders, else 0); the decoder neither keeps nor consults it.
using t_decodertraits = unsigned char;

class Decoder {
public:
    // Stores the path (UTF-8) and makes the queues; opens nothing.
    Decoder(const char* fileName, t_decodertraits traits);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // --- Lifetime ---
    // 15 when open; else resets everything (the time base too) and opens: 13
    // when the file cannot be opened (also: not a regular file, or a kind of
    // file whose demuxer would follow references to other files or URLs), 2
    // when its stream information is unreadable or a picture size is 0, 3 with
    // neither video nor audio (or only a refused audio stream), 4 when the
    // video decoder is missing or refuses.
    ReturnCode open();
    // The opening steps alone (keeps the time base of an earlier opening).
    ReturnCode _open();
    // 11 when not open; else releases what the opening made. The time base
    // (first and earliest times) survives, so that a reopening keeps it.
    ReturnCode close();
    // Clears the state, empties the queues, frees contexts and the frame.
    void reset();
    ReturnCode testOpen() const { return opened ? Ok : NotInitialized; }
    ReturnCode testClose() const { return opened ? AlreadyInitialized : Ok; }

    // --- Stream information (0, -1 or nothing while not open) ---
    bool isVideoPresent() const { return opened && videoStreamIndex >= 0; }
    bool isAudioPresent() const { return opened && audioStreamIndex >= 0; }
    int getWidth() const;
    int getHeight() const;
    // The video stream's real base frame rate; -1 when not open, 0 without video.
    double getFrameRate() const;
    // kbit/s: the video decoder's, else the container's.
    unsigned getBitRate() const;
    int64_t getDurationMilliseconds() const { return durationMilliseconds; }
    double getDurationSeconds() const { return static_cast<double>(durationMilliseconds) / 1000.0; }
    const AVCodecContext* getVideoCodec() const { return isVideoPresent() ? videoCodecContext : nullptr; }
    const AVCodecContext* getAudioCodec() const { return isAudioPresent() ? audioCodecContext : nullptr; }
    // Replaces the text with the codec's short name; untouched without the stream.
    void getVideoCodecName(std::string& name) const;
    void getAudioCodecName(std::string& name) const;
    const char* getFileName() const { return fileName.c_str(); }
    // The video decoder's pixel format (AV_PIX_FMT_NONE without video).
    AVPixelFormat getPixelFormat() const;
    // The turn the video stream's display matrix asks for, as a
    // kvl_displayturn::t_turn (0, none, without video or matrix). Sizes and
    // conversions here stay those of the coded picture.
    int getDisplayTurn() const { return isVideoPresent() ? displayTurn : 0; }
    // Decoding threads the video decoder was opened with; 0 without video.
    int getThreadCount() const { return videoThreadCount; }
    // The thread rule: above 1920 x 1080 one per processor core; at exactly
    // 1920 x 1080 4 above 20 Mbit/s, 2 above 10 Mbit/s, else 1; below, 1.
    static int decodingThreadCount(int width, int height, int64_t bitRate);

    // --- Decoding and position ---
    // Decodes the next picture: 0, 5 at the end (after the pictures a delaying
    // decoder still held), 9, 11, or the reading error.
    ReturnCode nextFrame(bool video = true);
    // Makes sure the queue of the kind (true: video) holds a packet and takes
    // the time of its front packet.
    ReturnCode placeAtNextFrame(bool video);
    // Reads packets until one video or audio packet was queued; 5 at the end.
    ReturnCode readNextFrame();
    // Sends the front video packet and asks for a picture: 0 with a picture,
    // 18 when the decoder took it and has no picture yet, 9 on an empty queue.
    ReturnCode decodeFrame(bool video = true);
    // Runs the first-access scan (start time and duration) when it is pending
    // and answers 11; else the scan's result (0, or the code that stopped it;
    // 2 when the duration came out as 0).
    ReturnCode prepare_frame_access();
    int getPreparationState() const { return preparationState; }

    uint64_t getFrameIndex() const { return frameIndexFromTimeStamp(currentVideoTime); }
    // floor(ms / 1000 * fps + 0.5); 0 for a negative time or without a rate.
    uint64_t frameIndexFromTimeStamp(int64_t ms) const;
    int64_t timeStampFromFrameIndex(uint64_t index) const;
    // True when both times name the same frame: within half a frame period with
    // video, one sample period for sound files; never when not open.
    bool compareTimeStamps(int64_t a, int64_t b) const;
    static int64_t pts2TimeStamp(int64_t pts, const AVRational* timeBase);
    static int64_t timeStamp2pts(int64_t ms, const AVRational* timeBase);
    // Seconds since the first picture (sound files: first audio block).
    double getFrameTime() const;
    double getNextFrameTime() const;
    double getFirstFrameTime() const { return static_cast<double>(firstFrameTime) / 1000.0; }
    // The video time with video, else the audio time, else 0 (ms).
    int64_t getAVPosition() const;
    int64_t getCurrentVideoTime() const { return currentVideoTime; }
    int64_t getCurrentAudioTime() const { return currentAudioTime; }

    // --- Frame access ---
    // Hands the last decoded picture over (null when none); free it with
    // unrefRawFrame. 11 when not open.
    ReturnCode getLastDecodedRawFrame(AVFrame** frame);
    // A decoded picture is held that getLastDecodedRawFrame has not handed
    // over yet: the first one after the first-access scan or a seek.
    bool holdsDecodedPicture() const { return lastDecodedFrame != nullptr; }
    static void unrefRawFrame(AVFrame* frame);
    // The current picture, still owned by the decoder and valid until the next
    // decode, and the decoder's pixel format when asked.
    ReturnCode getRawFrame(AVFrame** frame, int* pixelFormat);
    // Converts a picture of the video stream's size and format into tightly
    // packed BGRA rows (width * 4 bytes) at the buffer; nothing when not open.
    void getRGBA(const AVFrame* picture, unsigned char* buffer);
    // Copies a planar YUV 4:2:0 picture into three tightly packed planes
    // (width x height luma, width/2 x height/2 each chroma; halves truncated).
    static void getYUV420P_packed(const AVFrame* picture, unsigned long width, unsigned long height,
                                  unsigned char* y, unsigned char* u, unsigned char* v);
    // Conversions of the current picture into the decoder's own buffer, once per
    // frame; null when not open or without a picture.
    unsigned char* getBGR();
    unsigned char* getRGB();
    unsigned char* getRGB_or_BGR(int pixelFormat);
    unsigned char* getRGBA();
    // The current picture as RGBA (width * 4 bytes a row) into the caller's buffer.
    char* getRGBA(char* buffer);

    // --- Logging (any thread) ---
    // Writes the formatted text to standard error when the level meets the
    // mask. The mask starts at 0 and nothing sets it, so decoders are silent.
    static void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void setLogLevel(LogLevel mask) { log_mask.store(mask); }

    // --- Audio ---
    // Output rate of decoders opened afterwards (44100 at start).
    static void setSwrTargetSamplerate(int rate);
    static int getSwrTargetSamplerate() { return swr_target_sample_rate.load(); }
    // Decodes audio until a block of samples is ready: 0, 5 at the end (after
    // the blocks the decoder still held), 9, 11, 12.
    ReturnCode nextAudioFrame();
    // Decodes the front audio packet into the sample block: 0 (maybe an empty
    // block), 9, 11, 12 (refused), 14 (empty packet).
    ReturnCode decodeAudioFrame();
    // The last block, valid until the next audio decode.
    const unsigned char* getAudioSamples() const { return audioSamples.get(); }
    int getAudioSamplesSize() const { return audioSamplesSize; }
    int getAudioSamplesCapacity() const { return audioSamplesCapacity; }
    // The stream's own rate, not the output rate; 0 without audio.
    int getAudioSampleRate() const;
    // The rate the blocks are in (the output rate when the decoder opened).
    int getAudioOutputSampleRate() const { return isAudioPresent() ? audioOutputRate : 0; }
    int getAudioChannelCount() const;
    int getAudioBitRate() const;
    double getAudioTime() const;
    double getFirstAudioSampleTime() const { return static_cast<double>(firstAudioSampleTime) / 1000.0; }
    void set_audio_compensation(int sampleDelta, int compensationDistance);
    void enableAudio(bool on) { audioWanted = on; }
    // The input rates the resampler takes: about what sound cards are fed.
    static constexpr int min_audio_rate = 8000;
    static constexpr int max_audio_rate = 384000;
    // Whether a stream of this rate, channel count and sample format
    // (AVSampleFormat) can be resampled for the sound card.
    static bool isFeedableAudio(int rate, int channels, int format);
    // The audio stream of the last opening, refused by isFeedableAudio; then
    // the file has no audio, and without video the opening gave 3.
    struct t_refused_audio {
        int rate = 0;
        int channels = 0;
        int format = -1;
    };
    const std::optional<t_refused_audio>& getRefusedAudio() const { return refusedAudio; }

    // --- Seeks (ms) ---
    ReturnCode setFrameByTime(int64_t ms);
    ReturnCode setFrameByTime(double seconds);
    ReturnCode setFrame(uint64_t index);
    // 3 without video.
    ReturnCode setPosition(int64_t ms);
    ReturnCode prevFrame();
    // The seek the system uses: nothing within the current frame, 14 past the
    // end, to the start for an earlier time; decodes the first picture after
    // the seek point, the key frame at or before the time (decoding on from
    // it reaches the picture at the time), and drops audio up to it. A time
    // ahead within the current group of pictures (decodingOnReaches) moves
    // nothing: decoding on from the current picture reaches it sooner.
    ReturnCode _setFrame(int64_t ms);
    // Forward walk without a container seek.
    ReturnCode setFrameFast(int64_t ms);
    // Forward walk skipping packets far ahead; reopens the file to go back.
    ReturnCode setFrameClassic(int64_t ms);
    // Drops audio packets up to the time.
    ReturnCode setAudioFast(int64_t ms);

    // The queues, for the unpacker's inspection and the tests.
    const PacketBuffer& videoQueue() const { return *videoPackets; }
    const PacketBuffer& audioQueue() const { return *audioPackets; }

private:
    struct ConversionCache;

    ReturnCode openVideoDecoder();
    void openAudioDecoder();
    // Turns the received audio frame (when got) into the sample block: 0 or 10.
    ReturnCode convertAudioFrame(bool got);
    // A frame the audio decoder still holds without a new packet: 0, or 5 when
    // it holds none.
    ReturnCode receiveHeldAudioFrame();
    void closeCodecs();
    void freeScaleContext();
    void freeResampler();
    ReturnCode scanStartAndDuration();
    // Lengthens a duration the container guessed from time stamps to the end
    // of the last picture its last packets give.
    void extendDurationToLastPicture();
    // After a scan through the file: back at the start with the first picture
    // (or sound) decoded and held, the clocks as given.
    void rewindAfterScan(int64_t keepVideo, int64_t keepAudio, int keepSize);
    ReturnCode readPacket(bool wantVideo);
    ReturnCode drainOne();
    void flushDecoders();
    // Seeks the container to a time counted from the first packet; false when
    // the container cannot seek.
    bool seekContainer(int64_t target, bool backward);
    // Whether decoding on from the current picture reaches the time (ms)
    // sooner than a seek: it lies ahead, by 10 s at most, the container's own
    // index puts the key frame at or before it not after the current picture
    // and reaches the time, a packet of the stream is still to come and no
    // sound was decoded past the time. May read a packet into the queues.
    bool decodingOnReaches(int64_t target);
    void takeVideoPacketTime(const AVPacket* packet);
    void takeAudioPacketTime(AVPacket* packet);
    void takeDecodedPictureTime();
    // Scales a picture into width x height pixels of the target format at dst
    // (one plane, the given row length); false when no scaler can be made.
    bool scaleInto(const AVFrame* picture, AVPixelFormat target, unsigned char* dst, int dstStride);
    unsigned char* convertCurrent(ConversionCache& cache, AVPixelFormat target);
    double videoRate() const;
    int64_t half_frame_ms() const;

    static std::atomic<int> swr_target_sample_rate;
    static std::atomic<LogLevel> log_mask;

    std::string fileName;
    std::unique_ptr<kvl_avinput> input;
    AVFormatContext* formatContext = nullptr; // borrowed from input
    AVCodecContext* videoCodecContext = nullptr;
    AVCodecContext* audioCodecContext = nullptr;
    int videoStreamIndex = -1;
    int audioStreamIndex = -1;
    int videoThreadCount = 0;
    int videoWidth = 0;
    int videoHeight = 0;
    AVPixelFormat videoFormat = AV_PIX_FMT_NONE;
    int displayTurn = 0;
    bool opened = false;
    bool codecHasDelay = false;
    bool drainingAtEnd = false;
    bool flushSent = false;
    bool videoPositionKnown = false;
    bool audioWanted = true;

    std::shared_ptr<PacketBuffer> videoPackets;
    std::shared_ptr<PacketBuffer> audioPackets;

    AVFrame* lastDecodedFrame = nullptr;
    AVFrame* currentPicture = nullptr; // designates lastDecodedFrame

    int64_t currentVideoTime = 0;
    int64_t firstFrameTime = -1;
    int64_t minVideoTime = 0;
    bool minVideoTimeKnown = false;
    int64_t durationMilliseconds = 0;

    int64_t currentAudioTime = 0;
    int64_t firstAudioSampleTime = -1;
    int64_t minAudioTime = 0;
    bool minAudioTimeKnown = false;
    bool audioWithoutTimestamps = false;
    std::shared_ptr<unsigned char> audioSamples;
    int audioSamplesCapacity = 0;
    int audioSamplesSize = 0;
    int audioOutputRate = 0;
    // The layout the resampler was made for at opening. A decoder may change
    // its context's layout inside the stream; blocks keep this one.
    int audioChannels = 0;
    int audioInputRate = 0;
    int audioInputFormat = -1;
    SwrContext* resampleContext = nullptr;
    AVFrame* audioFrame = nullptr;
    std::optional<t_refused_audio> refusedAudio;

    SwsContext* scaleContext = nullptr;
    AVPixelFormat scaleTarget = AV_PIX_FMT_NONE;
    std::unique_ptr<ConversionCache> bgrCache;
    std::unique_ptr<ConversionCache> bgraCache;

    int preparationState = NotInitialized;
};

} // namespace kvl::ffdec
