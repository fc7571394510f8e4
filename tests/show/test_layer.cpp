// The layer: the slot count against the driver's limits, the texture matrix
// table and predefined positions, the wrap modes on real GL, setClip with the
// clip the layer already has, fades and the deferred removal on a frame clock
// the test moves, the "Layer" element written and read back (also truncated
// and with the version fixes), transitions, the OSC "load" command, transform
// sets, copies, the copy back into a preload place, and the preview program
// when the last layer goes without a GL context.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "documents/kvl_preloadclip.h"
#include "media/kvl_operator_request.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// ---------------------------------------------------------------- slot count

TEST(LayerSlotCount, LiesBetweenOneAndTheDriverLimitsAndReportsP002)
{
    // The expected count is the smallest of the configured value, varying / 4 and units, raised to
    // 1 if it falls below. 64 varyings give 64 / 4 = 16. With 512 varyings the quotient is 128, so
    // the 12 texture units decide. 3 / 4 is 0 in integer division, which is why that row ends at
    // 1. When both driver values are 0 they count as unknown, and the fixed maximum of 64 applies
    // instead.
    const struct {
        const char* what;
        int64_t configured;
        int varying, units;
        int want;
        const char* message; // nullptr: nothing reported
    } rows[] = {
        {"within the limits", 8, 64, 32, 8, nullptr},
        {"varying floats limit", 32, 64, 32, 16,
         "P002: Hardware limits the configured amount of layers, reduced number of layers to 16"},
        {"texture units limit", 32, 512, 12, 12,
         "P002: Hardware limits the configured amount of layers, reduced number of layers to 12"},
        {"fewer than four varyings", 8, 3, 32, 1,
         "P002: Hardware limits the configured amount of layers, reduced number of layers to 1"},
        {"zero configured", 0, 64, 32, 1,
         "P002: Configured amount of layers below 1, number of layers set to 1"},
        {"negative configured", -5, 64, 32, 1,
         "P002: Configured amount of layers below 1, number of layers set to 1"},
        {"no driver answer", 8, 0, 0, 8, nullptr},
        {"no driver answer, huge", 1000000, 0, 0, kvl_layermanager::max_unknown_limit_layer_count,
         "P002: Hardware limits the configured amount of layers, reduced number of layers to 64"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new capture per row keeps the messages of one row out of the count of the next.
        kvl_test::log_capture log;
        kvl_test::log_capture::scope s(log);
        EXPECT_EQ(kvl_layermanager::limit_layer_count(r.configured, r.varying, r.units), r.want);
        const std::vector<wxString> texts = log.take_texts();
        if (r.message) {
            // The size is asserted before texts[0] is read, because an EXPECT would carry on and
            // index an empty vector.
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], r.message);
        } else {
            EXPECT_TRUE(texts.empty());
        }
    }
}

TEST(LayerSlotCount, IsComputedOnceFromTheConfigurationAndTheDriver)
{
    kvl_test::gl_context gl;
    if (!gl.ok())
        KVL_SKIP_OR_FAIL("no GL context");
    // The count is a static that outlives this test, so the value other tests may rely on is kept
    // here and put back at the end.
    const int kept = kvl_layermanager::session_layer_count;
    kvl_singleton_ref<kvl_config> cfg;
    cfg->setLong("/windows/misc/", "layer_count", 1000);
    // Putting -33 here makes the next call work the count out again instead of returning what an
    // earlier test left.
    kvl_layermanager::session_layer_count = -33;
    GLint varying = 0, units = 0;
    glGetIntegerv(GL_MAX_VARYING_FLOATS, &varying);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    const int first = kvl_layermanager::getCurrentSessionLayerCount();
    // 1000 is configured so that the driver's limits decide. With 128 varying floats and 32 units,
    // for example, the result is min(32, 32) = 32.
    EXPECT_EQ(first, std::min<int>(varying / 4, units));
    cfg->setLong("/windows/misc/", "layer_count", 2);
    // A count of 2 lies within ordinary limits and would be taken if the configuration were read
    // again, so an unchanged result shows that the first one is kept.
    EXPECT_EQ(kvl_layermanager::getCurrentSessionLayerCount(), first); // not asked again
    cfg->setLong("/windows/misc/", "layer_count", 8);
    kvl_layermanager::session_layer_count = kept;
}

// ---------------------------------------------------------------- matrix

glm::vec2 map(const glm::mat4& m, double s, double t)
{
    // With z = 0 and w = 1 the translation column of the matrix takes part. The resulting w is
    // dropped without a division, which is right for a matrix that only scales, rotates and
    // shifts.
    const glm::vec4 v = m * glm::vec4(float(s), float(t), 0, 1);
    return {v.x, v.y};
}

// Builds the input from which each row departs: render and result size are equal, and scale 1 with
// ratio 0.5 changes nothing, as the Fill row shows by coming out as the identity. Position, shift
// and angle keep the defaults of the struct, so a row sets just the fields it is about.
t_layer_transform_input neutral(double mw, double mh, double W, double H, int mode)
{
    t_layer_transform_input in;
    in.media_w = mw;
    in.media_h = mh;
    in.render_w = in.result_w = W;
    in.render_h = in.result_h = H;
    in.scale = 1;
    in.ratio = 0.5f;
    in.scalemode = mode;
    return in;
}

