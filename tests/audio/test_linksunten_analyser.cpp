// The bottom-left panel's analyser and beat controls on a real canvas: band
// sizes and the rise and fall of the band values, the crossing of those values
// from the audio thread to the sliders, taps, and the info line.
#include "widgets/scene_fixture.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "audio/kvl_linksunten.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// The same length is used for the sample blocks and for the band sizes, whose expected values
// below are worked out for 1024.
constexpr unsigned long block = 1024;

std::vector<short> noise_block(unsigned seed)
{
    std::mt19937 gen(seed);
    // The range of +-20000 fits a 16-bit sample, so the cast to short loses nothing.
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<short> s(block);
    for (short& x : s)
        x = short(d(gen));
    return s;
}

// Holds a reference to the shared configuration for the length of a test, so that settings can be
// written before a panel is built and read after it is gone.
class LinksuntenAnalyser : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        // Without a scene conf stays null, so cfg() must not be used then. TearDown can still run,
        // as resetting an empty pointer does nothing.
        if (!scene_ready())
            return;
        conf = std::make_unique<kvl_singleton_ref<kvl_config>>();
    }
    void TearDown() override
    {
        // The reference is given up before the base class takes the scene down, so it does not
        // outlive it.
        conf.reset();
        scene::TearDown();
    }
    kvl_config& cfg() { return **conf; }
    // Slider 0 is the damping control, so the bands start at slider 1 and element k of the result
    // belongs to slider k + 1.
    std::vector<float> bands(const kvl_linksunten& p)
    {
        std::vector<float> v;
        for (size_t k = 1; k < p.analyser_sliders.size(); ++k)
            v.push_back(p.analyser_sliders[k]->getValue());
        return v;
    }
    std::unique_ptr<kvl_singleton_ref<kvl_config>> conf;
};

TEST_F(LinksuntenAnalyser, SixteenBandsWidenWithTheSquareOfTheirIndex)
{
    kvl_linksunten panel;
    // Sixteen bands plus the damping slider.
    ASSERT_EQ(panel.analyser_sliders.size(), 17u);
    const std::vector<short> s = noise_block(1);
    panel.processaudio(s.data(), block);
    // ceil(1024 k² / 1496)
    const int want[] = {1, 3, 7, 11, 18, 25, 34, 44, 56, 69, 83, 99, 116, 135, 155, 176};
    // 1496 is the sum of the squares from 1 to 16, which shares the block out in proportion to k².
    // Band 1 gets 1024 / 1496 = 0.68, rounded up to 1; band 16 gets 262144 / 1496 = 175.2, rounded
    // up to 176. Through the rounding the sizes add up to 1032, so the bands leave no part of the
    // block uncovered.
    int total = 0;
    for (unsigned k = 1; k <= 16; ++k) {
        EXPECT_EQ(kvl_linksunten::band_size(k), want[k - 1]) << k;
        total += kvl_linksunten::band_size(k);
    }
    EXPECT_GE(total, int(block));
    EXPECT_EQ(panel.analyser_sliders[0]->getStaticname(), "/kvl/audiochannel/dampcontroller");
    // Names and tooltips count the bands from 0 while the sliders count them from 1: slider 3 is
    // audio channel 2.
    EXPECT_EQ(panel.analyser_sliders[1]->getStaticname(), "/kvl/audiochannel0");
    EXPECT_EQ(panel.analyser_sliders[16]->getStaticname(), "/kvl/audiochannel15");
    EXPECT_EQ(panel.analyser_sliders[3]->get_tooltip(), "audio channel 2 / shift-drag to create link");
}

