// A movie's sound against its picture in the running program, as the show
// sees and hears it: a dark movie that flashes white for ten pictures with a
// 1 kHz beep over exactly those pictures and a quiet tone under all of it,
// played on a JACK server on its dummy driver (a sound card's pace). A JACK
// client of the test's own stamps each beep at the sample it starts on, as
// the card would play it, and each dropout of the quiet tone; a thread
// with a display connection of its own reads one pixel of the output window
// every millisecond and stamps each flash, and each of the output's frames by
// the damage it reports; all on CLOCK_MONOTONIC. Every beep must start within
// a picture of its flash (or before it by the output's own stall there) from
// the first play, after seeks, a pause, a speed change and loop wraps, and run
// its whole length without a dropout; the sound drops out nowhere but where
// the movie starts, seeks, pauses, changes speed or wraps. Each offset and
// dropout is printed for whoever mends the timing, with the output's frame
// before the flash and the output's rate.
#include "program/program_fixture.h"
#include "media/kvl_soundsync.h"
#include "support/kvl_test_jack.h"
#include "support/kvl_test_movies.h"

#include <jack/jack.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int output_w = 320, output_h = 180;
// The main window made this small, as an operator may: the software renderer
// here then draws the output at its 30 frames a second, faster than the
// movie, as a show machine's does. At the full window's 21 or so a picture
// reaches the output up to a whole output frame (over 50 ms) after its time,
// and no sound stands within a picture of every flash.
constexpr int main_w = 640, main_h = 400;
constexpr int movie_fps = 25;
constexpr int sample_rate = kvl_test::jack_server::rate;
// Each flash: ten pictures of every hundred, from the fiftieth (every 4 s,
// 400 ms long); the beep over exactly the same span of samples.
constexpr int flash_period_frames = 100, flash_first_frame = 50, flash_frames = 10;
constexpr int samples_per_frame = sample_rate / movie_fps;
constexpr double beep_amplitude = 0.5;
constexpr int beep_hz = 1000;
// Under the beeps, all through the movie: a tone far below the beep's
// threshold, whose dropouts show wherever the sound stops.
constexpr double bed_amplitude = 0.01;
constexpr int bed_hz = 220;

constexpr double frame_ms = 1000.0 / movie_fps;
// How far a beep may stand from its flash: a picture at 25 fps. The output
// shows a picture at the first of its own frames after the picture's time,
// so a flash reaches it anywhere between its last dark frame and its first
// white one; the sound, queued some 0.3 s ahead, is held to where the output
// shows pictures on the mean: up to half an output frame off one flash, plus
// the estimate's own wander.
constexpr double sync_limit_ms = frame_ms;
// An output that showed no frame for longer than a picture before a flash
// stalled there (a busy machine): the flash was due anywhere in that span, so
// a beep may come before the flash by as much as the span.
// The output's frames are at least this far apart; damage reported closer
// than this to a flash's onset is the onset's own frame.
constexpr double output_frame_gap_ms = 8.0;
// An output that showed no frame for longer than this before a flash stalled:
// its span is printed as this long.
constexpr double longest_output_span_ms = 3 * frame_ms;
// The measuring's own error, and nothing more: the pixel is read every 1 ms,
// so a flash's onset is known to within half the time between the last dark
// read and the first white one (checked for each flash, see poll_window_ms);
// a beep is stamped at its very sample from the JACK cycle's start time,
// which the server's clock filter places to well under a millisecond.
constexpr double measure_slack_ms = 3.0;
// A flash whose reads left more than this unread around its onset is not
// measured well enough to judge.
constexpr double poll_window_ms = 2 * measure_slack_ms;

// The stretcher that takes up a drift hands its sound out in sequences of
// tens of milliseconds, which moves where a beep ends by a millisecond or two.
constexpr double stretch_step_ms = 3.0;
// A sample this loud (of full scale) is the beep; the beep's peak is 0.5
// times the program's gain, and a 1 kHz tone stays above this all but a
// sample or two around each zero crossing.
constexpr float beep_threshold = 0.02f;
// A quiet stretch this long inside a beep is a dropout (a sine's own quiet
// around a zero crossing is a sample or two; this is 44), and a beep this
// much shorter than its samples last lost some of them.
constexpr double dropout_ms = 1.0;
// A beep ends after this much quiet; beeps are at least 1.8 s apart even at
// 2x, and a dropout shorter than this stays inside its beep as a gap.
constexpr double beep_end_quiet_ms = 150.0;
// Quieter than this (of full scale), the quiet tone is not heard: around its
// zero crossings it is, for under half a millisecond.
constexpr float bed_quiet = 0.003f;
// A start, a seek, a pause, a speed change or a loop wrap may stop the sound
// for a while: it steps onto the picture anew. From the act (or the wrap, or
// the first sound of the movie) until this much later.
constexpr double restart_gap_ms = 1500.0;
// A loop wrap is placed from the first flash; its sound may end a little
// before the picture's wrap.
constexpr double wrap_early_ms = 500.0;
// A flash and a beep further apart than this are not each other's.
constexpr double pairing_ms = 1200.0;
// Reading the pixel: white and dark, with a band between them that keeps the
// last state (a picture filtered on its way out).
constexpr int white_level = 192, dark_level = 96;
constexpr auto poll_step = 1ms;
// The reading thread's real-time priority where the system grants one.
constexpr int poll_priority = 10;
// After a step's last flash: time for its beep to come and end, as late as
// today's lag (half a second) and the beep's end check let it, so that the
// next act falls in the quiet between beeps.
constexpr auto beep_tail_wait = std::chrono::milliseconds(int(beep_end_quiet_ms)) + 600ms;
// A program's further playback ports come within this of its first.
constexpr auto ports_wait = 5s;
// A step's flashes come within their periods and this (the first play
// includes the movie's opening).
constexpr auto flashes_extra_wait = 20s;
constexpr auto program_stream_wait = 20s;