TEST(LayerMatrix, MapsOutputCoordinatesAsEachModeSays)
{
    // The matrix goes from output to texture: s and t are a place in the output from 0 to 1, and
    // want_s and want_t are the texture coordinate shown there. A larger picture therefore means a
    // smaller slope.
    struct t_point {
        double s, t, want_s, want_t;
    };
    // The rectangle is 800 x 600 pixels, 100 from the left. Its left edge is at 100 / 1920 and
    // must show texture 0; its right edge is at (100 + 800) / 1920 and must show 1. The media's
    // own 640 x 480 does not enter the expected points.
    t_layer_transform_input pixel = neutral(640, 480, 1920, 1080, kvl_scalemode::pixelwise);
    pixel.px = 100;
    pixel.sx = 800;
    pixel.sy = 600;
    t_layer_transform_input rotated = neutral(1920, 1080, 1920, 1080, kvl_scalemode::fill);
    rotated.angle = 180;
    t_layer_transform_input moved = neutral(1920, 1080, 1920, 1080, kvl_scalemode::fill);
    // A shift of 1 takes s from 0.5 to 1.5, outside the texture, where the wrap mode decides what
    // is seen. The matrix itself must not clamp it.
    moved.tx = 1;
    // For 1:1, 960 of 1920 pixels is half the width, so the media lies between 0.25 and 0.75. For
    // Aspect, a square of 1080 fills the height and covers 1080 / 1920 of the width. The slope in
    // s is then 1920 / 1080 = 1.778, and at s = 0.75 the texture coordinate is 0.5 + 1.778 * 0.25
    // = 0.944.
    const struct {
        const char* what;
        t_layer_transform_input in;
        std::vector<t_point> points;
    } rows[] = {
        {"Fill is the identity",
         neutral(333, 77, 1920, 1080, kvl_scalemode::fill),
         {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.3, 0.7, 0.3, 0.7}}},
        {"1:1 centres the media",
         neutral(960, 540, 1920, 1080, kvl_scalemode::one_to_one),
         {{0.25, 0.25, 0, 0}, {0.75, 0.75, 1, 1}, {0.5, 0.5, 0.5, 0.5}}},
        {"Aspect fills the height",
         neutral(1080, 1080, 1920, 1080, kvl_scalemode::aspect),
         {{0.5, 0, 0.5, 0}, {0.5, 1, 0.5, 1}, {0.75, 0.5, 0.5 + 1920.0 / 1080 * 0.25, 0.5}}},
        {"Pixelwise rectangle", pixel, {{100.0 / 1920, 0, 0, 0}, {900.0 / 1920, 600.0 / 1080, 1, 1}}},
        {"half a turn", rotated, {{0.25, 0.25, 0.75, 0.75}}},
        {"one render width to the right", moved, {{0.5, 0.5, 1.5, 0.5}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const glm::mat4 m = kvl_layer_texture_matrix(r.in);
        for (const t_point& p : r.points) {
            const glm::vec2 got = map(m, p.s, p.t);
            EXPECT_NEAR(got.x, p.want_s, 1e-4) << "s " << p.s;
            EXPECT_NEAR(got.y, p.want_t, 1e-4) << "t " << p.t;
        }
    }
}

TEST(LayerMatrix, DegenerateInputsGiveTheIdentityOrFiniteNumbers)
{
    t_layer_transform_input zero_size = neutral(640, 480, 1920, 1080, kvl_scalemode::pixelwise);
    // In Pixelwise mode the slope is the render width divided by this size, so 0 would mean a
    // division by zero. One bad side is enough to get the identity for both.
    zero_size.sx = 0;
    zero_size.sy = 600;
    t_layer_transform_input nan_scale = neutral(640, 480, 1920, 1080, kvl_scalemode::fill);
    // A NaN compares false with every number, so a simple check such as "scale <= 0" would let it
    // through and it would spread over the matrix.
    nan_scale.scale = std::nanf("");
    const struct {
        const char* what;
        t_layer_transform_input in;
        bool identity;
    } rows[] = {
        {"Pixelwise with a size 0", zero_size, true},
        {"media 0 wide", neutral(0, 480, 1920, 1080, kvl_scalemode::fill), true},
        {"media 0 high", neutral(640, 0, 1920, 1080, kvl_scalemode::one_to_one), true},
        {"a scale that is no number", nan_scale, true},
        {"scale slider 0",
         [] {
             // Scale 0 is a position the operator can reach with the slider, not broken input. The
             // test asks for finite numbers here and leaves open which ones.
             auto in = neutral(640, 480, 1920, 1080, kvl_scalemode::fill);
             in.scale = 0;
             in.ratio = 0;
             return in;
         }(),
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const glm::mat4 m = kvl_layer_texture_matrix(r.in);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) {
                // glm indexes the column first, so c is the column and k the row. The identity is
                // compared exactly and without a tolerance, because it has to be the plain
                // identity and not a computed matrix that comes close.
                EXPECT_TRUE(std::isfinite(m[c][k]));
                if (r.identity)
                    EXPECT_EQ(m[c][k], c == k ? 1.0f : 0.0f);
            }
    }
}

TEST(LayerMatrix, PredefinedPositionLines)
{
    using pos = std::array<int, 4>;
    // A line needs exactly four integers separated by commas, and the text after the slash is a
    // label that may be missing. Blanks before a number are accepted. A fifth number rejects the
    // line instead of being cut off, and 99999999999 is rejected because it does not fit a 32-bit
    // int.
    const struct {
        const char* line;
        std::optional<pos> want;
    } rows[] = {
        {"0, 0, 1920, 1080 / FHD 1", pos{0, 0, 1920, 1080}},
        {"1920, 0, 1920, 1080 / FHD 2", pos{1920, 0, 1920, 1080}},
        {"10 ,20, 30, 40 / x", std::nullopt}, // a blank after the digits
        {"1, 2, 3", std::nullopt},
        {"1, 2, 3, 4, 5", std::nullopt},
        {"", std::nullopt},
        {"1,2,3,4", pos{1, 2, 3, 4}},
        {"99999999999, 2, 3, 4", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // Comparing the optionals covers both directions: a line wrongly accepted and a line
        // wrongly rejected both come out unequal.
        EXPECT_EQ(kvl_layer_parse_predefined_position(r.line), r.want);
    }
}

// ---------------------------------------------------------------- the layer

class Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is in place before any clip, layer or media of a test is made.
        services.set(kvl_widget::mr, registry.get());
        // Each test starts at the same time, so the fade times do not depend on how far an earlier
        // test moved the clock.
        kvl_test::set_frame_clock(1000);
        kvl_layer::services = {};
        // The layers of these tests live on the stack or belong to the test, so the request for
        // removal is recorded and nothing is deleted. A test can then also run further frames on a
        // layer whose removal was asked for.
        kvl_layer::services.remove_layer_deferred = [this](kvl_wptr<kvl_layer> l) {
            removed.push_back(l.get());
        };
        kvl_layer::services.set_track_dirty = [this](kvl_wptr<kvl_track>) { ++dirty; };
        // Clips belong to the unique_ptrs of the tests. The hook notes which clip was given up and
        // leaves its lifetime alone.
        kvl_clip::removeClip = [this](kvl_wptr<kvl_clip> c) {
            clips_removed.push_back(c.get());
            return false;
        };
        // The size of 640 x 480 comes back in the tests as the value of a layer's size fields
        // after setClip.
        media = std::make_unique<kvl_test::solid_media>(640, 480, 100, 10);
        wxString name("/shows/a/solid.mov");
        media->openVerifyInit(&name);
    }
    void TearDown() override
    {
        // The hooks are static but capture this, or locals of a test body that has already ended.
        // They are cleared here so that no later test calls into a fixture that is gone.
        kvl_layer::services = {};
        kvl_clip::removeClip = nullptr;
        kvl_singleton_ref<kvl_config> cfg;
        // Several tests write their own fade time into the shared configuration, and the fade-in
        // test relies on finding the default there.
        cfg->setLong("/windows/misc/", "layer_default_fadein", kvl_layer::default_fade_ms);
    }

    // One frame: the clock moves, then the before-render steps run.
    static void frame(kvl_layer& l, double ms)
    {
        // The clock moves first, then the opacity slider, then the layer. In that order the
        // layer's step, which checks for a due removal, sees the time and the opacity of the same
        // frame.
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + ms);
        l.slider_opacity.before_render_frame();
        l.before_render_frame();
    }
    // All clips of a test share the one media of the fixture. They are locals of the test body and
    // so go before it.
    std::unique_ptr<kvl_clip> clip_with_media()
    {
        auto c = std::make_unique<kvl_clip>();
        c->setMedia(media.get(), 1);
        return c;
    }

    // Members are destroyed in reverse order. With the registry declared ahead of services, the
    // pointer handed over in SetUp stays valid as long as services exists.
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::unique_ptr<kvl_test::solid_media> media;
    // These pointers are compared for identity and not followed, so an entry may outlive the
    // object it names.
    std::vector<kvl_layer*> removed;
    std::vector<kvl_clip*> clips_removed;
    int dirty = 0;
};

