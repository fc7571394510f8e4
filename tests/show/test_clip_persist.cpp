// The "Clip" element written and read back, elements with missing or
// unreadable attributes, the state map's keys, copies from stopped, finished
// and playing clips, and the same-media test for transitions.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "show/kvl_clip.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Saves clips to TinyXML elements, loads them into other clips or copies clip to clip, and
// compares what arrives with what was set. The fixture hands a fresh widget registry to the
// services and pins the frame clock at 1000 ms before each test. `saved` and `parse` supply the
// elements that `load` reads. A second fixture derives from this one and adds an effect manager
// that holds parameters per clip and effect name, so that they can be followed from one clip to
// another.
class ClipPersist : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        kvl_frameclock::millis_double = 1000;
        kvl_frameclock::millis.store(1000);
    }

    // The medium is 4 by 4 pixels with 100 frames of 10 ms. The caller owns it and clips get only
    // the raw pointer, so the tests declare it before the clip, which makes it outlive the clip.
    static std::unique_ptr<kvl_test::solid_media> make_media(const wxString& path)
    {
        auto m = std::make_unique<kvl_test::solid_media>(4, 4, 100, 10);
        wxString name(path);
        m->openVerifyInit(&name);
        return m;
    }

    // The "Clip" element of a clip, kept alive in `holder`.
    static TiXmlElement* saved(kvl_clip& clip, TiXmlElement& holder)
    {
        clip.save(holder);
        return holder.FirstChildElement("Clip");
    }

    // Returns a copy because the document owns its root and is gone when this call ends; copying a
    // TiXmlElement takes its attributes and children along. Text without a root element gives an
    // element named "none", so no null is dereferenced.
    static TiXmlElement parse(const char* text)
    {
        TiXmlDocument doc;
        doc.Parse(text);
        return doc.RootElement() ? *doc.RootElement() : TiXmlElement("none");
    }

    // Declared before `services`, which is given its raw pointer, so the registry is destroyed
    // after it.
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(ClipPersist, RoundTripKeepsKeyPointsSpeedAndModeAndStartsAtKeyIn)
{
    kvl_clip clip;
    clip.setKeyInValue(0.25f);
    clip.setKeyOutValue(0.75f);
    clip.setSpeed(2);
    clip.setPlayMode("bounce");
    // 0.6 lies between the key points 0.25 and 0.75, so the 0.25 expected after loading comes from
    // starting at key-in and not from limiting an old position to the range.
    clip.set_position(0.6);
    // Cleared first so that the count of 2 below does not depend on the slots a new clip starts
    // with.
    clip.effect_names.Clear();
    clip.effect_names.Add("0-No-Effect");
    clip.effect_names.Add("sys_SlowMotion");
    clip.clip_audio_fade = 0.5;
    clip.audio_start_channel = 3;
    clip.use_cascading_fade = 0;

    TiXmlElement holder("Layer");
    TiXmlElement* e = saved(clip, holder);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Attribute("movie"), nullptr); // no media, no path
    EXPECT_EQ(e->FirstChildElement("media"), nullptr);
    for (const char* child :
         {"slider_begin", "slider_end", "slider_pos", "slider_speed", "slider_mode", "fxbatch"})
        EXPECT_NE(e->FirstChildElement(child), nullptr) << child;

    kvl_clip back;
    back.load(*e, 0);
    EXPECT_EQ(back.getMedia(), nullptr);
    EXPECT_FLOAT_EQ(back.getKeyInValue(), 0.25f);
    EXPECT_FLOAT_EQ(back.getKeyOutValue(), 0.75f);
    EXPECT_NEAR(back.getCurrentspeed(), 2.0, 1e-5);
    // The test never sets this field itself; after loading it has to agree with the loaded speed
    // of 2.
    EXPECT_NEAR(back.speed_before_oneshot, 2.0, 1e-5);
    EXPECT_EQ(back.getModeAsString(), "bounce");
    EXPECT_NEAR(back.get_position(), 0.25, 1e-6);
    ASSERT_EQ(back.effect_names.GetCount(), 2u);
    EXPECT_EQ(back.effect_names[1], "sys_SlowMotion");
    EXPECT_EQ(back.clip_audio_fade, 0.5);
    EXPECT_EQ(back.getAudioStartChannel(), 3);
    EXPECT_EQ(back.use_cascading_fade, 0);
}

