// Live sources: the names and sections of capture devices, the listing, a
// capture device opened on an FFmpeg filter graph (the listing record is the
// test's), its errors, the system's own output, and NDI sources against a
// stand-in runtime loaded through the real loader: finding, the opener's
// waits and lines, the logo before the first frame, frames, sizes, frame
// times, and media deleted while their opener still waits.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_audiosink.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_livecapture.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_ndi_source_discovery.h"
#include "media/kvl_ndiloader.h"
#include "media/kvl_streamtexture.h"
#include "render/fake_ndi/kvl_fake_ndi_control.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;

wxString text_of(const kvl_livecapture& m)
{
    return m.errortext;
}

// Hands back the object even when opening fails, so a caller can read errortext from it. A wrong
// result is recorded as a non-fatal failure and the test runs on. openVerifyInit takes a pointer
// to a wxString, hence the local copy.
std::unique_ptr<kvl_livecapture> open_live(const wxString& name, bool expect = true)
{
    auto m = std::make_unique<kvl_livecapture>();
    wxString n = name;
    const bool ok = m->openVerifyInit(&n);
    EXPECT_EQ(ok, expect) << name << ": " << m->errortext.utf8_string();
    return m;
}

TEST(LiveCaptureNames, MediaAndSectionKeysFromTheListedName)
{
    struct row {
        const char* name;
        const char* media_key;
        const char* section_key;
    };
    // In these rows a character that is neither letter nor digit turns into one underscore,
    // without merging neighbours: "Webcam: USB" has a colon and a space and gives "Webcam__USB".
    // The section key is the media key in lower case, with "dev_" in front where it would start
    // with a digit.
    const row rows[] = {
        {"Studio Cam|1", "Studio_Cam_1", "studio_cam_1"},
        {"Studio Cam|2", "Studio_Cam_2", "studio_cam_2"},
        {"Integrated Webcam: USB 2.0 (usb-0000:00:14.0-4)|1", "Integrated_Webcam__USB_2_0__usb_0000_00_14_0_4__1",
         "integrated_webcam__usb_2_0__usb_0000_00_14_0_4__1"},
        // A section key must be an element name that reads back.
        {"4K Capture|1", "4K_Capture_1", "dev_4k_capture_1"},
        {"NDI:Studio A", "NDI_Studio_A", "ndi_studio_a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(kvl_livecapture::device_key(r.name), r.media_key);
        EXPECT_EQ(kvl_livecapture::section_key(r.name), r.section_key);
    }
}

// The result depends on the machine: with a capture device attached the last check fails, while
// the loop still tells whether the listed names have the "description|number" shape. With no
// device the loop has nothing to check.
TEST(LiveCaptureNames, TheRealListingRunsAndFindsNoDeviceHere)
{
    const wxArrayString names = kvl_livecapture::getLiveDevices();
    for (const wxString& n : names)
        EXPECT_NE(n.Find('|'), wxNOT_FOUND) << n;
    EXPECT_TRUE(names.empty()) << "this machine has no capture device";
}

// Works on the static device list, which outlives a test, so it is emptied both before and after.
// Tests fill it through list() and open a device by the same name.
class LiveCapture : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        kvl_test::gl_cache_fixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        services.set(kvl_widget::mr, registry.get());
        kvl_livecapture::livedevices.clear();
    }
    void TearDown() override
    {
        kvl_livecapture::livedevices.clear();
        // The hook is static and would otherwise still be set for the next test if an assertion
        // ended this one early.
        kvl_livecapture::screenshot_texture_hook = nullptr;
        kvl_test::gl_cache_fixture::TearDown();
    }
    // The key is the full listed name, while the record's second field is the part before the bar:
    // "No Video|1" is stored with "No Video". A name without a bar is kept whole, since find then
    // gives npos.
    static void list(const std::string& name, const std::string& graph, const std::string& format = "lavfi")
    {
        kvl_livecapture::livedevices[name] = {graph, name.substr(0, name.find('|')), format, "test graph"};
    }
    // Declared before services, which is given its raw pointer, so it is destroyed after services.
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    // Keeps the configuration alive for the whole test, so entries written through a short-lived
    // reference in an inner scope are still there for the next one.
    kvl_singleton_ref<kvl_config> conf_held;
};

