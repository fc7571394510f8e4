// The audio manager's device lists, indexed names, the fallbacks of load and
// what it writes to the configuration, over a scripted device list; then
// opening and reopening on real PortAudio over ALSA null devices.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "audio/kvl_audiomanager.h"
#include "fake_audio_backend.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

namespace {

using kvl_audiotest::backend_scope;
using kvl_audiotest::fake_audio_backend;
using kvl_audiotest::fake_device;

constexpr const char* out_section = "/audiomanager/out/";
constexpr const char* in_section = "/audiomanager/in/";

std::string marked(const std::string& name, int n)
{
    return name + "___KVLINDEX___" + std::to_string(n);
}

struct saved {
    std::string out_name, in_name;
    long out_device = -1, in_device = -1;
    long rate = 0;
    double latency = 0;
};

// A manager over a scripted device list, built with these settings saved;
// stderr kept for the lines it logged.
struct manager_rig {
    manager_rig(std::vector<fake_device> devices, int def_in, int def_out, const saved& s,
                std::set<int> failing = {})
    {
        pa.devices = std::move(devices);
        pa.default_input = def_in;
        pa.default_output = def_out;
        pa.failing_devices = std::move(failing);
        conf->setString(out_section, "devicename_indexed", wxString::FromUTF8(s.out_name));
        conf->setString(in_section, "devicename_indexed", wxString::FromUTF8(s.in_name));
        conf->setLong(out_section, "device", s.out_device);
        conf->setLong(in_section, "device", s.in_device);
        conf->setLong(out_section, "samplerate", s.rate);
        conf->setDouble(out_section, "latency", s.latency);
        testing::internal::CaptureStderr();
        {
            backend_scope b(pa);
            m = std::make_unique<kvl_audiomanager>();
        }
        log = testing::internal::GetCapturedStderr();
    }
    std::string conf_text(const char* section, const char* key)
    {
        return conf->getString(section, key, "").utf8_string();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    fake_audio_backend pa;
    std::unique_ptr<kvl_audiomanager> m;
    std::string log;
};

TEST(AudioManager, IndexesDuplicateNamesInDeviceOrderPerDirection)
{
    manager_rig r({{"USB", 1, 2}, {"Out only", 0, 2}, {"USB", 2, 2}, {"Mic", 1, 0}}, 0, 1, {});
    const auto& outs = r.m->get_output_devices();
    const auto& ins = r.m->get_input_devices();
    ASSERT_EQ(outs.size(), 3u);
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(outs[0].name_indexed, marked("USB", 0));
    EXPECT_EQ(outs[1].name_indexed, marked("Out only", 0));
    EXPECT_EQ(outs[2].name_indexed, marked("USB", 1));
    EXPECT_EQ(ins[1].name_indexed, marked("USB", 1));
    EXPECT_EQ(ins[2].name_indexed, marked("Mic", 0));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outs[i].position, int(i));
        EXPECT_EQ(ins[i].position, int(i));
    }
    // The map's copy carries the output position when the device has outputs.
    EXPECT_EQ(kvl_audiomanager::indexed_devicenames[marked("USB", 1)].position, 2);
    EXPECT_EQ(kvl_audiomanager::indexed_devicenames[marked("Mic", 0)].position, 2);
    const wxArrayString names = r.m->getDeviceNames(kvl_audiomanager::direction_output);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].utf8_string(), "Out only    (Fake API)");
}