// With the damping at 0.5 a band rises by at most 0.25 and falls by 0.05 per
// block; the sliders move only in the panel's before-render step.
TEST_F(LinksuntenAnalyser, BandsRiseAndFallByTheDampingStepsPerBlock)
{
    kvl_linksunten panel;
    // The steps of 0.25 and 0.05 checked below hold for this damping, so the test stops if the
    // panel starts with another value.
    ASSERT_FLOAT_EQ(panel.analyser_sliders[0]->getValue(), 0.5f);
    std::vector<float> before = bands(panel);
    const std::vector<short> loud = noise_block(2);
    panel.processaudio(loud.data(), block);
    EXPECT_EQ(bands(panel), before) << "nothing reaches the sliders before the frame step";
    panel.before_render_frame();
    std::vector<float> after = bands(panel);
    bool some_rose = false;
    for (size_t k = 0; k < after.size(); ++k) {
        // The upper limit alone would also pass for bands that stand still, so at least one has to
        // rise by nearly the full step.
        EXPECT_LE(after[k], before[k] + 0.25f + 1e-6f) << k;
        some_rose = some_rose || after[k] > before[k] + 0.2f;
    }
    EXPECT_TRUE(some_rose);
    // More loud blocks lift the bands, so that the single silent block after them has something to
    // take away.
    for (int i = 0; i < 3; ++i) {
        panel.processaudio(loud.data(), block);
        panel.before_render_frame();
    }
    // Silence: every band falls by one step, down to 0.
    const std::vector<short> silence(block, 0);
    before = bands(panel);
    panel.processaudio(silence.data(), block);
    panel.before_render_frame();
    after = bands(panel);
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_NEAR(after[k], std::max(0.0f, before[k] - 0.05f), 1e-6) << k;
    // Thirty steps of 0.05 come to 1.5, enough to bring a band down from 1. The exact comparison
    // with 0 then shows that the fall stops there and does not go negative.
    for (int i = 0; i < 30; ++i) {
        panel.processaudio(silence.data(), block);
        panel.before_render_frame();
    }
    EXPECT_EQ(bands(panel), std::vector<float>(16, 0.0f));
}

TEST_F(LinksuntenAnalyser, BandCountIsKeptWithinTheTables)
{
    struct row {
        long configured;
        size_t sliders;
        bool logged;
    };
    // The slider count is the band count plus one for damping. The count is held between 0 and
    // 511, and a correction is logged: 100000 becomes 511 bands and -4 becomes none, while 511
    // itself passes silently.
    for (const row& r : {row{0, 1, false}, row{3, 4, false}, row{511, 512, false}, row{100000, 512, true},
                         row{-4, 1, true}}) {
        // The count is set before the panel is built, because the constructor makes the sliders
        // and logs the correction.
        cfg().setLong("/generators/", "audiocontrols", r.configured);
        testing::internal::CaptureStderr();
        auto panel = std::make_unique<kvl_linksunten>();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(panel->analyser_sliders.size(), r.sliders) << r.configured;
        EXPECT_EQ(log.find("audiocontrols") != std::string::npos, r.logged) << r.configured << log;
        const std::vector<short> s = noise_block(3);
        // Nothing is asserted on these three calls; analysis, frame step and drawing have to get
        // through with each band count, from none to the full tables.
        panel->processaudio(s.data(), block);
        panel->before_render_frame();
        panel->render_audiocontrols(10);
    }
    // With the analyser switched off not even the damping slider exists, unlike a band count of 0,
    // and the calls below have to cope with the empty list.
    cfg().setLong("/generators/", "openaudioanalyzer", 0);
    kvl_linksunten off;
    EXPECT_TRUE(off.analyser_sliders.empty());
    const std::vector<short> s = noise_block(4);
    off.processaudio(s.data(), block);
    off.render_audiocontrols(10);
}

