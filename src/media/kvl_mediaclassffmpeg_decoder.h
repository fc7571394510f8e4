#pragma once
// t_decoder: plays one FFmpeg movie for one widget (normally a clip). It owns
// a file decoder and the t_unpacker that decodes ahead from it; once per pass
// its thread reads the clip's clock, seeks when the clip jumped, hands the due
// audio to its emitter and uploads the queued frame that matches the clip's
// position into a ring stream texture, from which the GL thread draws. Paced by
// the GL thread: after a pass it waits until a texture was fetched, at most 1.5
// frame periods. Without a clock (a spare) it waits before its first pass while
// the unpacker already decodes the first frames and audio.
//
// Owned by kvl_ffmpegmedia. Made, started, asked for textures, sought, shut
// down and deleted on the main (GL) thread; the destructor joins the thread, so
// a decoder whose thread ended by itself stays safe to call until its owner
// deletes it (finished() tells). The decoder thread runs Entry; the hooks are
// installed by the application before any decoder is made.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "media/kvl_binarysignal.h"
#include "media/kvl_displayturn.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_mediaclassffmpeg_unpacker.h"
#include "media/kvl_soundsync.h"

class kvl_audiosink;
class kvl_decoder_sync;
class kvl_ringstreamtexture;

class t_decoder {
public:
    // Where the planes of a packed YUV 4:2:0 frame of w x h lie in the upload
    // memory (bytes), and the texture rows that hold it.
    struct t_yuv420_layout {
        uint64_t y = 0, v = 0, u = 0; // plane offsets
        uint64_t chroma_row = 0;      // bytes per chroma row (w / 2)
        uint64_t chroma_rows = 0;     // h / 2
        uint64_t bytes = 0;           // the whole frame: w x rows x 4
        unsigned rows = 0;            // texture rows (w texels of 4 bytes)
    };
    static t_yuv420_layout yuv420_layout(unsigned w, unsigned h);

    // What a pass did, for those who watch it (tests, diagnostics).
    enum class t_event { uploaded, dropped, seek, signoff, audio_sent, audio_dropped, audio_silence, audio_late };
    // Called on the thread that did it; value: the frame index, the result of
    // a seek that was made (one within tolerance is none), the new channel,
    // the audio chunk's bytes, the frames of silence sent before the sound, or
    // (audio_late) the microseconds the sound was heard after its picture as
    // planned from before it went on.
    std::function<void(t_event, int64_t value)> journal;

    // Opens the decoder's file (an open one stays as it is), makes the unpacker,
    // the stream texture (GL) and, with audio, the emitter. Takes the file
    // decoder over. Main thread.
    t_decoder(kvl::ffdec::Decoder* file_decoder, bool yuv420, bool alpha);
    // Shuts down when nobody did, joins the thread, then frees the unpacker, the
    // emitter's share, the file decoder and the stream texture. Main thread.
    ~t_decoder();
    t_decoder(const t_decoder&) = delete;
    t_decoder& operator=(const t_decoder&) = delete;

    // Starts the decoder thread; false when it cannot be made.
    bool Run();
    // True once the thread has ended (by itself or after init_shutdown).
    bool finished() const { return ended.load(); }

    void set_syncmaster(std::shared_ptr<kvl_decoder_sync> sync);
    // GL thread: the texture of the frame for the effect input at offset; 0
    // without stream texture. Wakes the decoder when it waits for this.
    unsigned get_texhandle(int frame, int offset);
    // Kept to 4 decimals.
    void setSpeed(double value);
    double getSpeed() const { return speed.load(); }
    // 14 for a negative time; 0 when the file is within tolerance of the time;
    // else the file decoder's seek result. position (when asked): 0..1.
    int seekToTime(int64_t time_ms, double* position = nullptr);
    // Asks the thread to end and wakes every wait it may be in; deletes the
    // stream texture and signs the emitter off. Main thread.
    void init_shutdown();
    // The stream texture has received a frame.
    bool ready() const;

    kvl_ringstreamtexture* get_streamtexture() const { return streamtex; }
    kvl::ffdec::Decoder* get_file_decoder() const { return file_decoder; }
    t_unpacker* get_unpacker() const { return unpacker; }
    kvl_audiosink* get_emitter() const { return emitter; }
    int64_t get_samples_pushed() const { return samples_pushed.load(); }
    // Seconds per pass: 1 / frame rate with video, 1/30 without.
    double frame_period() const { return period; }

    // The thread body's parts, public so that a test can drive the passes on
    // its own thread: the unpacker's start, and one pass (false: the thread is
    // to end).
    bool start_unpacker();
    bool one_pass();

    // The samples counted as pushed, recounted from the file decoder's audio
    // position; handle_audio_seek does the same when there is an emitter and
    // then flushes the emitter at the audio engine.
    void set_decodedaudiosamplecount();
    void handle_audio_seek();