// Which devices load opens, from what was saved: by indexed name first, then
// by the saved positions, then PortAudio's defaults; and what it saves.
TEST(AudioManager, LoadFallsBackFromNamesToPositionsToTheDefaults)
{
    struct row {
        const char* what;
        std::vector<fake_device> devices;
        int def_in, def_out;
        saved s;
        std::set<int> failing;
        int want_out, want_in; // PortAudio indexes opened last, paNoDevice: that side left out
        double want_rate;
        int openings;
    };
    const row rows[] = {
        {"first run: the names and positions fail, the defaults open at 44100 Hz",
         {{"A", 2, 2}, {"B", 2, 2}}, 1, 0, {}, {}, 0, 1, 44100, 1},
        {"a saved name finds its device after the order changed",
         {{"B", 2, 2}, {"A", 2, 2}, {"A", 2, 2}},
         0, 0, {marked("A", 1), marked("A", 0), 0, 0, 48000, 0.05}, {}, 2, 1, 48000, 1},
        {"an input name of a device with outputs resolves in the input list",
         {{"Out", 0, 2}, {"Both", 2, 2}, {"In", 2, 0}},
         2, 0, {marked("Out", 0), marked("Both", 0), 0, 0, 48000, 0.05}, {}, 0, 1, 48000, 1},
        {"a vanished name leaves its side out; the numeric fallback is not used",
         {{"A", 2, 2}, {"B", 2, 2}}, 0, 0, {marked("Gone", 0), marked("B", 0), 0, 0, 48000, 0.05}, {},
         paNoDevice, 1, 48000, 1},
        {"an output name saved as the input of an output-only device leaves the input out",
         {{"Out", 0, 2}, {"In", 2, 0}}, 1, 0, {marked("Out", 0), marked("Out", 0), 0, 0, 48000, 0.05}, {}, 0,
         paNoDevice, 48000, 1},
        {"the named device fails: the saved positions open",
         {{"A", 2, 2}, {"B", 2, 2}}, 0, 0, {marked("A", 0), marked("A", 0), 1, 1, 48000, 0.05}, {0}, 1, 1,
         48000, 1},
        {"no default input: the defaults open output only",
         {{"Out", 0, 2}, {"Mic", 1, 0}}, paNoDevice, 0, {}, {}, 0, paNoDevice, 44100, 1},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        manager_rig r(t.devices, t.def_in, t.def_out, t.s, t.failing);
        ASSERT_TRUE(r.m->audioPresent());
        ASSERT_EQ(int(r.pa.openings.size()), t.openings);
        const kvl_audiotest::fake_opening& o = r.pa.openings.back();
        EXPECT_EQ(o.out_device, t.want_out);
        EXPECT_EQ(o.in_device, t.want_in);
        EXPECT_TRUE(o.out_device == paNoDevice || o.non_interleaved);
        EXPECT_DOUBLE_EQ(o.rate, t.want_rate);
        EXPECT_EQ(r.log.find("A002"), std::string::npos);
        // What opened is saved at once.
        auto name_of = [&](int index) {
            return index == paNoDevice ? std::string() : marked(t.devices[size_t(index)].name, [&] {
                int n = 0;
                for (int i = 0; i < index; ++i)
                    n += t.devices[size_t(i)].name == t.devices[size_t(index)].name;
                return n;
            }());
        };
        EXPECT_EQ(r.conf_text(out_section, "devicename_indexed"), name_of(t.want_out));
        EXPECT_EQ(r.conf_text(in_section, "devicename_indexed"), name_of(t.want_in));
        EXPECT_EQ(r.conf->getLong(out_section, "samplerate", -5), int64_t(t.want_rate));
        EXPECT_EQ(r.conf->getLong(out_section, "device", -5), r.m->getSelectedDevice(0));
        EXPECT_EQ(r.conf->getLong(in_section, "device", -5), r.m->getSelectedDevice(1));
        if (t.want_in == paNoDevice) {
            EXPECT_EQ(r.m->getSelectedDevice(kvl_audiomanager::direction_input), -1);
        }
        if (t.want_out != paNoDevice) {
            EXPECT_EQ(r.m->getOutputChannelCount(), unsigned(t.devices[size_t(t.want_out)].outputs));
            EXPECT_EQ(r.m->getCurrentVolume().size(), size_t(t.devices[size_t(t.want_out)].outputs));
            EXPECT_DOUBLE_EQ(kvl_audiomanager::current_out_samplerate.load(), t.want_rate);
        } else {
            EXPECT_EQ(r.m->getOutputChannelCount(), 0u);
        }
    }
}