// The clip's controls on the layer its place's Add puts it on.
constexpr const char* clip_address = "/kvl/track/1/layer/1/clip/";
// "Speed": 0.5 stands, 0.6 is 1x, 0.7 is 2x; "Mode" loop.
constexpr float speed_stop = 0.5f, speed_1x = 0.6f, speed_2x = 0.7f;
constexpr float mode_loop = 1.0f / 6.0f;

double now_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The fixture movie: dark grey with the white flashes, PCM sound with the
// beeps over the quiet tone, `seconds` long (a whole number of flash periods).
bool write_flash_movie(const fs::path& file, int seconds, std::string* why)
{
    const int period_samples = flash_period_frames * samples_per_frame;
    const int first = flash_first_frame * samples_per_frame,
              last = first + flash_frames * samples_per_frame - 1;
    const std::string picture =
        "color=c=0x202020:s=" + std::to_string(output_w) + "x" + std::to_string(output_h) +
        ":r=" + std::to_string(movie_fps) + ":d=" + std::to_string(seconds) +
        ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(mod(n," +
        std::to_string(flash_period_frames) + ")," + std::to_string(flash_first_frame) + "," +
        std::to_string(flash_first_frame + flash_frames - 1) + ")'";
    const std::string sound = "aevalsrc=exprs='if(between(mod(n," + std::to_string(period_samples) + ")," +
                              std::to_string(first) + "," + std::to_string(last) + ")," +
                              std::to_string(beep_amplitude) + "*sin(2*PI*" + std::to_string(beep_hz) +
                              "*t),0)+" + std::to_string(bed_amplitude) + "*sin(2*PI*" +
                              std::to_string(bed_hz) + "*t)':s=" + std::to_string(sample_rate) +
                              ":d=" + std::to_string(seconds) + ":c=stereo";
    // A key picture every second keeps a seek to a decode of under a second.
    return kvl_test::run_ffmpeg(
        {"-f",       "lavfi",   "-i",      picture,     "-f",        "lavfi",      "-i",
         sound,      "-c:v",    "libx264", "-preset",   "ultrafast", "-g",         std::to_string(movie_fps),
         "-pix_fmt", "yuv420p", "-c:a",    "pcm_s16le", "-shortest", file.string()},
        why);
}

// A beep as the card plays it: its first and last loud sample, the longest
// quiet stretch inside it and its first channel's zero crossings (its pitch,
// for the reader: a beep played faster or slower than its samples is shorter
// or longer and higher or lower); microseconds on CLOCK_MONOTONIC.
struct beep {
    double onset_us = 0, end_us = 0;
    double longest_gap_ms = 0;
    int crossings = 0;
    double hz() const { return end_us > onset_us ? crossings / 2.0 / ((end_us - onset_us) / 1e6) : 0; }
};

// A stretch the quiet tone was not heard, once the sound had begun: from
// when the card played its first quiet sample, microseconds on
// CLOCK_MONOTONIC.
struct dropout {
    double start_us = 0, ms = 0;
};

// A JACK client of the test's own whose inputs take what the program plays
// beside the sound card, and stamps each beep at the time the card plays its
// sample. Owned by the test thread; its process callback runs on JACK's
// thread and hands the beeps over through a lock-free ring.
class card_listener {
public:
    card_listener()
    {
        jack_status_t status{};
        m_client = jack_client_open("kvl_avsync", JackNoStartServer, &status);
        if (!m_client) {
            m_why = "no JACK client (status " + std::to_string(int(status)) + ")";
            return;
        }
        for (size_t i = 0; i < m_in.size(); ++i)
            m_in[i] = jack_port_register(m_client, ("in_" + std::to_string(i + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_card = jack_port_by_name(m_client, "system:playback_1");
        if (!m_in[0] || !m_in[1] || !m_card) {
            m_why = "the listening ports or the card's playback port are missing";
            return;
        }
        jack_set_process_callback(m_client, &card_listener::process, this);
        jack_set_latency_callback(m_client, &card_listener::latency, this);
        if (jack_activate(m_client) != 0) {
            m_why = "the listening client did not activate";
            return;
        }
        m_active = true;
        read_card_latency();
        m_clock_offset_us = to_monotonic_us();
        m_ok = true;
    }
    ~card_listener()
    {
        if (m_active)
            jack_deactivate(m_client);
        if (m_client)
            jack_client_close(m_client);
    }
    card_listener(const card_listener&) = delete;
    card_listener& operator=(const card_listener&) = delete;

    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }
    // How far JACK's clock stood from CLOCK_MONOTONIC at the start.
    double clock_offset_us() const { return m_clock_offset_us; }
    int card_latency_frames() const { return m_latency_frames.load(); }
    bool overflowed() const { return m_overflow.load(); }
    // Whether JACK runs its clients in real time here.
    bool real_time() const { return m_client && jack_is_realtime(m_client); }
    // Cycles the card played while ours was not run: the clients missed
    // their deadline (on a sound card, a dropout ours cannot hear).
    long missed_cycles() const { return m_missed.load(); }
    // When the card played the movie's first sound; 0 before.
    double sound_began_us() const { return m_began_us.load(); }

    // The program's playback ports, once it opened its stream, each joined
    // to one of ours (as well as to the card); their names.
    std::vector<std::string> listen_to_program(std::chrono::seconds timeout)
    {
        std::vector<std::string> program;
        const auto list = [&] {
            program.clear();
            if (const char** names =
                    jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
                for (const char** n = names; *n; ++n)
                    if (std::string(*n).rfind("system:", 0) != 0)
                        program.push_back(*n);
                jack_free(names);
            }
            return !program.empty();
        };
        if (!kvl_test::wait_until(list, timeout))
            return {};
        // Its ports come one by one: one for each of ours (the card's two),
        // or a mono program's one when no second comes.
        kvl_test::wait_until([&] { return list() && program.size() >= m_in.size(); }, ports_wait);
        list();
        for (size_t i = 0; i < program.size() && i < m_in.size(); ++i)
            if (jack_connect(m_client, program[i].c_str(), jack_port_name(m_in[i])) != 0)
                return {};
        // A mono program is heard on both of ours.
        if (program.size() == 1 && jack_connect(m_client, program[0].c_str(), jack_port_name(m_in[1])) != 0)
            return {};
        read_card_latency();
        return program;
    }

    // The program's port's playback latency as the program reads it: with
    // ours reporting the card's, it stays what the card alone gives.
    int program_latency_frames(const std::string& port) const
    {
        jack_port_t* p = jack_port_by_name(m_client, port.c_str());
        if (!p)
            return -1;
        jack_latency_range_t range{};
        jack_port_get_latency_range(p, JackPlaybackLatency, &range);
        return int(range.max);
    }

    // Moves the beeps that ended since the last call to `out`.
    void take(std::vector<beep>& out)
    {
        size_t tail = m_tail.load(std::memory_order_relaxed);
        const size_t head = m_head.load(std::memory_order_acquire);
        for (; tail != head; ++tail)
            out.push_back(m_ring[tail % ring_size]);
        m_tail.store(tail, std::memory_order_release);
    }
    // The dropouts that ended so far, once the test stopped reading beeps.
    std::vector<dropout> dropouts() const
    {
        const size_t n = std::min(m_dropout_count.load(std::memory_order_acquire), m_dropouts.size());
        return std::vector<dropout>(m_dropouts.begin(), m_dropouts.begin() + std::ptrdiff_t(n));
    }

private:
    static constexpr size_t ring_size = 256;
    static constexpr size_t most_dropouts = 256;

    // What to add to JACK's microseconds for CLOCK_MONOTONIC's. JACK's clock
    // is CLOCK_MONOTONIC_RAW on these machines, which the time service slews
    // apart from CLOCK_MONOTONIC: read afresh each cycle (both are reads of
    // the mapped clock page, fit for JACK's thread).
    static double to_monotonic_us()
    {
        const double before = now_us();
        const double jack = double(jack_get_time());
        const double after = now_us();
        return (before + after) / 2 - jack;
    }

    void read_card_latency()
    {
        jack_latency_range_t range{};
        jack_port_get_latency_range(m_card, JackPlaybackLatency, &range);
        m_latency_frames.store(int(range.max));
    }

    // Ours take the card's latency, so that the program, whose ports now lead
    // to both, reads the same latency as with the card alone.
    static void latency(jack_latency_callback_mode_t mode, void* arg)
    {
        auto* self = static_cast<card_listener*>(arg);
        if (mode != JackPlaybackLatency)
            return;
        jack_latency_range_t range{};
        jack_port_get_latency_range(self->m_card, JackPlaybackLatency, &range);
        for (jack_port_t* p : self->m_in)
            jack_port_set_latency_range(p, JackPlaybackLatency, &range);
        self->m_latency_frames.store(int(range.max));
    }

    // JACK's thread: no lock, no allocation.
    static int process(jack_nframes_t nframes, void* arg)
    {
        auto* self = static_cast<card_listener*>(arg);
        const float* l = static_cast<const float*>(jack_port_get_buffer(self->m_in[0], nframes));
        const float* r = static_cast<const float*>(jack_port_get_buffer(self->m_in[1], nframes));
        jack_nframes_t current_frames = 0;
        jack_time_t current_usecs = 0, next_usecs = 0;
        float period_usecs = 0;
        if (!l || !r || nframes == 0 ||
            jack_get_cycle_times(self->m_client, &current_frames, &current_usecs, &next_usecs,
                                 &period_usecs) != 0)
            return 0;
        if (self->m_cycled && current_frames - self->m_last_frames > nframes)
            self->m_missed.fetch_add(long((current_frames - self->m_last_frames) / nframes) - 1);
        self->m_cycled = true;
        self->m_last_frames = current_frames;
        // A sample of this block reaches the card's output the card's latency
        // after its place in the block, at the cycle's own pace.
        const double us_per_frame = double(int64_t(next_usecs - current_usecs)) / double(nframes);
        const double latency = double(self->m_latency_frames.load(std::memory_order_relaxed));
        const double start_us = double(current_usecs) + to_monotonic_us();
        const auto played_at = [&](jack_nframes_t i) {
            return start_us + (double(i) + latency) * us_per_frame;
        };
        const int end_quiet = int(beep_end_quiet_ms * sample_rate / 1000.0);
        for (jack_nframes_t i = 0; i < nframes; ++i) {
            const float v = std::max(std::fabs(l[i]), std::fabs(r[i]));
            self->hear_bed(v >= bed_quiet, played_at(i));
            if (v > beep_threshold) {
                if (!self->m_in_beep) {
                    self->m_in_beep = true;
                    self->m_open = beep{played_at(i), played_at(i), 0, 0};
                } else if (self->m_quiet > 0) {
                    self->m_open.longest_gap_ms =
                        std::max(self->m_open.longest_gap_ms, self->m_quiet * 1000.0 / sample_rate);
                }
                self->m_quiet = 0;
                self->m_open.end_us = played_at(i);
                const bool negative = l[i] < 0;
                if (negative != self->m_negative)
                    ++self->m_open.crossings;
                self->m_negative = negative;
            } else if (self->m_in_beep && ++self->m_quiet >= end_quiet) {
                self->m_in_beep = false;
                self->m_quiet = 0;
                self->push(self->m_open);
            }
        }
        return 0;
    }

    // JACK's thread: the quiet tone heard or not at a sample played at `at`.
    void hear_bed(bool heard, double at)
    {
        if (!heard) {
            if (m_began_us.load(std::memory_order_relaxed) != 0 && m_bed_quiet++ == 0)
                m_bed_quiet_from = at;
            return;
        }
        if (m_began_us.load(std::memory_order_relaxed) == 0)
            m_began_us.store(at);
        const double ms = m_bed_quiet * 1000.0 / sample_rate;
        const size_t n = m_dropout_count.load(std::memory_order_relaxed);
        if (ms >= dropout_ms && n < m_dropouts.size()) {
            m_dropouts[n] = {m_bed_quiet_from, ms};
            m_dropout_count.store(n + 1, std::memory_order_release);
        }
        m_bed_quiet = 0;
    }

    void push(const beep& b)
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) >= ring_size) {
            m_overflow.store(true);
            return;
        }
        m_ring[head % ring_size] = b;
        m_head.store(head + 1, std::memory_order_release);
    }

    jack_client_t* m_client = nullptr;
    std::array<jack_port_t*, 2> m_in{};
    jack_port_t* m_card = nullptr;
    bool m_active = false, m_ok = false;
    std::string m_why;
    double m_clock_offset_us = 0;
    std::atomic<int> m_latency_frames{0};
    // JACK's thread only.
    bool m_in_beep = false, m_negative = false;
    int m_quiet = 0;
    beep m_open;
    // The ring: JACK's thread writes the head, the test thread the tail.
    std::array<beep, ring_size> m_ring{};
    std::atomic<size_t> m_head{0}, m_tail{0};
    std::atomic<bool> m_overflow{false};
    // JACK's thread writes these; the test reads them.
    bool m_cycled = false;
    jack_nframes_t m_last_frames = 0;
    std::atomic<long> m_missed{0};
    std::atomic<double> m_began_us{0};
    int m_bed_quiet = 0;
    double m_bed_quiet_from = 0;
    std::array<dropout, most_dropouts> m_dropouts{};
    std::atomic<size_t> m_dropout_count{0};
};

// A flash as the output window showed it: its onset and end (each the middle
// of the span between the last read before and the first read after), half
// that span around the onset, and the output's last frame before the onset
// (0 when none was seen); microseconds on CLOCK_MONOTONIC.
struct flash {
    double onset_us = 0, end_us = 0;
    double onset_window_ms = 0;
    double frame_before_us = 0;
};

// Reads one pixel of the output window every millisecond on a display
// connection of its own and keeps the flashes it saw, with the times the
// output window reported each of its frames drawn. Owned by the test thread;
// the reading thread runs from construction to destruction.
class flash_watcher {
public:
    flash_watcher(Window output, int x, int y) : m_output(output), m_x(x), m_y(y)
    {
        if (!m_display.d)
            return;
        int error_base = 0;
        if (XDamageQueryExtension(m_display.d, &m_damage_event, &error_base))
            m_damage = XDamageCreate(m_display.d, m_output, XDamageReportNonEmpty);
        XFlush(m_display.d);
        m_thread = std::thread([this] { watch(); });
    }
    ~flash_watcher() { stop(); }
    flash_watcher(const flash_watcher&) = delete;
    flash_watcher& operator=(const flash_watcher&) = delete;

    bool ok() const { return m_display.d != nullptr && m_damage != 0; }
    // Ends the reads; before the program ends, whose window they read.
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<flash> flashes() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_flashes;
    }
    // Reads the server could not answer (the window gone or unmapped).
    int failed_reads() const { return m_failed.load(); }
    // Frames the output window reported.
    size_t output_frames() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_frames_us.size();
    }
    // Whether the reading thread got its real-time priority.
    bool real_time() const { return m_real_time.load(); }

