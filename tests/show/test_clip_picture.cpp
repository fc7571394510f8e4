// The clip's picture per frame on a fake effect manager: one advance and one
// chain per frame however many ask, the chain's order and inputs, unknown
// effects that keep their input, the finalizer, slow motion, the override and
// effects that read media frames themselves, and the size the passes work at.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using fake_effects = kvl_test::clip_effects;

// Plays clips for single frames and compares the passes the fake effect manager noted with the
// ones expected. A test binds a medium, moves the shared frame counter and clock with
// `next_frame`, calls updatecliptex and then reads the journal, whose entries tell whether a pass
// draws from the media, its input texture and its effect, in running order. The two media kinds
// here vary what the clip can ask for: slow motion and early expansion, or a held size apart from
// the media's own. Tests with several rows clear the effect manager before each.
class slomo_media : public kvl_test::solid_media {
public:
    explicit slomo_media(bool expand) : solid_media(4, 4, 100, 10, mediatype_hap), expand(expand)
    {
        wxString name("slomo");
        openVerifyInit(&name);
    }
    bool can_do_slomo() override { return true; }
    bool want_expandfx_before_mutliframe_fx() override { return expand; }
    bool expand;
};

// A media whose texture holds its frames at a size of its own, as a still
// scaled at load does.
class held_media : public kvl_test::solid_media {
public:
    // A single frame of 1000 ms; `w` and `h` are the media's own size and need not match `held`.
    held_media(uint32_t w, uint32_t h, wxSize held) : solid_media(w, h, 1, 1000), held(held)
    {
        wxString name("held");
        openVerifyInit(&name);
    }
    wxSize held_size() override { return held; }
    wxSize held;
};

class ClipPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        kvl_frameclock::millis_double = 1000;
        kvl_frameclock::millis.store(1000);
    }

    // Counter and clock move together: the counter marks a new frame and the 20 ms are what the
    // play head advances by. Both are static and run on from row to row, so tests rely on the step
    // and not on absolute times.
    static void next_frame()
    {
        ++kvl_frameclock::framecounter;
        kvl_frameclock::millis_double += 20;
        kvl_frameclock::millis.store(static_cast<int64_t>(kvl_frameclock::millis_double));
    }

    // Declared first and so destroyed last, after the registry and the services.
    fake_effects fx;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(ClipPicture, OneAdvanceAndOneChainPerFrameForEveryAsker)
{
    slomo_media media(false);
    kvl_clip clip;
    clip.setMedia(&media, 1);
    for (int frame = 1; frame <= 3; ++frame) {
        next_frame();
        clip.updatecliptex(); // the layer
        clip.updatecliptex(); // the editor's drawing
        // 20 ms are two of 100 frames, so the third round expects 0.06; if each call advanced the
        // clip it would be 0.12.
        EXPECT_NEAR(clip.get_position(), 0.02 * frame, 1e-6);
        EXPECT_EQ(fx.journal.size(), static_cast<size_t>(frame));
    }
}