TEST(AudioManager, WithEveryOpeningFailingItStaysWithoutStreamAndStillListsDevices)
{
    manager_rig r({{"A", 2, 2}}, 0, 0, {marked("A", 0), "", 0, 0, 48000, 0.05}, {0});
    EXPECT_FALSE(r.m->audioPresent());
    EXPECT_EQ(r.pa.openings.size(), 0u);
    EXPECT_NE(r.log.find("A002: No default audio. Please make sure there is a default audio recording and a "
                         "default audio playback device"),
              std::string::npos);
    // Nothing saved: the choice survives for the next run.
    EXPECT_EQ(r.conf_text(out_section, "devicename_indexed"), marked("A", 0));
    // The settings can still offer the devices and their rates.
    EXPECT_EQ(r.m->getDeviceNames(0).size(), 1u);
    EXPECT_EQ(r.m->getDeviceNames(1).size(), 1u);
    const wxArrayString rates = r.m->getSamplerates(0, 0);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0], "44100");
    EXPECT_EQ(rates[1], "48000");
    EXPECT_TRUE(r.m->getSamplerates(0, 1).empty());
    EXPECT_EQ(r.m->getSelectedDeviceName(0), "");
    EXPECT_EQ(r.m->getSamplerate(0), 0.0);
    EXPECT_EQ(r.m->getLatency(0), 0.0);
    // A later opening from the settings works and is saved at once.
    r.pa.failing_devices.clear();
    EXPECT_EQ(r.m->openStream(0, 0, 48000, 0.05), 0);
    EXPECT_EQ(r.conf_text(in_section, "devicename_indexed"), marked("A", 0));
    EXPECT_EQ(r.m->getSelectedDeviceName(1), "A");
    EXPECT_EQ(r.m->getErrorText(paInvalidDevice), "Invalid device");
}

TEST(AudioManager, SwitchedOffItStaysInertWithoutAWarning)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(out_section, "open_audio", 0);
    fake_audio_backend pa;
    pa.devices = {{"A", 2, 2}};
    pa.default_input = pa.default_output = 0;
    testing::internal::CaptureStderr();
    std::unique_ptr<kvl_audiomanager> m;
    {
        backend_scope b(pa);
        m = std::make_unique<kvl_audiomanager>();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("A002"), std::string::npos) << log;
    EXPECT_FALSE(pa.initialised);
    EXPECT_FALSE(m->audioPresent());
    EXPECT_TRUE(m->getDeviceNames(0).empty());
    EXPECT_TRUE(m->getSamplerates(0, 0).empty());
    EXPECT_EQ(m->getOutputChannelCount(), 0u);
    const double t = kvl_audiomanager::getStreamtime();
    while (kvl_audiomanager::getStreamtime() <= t) {
    }
}

TEST(AudioManager, StopAndCloseFailuresAreLoggedAndTheStreamIsForgotten)
{
    manager_rig r({{"A", 0, 2}}, paNoDevice, 0, {});
    ASSERT_TRUE(r.m->audioPresent());
    r.pa.stop_result = paInternalError;
    r.pa.close_result = paInternalError;
    testing::internal::CaptureStderr();
    r.m->close();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("IO014: Audio Stream did not stop properly"), std::string::npos) << log;
    EXPECT_NE(log.find("IO015: Audio Stream did not close properly"), std::string::npos) << log;
    EXPECT_FALSE(r.m->audioPresent());
    EXPECT_EQ(r.m->getSelectedDevice(0), -1);
    EXPECT_EQ(r.m->getOutputChannelCount(), 0u);
    // The levels keep their size until the next opening with outputs.
    EXPECT_EQ(r.m->getCurrentVolume().size(), 2u);
}

// A stream that ended by itself lost its device (a sound server that died):
// said once per opened stream, neither while it runs nor at shut-down, when
// the callback ends it on purpose.
TEST(AudioManager, AStreamThatEndsByItselfIsSaidLostOncePerOpening)
{
    manager_rig r({{"Card", 0, 2}}, paNoDevice, 0, {});
    ASSERT_TRUE(r.m->audioPresent());
    // Its lines on standard error, one each (the toolkit's own log target
    // repeats them here without the tag).
    const auto said = [&] {
        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 3; ++frame)
            r.m->check_stream();
        return kvl_test::occurrences(testing::internal::GetCapturedStderr(),
                           "INFO: A003: Audio device lost: Card. The show goes on without sound");
    };
    EXPECT_EQ(said(), 0u) << "said while the stream runs";
    r.pa.stream_ended = true;
    EXPECT_EQ(said(), 1u);
    EXPECT_EQ(said(), 0u) << "said again";

    r.pa.stream_ended = false;
    ASSERT_EQ(r.m->openStream(0, unsigned(-1), 44100, 0.1), paNoError);
    EXPECT_EQ(said(), 0u);
    r.pa.stream_ended = true;
    EXPECT_EQ(said(), 1u) << "the reopened stream's loss was not said";

    ASSERT_EQ(r.m->openStream(0, unsigned(-1), 44100, 0.1), paNoError);
    kvl_frameclock::shuttingdown = 1;
    const size_t at_shutdown = said();
    kvl_frameclock::shuttingdown = 0;
    EXPECT_EQ(at_shutdown, 0u) << "the stream the shut-down ends was said lost";
}

