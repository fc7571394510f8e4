#include "media/kvl_mediaclassffmpeg_decoder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <system_error>

#include <wx/filename.h>

#include "media/kvl_audiosink.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_streamtexture.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_frameshown.h"
#include "utils/kvl_log.h"

namespace {

constexpr int code_ok = 0;
constexpr int code_end_reached = 5;
constexpr int code_incorrect_arguments = 14;
constexpr int first_channel_unknown = -33;
constexpr double period_without_video = 1.0 / 30.0;
constexpr double pass_wait_periods = 1.5;
// Frames per second of the placeholders of a file without video: the media's rate.
constexpr double placeholders_per_second = 30.0;
constexpr double seek_tolerance_periods = 5.0;
// Frames a playing clip moves on between two passes at most (a slower output
// than the movie's rate); a larger move is a step or a jump.
constexpr double playing_step_frames = 2.0;
constexpr double seek_tolerance_without_video_s = 0.5;
// Sound sent ahead of the card: three frame periods, and never less than
// what outlasts a decoder stall of a few frames.
constexpr double lead_periods = 3.0;
constexpr double least_lead_s = 0.25;
// Sound sent and kept to be sent again after a pause: the lead and more.
constexpr double kept_sound_s = 0.5;
constexpr auto frame_wait = std::chrono::milliseconds(5000);
constexpr auto sync_wait = std::chrono::milliseconds(10);
constexpr auto empty_queue_wait = std::chrono::milliseconds(5);
constexpr auto shutdown_wait = std::chrono::milliseconds(1);
constexpr int unpacker_priority = 50;
constexpr unsigned bgra_bytes = 4;
const char* const log_component = "ffdecoder";
// Milliseconds or frames beyond this (about 31 years of ms) are no clock reading.
constexpr double largest_clock_value = 1e12;

bool is_zero(double v)
{
    return std::fabs(v) < DBL_EPSILON;
}

} // namespace

t_decoder::t_yuv420_layout t_decoder::yuv420_layout(unsigned w, unsigned h)
{
    t_yuv420_layout l;
    const uint64_t d = (uint64_t(h) & ~uint64_t(15)) + 16;
    l.y = 0;
    l.v = uint64_t(w) * d;
    l.u = l.v + l.v / 4;
    l.chroma_row = w / 2;
    l.chroma_rows = h / 2;
    l.rows = kvl_streamtexture::calculate_optimal_height_for_yuv420(h);
    l.bytes = uint64_t(w) * l.rows * 4;
    return l;
}

t_decoder::t_decoder(kvl::ffdec::Decoder* decoder, bool yuv, bool alpha_flag)
    : file_decoder(decoder), yuv420(yuv), alpha(alpha_flag)
{
    // An open decoder answers "already initialized" and stays as it is; one
    // that does not open has neither stream.
    if (file_decoder)
        file_decoder->open();
    unpacker = new t_unpacker();
    if (file_decoder) {
        has_video = file_decoder->isVideoPresent();
        has_audio = file_decoder->isAudioPresent();
        const double fps = file_decoder->getFrameRate();
        if (has_video && std::isfinite(fps) && fps > 0.0) {
            period = 1.0 / fps;
            coded_w = static_cast<unsigned>(std::max(0, file_decoder->getWidth()));
            coded_h = static_cast<unsigned>(std::max(0, file_decoder->getHeight()));
            turn = static_cast<kvl_displayturn::t_turn>(file_decoder->getDisplayTurn());
            kvl_displayturn::shown_size(turn, coded_w, coded_h, video_w, video_h);
        } else {
            has_video = false;
        }
        channels = has_audio ? file_decoder->getAudioChannelCount() : 0;
        audio_rate = file_decoder->getAudioOutputSampleRate();
        if (audio_rate <= 0)
            audio_rate = kvl::ffdec::Decoder::getSwrTargetSamplerate();
        file_title = wxFileName(wxString::FromUTF8(file_decoder->getFileName())).GetName();
    }
    init_streamtex_and_audio();
}