TEST_F(ClipPicture, ChainRunsTheSlotsInOrderOnTheirInputs)
{
    using p = fake_effects::pass;
    // Each pass that runs yields the next texture number: the default pass gives 1, "A" reads 1
    // and gives 2, "B" reads 2 and gives 3. The unknown "X" is tried on 2 but yields nothing, so
    // "B" reads 2 as well. The default pass runs even when the slots do not name it, and an empty
    // slot adds no pass of its own.
    const struct {
        const char* what;
        std::vector<const char*> slots;
        std::set<std::string> unknown;
        bool finalizer;
        std::vector<p> want;
        uint32_t texture;
    } rows[] = {
        {"default pass, then the slots",
         {"0-No-Effect", "A", "B"},
         {},
         false,
         {{true, 0, "0-No-Effect"}, {false, 1, "A"}, {false, 2, "B"}},
         3},
        {"an unknown effect keeps its input",
         {"A", "X", "B"},
         {"X"},
         false,
         {{true, 0, "0-No-Effect"}, {false, 1, "A"}, {false, 2, "X"}, {false, 2, "B"}},
         3},
        {"an unknown last effect leaves the texture of the pass before",
         {"A", "X"},
         {"X"},
         false,
         {{true, 0, "0-No-Effect"}, {false, 1, "A"}, {false, 2, "X"}},
         2},
        {"the finalizer ends the chain",
         {"A"},
         {},
         true,
         {{true, 0, "0-No-Effect"}, {false, 1, "A"}, {false, 2, "sys_visual_finalizer"}},
         3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fx.clear();
        fx.unknown = r.unknown;
        auto media = std::make_unique<kvl_test::solid_media>(4, 4, 100, 10);
        wxString name("chain");
        media->openVerifyInit(&name);
        kvl_clip clip;
        clip.setMedia(media.get(), 1);
        clip.effect_names.Clear();
        for (const char* s : r.slots)
            clip.effect_names.Add(s);
        clip.finalizer_on = r.finalizer;
        next_frame();
        clip.updatecliptex();
        EXPECT_EQ(fx.journal, r.want);
        EXPECT_EQ(clip.clip_texture, r.texture);
    }
}

// There is no default pass here, since there is no media to draw from; the finalizer gets the
// black texture as input.
TEST_F(ClipPicture, WithoutMediaOnlyTheFinalizerRunsOnBlack)
{
    kvl_clip clip;
    clip.finalizer_on = 1;
    next_frame();
    clip.updatecliptex();
    ASSERT_EQ(fx.journal.size(), 1u);
    EXPECT_EQ(fx.journal[0],
              (fake_effects::pass{false, kvl_globalmediacache::blacktex, "sys_visual_finalizer"}));
}

TEST_F(ClipPicture, FirstPassBySpeedOverrideAndFrameLookups)
{
    // The medium can do slow motion in every row, so speed and override decide the first pass.
    // With lookups "L" takes the default pass's place and has no input texture (0); if the medium
    // expands first, the default pass stays and "L" reads its texture 1.
    const struct {
        const char* what;
        float speed;
        const char* override_name;
        bool lookups;
        bool expand;
        std::vector<fake_effects::pass> want;
    } rows[] = {
        {"normal speed plays the default", 1, "", false, false, {{true, 0, "0-No-Effect"}, {false, 1, "L"}}},
        {"slow speed plays slow motion",
         0.5f,
         "",
         false,
         false,
         {{true, 0, "sys_SlowMotion"}, {false, 1, "L"}}},
        {"the override wins over slow motion",
         0.5f,
         "own",
         false,
         false,
         {{true, 0, "own"}, {false, 1, "L"}}},
        {"a frame-reading first slot draws from the media alone", 1, "", true, false, {{true, 0, "L"}}},
        {"unless the media expands first", 1, "", true, true, {{true, 0, "0-No-Effect"}, {false, 1, "L"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fx.clear();
        if (r.lookups)
            fx.lookups = {"L"};
        slomo_media media(r.expand);
        kvl_clip clip;
        clip.setMedia(&media, 1);
        clip.setSpeed(r.speed);
        clip.default_fx_override = r.override_name;
        clip.effect_names.Clear();
        clip.effect_names.Add("L");
        next_frame();
        clip.updatecliptex();
        EXPECT_EQ(fx.journal, r.want);
    }
}

TEST_F(ClipPicture, EveryPassWorksAtTheSizeHeldAndShownWhileTheMediaKeepsItsOwn)
{
    // A held picture is shrunk until its shorter side equals the output's longer side, and it is
    // never enlarged. For 3840 by 2160 on a 1920 by 1080 output the height becomes 1920 and the
    // width 3840 * 1920 / 2160, in whole pixels 3413. The 1920 by 1080 movie stays as it is
    // because 1080 is already below 1920.
    const struct {
        const char* what;
        uint32_t w, h;
        wxSize held, render;
        wxRealPoint want;
    } rows[] = {
        {"a still held at the output's size", 16000, 16000, {1920, 1920}, {1920, 1080}, {1920, 1920}},
        {"a still held below a larger output", 16000, 16000, {1920, 1920}, {3840, 2160}, {1920, 1920}},
        {"a still held above a smaller output", 16000, 8000, {3840, 1920}, {1280, 720}, {2560, 1280}},
        {"a movie of the output's size", 1920, 1080, {1920, 1080}, {1920, 1080}, {1920, 1080}},
        {"a movie larger than the output", 3840, 2160, {3840, 2160}, {1920, 1080}, {3413, 1920}},
        {"a tall picture", 1000, 4000, {1000, 4000}, {800, 600}, {800, 3200}},
        {"a picture smaller than the output", 64, 36, {64, 36}, {1920, 1080}, {64, 36}},
    };
    kvl_singleton_ref<kvl_config> cfg;
    // The render size set for each row counts only with this switch on. The configuration is a
    // singleton that other tests share, so the switch is turned off again at the end.
    cfg->setLong("/windows/out/", "use_different_rendersize", 1);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        cfg->setLong("/windows/out/", "rendersizeX", r.render.GetWidth());
        cfg->setLong("/windows/out/", "rendersizeY", r.render.GetHeight());
        fx.clear();
        held_media media(r.w, r.h, r.held);
        kvl_clip clip;
        clip.setMedia(&media, 1);
        clip.effect_names.Clear();
        clip.effect_names.Add("A");
        clip.finalizer_on = 1;
        next_frame();
        clip.updatecliptex();
        // The default pass, the slot and the finalizer.
        ASSERT_EQ(fx.sizes.size(), 3u);
        for (const wxRealPoint& s : fx.sizes) {
            EXPECT_EQ(s.x, r.want.x);
            EXPECT_EQ(s.y, r.want.y);
        }
        // The working size belongs to the passes alone; the media must still report the size it
        // was built with.
        EXPECT_EQ(media.width, r.w);
        EXPECT_EQ(media.height, r.h);
    }
    cfg->setLong("/windows/out/", "use_different_rendersize", 0);
}

} // namespace