TEST_F(Layer, SetClipWithTheSameClipNeverAsksForItsRemoval)
{
    auto clip = clip_with_media();
    kvl_layer layer;
    layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
    // 7 is a value the media cannot supply. It shows whether the second setClip with the same clip
    // still resets the fields.
    layer.size_x.setIntValue(7);
    const int dirty_before = dirty;
    layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
    // Taking the old clip off and putting the new one on would leave the clip without a layer for
    // a moment and ask for its removal, though it is still in use. The list of the clip must also
    // not grow to two entries for one layer.
    EXPECT_TRUE(clips_removed.empty());
    EXPECT_EQ(clip->layers.size(), 1u);
    EXPECT_EQ(dirty, dirty_before + 1);
    EXPECT_EQ(layer.size_x.getIntValue(), 640); // the fields go back to the media's size

    // Another clip: the new one has the layer before the old one loses it.
    auto other = clip_with_media();
    layer.setClip(kvl_wptr<kvl_clip>(other.get()));
    EXPECT_EQ(clips_removed, std::vector<kvl_clip*>{clip.get()});
    EXPECT_EQ(other->layers.size(), 1u);
    EXPECT_TRUE(layer.clipIsSameAs(kvl_wptr<kvl_clip>(other.get())));

    layer.setClip({});
    EXPECT_EQ(layer.size_x.getIntValue(), 0);
    EXPECT_EQ(layer.size_y.getIntValue(), 0);
}

TEST_F(Layer, DeleteFadesOutAndRemovesInTheFrameAfterTheFade)
{
    // With a 500 ms fade from 0.8, the opacity is 0.4 after 250 ms and 0 after 500 ms. The removal
    // waits for a time strictly greater than the end, so it comes in the frame at 510 ms.
    const struct {
        const char* what;
        int fade_ms;
        bool lose_clip; // the clip goes while the layer fades
    } rows[] = {
        {"500 ms fade", 500, false},
        {"clip lost while fading", 500, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_singleton_ref<kvl_config> cfg;
        cfg->setLong("/windows/misc/", "layer_default_fadein", r.fade_ms);
        removed.clear();
        auto clip = clip_with_media();
        kvl_layer layer;
        layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
        layer.slider_opacity.setValue(0.8f);
        // The first value names the widget and the last one the mouse state. A release on the
        // delete button starts the fade, and the layer is not given up yet.
        layer.callback({float(kvl_layer::delete_id), 0, 0, float(kvl_zs::release)});
        EXPECT_TRUE(removed.empty());
        frame(layer, 250);
        EXPECT_NEAR(layer.getOpacity(), 0.4, 1e-3);
        // The removal must not depend on the clip: a layer whose clip vanishes halfway still has
        // to fade to 0 and go, or it would stay in its track with nothing to show.
        if (r.lose_clip)
            clip.reset();
        frame(layer, 250); // at T: the condition "millis > T" does not hold yet
        EXPECT_NEAR(layer.getOpacity(), 0, 1e-6);
        EXPECT_TRUE(removed.empty());
        frame(layer, 10);
        EXPECT_EQ(removed, std::vector<kvl_layer*>{&layer});
        frame(layer, 10);
        // The condition stays true in every later frame, so the pending callback has to be dropped
        // when it fires.
        EXPECT_EQ(removed.size(), 1u); // once
    }
}

TEST_F(Layer, ShortFadesRemoveAtOnce)
{
    // 100 ms is the longest time that counts as no fade; the fade-in test shows that 101 does
    // fade. Zero and negative times take the same path.
    for (const int f : {100, 0, -5}) {
        SCOPED_TRACE(f);
        kvl_singleton_ref<kvl_config> cfg;
        cfg->setLong("/windows/misc/", "layer_default_fadein", f);
        removed.clear();
        auto clip = clip_with_media();
        kvl_layer layer;
        layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
        layer.handle_delete();
        EXPECT_EQ(removed, std::vector<kvl_layer*>{&layer});
        // A callback left pending would ask for the removal a second time in a later frame, when
        // the layer may already be gone.
        EXPECT_FALSE(layer.has_conditional_callbacks());
    }
}

TEST_F(Layer, FadeInRisesFromZeroToThePreviousOpacity)
{
    // kvl_default stands for the configured time, which is 500 ms here. At 100 ms there is no fade
    // and the opacity stays at 0.6 throughout, while at 101 ms it starts from 0 and is at 0.3
    // halfway.
    const struct {
        int ms;
        bool fades;
        double at_half; // opacity halfway through
        double duration;
    } rows[] = {
        {kvl_layer::kvl_default, true, 0.3, 500},
        {100, false, 0.6, 100},
        {101, true, 0.3, 101},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ms);
        kvl_layer layer;
        layer.slider_opacity.setValue(0.6f);
        layer.setFadeInTime(r.ms);
        EXPECT_NEAR(layer.getOpacity(), r.fades ? 0.0 : 0.6, 1e-6);
        frame(layer, r.duration / 2);
        EXPECT_NEAR(layer.getOpacity(), r.at_half, 1e-2);
        // The extra millisecond carries the clock past the end of the fade, so the final value is
        // checked and not a step just before it.
        frame(layer, r.duration / 2 + 1);
        EXPECT_NEAR(layer.getOpacity(), 0.6, 1e-6);
    }
}