private:
    void watch()
    {
        // Ahead of the renderer and the program where the system lets it:
        // a late read widens every flash's window.
        sched_param sp{};
        sp.sched_priority = poll_priority;
        m_real_time.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0);
        bool white = false;
        double last_read_us = now_us(); // when the read before the current one was sent
        double onset_us = 0, onset_window_ms = 0;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!m_stop.load()) {
            take_frames();
            const double sent = now_us();
            const std::optional<kvl_test::rgba> px = kvl_test::window_pixel(m_display.d, m_output, m_x, m_y);
            const double answered = now_us();
            if (!px) {
                m_failed.fetch_add(1);
            } else {
                const int lo = std::min({px->r, px->g, px->b}), hi = std::max({px->r, px->g, px->b});
                if (!white && lo >= white_level) {
                    white = true;
                    onset_us = (last_read_us + answered) / 2;
                    onset_window_ms = (answered - last_read_us) / 2000.0;
                } else if (white && hi <= dark_level) {
                    white = false;
                    std::lock_guard<std::mutex> hold(m_mutex);
                    m_flashes.push_back(
                        {onset_us, (last_read_us + answered) / 2, onset_window_ms, frame_before(onset_us)});
                }
                last_read_us = sent;
            }
            next.tv_nsec += std::chrono::nanoseconds(poll_step).count();
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            // Behind by more than a step: on from now, not a burst of reads.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
                next = now;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
    // The output's frames reported since the last look, stamped now (the
    // look comes every millisecond); each report clears the damage so the
    // next frame reports again.
    void take_frames()
    {
        while (XPending(m_display.d)) {
            XEvent ev;
            XNextEvent(m_display.d, &ev);
            if (ev.type != m_damage_event + XDamageNotify)
                continue;
            XDamageSubtract(m_display.d, m_damage, None, None);
            const double at = now_us();
            std::lock_guard<std::mutex> hold(m_mutex);
            if (m_frames_us.empty() || at - m_frames_us.back() >= output_frame_gap_ms * 1000)
                m_frames_us.push_back(at);
        }
    }
    // The last output frame before the onset's own; m_mutex held.
    double frame_before(double onset_us) const
    {
        for (auto it = m_frames_us.rbegin(); it != m_frames_us.rend(); ++it)
            if (*it < onset_us - output_frame_gap_ms * 1000)
                return *it;
        return 0;
    }

    // Its damage goes with the connection.
    x_display m_display;
    Window m_output;
    int m_x, m_y;
    int m_damage_event = 0;
    Damage m_damage = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failed{0};
    std::atomic<bool> m_real_time{false};
    mutable std::mutex m_mutex;
    std::vector<flash> m_flashes;
    std::vector<double> m_frames_us;
};