// A stop that never returns (a sound server that died under the stream)
// holds neither close nor the manager's end: it is left behind and said, and
// PortAudio is given up, called neither to close the stream nor to terminate.
TEST(AudioManager, AStopThatNeverReturnsIsLeftBehindAndPortAudioGivenUp)
{
    using namespace std::chrono_literals;
    manager_rig r({{"Card", 0, 2}}, paNoDevice, 0, {});
    ASSERT_TRUE(r.m->audioPresent());
    auto gate = std::make_shared<kvl_audiotest::stop_gate>();
    r.pa.stop_hold = gate;
    testing::internal::CaptureStderr();
    auto closing = std::async(std::launch::async, [&] { r.m->close(); });
    const bool returned = closing.wait_for(60s) == std::future_status::ready;
    // Lets the stop go on: the one left behind, or the one close waits for.
    gate->release();
    closing.wait();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(returned) << "close waited for a stop that did not return";
    EXPECT_EQ(r.pa.stops, 1);
    EXPECT_NE(log.find("IO014: Audio Stream did not stop properly"), std::string::npos) << log;
    EXPECT_FALSE(r.m->audioPresent());
    EXPECT_FALSE(r.m->portaudio_up());
    EXPECT_EQ(r.m->openStream(0, unsigned(-1), 44100, 0.1), paNotInitialized);
    r.m.reset();
    EXPECT_EQ(r.pa.closes, 0) << "the stream left to its stop was closed";
    EXPECT_TRUE(r.pa.initialised) << "PortAudio was terminated under the stop left behind";
    EXPECT_EQ(r.pa.openings.size(), 1u);
}

// The output renderer sets every channel it shows each frame; after a reopen
// with fewer channels its old ones are ignored.
TEST(AudioManager, VolumeOfAChannelOutsideTheDeviceIsIgnored)
{
    manager_rig r({{"A", 0, 2}}, paNoDevice, 0, {});
    EXPECT_NO_THROW(r.m->setCurrentVolume(2, 0.5f));
    EXPECT_NO_THROW(r.m->setCurrentVolume(1000, 0.5f));
    EXPECT_NO_THROW(r.m->setCurrentVolume(0, std::numeric_limits<float>::infinity()));
}

// Real PortAudio over ALSA null devices that a test home's .asoundrc declares.
class AudioManagerOnAlsaNull : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(home.path() / ".asoundrc") << "pcm.!default { type null }\n"
                                                    "pcm.kvl_null_a { type null }\n"
                                                    "pcm.kvl_null_b { type null }\n";
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
};

TEST_F(AudioManagerOnAlsaNull, OpensTheDefaultsAndReopensTheSavedChoiceNextTime)
{
    {
        kvl_audiomanager m;
        ASSERT_TRUE(m.audioPresent());
        ASSERT_GE(m.get_output_devices().size(), 3u);
        EXPECT_EQ(m.getOutputChannelCount(), 128u);
        EXPECT_GT(m.getLatency(0), 0.0);
        EXPECT_DOUBLE_EQ(m.getSamplerate(0), 44100.0);
        // The choice of the settings dialog: the second null device, 48000 Hz.
        int b = -1;
        for (const kvl_audiodeviceinfo& d : m.get_output_devices())
            if (d.name == "kvl_null_b")
                b = d.position;
        ASSERT_GE(b, 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(m.openStream(unsigned(b), unsigned(b), 48000, 0.05), 0) << i;
        EXPECT_EQ(m.getSelectedDeviceName(0), "kvl_null_b");
        EXPECT_DOUBLE_EQ(m.getSamplerate(0), 48000.0);
        EXPECT_EQ(m.getOutputChannelCount(), 128u);
    }
    EXPECT_EQ(conf->getString(out_section, "devicename_indexed", "").utf8_string(), marked("kvl_null_b", 0));
    kvl_audiomanager again;
    ASSERT_TRUE(again.audioPresent());
    EXPECT_EQ(again.getSelectedDeviceName(0), "kvl_null_b");
    EXPECT_EQ(again.getSelectedDeviceName(1), "kvl_null_b");
    EXPECT_DOUBLE_EQ(again.getSamplerate(0), 48000.0);
}

} // namespace