TEST_F(ClipPersist, WithMediaTheMovieAttributeAndMediaChildAreWritten)
{
    auto media = make_media("/shows/a/clip.mov");
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    TiXmlElement holder("Layer");
    TiXmlElement* e = saved(clip, holder);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Attribute("movie"), nullptr);
    EXPECT_STREQ(e->Attribute("movie"), "/shows/a/clip.mov");
    EXPECT_NE(e->FirstChildElement("media"), nullptr);
    // Without a media cache the path opens nothing: the clip loads without media.
    kvl_clip back;
    back.load(*e, 0);
    EXPECT_EQ(back.getMedia(), nullptr);
}

// Attributes that are missing or not finite numbers leave the clip's values.
TEST_F(ClipPersist, MissingAndUnreadableAttributesCountAsMissing)
{
    // The last three columns are the values expected after loading. 0.7, 2 and 0 are also what the
    // loop presets, so a row that repeats them says the attribute was passed over. A channel of -4
    // is refused and 2 stays, while a cascading fade of 7 is taken as "on" and stored as 1.
    const struct {
        const char* what;
        const char* xml;
        double fade;
        int channel;
        int cascading;
    } rows[] = {
        {"nothing at all", "<Clip/>", 0.7, 2, 0},
        {"NaN and infinity", R"(<Clip currentFrame="nan" clip_audio_fade="inf" asio_index_channel="x"/>)",
         0.7, 2, 0},
        {"a negative channel", R"(<Clip asio_index_channel="-4" use_cascading_fade="7"/>)", 0.7, 2, 1},
        {"all present", R"(<Clip clip_audio_fade="0.25" asio_index_channel="5" use_cascading_fade="0"/>)",
         0.25, 5, 0},
        {"an empty slider child",
         R"(<Clip><slider_speed/><slider_begin><Slider value="nan"/></slider_begin></Clip>)", 0.7, 2, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TiXmlElement e = parse(r.xml);
        kvl_clip clip;
        clip.clip_audio_fade = 0.7;
        clip.audio_start_channel = 2;
        clip.use_cascading_fade = 0;
        // Key-in and speed are expected unchanged in every row, also in the last one, where
        // "slider_speed" has no child to read and "slider_begin" holds a NaN.
        clip.setKeyInValue(0.1f);
        clip.setSpeed(3);
        clip.load(e, 0);
        EXPECT_EQ(clip.clip_audio_fade, r.fade);
        EXPECT_EQ(clip.getAudioStartChannel(), r.channel);
        EXPECT_EQ(clip.use_cascading_fade, r.cascading);
        EXPECT_TRUE(std::isfinite(clip.getCurrentframe()));
        EXPECT_FLOAT_EQ(clip.getKeyInValue(), 0.1f);
        EXPECT_NEAR(clip.getCurrentspeed(), 3.0, 1e-5);
        // Loading moves the play head to key-in, here the preset 0.1, even when the element holds
        // nothing.
        EXPECT_NEAR(clip.get_position(), 0.1, 1e-6);
    }
}

TEST_F(ClipPersist, StateKeysFollowTheControlsAndTheMode)
{
    kvl_clip clip;
    clip.setPlayMode("loop");
    clip.setKeyInValue(0.125f);
    std::map<std::string, float> state;
    clip.storeState("/kvl/track/1/layer/1/clip/", state);
    // The values are those of the controls, not the quantities they stand for: a new clip plays at
    // speed 1, but its speed control reads 0.6. The mode's name is part of the key, and comparing
    // whole maps also catches a key too many.
    const std::map<std::string, float> want = {
        {"/kvl/track/1/layer/1/clip/keyin", 0.125f},
        {"/kvl/track/1/layer/1/clip/keyout", 1.0f},
        {"/kvl/track/1/layer/1/clip/speed", 0.6f},
        {"/kvl/track/1/layer/1/clip/position", clip.position_control.getValue()},
        {"/kvl/track/1/layer/1/clip/mode:loop", clip.mode.getValue()},
    };
    EXPECT_EQ(state, want);
}

TEST_F(ClipPersist, CopiesTakeSpeedAndModeOnlyFromPlayingOrFinishedClips)
{
    auto media = make_media("solid");
    // Traced by row: the stopped clip leaves the copy at -1 and "jitter"; the one-shot has run
    // down to speed 0, so its 3 from before the end is handed on; the bouncing clip gives its
    // current 2 and not the 1 it remembers.
    const struct {
        const char* what;
        const char* mode;
        float speed;
        double before_oneshot;
        double want_speed;
        const char* want_mode;
    } rows[] = {
        {"a stopped clip hands on neither", "stop", 2, 1, -1, "jitter"},
        {"a finished one-shot hands on its running speed", "oneshot", 0, 3, 3, "oneshot"},
        {"a playing clip hands on both", "bounce", 2, 1, 2, "bounce"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_clip from;
        from.setMedia(media.get(), 1);
        from.setKeyInValue(0.3f);
        from.setKeyOutValue(0.8f);
        from.setPlayMode(r.mode);
        from.setSpeed(r.speed);
        from.speed_before_oneshot = r.before_oneshot;
        from.set_position(0.5);
        kvl_clip copy;
        // No row uses "jitter" or -1 for the source, so finding them after the copy proves that
        // speed and mode were left alone.
        copy.setPlayMode("jitter");
        copy.setSpeed(-1);
        copy.copy_over(from, 1);
        EXPECT_EQ(copy.getMedia(), media.get());
        EXPECT_FLOAT_EQ(copy.getKeyInValue(), 0.3f);
        EXPECT_FLOAT_EQ(copy.getKeyOutValue(), 0.8f);
        EXPECT_NEAR(copy.getCurrentspeed(), r.want_speed, 1e-5);
        EXPECT_EQ(copy.getModeAsString(), r.want_mode);
        // The remembered speed is copied in every row, even from the stopped clip whose current
        // speed is not.
        EXPECT_EQ(copy.speed_before_oneshot, r.before_oneshot);
        EXPECT_NEAR(copy.get_position(), 0.3, 1e-6); // a copy starts at key-in
    }
}

TEST_F(ClipPersist, SameMediaTestNormalisesButKeepsLetterCase)
{
    auto media = make_media("/shows/a/clip.mov");
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    // In the second path "./" drops out and "b/.." cancels itself, which leaves /shows/a/clip.mov.
    // The third differs in one capital letter only and counts as another medium.
    const struct {
        const char* xml;
        bool same;
    } rows[] = {
        {R"(<Clip movie="/shows/a/clip.mov"/>)", true},
        {R"(<Clip movie="/shows/a/./b/../clip.mov"/>)", true},
        {R"(<Clip movie="/shows/a/Clip.mov"/>)", false},
        {R"(<Clip movie="/shows/a/other.mov"/>)", false},
        {R"(<Clip/>)", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.xml);
        TiXmlElement e = parse(r.xml);
        EXPECT_EQ(clip.has_same_attributes_for_transition(e), r.same);
    }
    // A clip without media matches no element, even one that names a movie.
    kvl_clip bare;
    TiXmlElement e = parse(R"(<Clip movie="/shows/a/clip.mov"/>)");
    EXPECT_FALSE(bare.has_same_attributes_for_transition(e));
}

} // namespace

namespace {

// The effect parts of the element, on a stand-in effect manager.
class ClipPersistEffects : public ClipPersist {
protected:
    // Widgets waiting for deletion go while `fx` still exists: as a member of the derived class it
    // is destroyed before the registry in the base.
    void TearDown() override { registry->clear_widgets_marked_for_deletion(); }

    // The smallest concrete widget that carries a value, used as an effect's parameter.
    class param : public kvl_widget {
    public:
        kvl_wtype getType() override { return kvl_wt::slider; }
    };
    kvl_test::clip_effects fx;
};

TEST_F(ClipPersistEffects, SlotsAndTheirParametersRoundTripAndMissingEffectsAreReplacedWithFX004)
{
    kvl_clip clip;
    clip.effect_names.Clear();
    for (const char* n : {"A", "0-No-Effect", "old"})
        clip.effect_names.Add(n);
    param a1, a2;
    a1.setValue(0.25f);
    a2.setValue(0.5f);
    // Parameters are found by clip and effect name, so they have to be entered before the clip is
    // saved.
    fx.kept[{&clip, "A"}].params = {kvl_wptr<kvl_widget>(&a1), kvl_wptr<kvl_widget>(&a2)};
    TiXmlElement holder("holder");
    TiXmlElement* e = saved(clip, holder);
    ASSERT_NE(e, nullptr);
    const TiXmlElement* batch = e->FirstChildElement("fxbatch");
    ASSERT_NE(batch, nullptr);
    int fx_count = 0;
    for (const TiXmlElement* f = batch->FirstChildElement("fx"); f; f = f->NextSiblingElement("fx"))
        ++fx_count;
    EXPECT_EQ(fx_count, 3) << "empty slots are written too";

    // "old" is no longer installed and has a replacement; "gone" has none.
    fx.unknown = {"old", "gone"};
    fx.replacements = {{"old", "new"}};
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    kvl_clip loaded;
    param b1, b2;
    // The loading clip needs parameters of its own under the same effect name before `load`, which
    // fills them in order: 0.25 into the first, 0.5 into the second.
    fx.kept[{&loaded, "A"}].params = {kvl_wptr<kvl_widget>(&b1), kvl_wptr<kvl_widget>(&b2)};
    // Works on a copy because the element as saved is needed again below. InsertEndChild adds a
    // clone, so `gone` may live on the stack.
    TiXmlElement copy(*e);
    TiXmlElement gone("fx");
    gone.SetAttribute("name", "gone");
    copy.FirstChildElement("fxbatch")->InsertEndChild(gone);
    loaded.load(copy, 0);
    std::vector<std::string> names;
    for (const wxString& n : loaded.effect_names)
        names.push_back(n.ToStdString());
    // "old" becomes "new", while "gone" has no replacement and keeps its name and its slot.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "0-No-Effect", "new", "gone"}));
    EXPECT_FLOAT_EQ(b1.getValue(), 0.25f);
    EXPECT_FLOAT_EQ(b2.getValue(), 0.5f);
    int reports = 0;
    for (const wxString& t : log.take_texts())
        if (t.Contains("FX004: Shader replacement: old replaced with new"))
            ++reports;
    EXPECT_EQ(reports, 1);

    // Without "fxbatch" the slots stay as they were.
    TiXmlElement bare(*e);
    bare.RemoveChild(bare.FirstChildElement("fxbatch"));
    loaded.load(bare, 0);
    // The four slots of the previous load are still there, not the three that were saved first.
    EXPECT_EQ(loaded.effect_names.GetCount(), 4u);
}

TEST_F(ClipPersistEffects, CopiesTakeTheSlotsAndTheirParameters)
{
    kvl_clip from, to;
    from.effect_names.Clear();
    from.effect_names.Add("A");
    param f1, t1;
    f1.setValue(0.75f);
    fx.kept[{&from, "A"}].params = {kvl_wptr<kvl_widget>(&f1)};
    fx.kept[{&to, "A"}].params = {kvl_wptr<kvl_widget>(&t1)};
    // Listed before create_subwidgets builds the combos, because the first combo is expected to
    // show "A" after the copy.
    fx.names.Add("A");
    to.create_subwidgets();
    to.copy_over(from, 0);
    ASSERT_EQ(to.effect_names.GetCount(), 1u);
    EXPECT_EQ(to.effect_names[0], "A");
    EXPECT_EQ(to.effect_combos[0]->getStringSelection(), "A");
    EXPECT_FLOAT_EQ(t1.getValue(), 0.75f);
}

} // namespace