// What the operator does, then how many flashes are measured after it.
enum class act { add, add_looped, none, position, speed };
struct step {
    const char* what;
    act kind;
    float value;                       // the position (of the whole movie) or the speed control's value
    int flashes;                       // measured after the act
    double speed;                      // the speed the movie plays at after the act
    std::chrono::milliseconds hold{0}; // waited after the act when no flash is measured
};

// Each flash paired with its beep, as measured.
struct pairing {
    const step* after = nullptr;
    int index = 0; // within its step
    flash f;
    std::optional<beep> b;
};

class ProgramAvSync : public ProgramStart {
protected:
    // Plays the movie through the steps and checks every flash's beep.
    void sound_stays_with_the_picture(int movie_seconds, const std::vector<step>& steps);
};

void ProgramAvSync::sound_stays_with_the_picture(int movie_seconds, const std::vector<step>& steps)
{
    if (!kvl_test::jack_server::installed())
        KVL_SKIP_OR_FAIL("jackd, jack_lsp and jack_rec (Debian package jackd2)");
    const fs::path movie = home.path() / "media" / "flashes.mov";
    fs::create_directories(movie.parent_path());
    std::string why;
    ASSERT_TRUE(write_flash_movie(movie, movie_seconds, &why)) << why;

    kvl_test::jack_server jack;
    ASSERT_TRUE(jack.ok()) << jack.why();
    card_listener card;
    ASSERT_TRUE(card.ok()) << card.why();

    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><out sizeX=\"" + std::to_string(output_w) +
                            "\" sizeY=\"" + std::to_string(output_h) +
                            "\" posX=\"1560\" posY=\"820\"/></windows>"
                            "<audiomanager><out devicename_indexed=\"system___KVLINDEX___0\" samplerate=\"" +
                            std::to_string(sample_rate) +
                            "\"/><in devicename_indexed=\"system___KVLINDEX___0\"/></audiomanager>",
                        loopback_osc(port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> program_ports = card.listen_to_program(program_stream_wait);
    ASSERT_FALSE(program_ports.empty())
        << "the program opened no stream on the sound card, or ours could not join it";
    std::printf("avsync: card latency %d frames, the program's port %s reads %d; JACK's clock %+.0f us from "
                "CLOCK_MONOTONIC\n",
                card.card_latency_frames(), program_ports[0].c_str(),
                card.program_latency_frames(program_ports[0]), card.clock_offset_us());

    ASSERT_TRUE(shrink_main_window(p, main_w, main_h)) << "the main window's canvas kept its size";

    XRaiseWindow(disp.d, p.windows.output);
    XSync(disp.d, False);
    flash_watcher watcher(p.windows.output, output_w / 2, output_h / 2);
    ASSERT_TRUE(watcher.ok()) << "no display connection for the pixel reads";

    osc_sender osc(port);
    const auto send = [&](const char* control, float v) {
        osc.send_float((std::string(clip_address) + control).c_str(), v);
    };
    std::vector<beep> beeps; // taken from the card as they end
    std::vector<double> begun_us; // when each step's act was sent
    for (const step& s : steps) {
        const size_t seen_before = watcher.flashes().size();
        begun_us.push_back(now_us());
        std::printf("avsync: \"%s\" at %.2f s\n", s.what, (begun_us.back() - begun_us.front()) / 1e6);
        switch (s.kind) {
        case act::add:
        case act::add_looped:
            // The movie on one layer through its place's Add, as in a show.
            osc.send_string("/kvl/preload/1", movie.string());
            frames_after_input(p);
            begun_us.back() = now_us();
            osc.send_float("/kvl/preload/1/Add", 1);
            osc.send_float("/kvl/preload/1/Add", 0);
            if (s.kind == act::add_looped) {
                frames_after_input(p);
                send("Mode", mode_loop);
            }
            break;
        case act::none:
            break;
        case act::position:
            send("Position", s.value);
            break;
        case act::speed:
            send("Speed", s.value);
            break;
        }
        if (s.flashes == 0) {
            // Held for its time: a paused movie puts no flash on the output.
            EXPECT_FALSE(kvl_test::wait_until([&] { return watcher.flashes().size() > seen_before; }, s.hold))
                << "a flash came to the output during \"" << s.what << "\"";
            continue;
        }
        // The flashes of this step, ended; then the beeps' tails, so that the
        // next act falls in the quiet between beeps.
        const auto flash_period =
            std::chrono::duration<double>(double(flash_period_frames) / movie_fps / s.speed);
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(flash_period * (s.flashes + 1)) +
                           flashes_extra_wait;
        const bool came = kvl_test::wait_until(
            [&] { return watcher.flashes().size() >= seen_before + size_t(s.flashes); }, limit);
        if (!came) {
            // The steps after it would not fall where they are meant to; what
            // was measured up to here is still reported below.
            ADD_FAILURE() << "after \"" << s.what << "\" only " << watcher.flashes().size() - seen_before
                          << " of " << s.flashes << " flashes came to the output (" << watcher.failed_reads()
                          << " pixel reads failed); the steps after it were not played";
            break;
        }
        // The beeps' tails: each flash's beep ended (or it is as late as it
        // may come), so the next act falls in the quiet between beeps.
        const size_t flashes_now = watcher.flashes().size();
        kvl_test::wait_until(
            [&] {
                card.take(beeps);
                return beeps.size() >= flashes_now;
            },
            beep_tail_wait);
    }
    card.take(beeps);
    ASSERT_FALSE(card.overflowed()) << "more beeps than the listener's ring holds";
    watcher.stop();
    const std::vector<flash> flashes = watcher.flashes();
    const double watched_s = (now_us() - begun_us.front()) / 1e6;
    std::printf("avsync: %zu flashes, %zu beeps, %zu output frames (%.1f a second); pixel reads %s real-time "
                "priority, %d failed\n",
                flashes.size(), beeps.size(), watcher.output_frames(),
                watched_s > 0 ? double(watcher.output_frames()) / watched_s : 0.0,
                watcher.real_time() ? "at" : "without", watcher.failed_reads());

    std::printf("avsync: JACK %s real time; the card played %ld cycles without its clients\n",
                card.real_time() ? "in" : "not in", card.missed_cycles());

    // The step whose act came last before a time; none before the first.
    const auto step_at = [&](double us) -> const step* {
        const step* at = nullptr;
        for (size_t i = 0; i < begun_us.size(); ++i)
            if (us >= begun_us[i])
                at = &steps[i];
        return at;
    };
    // Each flash to its step by the time it came, and to the nearest beep.
    std::vector<pairing> pairs;
    std::vector<bool> beep_used(beeps.size(), false);
    for (const flash& f : flashes) {
        pairing pr;
        pr.f = f;
        pr.after = step_at(f.onset_us);
        for (const pairing& earlier : pairs)
            if (earlier.after == pr.after)
                ++pr.index;
        std::optional<size_t> nearest;
        for (size_t i = 0; i < beeps.size(); ++i)
            if (!beep_used[i] && std::fabs(beeps[i].onset_us - f.onset_us) <= pairing_ms * 1000 &&
                (!nearest || std::fabs(beeps[i].onset_us - f.onset_us) <
                                 std::fabs(beeps[*nearest].onset_us - f.onset_us)))
                nearest = i;
        if (nearest) {
            beep_used[*nearest] = true;
            pr.b = beeps[*nearest];
        }
        pairs.push_back(pr);
    }
    // The output's span for a flash: from its last dark frame to the onset.
    const auto span_start_us = [](const flash& f) {
        return std::max(f.frame_before_us, f.onset_us - longest_output_span_ms * 1000);
    };
    // Every offset, for the reader, before any verdict.
    for (const pairing& pr : pairs) {
        const char* what = pr.after ? pr.after->what : "before the movie";
        if (pr.b)
            std::printf("avsync: %-28s flash %d at %6.2f s: beep %+7.1f ms after its flash (the output's frame "
                        "before it %4.1f ms earlier), %5.1f ms long at %4.0f Hz (flash %3.0f ms), longest gap "
                        "%4.1f ms, flash read within %.1f ms\n",
                        what, pr.index + 1, (pr.f.onset_us - begun_us[0]) / 1e6,
                        (pr.b->onset_us - pr.f.onset_us) / 1000, (pr.f.onset_us - span_start_us(pr.f)) / 1000,
                        (pr.b->end_us - pr.b->onset_us) / 1000, pr.b->hz(), (pr.f.end_us - pr.f.onset_us) / 1000,
                        pr.b->longest_gap_ms, pr.f.onset_window_ms);
        else
            std::printf("avsync: %-28s flash %d at %6.2f s: no beep\n", what, pr.index + 1,
                        (pr.f.onset_us - begun_us[0]) / 1e6);
    }
    const auto beep_text = [&](const beep& b) {
        const step* at = step_at(b.onset_us);
        return "a beep " + std::to_string(int(std::lround((b.end_us - b.onset_us) / 1000))) + " ms long at " +
               std::to_string((b.onset_us - begun_us[0]) / 1e6) + " s, after \"" +
               (at ? at->what : "nothing") + "\", with no flash within " + std::to_string(int(pairing_ms)) +
               " ms";
    };
    for (size_t i = 0; i < beeps.size(); ++i)
        if (!beep_used[i])
            std::printf("avsync: %s\n", beep_text(beeps[i]).c_str());
    // Where the sound may stop a while: after each act, after the movie's
    // first sound, and around each loop wrap, placed from the first flash
    // (the first play's clip time 0 is its onset less the flash's time).
    std::vector<std::pair<double, double>> may_stop;
    const auto restart_at = [&](double from_us, double at_us) {
        may_stop.push_back({from_us, at_us + restart_gap_ms * 1000});
    };
    for (double b : begun_us)
        restart_at(b, b);
    if (card.sound_began_us() > 0)
        restart_at(card.sound_began_us(), card.sound_began_us());
    if (steps.front().kind == act::add_looped && !flashes.empty()) {
        const double movie_start_us = flashes.front().onset_us - flash_first_frame * frame_ms * 1000;
        for (double w = movie_start_us + movie_seconds * 1e6; w < now_us(); w += movie_seconds * 1e6)
            restart_at(w - wrap_early_ms * 1000, w);
    }
    const std::vector<dropout> dropouts = card.dropouts();
    const auto excused = [&](const dropout& d) {
        return std::any_of(may_stop.begin(), may_stop.end(),
                           [&](const auto& w) { return d.start_us >= w.first && d.start_us <= w.second; });
    };
    const auto dropout_text = [&](const dropout& d) {
        const step* at = step_at(d.start_us);
        return "the sound dropped out for " + std::to_string(d.ms) + " ms at " +
               std::to_string((d.start_us - begun_us[0]) / 1e6) + " s, after \"" +
               (at ? at->what : "nothing") + "\"";
    };
    for (const dropout& d : dropouts)
        std::printf("avsync: %s%s\n", dropout_text(d).c_str(),
                    excused(d) ? " (where it starts, seeks, pauses, changes speed or wraps)" : "");
    // And each step's spread, for a glance.
    for (size_t i = 0; i < begun_us.size(); ++i) {
        std::vector<double> offsets;
        for (const pairing& pr : pairs)
            if (pr.after == &steps[i] && pr.b)
                offsets.push_back((pr.b->onset_us - pr.f.onset_us) / 1000);
        std::sort(offsets.begin(), offsets.end());
        const size_t n = offsets.size();
        if (n > 0)
            std::printf("avsync: %-28s beeps %+.1f .. %+.1f ms after their flashes, median %+.1f\n",
                        steps[i].what, offsets.front(), offsets.back(),
                        (offsets[(n - 1) / 2] + offsets[n / 2]) / 2);
    }
    std::fflush(stdout);

    for (size_t i = 0; i < begun_us.size(); ++i) {
        const step& s = steps[i];
        const auto n =
            std::count_if(pairs.begin(), pairs.end(), [&](const pairing& pr) { return pr.after == &s; });
        EXPECT_EQ(n, s.flashes) << "flashes on the output after \"" << s.what << "\"";
    }
    for (const pairing& pr : pairs) {
        if (!pr.after) {
            ADD_FAILURE() << "a flash on the output before the movie was added";
            continue;
        }
        const std::string which =
            "flash " + std::to_string(pr.index + 1) + " after \"" + pr.after->what + "\"";
        EXPECT_LE(pr.f.onset_window_ms, poll_window_ms)
            << which << ": the pixel reads left its onset unread for too long to measure it";
        if (!pr.b) {
            ADD_FAILURE() << which << ": no beep reached the sound card within " << pairing_ms << " ms of it";
            continue;
        }
        const double offset_ms = (pr.b->onset_us - pr.f.onset_us) / 1000;
        const double span_ms = (pr.f.onset_us - span_start_us(pr.f)) / 1000;
        EXPECT_LE(offset_ms, sync_limit_ms + measure_slack_ms)
            << which << ": the beep reached the sound card " << offset_ms
            << " ms after the flash reached the output, whose frame before it came " << span_ms << " ms earlier";
        EXPECT_GE(offset_ms, -(std::max(sync_limit_ms, span_ms) + measure_slack_ms))
            << which << ": the beep reached the sound card " << -offset_ms
            << " ms before the flash reached the output, whose frame before it came " << span_ms << " ms earlier";
        EXPECT_LT(pr.b->longest_gap_ms, dropout_ms)
            << which << ": a dropout of " << pr.b->longest_gap_ms << " ms inside its beep";
        // The beep is stamped to the sample, so its length is held to its
        // samples' own, not to the flash's (which the output's frame steps
        // round): all of them play, at most as much faster as the sound is
        // played to take up a drift, in the stretcher's steps.
        const double beep_ms = (pr.b->end_us - pr.b->onset_us) / 1000;
        const double beep_samples_ms = flash_frames * frame_ms / pr.after->speed;
        EXPECT_GE(beep_ms, beep_samples_ms * kvl_soundsync::tempo_faster - stretch_step_ms)
            << which << ": its beep ran " << beep_ms << " ms of its " << beep_samples_ms << " ms";
    }
    for (size_t i = 0; i < beeps.size(); ++i)
        EXPECT_TRUE(beep_used[i]) << beep_text(beeps[i]) << " reached the sound card";
    for (const dropout& d : dropouts)
        EXPECT_TRUE(excused(d)) << dropout_text(d)
                                << ", away from any start, seek, pause, speed change or loop wrap";
    EXPECT_EQ(run.terminate(), 0);
}

// The position control's value that lands `seconds` into the movie.
constexpr float at_second(double seconds, int movie_seconds)
{
    return float(seconds / movie_seconds);
}

// A minute's movie, a flash every 4 s at 2 s, 6 s, ...: each act comes in
// the quiet between beeps, and each seek lands 0.6 s or 1 s before a flash,
// so that beeps play through the second after a seek. A movie plays at most
// at normal speed (its media holds the speed control to 0 .. 1x, and sound
// plays at 1x only), so after "2x" it plays on at 1x.
TEST_F(ProgramAvSync, BeepsStayWithTheirFlashesThroughSeeksAPauseAndASpeedChange)
{
    constexpr int seconds = 60;
    const std::vector<step> steps = {
        {"first play from the start", act::add, 0, 3, 1.0},
        {"forward seek", act::position, at_second(29.4, seconds), 2, 1.0},
        {"backward seek", act::position, at_second(5.4, seconds), 2, 1.0},
        {"backward seek to the start", act::position, at_second(1.0, seconds), 2, 1.0},
        {"pause", act::speed, speed_stop, 0, 0.0, 2s},
        {"resume", act::speed, speed_1x, 2, 1.0},
        {"2x", act::speed, speed_2x, 2, 1.0},
        {"back to 1x", act::speed, speed_1x, 2, 1.0},
    };
    sound_stays_with_the_picture(seconds, steps);
}

// An 8 s movie that loops, flashes at 2 s and 6 s: pass after pass the beeps
// stay with their flashes.
TEST_F(ProgramAvSync, BeepsStayWithTheirFlashesOverLoopWraps)
{
    std::vector<step> steps = {{"first pass", act::add_looped, 0, 2, 1.0}};
    for (const char* pass : {"after loop wrap 1", "after loop wrap 2", "after loop wrap 3",
                             "after loop wrap 4", "after loop wrap 5"})
        steps.push_back({pass, act::none, 0, 2, 1.0});
    sound_stays_with_the_picture(8, steps);
}

} // namespace
} // namespace kvl_program_test