TEST_F(Layer, CallbacksWithoutAClipAreIgnoredButTheRemoval)
{
    kvl_layer layer;
    layer.slider_opacity.setValue(0.3f);
    layer.callback({float(kvl_layer::reset_id), 0, 0, float(kvl_zs::release)});
    EXPECT_NEAR(layer.getOpacity(), 0.3, 1e-6);
    // The removal has to get through without a clip, because the clip can be lost during the fade
    // that leads up to it.
    layer.callback({float(kvl_layer::removal_id), 0, 0, 0});
    EXPECT_EQ(removed, std::vector<kvl_layer*>{&layer});
}

// ---------------------------------------------------------------- the "Layer" element

class LayerPersist : public Layer {
protected:
    // A saved pair (clip element, layer element) of a layer set up by `setup`.
    void save_pair(TiXmlElement& holder, const std::function<void(kvl_layer&)>& setup)
    {
        // Clip and layer are gone when this returns; what remains is the XML in the holder. The
        // setup runs after setClip because setClip puts the size fields back to the media's size
        // and would undo values set earlier.
        auto clip = clip_with_media();
        kvl_layer layer;
        layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
        setup(layer);
        layer.save(holder);
    }
    // Loads the pair in a pass with the given offset into a fresh layer.
    void load_pair(TiXmlElement& holder, kvl_layer& layer, kvl_clip& clip, long offset)
    {
        // The clip is loaded before the layer, since the layer looks for it through its clipid.
        // Both get the same offset so that the two belong to the same pass.
        TiXmlElement* ce = holder.FirstChildElement("Clip");
        TiXmlElement* le = holder.FirstChildElement("Layer");
        // A failed ASSERT leaves this helper but not the test that called it, so the checks of the
        // caller still run afterwards.
        ASSERT_NE(ce, nullptr);
        ASSERT_NE(le, nullptr);
        clip.load(*ce, offset);
        // Without a media cache the clip opens nothing; its media stands in.
        clip.setMedia(media.get(), 1);
        layer.load(*le, offset);
    }
};

TEST_F(LayerPersist, RoundTripKeepsSlidersModesFieldsAndFindsTheClip)
{
    TiXmlElement holder("Track");
    save_pair(holder, [](kvl_layer& l) {
        l.slider_opacity.setValue(0.25f);
        l.slider_scale.setValue(0.4f);
        l.slider_rotation.setValue(0.75f);
        l.slider_translationX.setValue(0.1f);
        l.scalemode_list.setSelection(kvl_scalemode::pixelwise);
        l.repeatmode_list.setSelection(kvl_layer::repeat_xy);
        l.pos_x.setIntValue(12);
        l.size_x.setIntValue(300);
        l.size_y.setIntValue(200);
        l.chain.setValue(1);
        l.position_in_stack = 3;
    });
    TiXmlElement* le = holder.FirstChildElement("Layer");
    ASSERT_NE(le, nullptr);
    const char* id = le->Attribute("clipid");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(id).size(), 6u);

    kvl_clip clip;
    kvl_layer layer;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope s(log);
    load_pair(holder, layer, clip, 5000);
    // No document version is set here, so the version fixes must stay silent and change nothing.
    EXPECT_TRUE(log.take_texts().empty());
    EXPECT_TRUE(layer.clipIsSameAs(kvl_wptr<kvl_clip>(&clip)));
    EXPECT_EQ(clip.layers.size(), 1u);
    EXPECT_NEAR(layer.getOpacity(), 0.25, 1e-6);
    // The getters give derived values, not slider positions. A scale slider at 0.4 means a scale
    // of 2, rotation 0.75 means 90 degrees, and translation 0.1 means 2 * 0.1 - 1 = -0.8.
    EXPECT_NEAR(layer.getScale(), 2.0, 1e-5);
    EXPECT_NEAR(layer.getRotation(), 90, 1e-3);
    EXPECT_NEAR(layer.getTranslationXY().first, -0.8, 1e-5);
    EXPECT_EQ(layer.getScaleModeIndex(), kvl_scalemode::pixelwise);
    EXPECT_EQ(layer.getRepeatModeIndex(), kvl_layer::repeat_xy);
    EXPECT_EQ(layer.pos_x.getIntValue(), 12);
    EXPECT_EQ(layer.size_x.getIntValue(), 300);
    EXPECT_EQ(layer.size_y.getIntValue(), 200);
    EXPECT_TRUE(layer.is_part_of_transformset());
    EXPECT_EQ(layer.position_in_stack, 3);
}