// Three stages of opening fail in turn: no record for the name, a source that opens but carries
// sound alone, and an input format FFmpeg does not know. The last line of the latter two texts is
// the graph from the record, not the listed name. The comparison is exact, including the blanks
// before the line breaks.
TEST_F(LiveCapture, OpeningErrorsNameTheReasonAndTheDevice)
{
    list("No Video|1", "anullsrc=r=48000:cl=mono");
    list("No Format|1", "testsrc", "no_such_input_format");
    struct row {
        const char* name;
        const char* text;
    };
    const row rows[] = {
        {"Never Listed|1", "ME015: Live device opening error\nno device format given\n"},
        {"No Video|1", "ME015: Live device opening error\ncannot find a video stream \nanullsrc=r=48000:cl=mono"},
        {"No Format|1", "ME015: Live device opening error\ncannot open live device \ntestsrc"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = open_live(r.name, false);
        EXPECT_EQ(text_of(*m), r.text);
    }
}

TEST_F(LiveCapture, ADeviceOpensWithTheSectionDefaultsAndItsFramesReachTheTexture)
{
    list("Test Pattern|1", "color=c=0xff8000:size=64x48:rate=25");
    auto m = open_live("Test Pattern|1");
    // open_live reports a failed opening without ending the test; this stops it before the members
    // of an unopened device are read.
    ASSERT_TRUE(HasFailure() == false);
    EXPECT_EQ(m->sourcefile.GetFullName(), "Test_Pattern_1");
    // The size is that of the opened stream. The section's defaults of 800 by 600, checked below,
    // do not override the graph's 64 by 48.
    EXPECT_EQ(m->width, 64u);
    EXPECT_EQ(m->height, 48u);
    EXPECT_EQ(m->framecount, 50u);
    // 1000 ms divided by 25 frames a second is 40 ms.
    EXPECT_FLOAT_EQ(m->frameduration.load(), 40.0f);
    EXPECT_EQ(m->alpha.load(), 1);
    EXPECT_EQ(m->getDefaultFX(), "sys_BGRAFlipY");
    EXPECT_FALSE(m->canPlayAudio());
    {
        kvl_singleton_ref<kvl_config> conf;
        EXPECT_EQ(m->get_config_section(), "/media/live/test_pattern_1");
        // The fallback of 0 differs from the expected value, so a missing entry cannot pass for a
        // written one. The same holds for the two sizes and for the "x" below.
        EXPECT_EQ(conf->getLong("/media/live/test_pattern_1/", "fps", 0), 25);
        EXPECT_EQ(conf->getLong("/media/live/test_pattern_1/", "size_w", 0), 800);
        EXPECT_EQ(conf->getLong("/media/live/test_pattern_1/", "size_h", 0), 600);
        EXPECT_EQ(conf->getString("/media/live/test_pattern_1/", "friendly_name", "x"), "Test_Pattern_1");
    }
    double speed = 3.5;
    // The speed comes back as it went in: a live source leaves the caller's value alone.
    m->setSpeed({}, &speed);
    EXPECT_EQ(speed, 3.5);

    // No clip: nothing is read; with one the capture thread's frames arrive.
    kvl_clip clip;
    // Registers the clip as one user of the media. The clip is declared after m and would be
    // destroyed first at the end of the scope, so the test deletes the media explicitly while the
    // clip still exists.
    m->setClipRefcount(1, kvl_wptr<kvl_clip>(&clip));
    kvl_test::rgba px{};
    // Frames come from another thread, so the load is repeated until one shows. Texture 0 means
    // there is nothing to sample yet, and a black pixel is taken as no frame so far, which works
    // because the graph's orange has red and green above zero.
    const bool arrived = kvl_test::wait_until(
        [&] {
            int tex = 0;
            m->loadFrameIntoTexture(&tex, kvl_wptr<kvl_widget>(&clip), 0);
            if (tex == 0)
                return false;
            px = kvl_test::texture_pixel(unsigned(tex), 10, 10);
            return px.r != 0 || px.g != 0 || px.b != 0;
        },
        20s);
    ASSERT_TRUE(arrived) << "no captured frame reached the texture";
    // Converted to BGRA and uploaded as such: the graph's orange, unchanged.
    EXPECT_NEAR(px.r, 0xff, 8);
    EXPECT_NEAR(px.g, 0x80, 8);
    // Red and blue lie at opposite ends of the range, so swapped channels would miss by far more
    // than the tolerance of 8, which leaves room for rounding in the colour conversion.
    EXPECT_NEAR(px.b, 0x00, 8);
    // Deleted while the clip still uses it: the capture thread ends and is joined.
    m.reset();
    m = nullptr;
}

TEST_F(LiveCapture, ADescriptionStartingWithADigitLeavesAConfigurationThatLoadsAgain)
{
    // The name is not in the device list, so opening fails, yet the section name is set and its
    // defaults are written. That is enough for this test and needs no working graph.
    auto m = open_live("4K Capture|1", false);
    EXPECT_EQ(m->get_config_section(), "/media/live/dev_4k_capture_1");
    {
        kvl_singleton_ref<kvl_config> conf;
        // Written to disk so that the second configuration object reads the file rather than the
        // values held in memory.
        ASSERT_TRUE(conf->save());
    }
    kvl_config again; // reads the saved file
    // "lost" would come back if the section could not be read again under its name.
    EXPECT_EQ(again.getString("/media/live/dev_4k_capture_1/", "friendly_name", "lost"), "4K_Capture_1");
}

TEST_F(LiveCapture, ARateOfZeroCountsAsOne)
{
    {
        kvl_singleton_ref<kvl_config> conf;
        // Set before opening, under the section key of "Slow|1", so that the opening finds a rate
        // of 0 instead of writing its default of 25. Counted as 1, it gives 1000 / 1 = 1000 ms a
        // frame rather than a division by zero.
        conf->setLong("/media/live/slow_1/", "fps", 0);
    }
    list("Slow|1", "color=c=black:size=16x16:rate=1");
    auto m = open_live("Slow|1");
    EXPECT_FLOAT_EQ(m->frameduration.load(), 1000.0f);
}

TEST_F(LiveCapture, TheOwnOutputIsTheRenderersScreenshot)
{
    // 4 by 4 pixels of four bytes make the 64 bytes.
    const GLuint shot = kvl_test::rgba_texture(4, 4, std::vector<uint8_t>(64, 0x40));
    kvl_livecapture::screenshot_texture_hook = [shot] { return unsigned(shot); };
    // Opens without an entry in the device list: the picture is whatever texture the hook names,
    // and no capture graph is involved.
    auto m = open_live(kvl_livecapture::own_output_name);
    EXPECT_EQ(m->width, 1920u);
    EXPECT_EQ(m->height, 1080u);
    EXPECT_EQ(m->framecount, 50u);
    EXPECT_NEAR(m->frameduration.load(), 1000.0f / 30.0f, 1e-3);
    EXPECT_EQ(m->alpha.load(), 0);
    EXPECT_EQ(m->getDefaultFX(), "0-No-Effect");
    // Starts at -1 so that an untouched value can be told from both the screenshot's name and 0.
    int tex = -1;
    m->loadFrameIntoTexture(&tex, {}, 0);
    EXPECT_EQ(tex, int(shot));
    kvl_livecapture::screenshot_texture_hook = nullptr;
    m->loadFrameIntoTexture(&tex, {}, 0);
    EXPECT_EQ(tex, 0) << "no screenshot yet";
    glDeleteTextures(1, &shot);
}

// ---- NDI against the stand-in runtime

class LiveNdi : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        // Opening the same library again gives the same loaded instance, so the control block
        // found through this handle is the one the loader's runtime works with. The handle also
        // keeps the library in memory after the loader is gone.
        handle = dlopen(KVL_FAKE_NDI_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        using control_fn = kvl_fake_ndi_control* (*)();
        control = reinterpret_cast<control_fn>(dlsym(handle, "kvl_fake_ndi_control_block"))();
        ASSERT_NE(control, nullptr);
        reset_control();
        loader = std::make_unique<kvl_ndi_loader>(KVL_FAKE_NDI_PATH);
        ASSERT_NE(loader->receiver(), nullptr) << loader->failure();
        // Installed before the base SetUp, since the discovery started there asks for the runtime
        // through this hook. The counter is atomic because that happens on the discovery thread.
        kvl_livecapture::ndi_runtime_hook = [this] {
            ++runtime_asked;
            return loader->receiver();
        };
        kvl_test::gl_cache_fixture::SetUp(); // the cache starts the discovery
        if (IsSkipped() || HasFatalFailure())
            return;
        services.set(kvl_widget::mr, registry.get());
    }
    // The order matters: the cache goes first and stops the discovery, then the NDI state is shut
    // down, and after that the hook, which captures this fixture, is removed. The counts are read
    // once all of it has ended, and the library is closed last because the control block lives in
    // it.
    void TearDown() override
    {
        kvl_livecapture::ndi_opener_clock = {};
        kvl_test::gl_cache_fixture::TearDown(); // stops the discovery
        kvl_livecapture::ndi_shutdown_ndi();
        kvl_livecapture::ndi_runtime_hook = nullptr;
        // Stays null when SetUp ended before finding the control block.
        if (control) {
            std::lock_guard<std::mutex> l(control->lock);
            EXPECT_EQ(control->receivers, 0) << "a receiver was left open";
            EXPECT_EQ(control->framesyncs, 0) << "a frame synchroniser was left open";
            EXPECT_EQ(control->videos, 0) << "a received frame was not given back";
            EXPECT_EQ(control->finders, 0);
        }
        loader.reset();
        if (handle)
            dlclose(handle);
    }
    void reset_control()
    {
        std::lock_guard<std::mutex> l(control->lock);
        control->sources.clear();
        control->connections = 0;
        control->first_frame = false;
        control->framesync_video = false;
        control->width = 64;
        control->height = 36;
        control->rate_n = 30000;
        control->rate_d = 1001;
        control->fourcc = 0;
        control->audio_channels = 0;
        control->audio_value = 0.5f;
        control->receive_journal.clear();
    }
    // Runs f with the control block locked, as other threads read it meanwhile. The mutex is not
    // recursive, so f must not call script() or reset_control() itself.
    template <class F> void script(F f)
    {
        std::lock_guard<std::mutex> l(control->lock);
        f(*control);
    }
    static void try_receive(bool on)
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/media/live/", "ndi_try_receive", on ? 1 : 0);
    }
    // Compares the whole list, order included, and polls because the names are gathered on the
    // discovery thread.
    static bool names_become(const std::vector<std::string>& want)
    {
        return kvl_test::wait_until(
            [&] {
                std::vector<std::string> got;
                for (const wxString& n : kvl_livecapture::ndi_find_streams())
                    got.push_back(n.utf8_string());
                return got == want;
            },
            10s);
    }
    // Whether the discovery thread ended two more passes: one that may have
    // begun before a change, then a whole one after it.
    static bool two_more_passes()
    {
        kvl_ndi_source_discovery_thread_t* d = kvl_livecapture::discovery();
        if (!d)
            return false;
        const uint64_t start = d->passes_done();
        return kvl_test::wait_until([&] { return d->passes_done() >= start + 2; }, 10s);
    }
    // A found source, opened; the clock runs a second a call so waits pass at once.
    std::unique_ptr<kvl_livecapture> open_found(const std::string& source)
    {
        // Replaces the whole source list by this one name, then waits for it to be listed, because
        // opening an unlisted name fails with "NDI source not found". The opener's waits are quick
        // only if the test called fast_clock() before.
        script([&](kvl_fake_ndi_control& c) { c.sources = {source}; });
        try_receive(true);
        EXPECT_TRUE(names_become({"NDI:" + source}));
        return open_live(wxString::FromUTF8("NDI:" + source));
    }
    // Time moves by one second a call to now(), so a limit of 500 seconds is reached after about
    // 500 calls. The sleep is cut to a real millisecond, which still lets other threads run. The
    // tick count is atomic because openers read the clock on their own threads.
    void fast_clock()
    {
        kvl_livecapture::ndi_opener_clock.now = [this] {
            return std::chrono::steady_clock::time_point{} + std::chrono::seconds(++ticks);
        };
        kvl_livecapture::ndi_opener_clock.sleep = [](std::chrono::milliseconds) {
            std::this_thread::sleep_for(1ms);
        };
    }
    // One load without a clip. The -1 shows up in the result if the media leaves the texture name
    // alone.
    int gl_step(kvl_livecapture& m)
    {
        int tex = -1;
        m.loadFrameIntoTexture(&tex, {}, 0);
        return tex;
    }

    // Held for the test, so what it sets stays while the discovery thread reads.
    kvl_singleton_ref<kvl_config> conf_held;
    void* handle = nullptr;
    kvl_fake_ndi_control* control = nullptr;
    std::unique_ptr<kvl_ndi_loader> loader;
    std::atomic<int> runtime_asked{0};
    std::atomic<long> ticks{0};
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(LiveNdi, OffByDefaultNothingIsFoundAndTheRuntimeIsNotAsked)
{
    script([](kvl_fake_ndi_control& c) { c.sources = {"Studio A"}; });
    // Gives the discovery time for a full look at the offered source, so that the empty list means
    // it is switched off and not merely late.
    ASSERT_TRUE(two_more_passes());
    EXPECT_TRUE(kvl_livecapture::ndi_find_streams().empty());
    EXPECT_EQ(runtime_asked.load(), 0);
    auto m = open_live("NDI:Studio A", false);
    EXPECT_EQ(m->errortext, "ME015: Live device opening error\nNDI source not found\nNDI:Studio A");
}