    // ---- seams to the audio engine, installed by the application; without
    // them the decoder has no emitter and the output latency is 0.
    static inline std::function<kvl_audiosink*(unsigned long samplerate, unsigned long channels)>
        make_emitter;
    static inline std::function<double()> output_latency;
    static inline std::function<void(kvl_audiosink*)> emitter_flush;
    static inline std::function<void(kvl_audiosink*)> emitter_signoff;

private:
    void init_streamtex_and_audio();
    void Entry();
    void wait_for_unpacker();
    // Takes the frame to show off the queue under videoQ_mutex and copies it
    // under upload_mutex only, so that the unpacker queues its next picture
    // meanwhile; false when the stream texture is gone. `seeks` is
    // seeks_asked from before the clip's position was read.
    bool upload_step(double frame_position, bool playing, uint64_t seeks);
    void upload_avframe(t_unpacked_frame& frame);
    // The picture converted and turned into the upload memory, for a movie
    // whose display matrix turns it.
    void upload_turned(const AVFrame* picture, uint8_t* memory);
    void push_audio(double sync_s);
    // The sound to send next: a kept chunk sent before a pause, else the
    // front of the unpacker's queue; false when there is none.
    bool next_sound(const int16_t*& samples, int64_t& frames, double& time_s);
    // The next `frames` of that sound are used up (sent or dropped).
    void use_sound(int64_t frames);
    // The movie stopped playing at 1x: its sound stops with its picture, and
    // what was sent and not heard is kept for when it plays on.
    void stop_sound();
    // Sound that ends before the time is dropped: what a clip played faster
    // or slower passed, or what no card would play by then.
    void drop_sound_before(double until_s);
    void send_silence(int64_t frames, float tempo, float fade);
    // A pass's own seek gives `unless_seeks_since`, seeks_asked from before
    // it read the clip: nothing when a seek was asked for since, which the
    // pass's older reading would undo. Other seeks count in seeks_asked.
    int seek(int64_t time_ms, double* position, bool* sought,
             std::optional<uint64_t> unless_seeks_since = std::nullopt);
    // The picture of the index is up, queued or still to be queued without a
    // seek; under decode_mutex.
    bool picture_to_come(int64_t index);
    // R x audio clock x C, the samples the file decoder's audio position stands for.
    int64_t samples_at_audio_clock() const;
    void note(t_event e, int64_t value);

    kvl::ffdec::Decoder* file_decoder = nullptr; // owned
    t_unpacker* unpacker = nullptr;              // owned
    kvl_audiosink* emitter = nullptr;            // one usage count
    kvl_ringstreamtexture* streamtex = nullptr;  // owned; deleted by init_shutdown
    // Held while a frame is copied into the stream texture and while
    // init_shutdown deletes it; taken before videoQ_mutex.
    std::mutex upload_mutex;
    std::atomic<double> speed{1.0};
    const bool yuv420;
    const bool alpha;
    bool has_video = false;
    bool has_audio = false;
    // The shown size (the stream texture's), and the coded size the file
    // decoder's pictures come in: they differ by the display matrix's turn.
    unsigned video_w = 0, video_h = 0;
    unsigned coded_w = 0, coded_h = 0;
    kvl_displayturn::t_turn turn = kvl_displayturn::t_turn::none;
    // A turned movie's picture converted before it is turned (decoder thread).
    std::vector<uint8_t> turn_scratch;
    double period = 1.0 / 30.0;
    int channels = 0;
    // The rate the file decoder delivers its audio at.
    int audio_rate = 0;
    wxString file_title;
    std::atomic<int64_t> samples_pushed{0};
    // Sound (decoder thread): what keeps it on the picture, the frames of the
    // queue's front chunk already used, whether the last pass sent sound, and
    // the chunks sent lately, kept to be sent again after a pause.
    struct t_kept_sound {
        double time_s = 0.0;
        std::vector<int16_t> samples;
    };
    std::unique_ptr<kvl_soundsync> sound_sync;
    int64_t front_used_frames = 0;
    bool sound_playing = false;
    bool sound_unheard = false;
    // The newest picture the output took up, and in which output frame,
    // until that frame is known to be shown.
    double clock_read_at = 0.0;
    uint64_t taken_up_seen = 0;
    int64_t taken_up_picture = -1;
    int64_t taken_up_output_frame = -1;
    std::deque<t_kept_sound> sent_sound;
    std::deque<t_kept_sound> replay_sound;
    int64_t sent_sound_frames = 0;
    std::shared_ptr<kvl_decoder_sync> syncmaster; // under sync_mutex
    std::recursive_mutex sync_mutex;
    int start_channel = -33;
    // The clip's frame position and frame clock at the last pass, whether it
    // moved as a playing clip does then, and seeks_asked before that reading
    // (decoder thread only).
    double last_frame_position = -1.0;
    double last_frame_clock_ms = -1.0;
    bool clip_playing = false;
    uint64_t seeks_at_last_reading = 0;
    // Seeks asked for through seekToTime, each counted under the unpacker's
    // decode_mutex.
    std::atomic<uint64_t> seeks_asked{0};
    // Index of the picture last put into the stream texture; -1 before the first.
    std::atomic<int64_t> last_uploaded{-1};
    std::atomic<bool> shutdown_requested{false};
    std::atomic<bool> frame_wanted{false};
    kvl_binarysignal wakeup;
    std::thread worker;
    std::atomic<bool> ended{false};
};