void t_decoder::init_streamtex_and_audio()
{
    if (has_audio && channels > 0 && make_emitter) {
        emitter = make_emitter(static_cast<unsigned long>(file_decoder->getAudioSampleRate()),
                               static_cast<unsigned long>(channels));
        if (emitter) {
            emitter->usage_reference_count_add();
            sound_sync = std::make_unique<kvl_soundsync>(period, double(audio_rate));
        }
    }
    streamtex = new kvl_ringstreamtexture();
    const int flags = yuv420 && has_video ? kvl_streamtexture::init_bgra | kvl_streamtexture::init_yuv420
                                          : kvl_streamtexture::init_bgra;
    if (has_video && video_w > 0 && video_h > 0)
        streamtex->init(video_w, video_h, flags);
    else
        streamtex->init(1, 1, flags);
    unpacker->file_decoder = file_decoder;
    unpacker->wakeup.Post();
}

t_decoder::~t_decoder()
{
    init_shutdown();
    if (worker.joinable())
        worker.join();
    if (unpacker) {
        // Ended already when the thread ran; a decoder that never ran stops it here.
        unpacker->wakeup.Post();
        unpacker->Delete();
        delete unpacker;
    }
    if (emitter)
        emitter->usage_reference_count_decrease();
    delete file_decoder;
    delete streamtex;
}

