// Sound in the running program: on ALSA null devices it opens audio, keeps
// the devices chosen across a restart and its analyser's damping slider
// answers its address over OSC; with no device at all it says so and runs on;
// a movie's sound and a live source's sound reach the sound card once their
// place is triggered (a JACK server on its dummy driver, which takes samples
// at a card's pace, recorded with jack_rec); a server that dies under a
// playing movie is said lost once, the movie goes on and a stop still ends
// the run.
#include "program/program_fixture.h"
#include "program/program_media_support.h"
#include "support/kvl_test_env.h"
#include "support/kvl_test_jack.h"
#include "support/kvl_test_movies.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

std::filesystem::path config_file(const kvl_test::temp_home& home)
{
    return home.path() / ".korvalith" / "config" / "config.xml";
}

// The attribute of a section of the saved configuration; empty when missing.
std::string saved(const kvl_test::temp_home& home, const char* section, const char* key)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(config_file(home).string()))
        return {};
    TiXmlElement* e = TiXmlHandle(&doc).FirstChild("KorvalithConfiguration20").FirstChild("Configuration0").ToElement();
    std::stringstream path(section);
    for (std::string part; e && std::getline(path, part, '/');)
        if (!part.empty())
            e = e->FirstChildElement(part.c_str());
    const char* v = e ? e->Attribute(key) : nullptr;
    return v ? v : "";
}

// Sets attributes of a section of the saved configuration.
bool edit(const kvl_test::temp_home& home, const char* section,
          std::initializer_list<std::pair<const char*, const char*>> values)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(config_file(home).string()))
        return false;
    TiXmlElement* e = TiXmlHandle(&doc).FirstChild("KorvalithConfiguration20").FirstChild("Configuration0").ToElement();
    std::stringstream path(section);
    for (std::string part; e && std::getline(path, part, '/');)
        if (!part.empty())
            e = e->FirstChildElement(part.c_str());
    if (!e)
        return false;
    for (const auto& [k, v] : values)
        e->SetAttribute(k, v);
    return doc.SaveFile(config_file(home).string());
}

std::string read_all(const std::filesystem::path& p)
{
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class ProgramAudio : public ProgramStart {
protected:
    // A show whose first preload place holds the media; the program started
    // on it, its standard error appended to `log` when one is given.
    void start_with_place(const std::string& media, const std::string& configuration, program_run*& run,
                          started_program& p, const std::filesystem::path& log = {});
    // A 60 s movie of a moving test picture with a 1 kHz tone as its sound on
    // the first place, the program started on the server's devices, and its
    // playback ports there; a fatal failure says what did not come.
    void start_tone_movie(kvl_test::jack_server& jack, std::unique_ptr<program_run>& owner, started_program& p,
                          std::vector<std::string>& playback, const std::filesystem::path& log = {});
    // The program's playback ports on the server once its stream is open;
    // empty when none came.
    std::vector<std::string> playback_ports(kvl_test::jack_server& jack);
    // Presses the first place until the output shows something (a press that
    // came before the show's places filled is released and given again).
    bool trigger_until_shown(started_program& p);
    // What the sound card plays for that many seconds, interleaved.
    std::vector<int16_t> recorded(kvl_test::jack_server& jack, const std::vector<std::string>& ports, int seconds,
                                  const char* name, int& channels);

    static constexpr const char* jack_devices =
        "<audiomanager><out devicename_indexed=\"system___KVLINDEX___0\" samplerate=\"44100\"/>"
        "<in devicename_indexed=\"system___KVLINDEX___0\"/></audiomanager>";
    kvl_test::udp_peer reply_peer;
    uint16_t port = 0;
};

TEST_F(ProgramAudio, OpensTheNullDevicesAndKeepsTheChoiceAcrossARestart)
{
    std::ofstream(home.path() / ".asoundrc") << "pcm.!default { type null }\n"
                                                "pcm.kvl_null_a { type null }\n"
                                                "pcm.kvl_null_b { type null }\n";
    const uint16_t receive_port = free_udp_port();
    kvl_test::udp_peer reply_peer;
    write_configuration(home.path(), "", loopback_osc(receive_port, reply_peer.port(), 0));
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        // The analyser's damping slider by its address, from another process.
        osc_sender osc(receive_port);
        osc.send_float("/kvl/audiochannel/dampcontroller", 0.25f);
        frames_after_input(p);
        ASSERT_EQ(run.terminate(), 0);
    }
    // The defaults opened at start-up and were saved; the slider's value too.
    EXPECT_EQ(saved(home, "audiomanager/out", "devicename_indexed"), "default___KVLINDEX___0");
    EXPECT_EQ(saved(home, "audiomanager/out", "samplerate"), "44100");
    EXPECT_NEAR(std::stod("0" + saved(home, "generators", "dampvalue")), 0.25, 1e-6);

    // Another device chosen, as the settings dialog stores it; the numbers
    // left pointing elsewhere, so that only the names can open it.
    ASSERT_TRUE(edit(home, "audiomanager/out",
                     {{"devicename_indexed", "kvl_null_b___KVLINDEX___0"}, {"device", "0"}, {"samplerate", "48000"}}));
    ASSERT_TRUE(edit(home, "audiomanager/in", {{"devicename_indexed", "kvl_null_b___KVLINDEX___0"}, {"device", "0"}}));
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(run.terminate(), 0);
    }
    // Opened by name and saved again with the position it has.
    EXPECT_EQ(saved(home, "audiomanager/out", "devicename_indexed"), "kvl_null_b___KVLINDEX___0");
    EXPECT_EQ(saved(home, "audiomanager/out", "device"), "1");
    EXPECT_EQ(saved(home, "audiomanager/in", "device"), "1");
    EXPECT_EQ(saved(home, "audiomanager/out", "samplerate"), "48000");
}