TEST_F(LiveNdi, SwitchedOnItListsNdiNamesAndFollowsEveryChange)
{
    script([](kvl_fake_ndi_control& c) { c.sources = {"Studio A", "Cam 2"}; });
    try_receive(true);
    ASSERT_TRUE(names_become({"NDI:Studio A", "NDI:Cam 2"}));
    // One request serves all passes, although the discovery keeps running.
    EXPECT_EQ(runtime_asked.load(), 1);
    // Two swapped for two others, the count unchanged, is still seen.
    script([](kvl_fake_ndi_control& c) { c.sources = {"Studio B", "Cam 3"}; });
    EXPECT_TRUE(names_become({"NDI:Studio B", "NDI:Cam 3"}));
    // Switched off: what was found stays.
    try_receive(false);
    script([](kvl_fake_ndi_control& c) { c.sources = {}; });
    ASSERT_TRUE(two_more_passes());
    // The runtime offers no source any more, but with receiving off the two names from before
    // remain.
    EXPECT_EQ(kvl_livecapture::ndi_find_streams().size(), 2u);
}

TEST_F(LiveNdi, TheLogoShowsUntilTheFirstFrameThenItsPicture)
{
    fast_clock();
    // The source connects but delivers no frame, which keeps the media in the state where it shows
    // the logo.
    script([](kvl_fake_ndi_control& c) { c.connections = 1; });
    auto m = open_found("Studio A");
    ASSERT_TRUE(m->has_framesync());
    // The placeholder's size, in force until a frame tells the real one.
    EXPECT_EQ(m->width, 256u);
    EXPECT_EQ(m->height, 256u);
    EXPECT_FLOAT_EQ(m->frameduration.load(), 33.333332f);
    EXPECT_EQ(gl_step(*m), int(kvl_livecapture::ndi_logo_texture()));
    // Opening again makes nothing new.
    wxString again = "NDI:Studio A";
    EXPECT_TRUE(m->openVerifyInit(&again));
    script([](kvl_fake_ndi_control& c) {
        EXPECT_EQ(c.receivers, 1);
        c.first_frame = true;
        c.framesync_video = true;
        c.fill = 0x50;
    });
    int tex = 0;
    // The stream texture is missing while the logo shows; its appearance marks the switch to real
    // frames.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            tex = gl_step(*m);
            return m->get_stream_texture() != nullptr;
        },
        20s));
    EXPECT_EQ(m->width, 64u);
    EXPECT_EQ(m->height, 36u);
    // The division is done in whole numbers: 30000 / 1001 is 29.97 and becomes 29, so a frame
    // lasts about 34.48 ms.
    EXPECT_NEAR(m->frameduration.load(), 1000.0f / 29.0f, 1e-3) << "30000/1001 counts as 29";
    tex = gl_step(*m);
    const kvl_test::rgba px = kvl_test::texture_pixel(unsigned(tex), 5, 5);
    EXPECT_EQ(px.r, 0x50);
    EXPECT_EQ(px.g, 0x50);
    EXPECT_EQ(px.b, 0x50);
    // Copied under the lock, as the runtime's threads may still append to the journal.
    const std::vector<std::string> journal = [&] {
        std::lock_guard<std::mutex> l(control->lock);
        return control->receive_journal;
    }();
    ASSERT_GE(journal.size(), 4u);
    EXPECT_EQ(journal[0], "find_create local 1 extra null");
    EXPECT_EQ(journal[1], "recv_create color 0 bandwidth 100 fields 0") << "BGRX/BGRA for every source";
    EXPECT_EQ(journal[2], "recv_connect \"Studio A\"");
    EXPECT_EQ(journal[3], "framesync_create");
}