// The analysis runs on the audio thread; the band sliders and their linked
// targets change only on the main thread.
TEST_F(LinksuntenAnalyser, LinkedTargetsAreSetOnTheMainThread)
{
    kvl_linksunten panel;
    kvl_scenetest::probe t(kvl_wt::panel, BBOX(0, 0, 1, 1));
    // The vector has no lock. That holds because the audio thread is joined before it is read, and
    // because the callbacks are expected on the main thread alone.
    std::vector<std::thread::id> threads;
    t.on_callback = [&threads](KVL_CALLBACK) { threads.push_back(std::this_thread::get_id()); };
    // Every band slider is linked to the probe; the damping slider at 0 is left out.
    for (size_t k = 1; k < panel.analyser_sliders.size(); ++k)
        panel.analyser_sliders[k]->set_callback(kvl_wptr<kvl_widget>(&t), int(k));
    std::thread audio([&panel] {
        const std::vector<short> s = noise_block(5);
        for (int i = 0; i < 20; ++i)
            kvl_linksunten::analyse_input(s.data(), block);
    });
    audio.join();
    // Twenty blocks have been analysed by now, yet no linked target has heard of them: the values
    // wait for the next frame.
    EXPECT_TRUE(threads.empty());
    frame();
    ASSERT_FALSE(threads.empty()) << "the frame step sets the bands";
    for (std::thread::id id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// A block inside the analysis while the panel goes: the panel waits for it.
TEST_F(LinksuntenAnalyser, GoingWaitsForAnAnalysisUnderWay)
{
    // The outcome depends on how the two threads interleave, so the race is run twenty times.
    for (int round = 0; round < 20; ++round) {
        auto panel = std::make_unique<kvl_linksunten>();
        std::atomic<bool> stop{false};
        // The thread uses the static entry and holds no pointer to the panel, so its calls may
        // start before, during or after the panel's destruction.
        std::thread audio([&stop] {
            const std::vector<short> s = noise_block(6);
            while (!stop.load())
                kvl_linksunten::analyse_input(s.data(), block);
        });
        std::this_thread::yield();
        panel.reset();
        // The stop flag is set after the panel is gone. Setting it earlier could end the calls
        // before the destructor ran, and the overlap would not be tested.
        stop = true;
        audio.join();
    }
}

TEST_F(LinksuntenAnalyser, TapsCountPressesOnly)
{
    kvl_linksunten panel;
    cfg().setLong("/generators/", "beatdetectiontype", 1);
    // The fourth callback value carries the kind of pointer event. Of these five events two are
    // presses, so two taps are kept.
    for (int kind : {kvl_zs::press, kvl_zs::release, kvl_zs::drag, kvl_zs::hover, kvl_zs::press})
        panel.callback(KVL_CALLBACK{float(kvl_linksunten::tap_callback_id), 0, 0, float(kind)});
    // A press with another callback id is no tap either, so the count stays at 2.
    panel.callback(KVL_CALLBACK{7, 0, 0, float(kvl_zs::press)});
    EXPECT_EQ(panel.tap_times.size(), 2u);
    panel.render_audiocontrols(10);
    EXPECT_EQ(panel.beat_button.getText(), "2");
    EXPECT_EQ(panel.beat_slider.get_tooltip(), "bpm 0.00");
    EXPECT_EQ(panel.beat_button.getStaticname(), "/kvl/beatbutton");
    EXPECT_EQ(panel.beat_slider.getStaticname(), "/kvl/beatslider");
    EXPECT_EQ(panel.beat_circle.getStaticname(), "/kvl/beatcircle");
}

TEST_F(LinksuntenAnalyser, TheInfoLineShowsTheFrameRateOnlyInTheCorner)
{
    kvl_linksunten panel;
    panel.box = BBOX(0, 0, 8, 1);
    kvl_test::services s;
    s.set(kvl_widget::lu, &panel);
    // The hook stands in for the lookup of the master's address; an empty answer further down
    // takes the remote part out of the line.
    kvl_linksunten::master_address_hook = [] { return wxString("127.0.0.1"); };
    panel.info_button.setText("status");
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&panel));
    point(60, 10);
    frame();
    EXPECT_EQ(panel.info_button.getText(), "status");
    point(49, 29);
    frame();
    const std::string line = panel.info_button.getText().utf8_string();
    // Searching backwards from position 0 can match nowhere but at the start, so this asks whether
    // the line begins with the prefix.
    EXPECT_EQ(line.rfind(".kvl ", 0), 0u) << line;
    EXPECT_NE(line.find("fps - remote synced by 127.0.0.1"), std::string::npos) << line;
    kvl_linksunten::master_address_hook = [] { return wxString(); };
    frame();
    EXPECT_EQ(panel.info_button.getText().utf8_string().find("remote"), std::string::npos);
    point(10, 30);
    // The text is set anew because the last frame in the corner left the frame rate there; a panel
    // that still wrote it would replace this one.
    panel.info_button.setText("status");
    frame();
    EXPECT_EQ(panel.info_button.getText(), "status");
    // The hook is static and would otherwise stay in place for the tests that follow.
    kvl_linksunten::master_address_hook = nullptr;
}

TEST_F(LinksuntenAnalyser, TheDampingValueIsKeptForTheNextRun)
{
    cfg().setDouble("/generators/", "dampvalue", 0.7);
    {
        // The panel reads the damping when it is built and stores it by the time it is gone, so
        // the inner block ends its life before the configuration is read again. The fallback of -1
        // cannot be mistaken for the stored 0.3.
        kvl_linksunten panel;
        EXPECT_FLOAT_EQ(panel.analyser_sliders[0]->getValue(), 0.7f);
        panel.analyser_sliders[0]->setValue(0.3f);
    }
    EXPECT_NEAR(cfg().getDouble("/generators/", "dampvalue", -1), 0.3, 1e-6);
}

} // namespace