TEST_F(ProgramAudio, WithoutASoundDeviceItSaysSoAndKeepsDrawing)
{
    write_configuration(home.path(), "");
    const auto log = home.path() / "stderr.txt";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(p.frames->count_until(5, 20s), 5) << "the canvas stopped drawing";
    ASSERT_EQ(run.terminate(), 0);
    EXPECT_NE(read_all(log).find("A002: No default audio."), std::string::npos);
    EXPECT_EQ(saved(home, "audiomanager/out", "devicename_indexed"), "");
}

// Whether some 10 ms of the first channel carry a tone of about 1 kHz: loud,
// and with the zero crossings of that frequency.
bool has_1khz_tone(const std::vector<int16_t>& interleaved, int channels)
{
    constexpr size_t frames = 441;
    const size_t step = size_t(std::max(channels, 1));
    const size_t total = interleaved.size() / step;
    for (size_t start = 0; start + frames <= total; start += frames / 2) {
        double energy = 0;
        int crossings = 0;
        for (size_t i = start; i < start + frames; ++i) {
            const double v = interleaved[step * i];
            energy += v * v;
            if (i > start && (interleaved[step * (i - 1)] < 0) != (v < 0))
                ++crossings;
        }
        if (std::sqrt(energy / frames) > 1000 && crossings >= 17 && crossings <= 23)
            return true;
    }
    return false;
}

// Samples of the first channel, each step of 10 ms, that hold one value
// other than silence: the stand-in NDI runtime sends a constant.
bool has_steady_level(const std::vector<int16_t>& interleaved, int channels)
{
    constexpr size_t frames = 441;
    const size_t step = size_t(std::max(channels, 1));
    const size_t total = interleaved.size() / step;
    for (size_t start = 0; start + frames <= total; start += frames / 2) {
        const int16_t first = interleaved[step * start];
        if (std::abs(int(first)) < 1000)
            continue;
        bool steady = true;
        for (size_t i = start; i < start + frames && steady; ++i)
            steady = interleaved[step * i] == first;
        if (steady)
            return true;
    }
    return false;
}

void ProgramAudio::start_with_place(const std::string& media, const std::string& configuration, program_run*& run,
                                    started_program& p, const std::filesystem::path& log)
{
    port = free_udp_port();
    const std::filesystem::path show = home.path() / "shows" / "sound.kvl";
    std::filesystem::create_directories(show.parent_path());
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"/></windows>" + configuration,
                        loopback_osc(port, reply_peer.port(), 0));
    ASSERT_TRUE(write_show(show, preload_places(media.empty() ? std::vector<std::string>{} : std::vector<std::string>{media}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));
    run = new program_run(home, log);
    wait_for_first_frame(disp.d, *run, p);
}