// A sound source that records what the NDI media sends it; the test holds
// it by a usage of its own.
class recording_sink : public kvl_audiosink {
public:
    // A frame is two channels of 16-bit samples, four bytes, so 400 bytes count as 100 frames. The
    // two sample members are overwritten by each call with data and end up holding the start of
    // the last one.
    void sendAudio(float tempo, int channel, unsigned long bytes, const int16_t* samples, float level) override
    {
        tempos.push_back(tempo);
        channels.push_back(channel);
        levels.push_back(level);
        frames += bytes / 4;
        if (bytes >= 4)
            first_sample = samples[0], second_sample = samples[1];
    }
    int64_t waiting_samples() const override { return 0; }
    double seconds_before_heard() const override { return 0.0; }
    void signoff() override { ++signoffs; }
    void usage_reference_count_add() override { ++usage; }
    // Deletes the object when the last share is given back, so it must be made with new. The count
    // starts at 0 and each holder adds its own share.
    void usage_reference_count_decrease() override
    {
        if (--usage == 0)
            delete this;
    }
    std::vector<float> tempos, levels;
    std::vector<int> channels;
    unsigned long frames = 0;
    int16_t first_sample = 0, second_sample = 0;
    int signoffs = 0;
    int usage = 0;
};

// The source's audio format comes from the synchroniser; every GL step then
// sends the samples due since the last one, at the audio engine's rate, to the
// source's own emitter.
TEST_F(LiveNdi, ASourceWithAudioFeedsItsEmitterAtTheOutputRate)
{
    recording_sink* sink = nullptr;
    unsigned long made_rate = 0, made_channels = 0;
    // A static factory that captures locals of this test by reference, so it has to be cleared
    // before they go out of scope.
    t_decoder::make_emitter = [&](unsigned long rate, unsigned long channels) -> kvl_audiosink* {
        made_rate = rate;
        made_channels = channels;
        sink = new recording_sink();
        // Without this share the media's release would delete the sink, and the checks after
        // m.reset() would read freed memory.
        sink->usage_reference_count_add(); // the test's share
        return sink;
    };
    const int rate = kvl::ffdec::Decoder::getSwrTargetSamplerate();
    fast_clock();
    script([](kvl_fake_ndi_control& c) {
        c.connections = 1;
        c.first_frame = true;
        c.framesync_video = true;
        c.audio_channels = 2;
        c.audio_value = 0.5f;
    });
    auto m = open_found("Studio Sound");
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            gl_step(*m);
            return m->get_stream_texture() != nullptr;
        },
        20s));
    gl_step(*m);
    ASSERT_NE(sink, nullptr) << "no emitter for a source with audio";
    EXPECT_EQ(made_rate, unsigned(rate));
    EXPECT_EQ(made_channels, 2u);
    EXPECT_TRUE(m->canPlayAudio());
    // Steps a few milliseconds apart: each sends what the time since the last asks.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(20ms);
        gl_step(*m);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(sink->tempos.empty());
    // At 48000 samples a second, 100 ms asks for 4800 frames, with 240 (5 %) plus 1440 (30 ms)
    // allowed either way. The fixed part covers what was sent before the clock was read and the
    // uneven length of the steps.
    EXPECT_NEAR(double(sink->frames), elapsed * rate, 0.05 * elapsed * rate + rate * 0.03);
    for (float t : sink->tempos)
        EXPECT_EQ(t, 1.0f);
    for (int c : sink->channels)
        EXPECT_EQ(c, 0) << "no clip: the first channel";
    // 0.5 times 32767 is 16383.5, cut to 16383. Equal values in both channels also show that the
    // samples are interleaved as expected.
    EXPECT_EQ(sink->first_sample, 16383);
    EXPECT_EQ(sink->second_sample, 16383);
    script([](kvl_fake_ndi_control& c) { EXPECT_EQ(c.audios, 0) << "every captured frame given back"; });
    m.reset();
    EXPECT_EQ(sink->signoffs, 1);
    // The remaining share is the test's own; giving it back on the next line deletes the sink.
    EXPECT_EQ(sink->usage, 1) << "the media gave its share back";
    sink->usage_reference_count_decrease();
    t_decoder::make_emitter = nullptr;
}