TEST_F(LayerPersist, MissingAndMalformedPartsKeepDefaultsAndReportOnce)
{
    const char* corrupt = "LS002: Cannot load layer. Possibly corrupted file.";
    // However many parts of an element are wrong, one message is expected per load. A position
    // that is missing or is no number leaves -33 in place, while the valid "2" is taken although
    // the rest of its element is broken.
    const struct {
        const char* what;
        const char* xml;
        bool reported;
        int position;
    } rows[] = {
        {"empty element", "<Layer/>", true, -33},
        {"slider child without element", R"(<Layer positioninstack="2"><slider_opacity/></Layer>)", true, 2},
        {"numbers that are no numbers",
         R"(<Layer positioninstack="nan" media_sizex="inf" enumerate_scalemode="1e99" clipid="x"/>)", true,
         -33},
        {"wrong elements inside",
         R"(<Layer><slider_opacity><Choice2 value="7"/></slider_opacity><listbox_mode><Slider/></listbox_mode></Layer>)",
         true, -33},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TiXmlDocument doc;
        doc.Parse(r.xml);
        ASSERT_NE(doc.RootElement(), nullptr);
        kvl_layer layer;
        kvl_test::log_capture log;
        kvl_test::log_capture::scope s(log);
        layer.load(*doc.RootElement(), 0);
        EXPECT_EQ(log.count(corrupt), r.reported ? 1u : 0u);
        EXPECT_EQ(layer.position_in_stack, r.position);
        // The id "x" belongs to no clip, and the other rows have no id at all. In both cases the
        // layer is left without a clip.
        EXPECT_FALSE(layer.getClip());
        EXPECT_TRUE(std::isfinite(layer.getOpacity()));
        // A size of "inf" must not reach the integer field, which stays at 0 as it does for a
        // layer without a clip.
        EXPECT_EQ(layer.size_x.getIntValue(), 0);
    }
}

TEST_F(LayerPersist, VersionFixesFollowTheLoadingPreloadFile)
{
    TiXmlElement holder("Track");
    save_pair(holder, [](kvl_layer& l) { l.slider_translationX.setValue(0.25f); });
    const char* v001 = "V001 Version Warning, Preload file saved with version <2600 and opened with version "
                       ">2600, ensure output size is correct";
    const char* v002 =
        "V002 Version Warning, Preload file saved with version <3000 and opened with version >3000";
    int W = 1, H = 1;
    kvl_get_render_size(&W, &H);
    // The rows sit on both sides of each limit: the first fix applies from version 1 to 2600, the
    // second from 1 to 3000. Version 0 is treated like no file at all, so neither applies.
    const struct {
        int version; // -1: no preload file is being loaded
        bool fix1, fix2;
    } rows[] = {{-1, false, false},  {0, false, false},   {1, true, true},     {2600, true, true},
                {2601, false, true}, {3000, false, true}, {3001, false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        // The scope sits in an optional so that the row with -1 can do without one. It ends with
        // the row, which takes the version back before the next row begins.
        std::optional<kvl_layer::t_document_version_scope> scope;
        if (r.version >= 0)
            scope.emplace(r.version);
        kvl_clip clip;
        kvl_layer layer;
        kvl_test::log_capture log;
        kvl_test::log_capture::scope s(log);
        load_pair(holder, layer, clip, 100);
        const std::vector<wxString> texts = log.take_texts();
        std::vector<wxString> want;
        if (r.fix1)
            want.push_back(v001);
        if (r.fix2)
            want.push_back(v002);
        EXPECT_EQ(texts, want);
        // p is the smallest power of two that is not below the render width. The first fix scales
        // the translation by p / W: with W = 1920, p is 2048 and -0.5 becomes -0.533. The clamp
        // keeps the result within what the slider can express.
        unsigned p = 1;
        while (p < unsigned(W))
            p *= 2;
        const double tx = r.fix1 ? std::clamp(-0.5 * p / W, -1.0, 1.0) : -0.5;
        EXPECT_NEAR(layer.getTranslationXY().first, tx, 1e-4);
    }
    EXPECT_EQ(kvl_layer::loading_document_version(), 0); // every scope ended
}

TEST_F(LayerPersist, TransitionGlidesTheSlidersForASecondAndKeepsModes)
{
    TiXmlElement holder("Track");
    save_pair(holder, [](kvl_layer& l) {
        l.slider_opacity.setValue(0.2f);
        l.slider_scale.setValue(0.6f);
    });
    TiXmlElement* le = holder.FirstChildElement("Layer");
    // Without its child the rotation slider has no target, so it has to stay at 0.9 instead of
    // gliding to some default.
    le->RemoveChild(le->FirstChildElement("slider_rotation"));

    kvl_layer layer;
    layer.slider_opacity.setValue(1.0f);
    layer.slider_rotation.setValue(0.9f);
    layer.scalemode_list.setSelection(kvl_scalemode::fill);
    layer.load_transition(*le);
    // The clock moves once per step and then every slider runs, so that they all glide over the
    // same time.
    auto step = [&](double ms) {
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + ms);
        for (kvl_slider_ext* s : layer.sliders)
            s->before_render_frame();
    };
    // The glide lasts 1000 ms. Halfway from 1.0 to 0.2 the opacity is 0.6; the second step ends at
    // 1001 ms, just past the end, where the targets must be reached.
    step(500);
    EXPECT_NEAR(layer.getOpacity(), 0.6, 1e-2);
    step(501);
    EXPECT_NEAR(layer.getOpacity(), 0.2, 1e-5);
    EXPECT_NEAR(layer.slider_scale.getValue(), 0.6, 1e-5);
    EXPECT_NEAR(layer.slider_rotation.getValue(), 0.9, 1e-6); // no child, no glide
    EXPECT_EQ(layer.getScaleModeIndex(), kvl_scalemode::fill);
}