bool t_decoder::Run()
{
    if (worker.joinable())
        return true;
    try {
        worker = std::thread([this] {
            Entry();
            ended.store(true);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void t_decoder::Entry()
{
    set_exception_handlers();
    set_thread_name("ffdecoder_" + file_title);
    if (!start_unpacker()) {
        KVL_DEBUG(log_component, "t_decoder::Entry() --- error exit");
        return;
    }
    try {
        while (!shutdown_requested.load() && one_pass()) {
        }
    } catch (...) {
        // A pass that throws ends the thread without a message.
    }
    // The unpacker goes with the thread, so that the owner's delete never waits
    // for a decode pass on the GL thread.
    unpacker->wakeup.Post();
    unpacker->Delete();
}

bool t_decoder::start_unpacker()
{
    try {
        unpacker->Run(unpacker_priority);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void t_decoder::note(t_event e, int64_t value)
{
    if (journal)
        journal(e, value);
}

void t_decoder::set_syncmaster(std::shared_ptr<kvl_decoder_sync> sync)
{
    std::lock_guard<std::recursive_mutex> lock(sync_mutex);
    syncmaster = std::move(sync);
}

unsigned t_decoder::get_texhandle(int frame, int offset)
{
    const unsigned tex = streamtex ? streamtex->get_texhandle(frame, offset) : 0;
    if (frame_wanted.exchange(false))
        wakeup.Post();
    return tex;
}

void t_decoder::setSpeed(double value)
{
    if (!std::isfinite(value))
        return;
    speed.store(std::floor(value * 10000.0 + 0.5) / 10000.0);
}

bool t_decoder::ready() const
{
    return streamtex && streamtex->ok();
}

int t_decoder::seekToTime(int64_t time_ms, double* position)
{
    return seek(time_ms, position, nullptr);
}

int64_t t_decoder::samples_at_audio_clock() const
{
    const double clock =
        has_video ? file_decoder->getAudioTime() : double(file_decoder->getAVPosition()) / 1000.0;
    return static_cast<int64_t>(double(audio_rate) * clock * channels);
}

void t_decoder::set_decodedaudiosamplecount()
{
    samples_pushed.store(samples_at_audio_clock());
}

void t_decoder::handle_audio_seek()
{
    if (!emitter)
        return;
    set_decodedaudiosamplecount();
    if (emitter_flush)
        emitter_flush(emitter);
    // The queue starts anew at the seek: nothing before it is sent again.
    front_used_frames = 0;
    sent_sound.clear();
    replay_sound.clear();
    sent_sound_frames = 0;
    if (sound_sync)
        sound_sync->restart();
}

int t_decoder::seek(int64_t time_ms, double* position, bool* sought,
                    std::optional<uint64_t> unless_seeks_since)
{
    if (sought)
        *sought = false;
    if (time_ms < 0)
        return code_incorrect_arguments;
    if (!file_decoder)
        return code_ok;
    // The unpacker runs no pass while the file decoder is read or moved here.
    std::lock_guard<std::recursive_mutex> decode(unpacker->decode_mutex);
    if (!unless_seeks_since)
        seeks_asked.fetch_add(1);
    else if (seeks_asked.load() != *unless_seeks_since)
        return code_ok;
    const int64_t wanted = has_video ? static_cast<int64_t>(file_decoder->frameIndexFromTimeStamp(time_ms)) : 0;
    if ((has_video || has_audio) && unpacker->last_result != code_end_reached &&
        (!has_video || picture_to_come(wanted))) {
        const double tolerance = has_video ? seek_tolerance_periods * period : seek_tolerance_without_video_s;
        const double now = file_decoder->getFrameTime();
        if (time_ms != 0) {
            if (std::fabs(now * 1000.0 - double(time_ms)) < tolerance * 1000.0)
                return code_ok;
        } else if (now <= tolerance) {
            samples_pushed.store(0);
            return code_ok;
        }
    }
    unpacker->signal_flush_queues();
    frame_wanted.store(false);
    const int result = static_cast<int>(file_decoder->setFrameByTime(time_ms));
    if (position) {
        const double duration = double(file_decoder->getDurationMilliseconds());
        double landed = double(float(file_decoder->getFrameTime())) * 1000.0;
        // The unpacker decodes on from the key frame to the picture at the time.
        if (has_video && result == code_ok)
            landed = std::max(landed, double(time_ms));
        double p = duration > 0.0 ? landed / duration : 0.0;
        if (!std::isfinite(p))
            p = 0.0;
        *position = std::clamp(p, 0.0, 1.0);
    }
    unpacker->last_result = code_ok;
    // The seek lands on the key frame at or before the time; the unpacker
    // decodes on from it and queues from the picture at the time.
    unpacker->first_wanted_index = wanted;
    if (has_video)
        unpacker->frame_counter = static_cast<int64_t>(file_decoder->getFrameIndex());
    else
        unpacker->frame_counter =
            static_cast<int64_t>(double(file_decoder->getAVPosition()) * placeholders_per_second / 1000.0);
    handle_audio_seek();
    // A frame signalled before the seek is not the one after it.
    unpacker->frame_ready.TryWait();
    if (sought)
        *sought = true;
    note(t_event::seek, result);
    return result;
}

bool t_decoder::picture_to_come(int64_t index)
{
    if (index == last_uploaded.load())
        return true;
    if (unpacker->flush_requested.load())
        return false;
    std::lock_guard<std::recursive_mutex> lock(unpacker->videoQ_mutex);
    if (!unpacker->videoQ.empty())
        return index >= unpacker->videoQ.front().index;
    const int64_t decoded = static_cast<int64_t>(file_decoder->getFrameIndex());
    return index >= (file_decoder->holdsDecodedPicture() ? decoded : decoded + 1);
}

void t_decoder::init_shutdown()
{
    if (shutdown_requested.exchange(true))
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(sync_mutex);
        syncmaster.reset();
    }
    wakeup.Post();
    if (unpacker) {
        // The decoder thread may wait for a frame after a seek or for the queue.
        unpacker->frame_ready.Post();
        std::lock_guard<std::mutex> upload(upload_mutex);
        std::lock_guard<std::recursive_mutex> lock(unpacker->videoQ_mutex);
        delete streamtex;
        streamtex = nullptr;
    }
    if (emitter)
        emitter->signoff();
}

void t_decoder::wait_for_unpacker()
{
    {
        std::unique_lock<std::recursive_mutex> lock(unpacker->videoQ_mutex);
        if (unpacker->last_result == code_end_reached || !has_video || !unpacker->videoQ.empty())
            return;
    }
    unpacker->wakeup.Post();
    unpacker->frame_ready.TryWait();
    unpacker->frame_ready.WaitTimeout(frame_wait);
}

bool t_decoder::one_pass()
{
    // A spare waits for its clip.
    for (;;) {
        if (shutdown_requested.load())
            return false;
        {
            std::lock_guard<std::recursive_mutex> lock(sync_mutex);
            if (syncmaster)
                break;
        }
        wakeup.WaitTimeout(sync_wait);
    }

    // A seek asked for after this makes the reading below an old one.
    const uint64_t seeks_before = seeks_asked.load();
    double clip_ms = 0.0, seek_ms = -1.0, frame_position = 0.0, frame_clock_ms = -1.0;
    {
        std::lock_guard<std::recursive_mutex> lock(sync_mutex);
        if (!syncmaster)
            return true;
        syncmaster->getSyncTimeAndFrame(&clip_ms, &seek_ms, &frame_position, &frame_clock_ms);
        // The clip's time belongs to the frame it was set for: it is read
        // against when that frame is shown, not against when it was read.
        if (!(std::isfinite(frame_clock_ms) && frame_clock_ms >= 0.0 &&
              kvl_frameshown::shown_time_of(frame_clock_ms, clock_read_at)))
            clock_read_at = kvl_frameshown::now_s();
        const int channel = syncmaster->getAudioStartChannel();
        if (start_channel != first_channel_unknown && channel != start_channel && emitter) {
            if (emitter_signoff)
                emitter_signoff(emitter);
            note(t_event::signoff, channel);
        }
        start_channel = channel;
    }
    // What the clock says is used only inside a range whole numbers can hold.
    const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < largest_clock_value; };
    if (!usable(clip_ms))
        clip_ms = 0.0;
    if (!usable(seek_ms))
        seek_ms = -1.0;
    if (!usable(frame_position))
        frame_position = 0.0;
    const double clip_s = clip_ms / 1000.0;
    const double now_speed = speed.load();

    bool sought = false;
    if (seek_ms >= 0.0 && !is_zero(now_speed)) {
        seek(static_cast<int64_t>(seek_ms), nullptr, &sought, seeks_before);
        // Only a seek that was made flushes the queue; the next frame then comes.
        if (sought)
            unpacker->frame_ready.WaitTimeout(frame_wait);
        if (shutdown_requested.load())
            return false;
    }

    bool upload = true;
    if (is_zero(now_speed - 1.0)) {
        if (sound_sync) {
            // When the output took up the newest picture: the sound is held to it.
            // Its output frame is on the screen a little after the take-up:
            // a picture waits for that, and newer ones are looked at after it.
            double shown_at = 0.0;
            if (taken_up_picture >= 0 && kvl_frameshown::shown_at(taken_up_output_frame, shown_at)) {
                sound_sync->note_shown(taken_up_picture, shown_at);
                taken_up_picture = -1;
            }
            std::lock_guard<std::mutex> lock(upload_mutex);
            if (streamtex) {
                const kvl_streamtexture::t_taken_up t = streamtex->last_taken_up();
                // One the output dropped from its record of shown frames is given up.
                const bool given_up = taken_up_picture >= 0 && t.output_frame - taken_up_output_frame > 8;
                if (t.count != taken_up_seen && (taken_up_picture < 0 || given_up)) {
                    taken_up_seen = t.count;
                    taken_up_picture = t.frame;
                    taken_up_output_frame = t.output_frame;
                }
            }
        }
        // The clip's time as of now: at 1x it goes on with the monotonic
        // clock from when its frame is shown (a seek made since the reading
        // took its time too).
        push_audio(clip_s + (kvl_frameshown::now_s() - clock_read_at));
    } else {
        stop_sound();
        if (!is_zero(now_speed))
            drop_sound_before(clip_s);
        bool empty = false;
        {
            // Tested under the lock only: the unpacker appends meanwhile.
            std::lock_guard<std::recursive_mutex> lock(unpacker->videoQ_mutex);
            empty = unpacker->videoQ.empty();
        }
        if (empty) {
            if (!frame_wanted.load()) {
                unpacker->wakeup.Post();
                std::this_thread::sleep_for(empty_queue_wait);
                return true;
            }
            upload = false;
        }
    }
    // A clip that moved on by about a frame since the last pass plays: the
    // picture goes up one frame ahead, for the frame it is shown at. A clip
    // that stands, stepped or jumped shows the picture at its position.
    // A second pass in one frame of the clip (the output took the texture
    // twice, or the wait ran out) reads what the last one read: that tells
    // nothing of the clip's motion, and the last pass's verdict stands.
    const bool same_reading = frame_clock_ms >= 0.0 && frame_clock_ms == last_frame_clock_ms &&
                              frame_position == last_frame_position;
    last_frame_clock_ms = frame_clock_ms;
    if (!same_reading) {
        const double moved = frame_position - last_frame_position;
        last_frame_position = frame_position;
        clip_playing = moved > 0.0 && moved <= playing_step_frames;
    }
    const bool playing = clip_playing;
    // A clip that came to rest behind the picture that went up for its motion
    // gets the picture at its position back: it has left the queue. Only a
    // new reading with no seek asked for since the last one shows a rest: an
    // older one would seek the picture back to where the clip stood before.
    const bool fresh = !same_reading && seeks_before == seeks_at_last_reading;
    seeks_at_last_reading = seeks_before;
    const int64_t wanted = static_cast<int64_t>(std::floor(frame_position + 0.5));
    if (fresh && !playing && !sought && has_video && wanted >= 0 && last_uploaded.load() > wanted &&
        !frame_wanted.load()) {
        seek(static_cast<int64_t>(std::floor(double(wanted) * period * 1000.0 + 0.5)), nullptr, &sought,
             seeks_before);
        if (sought)
            unpacker->frame_ready.WaitTimeout(frame_wait);
        if (shutdown_requested.load())
            return false;
    }
    if (upload && !frame_wanted.load()) {
        wait_for_unpacker();
        if (!upload_step(frame_position, playing, seeks_before))
            return false;
    }

    if (shutdown_requested.load()) {
        std::this_thread::sleep_for(shutdown_wait);
        return false;
    }
    frame_wanted.store(true);
    wakeup.WaitTimeout(std::chrono::milliseconds(static_cast<long>(pass_wait_periods * period * 1000.0)));
    return !shutdown_requested.load();
}

bool t_decoder::upload_step(double frame_position, bool playing, uint64_t seeks)
{
    std::lock_guard<std::mutex> upload(upload_mutex);
    if (!streamtex)
        return false;
    const int64_t ahead = playing ? 1 : 0;
    const int64_t target = static_cast<int64_t>(std::floor(frame_position + 0.5)) + ahead;
    // Behind its clip (which ran on while a seek decoded from its key frame)
    // the decoder drops what is past as fast as the unpacker decodes, for up
    // to a frame period, not only the few pictures queued at the moment.
    const auto catch_up_until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::llround(period * 1e6));
    t_unpacked_frame front;
    bool have = false;
    for (bool behind = false;;) {
        std::unique_lock<std::recursive_mutex> lock(unpacker->videoQ_mutex);
        // A seek asked for since the clip was read: the queue is for the
        // clip's new place, not for the old reading.
        if (seeks_asked.load() != seeks || (unpacker->videoQ.empty() && !behind))
            return true;
        if (!streamtex->ok() && !unpacker->videoQ.empty()) {
            // The first frame goes up whatever its index, so the clip has a picture.
            unpacker->wakeup.Post();
            front = unpacker->videoQ.front();
            unpacker->release_front_of_videoQ();
            have = true;
        }
        while (!have && !unpacker->videoQ.empty()) {
            t_unpacked_frame f = unpacker->videoQ.front();
            if (f.index > target)
                return true;
            unpacker->wakeup.Post();
            unpacker->release_front_of_videoQ();
            // The file's last picture stands for any later position.
            const bool last = unpacker->videoQ.empty() && unpacker->last_result == code_end_reached;
            // An output slower than the movie takes one picture a pass: with a
            // newer one due behind it, this one would show a frame late.
            const bool newer_due = !unpacker->videoQ.empty() && unpacker->videoQ.front().index <= target;
            if ((target - f.index > ahead || newer_due) && !last) {
                note(t_event::dropped, f.index);
                unpacker->free_frame(f);
                behind = true;
                continue;
            }
            front = f;
            have = true;
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (have || unpacker->last_result != code_ok || unpacker->failed() || shutdown_requested.load() ||
            now >= catch_up_until)
            break;
        unpacker->frame_ready.WaitTimeout(
            std::chrono::duration_cast<std::chrono::milliseconds>(catch_up_until - now));
    }
    if (have) {
        // Off the queue and ours: copied without holding the unpacker up.
        upload_avframe(front);
        unpacker->free_frame(front);
    }
    return true;
}

void t_decoder::upload_avframe(t_unpacked_frame& frame)
{
    if (frame.avframe) {
        uint8_t* memory = streamtex->get_upload_memory();
        if (!memory) {
            // Nothing was written: the buffer stays with the GL side's last frame.
            streamtex->discarded.fetch_add(1);
            note(t_event::dropped, frame.index);
            return;
        }
        if (turn != kvl_displayturn::t_turn::none) {
            upload_turned(frame.avframe, memory);
        } else if (yuv420) {
            const t_yuv420_layout l = yuv420_layout(video_w, video_h);
            kvl::ffdec::Decoder::getYUV420P_packed(frame.avframe, video_w, video_h, memory + l.y,
                                                   memory + l.u, memory + l.v);
        } else {
            file_decoder->getRGBA(frame.avframe, memory);
        }
        streamtex->signal_upload_finished(static_cast<unsigned>(frame.index));
        last_uploaded.store(frame.index);
        note(t_event::uploaded, frame.index);
        return;
    }
    if (frame.frame_data) {
        if (streamtex->upload_data(frame.frame_data, static_cast<unsigned long>(frame.size),
                                   static_cast<long>(frame.index), 0))
            note(t_event::uploaded, frame.index);
        else
            note(t_event::dropped, frame.index);
    }
}

void t_decoder::upload_turned(const AVFrame* picture, uint8_t* memory)
{
    using kvl_displayturn::turn_plane;
    if (yuv420) {
        // Each plane turns on its own: the packed planes are laid out for the
        // shown size, whose chroma sides are the coded ones' changed over.
        const bool planar = picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P;
        // Never read past the picture: a smaller one (a size change in the
        // stream) is not copied.
        if (!planar || unsigned(picture->width) < coded_w || unsigned(picture->height) < coded_h)
            return;
        const t_yuv420_layout l = yuv420_layout(video_w, video_h);
        turn_plane(picture->data[0], picture->linesize[0], coded_w, coded_h, 1, turn, memory + l.y, video_w);
        turn_plane(picture->data[1], picture->linesize[1], coded_w / 2, coded_h / 2, 1, turn, memory + l.u,
                   ptrdiff_t(l.chroma_row));
        turn_plane(picture->data[2], picture->linesize[2], coded_w / 2, coded_h / 2, 1, turn, memory + l.v,
                   ptrdiff_t(l.chroma_row));
        return;
    }
    const size_t row = size_t(coded_w) * bgra_bytes;
    turn_scratch.resize(row * coded_h);
    file_decoder->getRGBA(picture, turn_scratch.data());
    turn_plane(turn_scratch.data(), ptrdiff_t(row), coded_w, coded_h, bgra_bytes, turn, memory,
               ptrdiff_t(video_w) * bgra_bytes);
}

bool t_decoder::next_sound(const int16_t*& samples, int64_t& frames, double& time_s)
{
    const int64_t frame_samples = std::max(1, channels);
    const double R = double(audio_rate);
    if (!replay_sound.empty()) {
        const t_kept_sound& k = replay_sound.front();
        samples = k.samples.data() + front_used_frames * frame_samples;
        frames = int64_t(k.samples.size()) / frame_samples - front_used_frames;
        time_s = k.time_s + double(front_used_frames) / R;
        return true;
    }
    if (unpacker->audioQ.empty())
        return false;
    const t_unpacked_frame& chunk = unpacker->audioQ.front();
    const int64_t all = int64_t(chunk.size / 2) / frame_samples;
    samples = reinterpret_cast<const int16_t*>(chunk.frame_data) + front_used_frames * frame_samples;
    frames = all - front_used_frames;
    time_s = chunk.time + double(front_used_frames) / R;
    return true;
}

void t_decoder::use_sound(int64_t frames)
{
    const int64_t frame_samples = std::max(1, channels);
    front_used_frames += frames;
    if (!replay_sound.empty()) {
        if (front_used_frames * frame_samples >= int64_t(replay_sound.front().samples.size())) {
            replay_sound.pop_front();
            front_used_frames = 0;
        }
        return;
    }
    const t_unpacked_frame& chunk = unpacker->audioQ.front();
    if (front_used_frames * frame_samples >= int64_t(chunk.size / 2)) {
        samples_pushed.fetch_add(static_cast<int64_t>(chunk.size / 2));
        unpacker->pop_front_of_audioQ();
        front_used_frames = 0;
    }
}

void t_decoder::send_silence(int64_t frames, float tempo, float fade)
{
    const int64_t frame_samples = std::max(1, channels);
    const int64_t block_frames = int64_t(t_unpacker::audio_chunk_bytes / 2) / frame_samples;
    static const std::vector<int16_t> zeros(t_unpacker::audio_chunk_bytes / 2, 0);
    note(t_event::audio_silence, frames);
    while (frames > 0) {
        const int64_t n = std::min(frames, block_frames);
        emitter->sendAudio(tempo, start_channel, static_cast<unsigned long>(n * frame_samples * 2), zeros.data(),
                           fade);
        frames -= n;
    }
}

void t_decoder::stop_sound()
{
    if (!sound_playing || !emitter)
        return;
    sound_playing = false;
    std::lock_guard<std::recursive_mutex> audio(unpacker->audioQ_mutex);
    if (emitter_flush)
        emitter_flush(emitter);
    // What was sent and not heard goes again, ahead of the queue; a chunk
    // partly sent goes on whole from where it was.
    if (front_used_frames > 0) {
        const int16_t* samples = nullptr;
        int64_t frames = 0;
        double time_s = 0.0;
        if (next_sound(samples, frames, time_s)) {
            t_kept_sound rest;
            rest.time_s = time_s;
            rest.samples.assign(samples, samples + frames * std::max(1, channels));
            use_sound(frames);
            replay_sound.push_front(std::move(rest));
        }
    }
    for (auto it = sent_sound.rbegin(); it != sent_sound.rend(); ++it)
        replay_sound.push_front(std::move(*it));
    sent_sound.clear();
    sent_sound_frames = 0;
    if (sound_sync)
        sound_sync->restart();
}

void t_decoder::drop_sound_before(double until_s)
{
    if (!emitter)
        return;
    std::lock_guard<std::recursive_mutex> audio(unpacker->audioQ_mutex);
    const int16_t* samples = nullptr;
    int64_t frames = 0;
    double time_s = 0.0;
    const int64_t frame_samples = std::max(1, channels);
    while (next_sound(samples, frames, time_s) && time_s + double(frames) / double(audio_rate) < until_s) {
        note(t_event::audio_dropped, frames * frame_samples * 2);
        use_sound(frames);
    }
}

void t_decoder::push_audio(double clip_s)
{
    if (!emitter || !sound_sync)
        return;
    std::lock_guard<std::recursive_mutex> audio(unpacker->audioQ_mutex);
    std::lock_guard<std::recursive_mutex> sync(sync_mutex);
    if (!syncmaster)
        return;
    sound_playing = true;
    const double R = double(audio_rate);
    const int64_t frame_samples = std::max(1, channels);
    const double card = output_latency ? output_latency() : 0.0;
    const double lead = std::max(lead_periods * period, least_lead_s);
    const float fade = static_cast<float>(syncmaster->getAudioFade());
    const double now = kvl_frameshown::now_s();
    bool planned = false;
    int64_t drop = 0;
    float tempo = 1.0f;
    const int16_t* samples = nullptr;
    int64_t frames = 0;
    double time_s = 0.0;
    for (;;) {
        const double queued = emitter->seconds_before_heard();
        if (!next_sound(samples, frames, time_s))
            break;
        if (queued < 0.0) {
            // No card plays it: the sound goes with the clip's clock, unheard.
            sound_unheard = true;
            drop_sound_before(clip_s + lead);
            break;
        }
        if (sound_unheard) {
            // A card again: the sound steps onto the picture anew.
            sound_unheard = false;
            sound_sync->restart();
        }
        if (queued >= lead)
            break;
        if (!planned) {
            planned = true;
            const kvl_soundsync::t_plan plan = sound_sync->plan(now, clip_s, queued + card, time_s);
            note(t_event::audio_late, static_cast<int64_t>(std::llround(plan.late_s * 1e6)));
            tempo = plan.tempo;
            drop = plan.drop_frames;
            if (plan.silence_frames > 0) {
                // Never more silence than the lead: the rest is stepped next pass.
                const int64_t room = static_cast<int64_t>((lead - queued) * R) + 1;
                const int64_t n = std::min(plan.silence_frames, room);
                send_silence(n, tempo, fade);
                if (n < plan.silence_frames) {
                    sound_sync->step_unfinished();
                    break;
                }
                continue;
            }
        }
        if (drop > 0) {
            const int64_t n = std::min(drop, frames);
            note(t_event::audio_dropped, n * frame_samples * 2);
            drop -= n;
            use_sound(n);
            continue;
        }
        const unsigned long bytes = static_cast<unsigned long>(frames * frame_samples * 2);
        emitter->sendAudio(tempo, start_channel, bytes, samples, fade);
        note(t_event::audio_sent, static_cast<int64_t>(bytes));
        t_kept_sound kept;
        kept.time_s = time_s;
        kept.samples.assign(samples, samples + frames * frame_samples);
        sent_sound.push_back(std::move(kept));
        sent_sound_frames += frames;
        while (!sent_sound.empty() && double(sent_sound_frames) > kept_sound_s * R) {
            sent_sound_frames -= int64_t(sent_sound.front().samples.size()) / frame_samples;
            sent_sound.pop_front();
        }
        use_sound(frames);
    }
    // Too little sound queued to drop all that was late: the rest next pass.
    if (drop > 0)
        sound_sync->step_unfinished();
}