TEST_F(LiveNdi, SizesAndFrameRatesOfTheFramesDecideTheMedia)
{
    fast_clock();
    script([](kvl_fake_ndi_control& c) {
        c.connections = 1;
        c.first_frame = true;
        c.framesync_video = true;
        // Same size as the logo, so a media that looked for a change of size alone would not
        // notice the first real frame.
        c.width = 256;
        c.height = 256;
        c.rate_n = 25;
        c.rate_d = 1;
    });
    auto m = open_found("Studio A");
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            gl_step(*m);
            return m->get_stream_texture() != nullptr;
        },
        20s))
        << "a first frame of the placeholder's size still makes the texture";
    EXPECT_FLOAT_EQ(m->frameduration.load(), 40.0f);
    const kvl_ringstreamtexture* first = m->get_stream_texture();
    struct row {
        int w, h, n, d;
        float frame_ms;
        bool new_texture;
    };
    // Run in order, and each row builds on the one before. An unchanged size keeps the texture, a
    // new size makes another. 50/1 gives 20 ms; 30/0 cannot be divided and 1/2 is 0 in whole
    // numbers, so both leave the 20 ms of the row above.
    const row rows[] = {
        {256, 256, 25, 1, 40.0f, false},
        {320, 180, 50, 1, 20.0f, true},
        // No usable whole-number rate: the frame time stays.
        {640, 360, 30, 0, 20.0f, true},
        {160, 90, 1, 2, 20.0f, true},
    };
    const kvl_ringstreamtexture* last = first;
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        script([&](kvl_fake_ndi_control& c) {
            c.width = r.w;
            c.height = r.h;
            c.rate_n = r.n;
            c.rate_d = r.d;
        });
        gl_step(*m);
        EXPECT_EQ(m->width, unsigned(r.w));
        EXPECT_EQ(m->height, unsigned(r.h));
        EXPECT_FLOAT_EQ(m->frameduration.load(), r.frame_ms);
        EXPECT_EQ(m->get_stream_texture() != last, r.new_texture);
        last = m->get_stream_texture();
    }
}