TEST_F(Layer, StoreStateWritesTheLayerKeysAndTheClipsOnlyWithAClip)
{
    kvl_layer layer;
    std::map<std::string, float> state;
    layer.storeState("/p/", state);
    EXPECT_TRUE(state.empty());
    auto clip = clip_with_media();
    layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
    layer.storeState("/p/", state);
    // The last key does not carry the given prefix: the layer also writes an entry under the fixed
    // address of the layer manager.
    for (const char* k : {"/p/opacity", "/p/translationx", "/p/translationy", "/p/scale", "/p/scalexy",
                          "/p/rotation", "/p/mode", "/p/aspectmode", "/p/tiling", "/kvl/layermanager"})
        EXPECT_EQ(state.count(k), 1u) << k;
    bool clip_keys = false;
    // rfind with position 0 looks at the start of the key and nowhere else, which makes it a test
    // for the prefix.
    for (const auto& [k, v] : state)
        clip_keys |= k.rfind("/p/clip/", 0) == 0;
    EXPECT_TRUE(clip_keys);
}

// ---------------------------------------------------------------- OSC "load"

// Where the OSC messages of these tests go: the first layer of the first track.
constexpr const char* kLayerAddress = "/kvl/track/1/layer/1";

TEST_F(Layer, OscLoadTakesACopyOfAPlaceOrAClipForAPath)
{
    // Both vectors own clips and are declared before the layer, so the layer is destroyed first
    // and does not outlast a clip it shows. Clips made for earlier rows stay alive in made until
    // the test ends.
    std::vector<std::unique_ptr<kvl_clip>> places, made;
    for (int i = 0; i < 5; ++i)
        places.push_back(clip_with_media());
    std::vector<wxString> opened;
    // The number in a message counts from 1, while this index counts from 0. A load of 0 therefore
    // finds no place although places[0] exists, and 9 lies beyond the five places.
    kvl_layer::services.preload_place_clip = [&](int i) {
        return i >= 0 && i < int(places.size()) ? kvl_wptr<kvl_clip>(places[size_t(i)].get())
                                                : kvl_wptr<kvl_clip>();
    };
    kvl_layer::services.create_clip_copy = [&](kvl_wptr<kvl_clip> from) {
        made.push_back(std::make_unique<kvl_clip>());
        made.back()->copy_over(*from, 0);
        return kvl_wptr<kvl_clip>(made.back().get());
    };
    // One path opens and any other gives null. The list of paths shows later which texts reached
    // this service at all.
    kvl_layer::services.open_media = [&](const wxString& path) -> kvl_cached_media* {
        opened.push_back(path);
        return path == "/media/a.mov" ? media.get() : nullptr;
    };
    kvl_layer::services.create_clip = [&](kvl_cached_media* m) {
        made.push_back(std::make_unique<kvl_clip>());
        made.back()->setMedia(m, 1);
        return kvl_wptr<kvl_clip>(made.back().get());
    };

    kvl_layer layer;
    // The same layer goes through all rows, so a row that expects no clip after one that had a
    // clip also shows that a failed load takes the old clip away. A path that opens nothing
    // differs from that: it still gives a clip, but one without media.
    const struct {
        const char* what;
        std::function<void(osc::OutboundPacketStream&)> args;
        bool has_clip;
        bool has_media;
        bool operator_at_work = false;
    } rows[] = {
        {"place 3", [](auto& s) { s << "load" << 3.0f; }, true, true},
        {"place 3 as an integer with an id", [](auto& s) { s << "load" << int32_t(3); }, true, true},
        {"place 0", [](auto& s) { s << "load" << 0.0f; }, false, false},
        {"place beyond the bank", [](auto& s) { s << "load" << 9.0f; }, false, false},
        {"a place that is no number", [](auto& s) { s << "load" << std::nanf(""); }, false, false},
        {"a path",
         [](auto& s) {
             s << "load"
               << "/media/a.mov";
         },
         true, true},
        {"a path that opens nothing",
         [](auto& s) {
             s << "load"
               << "/media/none.mov";
         },
         true, false},
        // The media cache's names for a text asked of the operator in a modal
        // dialog: a remote message never opens one, also while the operator
        // is at work (a dialog of theirs runs the event loop the OSC server
        // is served from).
        {"the new text",
         [](auto& s) {
             s << "load"
               << "New text";
         },
         true, false},
        {"the new rich text while the operator asks",
         [](auto& s) {
             s << "load"
               << "New Richtext";
         },
         true, false, true},
        {"the new rich text without its dialog",
         [](auto& s) {
             s << "load"
               << "New Richtext Do Not Show Dialog";
         },
         true, false, true},
        {"nothing", [](auto& s) { s << "load"; }, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The marker would be lost if loading a clip reset the fields as a plain setClip does.
        layer.pos_x.setIntValue(1);
        kvl_test::osc_message m(kLayerAddress, r.args);
        // The request object stands for an operator in the middle of a dialog and lasts until the
        // end of the row.
        std::optional<kvl_operator_request> asked;
        if (r.operator_at_work)
            asked.emplace();
        // True means that the command was recognised, also when its argument is unusable or
        // missing.
        EXPECT_TRUE(layer.osccallback(*m.message, wxString()));
        EXPECT_EQ(bool(layer.getClip()), r.has_clip);
        if (r.has_clip) {
            EXPECT_EQ(layer.getClip()->getMedia() != nullptr, r.has_media);
            EXPECT_EQ(layer.getClip()->layers.size(), 1u);
        }
        EXPECT_EQ(layer.pos_x.getIntValue(), 1); // the fields keep their values
    }
    // The three text names are absent from this list: they were turned away before open_media was
    // asked.
    EXPECT_EQ(opened, (std::vector<wxString>{"/media/a.mov", "/media/none.mov"}));

    // "LOAD" is no command: the base ignores a string.
    kvl_test::osc_message upper(kLayerAddress, [](auto& s) { s << "LOAD" << 3.0f; });
    EXPECT_FALSE(layer.osccallback(*upper.message, wxString()));
    EXPECT_FALSE(layer.getClip());
}

// ---------------------------------------------------------------- GL

TEST_F(Layer, RepeatModesSetTheWrapOfTheClipTexture)
{
    kvl_test::gl_context gl;
    if (!gl.ok())
        KVL_SKIP_OR_FAIL("no GL context");
    auto clip = clip_with_media();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // Storage of 4 x 4 without contents is enough, as only the wrap parameters are read. The
    // texture is unbound again so that bind_texture has to bind it itself.
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    clip->clip_texture = tex;
    kvl_layer layer;
    layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
    const struct {
        int mode;
        GLint s, t;
    } rows[] = {
        {kvl_layer::repeat_none, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER},
        {kvl_layer::repeat_x, GL_REPEAT, GL_CLAMP_TO_BORDER},
        {kvl_layer::repeat_y, GL_CLAMP_TO_BORDER, GL_REPEAT},
        {kvl_layer::repeat_xy, GL_REPEAT, GL_REPEAT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        layer.repeatmode_list.setSelection(r.mode);
        // The wrap queries below read whatever texture is bound, so they depend on bind_texture
        // leaving the clip's texture bound.
        EXPECT_EQ(layer.bind_texture(), tex);
        GLint s = 0, t = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        EXPECT_EQ(s, r.s);
        EXPECT_EQ(t, r.t);
    }
    // With no texture in the clip the layer falls back to the black one of the pool. Clearing the
    // name first also keeps the clip from holding a deleted texture.
    clip->clip_texture = 0;
    EXPECT_EQ(layer.bind_texture(), kvl_texturepool::black());
    glDeleteTextures(1, &tex);
}

// ---------------------------------------------------------------- sets and copies

TEST_F(Layer, ChainedLayersMoveTheirSameSlidersTogether)
{
    kvl_layer a, b, c;
    a.chain.setValue(1);
    b.chain.setValue(1);
    // All three layers are handed over, but c has no chain set. Membership is decided by the chain
    // value, not by being in the list.
    kvl_layer::set_transformset({kvl_wptr<kvl_layer>(&a), kvl_wptr<kvl_layer>(&b), kvl_wptr<kvl_layer>(&c)});
    for (kvl_layer* l : {&a, &b, &c})
        l->slider_rotation.setValue(0.5f);
    a.slider_rotation.setValue(0.6f);
    EXPECT_NEAR(b.slider_rotation.getValue(), 0.6, 1e-6) << "chained: moves along";
    EXPECT_NEAR(c.slider_rotation.getValue(), 0.5, 1e-6) << "not chained";
    EXPECT_NEAR(b.slider_opacity.getValue(), a.slider_opacity.getValue(), 1e-6);
    // The link works in both directions: here b leads and a follows. The rotation of a must stay
    // where it was, since sliders are paired by kind.
    b.slider_scale.setValue(0.3f);
    EXPECT_NEAR(a.slider_scale.getValue(), 0.3, 1e-6) << "each slider with its own kind";
    EXPECT_NEAR(a.slider_rotation.getValue(), 0.6, 1e-6);

    // Unchained: the set is given again and b moves alone.
    a.chain.setValue(0);
    // The links are made in this call, so it has to follow a change of the chain values. Now b is
    // the only chained layer left.
    kvl_layer::set_transformset({kvl_wptr<kvl_layer>(&a), kvl_wptr<kvl_layer>(&b), kvl_wptr<kvl_layer>(&c)});
    b.slider_rotation.setValue(0.9f);
    EXPECT_NEAR(a.slider_rotation.getValue(), 0.6, 1e-6);
    EXPECT_TRUE(b.slider_rotation.transformwidgets.empty()) << "a set of one links nothing";
}

TEST_F(Layer, CopyOverTakesEveryPlacementSettingButTheClip)
{
    // The target shows the same media, as a place's template does: the fields
    // keep within their media's ranges.
    auto clip = clip_with_media();
    auto target_clip = clip_with_media();
    kvl_layer from, to;
    from.setClip(kvl_wptr<kvl_clip>(clip.get()));
    to.setClip(kvl_wptr<kvl_clip>(target_clip.get()));
    from.slider_opacity.setValue(0.2f);
    from.slider_scale.setValue(0.7f);
    from.slider_scaleratio.setValue(0.3f);
    from.slider_rotation.setValue(0.1f);
    from.slider_translationX.setValue(0.9f);
    from.slider_translationY.setValue(0.4f);
    from.scalemode_list.setSelection(kvl_scalemode::pixelwise);
    from.repeatmode_list.setSelection(kvl_layer::repeat_y);
    from.pos_x.setIntValue(-20);
    from.size_y.setIntValue(300);
    to.copy_over(from);
    // Both layers hold their sliders in the same order, so equal indexes mean the same kind of
    // slider.
    for (size_t i = 0; i < from.sliders.size(); ++i)
        EXPECT_FLOAT_EQ(to.sliders[i]->getValue(), from.sliders[i]->getValue()) << i;
    EXPECT_EQ(to.getScaleModeIndex(), kvl_scalemode::pixelwise);
    EXPECT_EQ(to.getRepeatModeIndex(), kvl_layer::repeat_y);
    EXPECT_EQ(to.getMode(), from.getMode());
    for (size_t i = 0; i < from.positioners.size(); ++i)
        EXPECT_EQ(to.positioners[i]->getIntValue(), from.positioners[i]->getIntValue()) << i;
    // The target keeps its own clip, and the source's clip still counts one layer, so the copy did
    // not attach itself to it.
    EXPECT_TRUE(to.clipIsSameAs(kvl_wptr<kvl_clip>(target_clip.get())));
    EXPECT_EQ(clip->layers.size(), 1u);

    from.copy_over(from); // itself: nothing changes
    EXPECT_FLOAT_EQ(from.getOpacity(), 0.2f);
}

TEST_F(Layer, UpdatePreloadclipCopiesIntoThePlaceAsTheSettingsSay)
{
    // The journal plays the part of the place: it notes the order of the calls and holds the one
    // value that they change.
    struct t_journal {
        std::vector<std::string> calls;
        float place_opacity = 0.9f;
    } j;
    kvl_layer::services.preload_get_layer_opacity = [&](kvl_wptr<kvl_preloadclip>) {
        j.calls.push_back("get");
        return j.place_opacity;
    };
    kvl_layer::services.preload_set_layer_opacity = [&](kvl_wptr<kvl_preloadclip>, float o) {
        j.calls.push_back("set");
        j.place_opacity = o;
    };
    // Like a real copy this overwrites the opacity of the place. To keep the old one it must be
    // read before the copy and written back after it: 0.9 is read, the copy makes it 0.4, the set
    // returns it to 0.9.
    kvl_layer::services.preload_do_layer_copy_over = [&](kvl_wptr<kvl_preloadclip>, kvl_layer& l) {
        j.calls.push_back("copy");
        j.place_opacity = l.getOpacity();
    };
    auto place_clip = clip_with_media();
    kvl_layer::services.preload_as_clip = [&](kvl_wptr<kvl_preloadclip>) {
        return kvl_wptr<kvl_clip>(place_clip.get());
    };
    // Any registered widget stands for the place: the services only pass it on.
    kvl_preloadclip place;
    // Force replaces the affect flag alone. The last row copies the layer but leaves the key-in at
    // 0, because clip_affect is off. In the third row clip_affect is on and the key-in still stays
    // 0, as nothing is written when the layer neither affects the place nor is forced.
    const struct {
        const char* what;
        bool force, affect, no_opacity, clip_affect;
        std::vector<std::string> calls;
        float place_opacity;
        float place_key_in;
    } rows[] = {
        {"affecting, the place keeps its opacity",
         false,
         true,
         true,
         true,
         {"get", "copy", "set"},
         0.9f,
         0.3f},
        {"affecting, the opacity too", false, true, false, true, {"get", "copy"}, 0.4f, 0.3f},
        {"not affecting", false, false, true, true, {}, 0.9f, 0},
        {"not affecting but forced", true, false, true, false, {"get", "copy", "set"}, 0.9f, 0},
    };
    kvl_singleton_ref<kvl_config> cfg;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Assigning an empty journal clears the calls and brings the opacity back to 0.9 from its
        // initializer.
        j = {};
        place_clip->setKeyInValue(0);
        cfg->setBool("/windows/misc/", "layer_affect_preload_no_opacity", r.no_opacity);
        cfg->setBool("/windows/misc/", "clip_affect_preload", r.clip_affect);
        kvl_layer::layer_affect_preload = r.affect;
        auto clip = clip_with_media();
        clip->setKeyInValue(0.3f);
        kvl_layer layer;
        layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
        layer.slider_opacity.setValue(0.4f);
        layer.setPreloadclip(kvl_wptr<kvl_preloadclip>(&place));
        layer.updatePreloadclip(r.force);
        EXPECT_EQ(j.calls, r.calls);
        EXPECT_NEAR(j.place_opacity, r.place_opacity, 1e-6);
        EXPECT_NEAR(place_clip->getKeyInValue(), r.place_key_in, 1e-6);
        layer.setPreloadclip({}); // the place's own services are not asked as it goes
    }
    // The flag is static and the configuration is shared, and TearDown does not touch either of
    // these, so they are set again here for the tests that follow.
    kvl_layer::layer_affect_preload = true;
    cfg->setBool("/windows/misc/", "layer_affect_preload_no_opacity", true);
    cfg->setBool("/windows/misc/", "clip_affect_preload", true);
}

// ---------------------------------------------------------------- the preview on GL

class LayerPreview : public Layer {
protected:
    // A clip texture of one colour, 4 x 4.
    GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b)
    {
        // Byte values become fractions of 1, so 250 is passed on as about 0.98.
        const float rgb[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
        return kvl_test::solid_texture(4, 4, rgb);
    }
};

TEST_F(LayerPreview, TheLastLayerGoingWithoutAContextLeavesGlAlone)
{
    kvl_test::gl_context gl;
    if (!gl.ok())
        KVL_SKIP_OR_FAIL("no GL context");
    // Declared after gl, the pool is destroyed before the context object.
    kvl_test::texture_pool pool;
    auto clip = clip_with_media();
    const GLuint tex = solid_texture(0, 250, 0);
    clip->clip_texture = tex;
    constexpr int side = 8;
    {
        kvl_layer layer;
        layer.setClip(kvl_wptr<kvl_clip>(clip.get()));
        layer.scalemode_list.setSelection(kvl_scalemode::fill);
        layer.make_preview(wxSize(side, side), 1);
        ASSERT_NE(kvl_layer::preview_shader, nullptr);
        ASSERT_TRUE(kvl_layer::preview_shader->compiled);
        // The display has to be fetched while the context is still current; once it is released,
        // GLX has no current display to return.
        Display* display = glXGetCurrentDisplay();
        ASSERT_NE(display, nullptr);
        // None and a null context release the current one. GL calls made after this have no
        // defined effect, so the layer's destructor at the end of the block has to do without
        // them.
        ASSERT_TRUE(glXMakeCurrent(display, None, nullptr));
        // The layer goes here, the last one, with no context current.
    }
    // The program is shared by all layers through a static pointer. It must be null after the last
    // layer goes, or the next preview would take the old program for a usable one.
    EXPECT_EQ(kvl_layer::preview_shader, nullptr);
    // The context has to be current again before the next preview, which compiles the program and
    // draws with it.
    gl.make_current();
    // The next layer's preview builds the program again and draws.
    kvl_layer again;
    again.setClip(kvl_wptr<kvl_clip>(clip.get()));
    again.scalemode_list.setSelection(kvl_scalemode::fill);
    again.make_preview(wxSize(side, side), 1);
    ASSERT_NE(kvl_layer::preview_shader, nullptr);
    EXPECT_TRUE(kvl_layer::preview_shader->compiled);
    // GL keeps an error until it is asked for, so this one check covers the calls made since the
    // context came back.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    clip->clip_texture = 0;
    glDeleteTextures(1, &tex);
}

} // namespace