void ProgramAudio::start_tone_movie(kvl_test::jack_server& jack, std::unique_ptr<program_run>& owner,
                                    started_program& p, std::vector<std::string>& playback,
                                    const std::filesystem::path& log)
{
    ASSERT_TRUE(jack.ok()) << jack.why();
    const std::filesystem::path movie = home.path() / "tone.mov";
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi", "-i",
                                      "sine=frequency=1000:sample_rate=44100", "-t", "60", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                                      movie.string()},
                                     &why))
        << why;
    program_run* run = nullptr;
    start_with_place(movie.string(), jack_devices, run, p, log);
    owner.reset(run);
    ASSERT_FALSE(HasFatalFailure());
    playback = playback_ports(jack);
    ASSERT_FALSE(playback.empty()) << "the program opened no stream on the sound card";
}

std::vector<std::string> ProgramAudio::playback_ports(kvl_test::jack_server& jack)
{
    std::vector<std::string> playback;
    kvl_test::wait_until(
        [&] {
            playback.clear();
            for (const std::string& port : jack.ports())
                if (port.rfind("system:", 0) != 0 && port.find("out") != std::string::npos)
                    playback.push_back(port);
            return !playback.empty();
        },
        20s);
    return playback;
}

bool ProgramAudio::trigger_until_shown(started_program& p)
{
    const kvl_test::screen_picture empty = settled_output(p);
    if (empty.w == 0)
        return false;
    const kvl_test::rgba background = empty.at(0, 0);
    osc_sender sender(port);
    for (int attempt = 0; attempt < 3; ++attempt) {
        sender.send_float("/kvl/preload/1/Trigger", 1.0f);
        if (output_showing(
                p, [&](const auto& s) { return picture_box(s, background, 8).n > 0; }, 10s))
            return true;
        sender.send_float("/kvl/preload/1/Trigger", 0.0f);
    }
    return false;
}

std::vector<int16_t> ProgramAudio::recorded(kvl_test::jack_server& jack, const std::vector<std::string>& ports,
                                            int seconds, const char* name, int& channels)
{
    const std::filesystem::path wav = home.path() / name;
    if (!jack.record(ports, seconds, wav))
        return {};
    return kvl_test::wav_samples(wav, &channels);
}

TEST_F(ProgramAudio, AMoviesSoundReachesTheSoundCardWhenItsPlaceIsTriggered)
{
    // A device that takes samples at a sound card's pace (a device that takes
    // them as fast as it can starves every block of the mix).
    if (!kvl_test::jack_server::installed())
        KVL_SKIP_OR_FAIL("jackd, jack_lsp and jack_rec (Debian package jackd2)");
    kvl_test::jack_server jack;
    std::unique_ptr<program_run> owner;
    started_program p;
    std::vector<std::string> playback;
    start_tone_movie(jack, owner, p, playback);
    ASSERT_FALSE(HasFatalFailure());
    int channels = 0;
    const std::vector<int16_t> quiet = recorded(jack, playback, 2, "before.wav", channels);
    ASSERT_FALSE(quiet.empty());
    EXPECT_FALSE(has_1khz_tone(quiet, channels)) << "a tone before any place played";
    ASSERT_TRUE(trigger_until_shown(p)) << "the place put nothing on the output";
    const std::vector<int16_t> playing = recorded(jack, playback, 3, "playing.wav", channels);
    ASSERT_FALSE(playing.empty());
    EXPECT_TRUE(has_1khz_tone(playing, channels)) << "the movie's tone did not reach the sound card";
    EXPECT_EQ(owner->terminate(), 0);
}