TEST_F(LiveNdi, TheOpenerLogsItsWaitsAndGivesUpAfter500Seconds)
{
    fast_clock();
    // In place before the media opens, so the opener's first lines are caught too.
    kvl_test::log_capture captured;
    kvl_test::log_capture::scope scope(captured, wxLOG_Max);
    // Connected but without a first frame: the opener gets past its wait for a connection and runs
    // out of time in the wait for a picture.
    script([](kvl_fake_ndi_control& c) { c.connections = 1; });
    auto m = open_found("Studio A");
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            // wxWidgets holds back messages logged on other threads until the main thread flushes
            // them, so without this the opener's lines would not arrive.
            wxLog::FlushActive();
            for (const auto& r : captured.records())
                if (r.text.StartsWith("NDI no success, give up open NDI:Studio A after ms: "))
                    return true;
            return false;
        },
        60s));
    std::vector<wxString> lines;
    // Other parts may log in the meantime; the NDI lines alone are kept, in their order.
    for (const auto& r : captured.records())
        if (r.text.StartsWith("NDI "))
            lines.push_back(r.text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.front().StartsWith("NDI try connect NDI:Studio A at ms: ")) << lines.front();
    EXPECT_TRUE(lines[1].StartsWith("NDI try open NDI:Studio A at ms: ")) << lines[1];
    EXPECT_EQ(gl_step(*m), int(kvl_livecapture::ndi_logo_texture())) << "the logo stays";
}