TEST_F(ProgramAudio, AnNdiSourcesSoundReachesTheSoundCard)
{
    if (!kvl_test::jack_server::installed())
        KVL_SKIP_OR_FAIL("jackd, jack_lsp and jack_rec (Debian package jackd2)");
    kvl_test::jack_server jack;
    ASSERT_TRUE(jack.ok()) << jack.why();
    // The stand-in runtime where the program looks for the real one.
    const std::filesystem::path runtime = home.path() / "ndi";
    std::filesystem::create_directories(runtime);
    std::filesystem::copy_file(KVL_FAKE_NDI_PATH, runtime / "libndi.so.5");
    const kvl_test::scoped_env runtime_dir("NDI_RUNTIME_DIR_V5", runtime.string());
    const kvl_test::scoped_env source("KVL_FAKE_NDI_SOURCE", "Studio Sound");
    const kvl_test::scoped_env channels_sent("KVL_FAKE_NDI_AUDIO_CHANNELS", "2");
    program_run* run = nullptr;
    started_program p;
    // An empty place; the source opens once the finder reports it (a show
    // naming it would look for it before that).
    start_with_place("", std::string(jack_devices) + "<media><live ndi_try_receive=\"1\" ignoreunknown=\"0\"/></media>",
                     run, p);
    std::unique_ptr<program_run> owner(run);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> playback = playback_ports(jack);
    ASSERT_FALSE(playback.empty()) << "the program opened no stream on the sound card";
    int channels = 0;
    EXPECT_FALSE(has_steady_level(recorded(jack, playback, 2, "before.wav", channels), channels))
        << "a level before the source was placed";
    // The source's name sent to the place, as a controller sends it, until the
    // place takes it; then the place on air.
    osc_sender sender(port);
    bool heard = false;
    for (int look = 0; look < 15 && !heard; ++look) {
        sender.send_string("/kvl/preload/1", "NDI_Studio_Sound");
        sender.send_float("/kvl/preload/1/Trigger", 1.0f);
        heard = has_steady_level(recorded(jack, playback, 2, "playing.wav", channels), channels);
    }
    EXPECT_TRUE(heard) << "the source's sound did not reach the sound card";
    EXPECT_EQ(owner->terminate(), 0);
}

// The sound server dies under a playing movie (a crash: its clients hear of it
// only through the lost connection), and stays down or is started again: the
// program says once that it lost the device, keeps drawing the movie, and a
// stop from outside ends the run cleanly.
struct server_loss_row {
    const char* name;
    bool started_again;
};

const server_loss_row server_loss_rows[] = {
    {"ServerStaysDown", false},
    {"ServerStartedAgain", true},
};

class ProgramAudioServerLoss : public ProgramAudio, public ::testing::WithParamInterface<size_t> {};

// More pixels than this changed: the moving test picture's next frame, not a
// rounding difference.
constexpr int moving_pixels = 100;

TEST_P(ProgramAudioServerLoss, TheLossIsSaidOnceThePicturesGoOnAndAStopEndsTheRun)
{
    const server_loss_row& r = server_loss_rows[GetParam()];
    if (!kvl_test::jack_server::installed())
        KVL_SKIP_OR_FAIL("jackd, jack_lsp and jack_rec (Debian package jackd2)");
    kvl_test::jack_server jack;
    const std::filesystem::path log = home.path() / "stderr.txt";
    std::unique_ptr<program_run> owner;
    started_program p;
    std::vector<std::string> playback;
    start_tone_movie(jack, owner, p, playback, log);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(trigger_until_shown(p)) << "the place put nothing on the output";

    jack.crash();
    constexpr const char* lost = "INFO: A003: ";
    EXPECT_TRUE(kvl_test::wait_until([&] { return read_all(log).find(lost) != std::string::npos; }, 20s))
        << "nothing said that the sound device was lost";
    if (r.started_again) {
        ASSERT_TRUE(jack.start_again()) << jack.why();
    }
    // The movie's picture moves on, twice, after the loss.
    for (int change = 0; change < 2; ++change) {
        kvl_test::screen_picture shown;
        {
            kvl_test::display_lock exclusive;
            shown = grab_output(p);
        }
        ASSERT_GT(shown.w, 0) << "the output drew nothing after the loss";
        EXPECT_TRUE(output_showing(
            p, [&](const auto& s) { return pixels_differing(shown, s) > moving_pixels; }, 10s))
            << "the movie's picture stood still after the sound server went";
    }

    const auto stop = std::chrono::steady_clock::now();
    const int code = owner->terminate();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
    std::printf("the stop took %.1f s\n", seconds);
    EXPECT_EQ(code, 0) << "the stop did not end the run cleanly within a minute";
    EXPECT_EQ(kvl_test::occurrences(read_all(log), lost), 1u) << "the loss was not said once";
}

INSTANTIATE_TEST_SUITE_P(EachServer, ProgramAudioServerLoss, ::testing::Range(size_t(0), std::size(server_loss_rows)),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(server_loss_rows[i.param].name);
                         });

} // namespace