TEST_F(LiveNdi, MediaDeletedWhileTheirOpenerWaitsJoinCleanly)
{
    // Real time: the opener sleeps between its checks; deletion wakes it.
    auto waiting = open_found("Studio A");
    script([](kvl_fake_ndi_control& c) { c.sources = {"Studio A", "Cam 2"}; });
    ASSERT_TRUE(names_become({"NDI:Studio A", "NDI:Cam 2"}));
    auto second = open_live("NDI:Cam 2");
    // Lets the openers get into their waits, so that the deletion meets one that is sleeping.
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    waiting.reset();
    // Far below the 500 seconds after which an opener gives up by itself, so a deletion that
    // simply waited would be noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "deletion waited for the opener";
    // The other one is still waiting at shut-down: the cache's deletion joins it too.
    second.reset();
}

TEST_F(LiveNdi, ShutDownWithAnOpenerWaitingEndsWithTheRuntimeLast)
{
    script([](kvl_fake_ndi_control& c) { c.sources = {"Studio A"}; });
    try_receive(true);
    ASSERT_TRUE(names_become({"NDI:Studio A"}));
    // Opened through the cache, which then owns the media and has to delete it while its opener
    // still waits.
    ASSERT_TRUE(m_cache->openCaptureDevice("NDI:Studio A"));
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    m_cache.reset(); // deletes the media, then stops finding
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    loader.reset(); // the application lets the runtime go after the engine
    std::vector<std::string> tail;
    {
        // The control block can still be read after the loader has gone, because the fixture's own
        // handle keeps the library loaded.
        std::lock_guard<std::mutex> l(control->lock);
        for (const std::string& e : control->receive_journal)
            if (e == "framesync_destroy" || e == "recv_destroy" || e == "find_destroy" || e == "destroy")
                tail.push_back(e);
    }
    // What was made last goes first: the synchroniser before its receiver, then the finder, and
    // the runtime itself at the end.
    EXPECT_EQ(tail, (std::vector<std::string>{"framesync_destroy", "recv_destroy", "find_destroy", "destroy"}));
}

TEST_F(LiveNdi, WithoutTheRuntimeNdiStaysOff)
{
    // Ends the cache made in SetUp together with its discovery, so the hook can be exchanged while
    // no thread uses it. Receiving was off until now, so the runtime has not been asked for yet.
    kvl_test::gl_cache_fixture::TearDown();
    kvl_livecapture::ndi_runtime_hook = [this]() -> kvl_ndi_receive_library* {
        ++runtime_asked;
        return nullptr;
    };
    // Starts a new discovery, which meets the hook that returns null.
    m_cache = std::make_unique<kvl_globalmediacache>();
    script([](kvl_fake_ndi_control& c) { c.sources = {"Studio A"}; });
    try_receive(true);
    ASSERT_TRUE(kvl_test::wait_until([&] { return runtime_asked.load() > 0; }, 10s));
    // Passes go on after the failed request, which gives a repeated one the chance to show in the
    // count.
    ASSERT_TRUE(two_more_passes());
    EXPECT_TRUE(kvl_livecapture::ndi_find_streams().empty());
    EXPECT_EQ(runtime_asked.load(), 1) << "a missing runtime is asked for once";
}

} // namespace
