// The output renderer as a widget, without GL: its defaults, the callback
// table of its controls, its value driving the opacity, "RenderOutput" saved
// and loaded (the final effect's parameters through the effects seam, the
// audio channel sliders by index), the
// result history rule, and what it leaves behind when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_widget_transformset_member.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class RenderWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is installed before the widget is constructed and, in TearDown, outlives
        // it. It is a raw pointer owned by this fixture, so TearDown has to delete it.
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr).set(kvl_widget::fx, nullptr);
        effects.names.Add(kvl_render::no_effect);
        effects.names.Add("Blur");
        effects.names.Add("Tint");
        render = std::make_unique<kvl_render>();
        for (int p = 0; p < 2; ++p) {
            params[p] = std::make_unique<kvl_slider>();
            // Parameters are kept per pair of widget and effect name, so the renderer must exist
            // before its address can serve as the key. "Tint" gets no entry and therefore has no
            // parameters here.
            effects.kept[{render.get(), "Blur"}].params.push_back(kvl_wptr<kvl_widget>(params[p].get()));
        }
    }
    void TearDown() override
    {
        render.reset();
        // The entries hold only kvl_wptr references to the sliders that params owns, so they are
        // dropped before the sliders themselves.
        effects.kept.clear();
        for (auto& p : params)
            p.reset();
        // Widgets that were only marked for deletion are cleared out while the registry is still
        // installed. Only after that are the services restored and the registry deleted, so that
        // the service slot no longer names it when it goes.
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
    }

    // Hands the renderer the callback a control would send. It does not change the control's own
    // value, so a test sets a toggle or chooser to its new state first and then calls this.
    void click(int id, int kind)
    {
        KVL_CALLBACK cb;
        cb.id = float(id);
        cb.kind = float(kind);
        render->callback(cb);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    kvl_test::temp_home home;
    kvl_test::services services;
    kvl_test::clip_effects effects;
    kvl_widgetregistry* reg = nullptr;
    std::unique_ptr<kvl_slider> params[2];
    std::unique_ptr<kvl_render> render;
};

} // namespace

TEST_F(RenderWidget, StartsWithTheDefaultTransformsAndNoFinalEffect)
{
    kvl_render& r = *render;
    EXPECT_EQ(r.getType(), kvl_wt::render);
    EXPECT_EQ(r.getStaticname(), "/kvl/render");
    EXPECT_FLOAT_EQ(r.getOpacity(), 1);
    EXPECT_FLOAT_EQ(r.getScale(), 1);
    // The ratio slider's default is its middle position, unlike the checks around it, which read
    // converted values rather than slider positions.
    EXPECT_FLOAT_EQ(r.slider_scaleratio.getValue(), 0.5f);
    EXPECT_FLOAT_EQ(r.getRotation(), 0);
    EXPECT_FLOAT_EQ(r.getTranslationX(), 0);
    EXPECT_FLOAT_EQ(r.getTranslationY(), 0);
    EXPECT_EQ(r.final_effect_name, kvl_render::no_effect);
    EXPECT_GT(r.preview_final_effect.getValue(), 0.5f);
    EXPECT_EQ(r.effects_toggle.getValue(), 0);
    EXPECT_EQ(r.transforms_toggle.getValue(), 0);
    EXPECT_EQ(r.view_toggle.getValue(), 0);
    // Each control by its address name, any case.
    for (const char* name : {"opacity", "SCALE", "scalexy", "TranslationX", "translationy", "rotation",
                             "reset", "runtime", "effect"})
        EXPECT_TRUE(r.getChild(name)) << name;
    ASSERT_EQ(r.slider_list.size(), 6u);
    EXPECT_EQ(r.slider_list[1].get(), &r.slider_translationX) << "the panel's order";
    EXPECT_EQ(r.slider_list[5].get(), &r.slider_rotation);
    for (const kvl_panel* p : {&r.effects_panel, &r.transforms_panel}) {
        EXPECT_FALSE(p->scrollbar_enabled);
        EXPECT_FALSE(p->should_render_resizer());
    }
}

TEST_F(RenderWidget, ControlsActAsTheCallbackTableSays)
{
    kvl_render& r = *render;
    // One section open at a time, both ways.
    r.transforms_toggle.setValue(1);
    // Both sections are now marked open, a state the release has to resolve: the section whose
    // toggle was released stays open and the other closes.
    r.effects_toggle.setValue(1);
    click(kvl_render::cb_effects_section, kvl_zs::release);
    EXPECT_EQ(r.transforms_toggle.getValue(), 0);
    r.transforms_toggle.setValue(1);
    click(kvl_render::cb_transforms_section, kvl_zs::release);
    EXPECT_EQ(r.effects_toggle.getValue(), 0);
    EXPECT_EQ(r.transforms_toggle.getValue(), 1);
    // A press is not a release: nothing.
    r.effects_toggle.setValue(1);
    click(kvl_render::cb_transforms_section, kvl_zs::press);
    EXPECT_EQ(r.effects_toggle.getValue(), 1);
    // A section being closed leaves the other one open.
    r.transforms_toggle.setValue(0);
    click(kvl_render::cb_transforms_section, kvl_zs::release);
    EXPECT_EQ(r.effects_toggle.getValue(), 1);
    r.transforms_toggle.setValue(1);
    r.effects_toggle.setValue(0);
    click(kvl_render::cb_effects_section, kvl_zs::release);
    EXPECT_EQ(r.transforms_toggle.getValue(), 1);

    // Moved off their defaults first, otherwise the checks after the reset would pass even if it
    // did nothing.
    r.slider_scale.setValue(0.9f);
    r.slider_rotation.setValue(0.3f);
    click(kvl_render::cb_reset, kvl_zs::release);
    EXPECT_FLOAT_EQ(r.getScale(), 1);
    EXPECT_FLOAT_EQ(r.getRotation(), 0);

    // The chooser's selection and final_effect_name are separate state; the callback carries the
    // first over into the second.
    r.effect_chooser.setSelection(wxString("Tint"));
    click(kvl_render::cb_effect, kvl_zs::release);
    EXPECT_EQ(r.final_effect_name, "Tint");

    r.view_toggle.setValue(1);
    click(kvl_render::cb_view, kvl_zs::release);
    EXPECT_EQ(r.view_toggle.getText(), "Keystone");
    r.view_toggle.setValue(0);
    click(kvl_render::cb_view, kvl_zs::release);
    EXPECT_EQ(r.view_toggle.getText(), "Normal");
}

TEST_F(RenderWidget, RuntimeRestartsOnADoubleClickOrARemotePress)
{
    struct row {
        const char* what;
        int kind;
        bool restarts;
    };
    // The kind alone decides between the rows, as the button's place is the same for all three.
    const row rows[] = {
        {"a double click", kvl_zs::double_click, true},
        {"a press from a remote input (pointer not on the button)", kvl_zs::press, true},
        {"a drag", kvl_zs::drag, false},
    };
    // Never drawn where the pointer can be: a press reaches it from elsewhere.
    render->runtime_text.extents = BBOX(-100000, -100000, -99999, -99999);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Zeroed for each row, so a start time left by the row before cannot pass for a restart. A
        // restart copies the frame clock, giving 5000; a drag leaves 0.
        render->runtime_start = 0;
        kvl_test::set_frame_clock(5000);
        click(kvl_render::cb_runtime, r.kind);
        EXPECT_EQ(render->runtime_start, r.restarts ? 5000 : 0);
    }
    // The clock is set through a free function and not held by the fixture, so it is put back here
    // for the tests that follow.
    kvl_test::set_frame_clock(0);
}

TEST_F(RenderWidget, ItsValueSetsTheOpacity)
{
    render->setValue(0.3f);
    EXPECT_FLOAT_EQ(render->getValue(), 0.3f);
    EXPECT_FLOAT_EQ(render->getOpacity(), 0.3f);
    // Far above the range on purpose: 7.0 must arrive as an opacity of 1.0.
    render->setValue(7.0f);
    EXPECT_FLOAT_EQ(render->getOpacity(), 1.0f) << "clamped like the widget's own value";
}

TEST_F(RenderWidget, RenderOutputRoundTripsTransformsAndTheFinalEffect)
{
    kvl_render& r = *render;
    // Each slider gets a different value, so two sliders swapped in saving or loading would show
    // up.
    r.slider_opacity.setValue(0.25f);
    r.slider_scale.setValue(0.4f);
    r.slider_scaleratio.setValue(0.6f);
    r.slider_rotation.setValue(0.125f);
    r.slider_translationX.setValue(0.75f);
    r.slider_translationY.setValue(0.1f);
    r.effect_chooser.setSelection(wxString("Blur"));
    // Set by hand next to the chooser because no callback runs here to carry the selection over.
    r.final_effect_name = "Blur";
    params[0]->setValue(0.2f);
    params[1]->setValue(0.9f);

    TiXmlElement parent("Render");
    r.save(parent);
    TiXmlElement* out = parent.FirstChildElement(kvl_render::element_name);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->FirstChildElement("FinalFX"));
    EXPECT_STREQ(out->FirstChildElement("FinalFX")->Attribute("name"), "Blur");

    // Everything saved is moved away before loading, so the values checked below can only come
    // from the element.
    r.reset();
    r.final_effect_name = kvl_render::no_effect;
    r.effect_chooser.setSelection(wxString(kvl_render::no_effect));
    params[0]->setValue(0);
    params[1]->setValue(0);
    r.load(*out, 0);
    EXPECT_FLOAT_EQ(r.getOpacity(), 0.25f);
    // The getters convert slider positions: 0.4 reads as a scale of 2. Rotation is a share of a
    // full turn, 0.125 * 360 = 45 degrees, and translation is 2 * v - 1, so 0.75 gives 0.5 and 0.1
    // gives -0.8.
    EXPECT_FLOAT_EQ(r.getScale(), 2.0f);
    EXPECT_FLOAT_EQ(r.slider_scaleratio.getValue(), 0.6f);
    EXPECT_FLOAT_EQ(r.getRotation(), 45.0f);
    EXPECT_FLOAT_EQ(r.getTranslationX(), 0.5f);
    EXPECT_FLOAT_EQ(r.getTranslationY(), -0.8f);
    EXPECT_EQ(r.final_effect_name, "Blur");
    EXPECT_EQ(r.effect_chooser.getStringSelection(), "Blur");
    EXPECT_FLOAT_EQ(params[0]->getValue(), 0.2f);
    EXPECT_FLOAT_EQ(params[1]->getValue(), 0.9f);

    // An effect that is not installed keeps the current one; a missing slider
    // element leaves that slider.
    out->FirstChildElement("FinalFX")->SetAttribute("name", "Gone");
    out->RemoveChild(out->FirstChildElement("slider_rotation"));
    r.slider_rotation.setValue(0.5f);
    // Neither the saved name nor the default, so keeping it is told apart from both loading "Blur"
    // and falling back to no effect. Likewise rotation must stay at 0.5, 180 degrees, and not
    // return to the saved 45.
    r.final_effect_name = "Tint";
    r.load(*out, 0);
    EXPECT_EQ(r.final_effect_name, "Tint");
    EXPECT_FLOAT_EQ(r.getRotation(), 180.0f);
}

TEST_F(RenderWidget, AudioChannelSlidersRoundTripByIndexWithoutMovingTheirLinkedOthers)
{
    kvl_render& r = *render;
    for (int i = 0; i < 2; ++i)
        r.audio_sliders.push_back(std::make_unique<kvl_audioslider>());
    kvl_audioslider& left = *r.audio_sliders[0];
    kvl_audioslider& right = *r.audio_sliders[1];
    left.setValue(0.3f);
    right.setValue(0.8f);

    TiXmlElement parent("Render");
    r.save(parent);
    TiXmlElement* out = parent.FirstChildElement(kvl_render::element_name);
    ASSERT_TRUE(out);
    // After the final effect, by index.
    std::vector<std::string> order;
    for (TiXmlElement* e = out->FirstChildElement(); e; e = e->NextSiblingElement())
        order.push_back(e->Value());
    const auto finalfx = std::find(order.begin(), order.end(), "FinalFX");
    ASSERT_NE(finalfx, order.end());
    // Guards the two reads below: FinalFX and two elements after it make a distance of at least 3
    // to the end.
    ASSERT_GE(order.end() - finalfx, 3);
    EXPECT_EQ(*(finalfx + 1), "slider_audio_0");
    EXPECT_EQ(*(finalfx + 2), "slider_audio_1");
    // A third channel from a show made with more outputs is passed over.
    TiXmlElement extra("slider_audio_2");
    // Borrows the content of channel 0, so the extra element is well formed and only its index, 2,
    // has no slider to go to.
    extra.InsertEndChild(*out->FirstChildElement("slider_audio_0")->FirstChildElement());
    out->InsertEndChild(extra);

    // Linked as the panel links them: moving one moves the other, except while loading.
    left.transformwidgets_add(kvl_wptr<kvl_widget_transformset_member>(&right));
    right.transformwidgets_add(kvl_wptr<kvl_widget_transformset_member>(&left));
    // Left moves by -0.1 from 0.3, and the link applies the same step to right: 0.8 becomes 0.7.
    left.setValue(0.2f);
    ASSERT_NEAR(right.getValue(), 0.7f, 1e-6) << "linked";
    // Apart by another distance than the saved one.
    kvl_widget_transformset_member::global_do_forward = false;
    // With forwarding off the two can be set 0.8 apart, while the saved values are 0.5 apart. If
    // loading forwarded, setting the second slider would drag the first off its loaded value.
    left.setValue(0.1f);
    right.setValue(0.9f);
    // The flag is static and shared by all linked widgets. It is on again before loading, so the
    // check at the end shows that load itself leaves it on.
    kvl_widget_transformset_member::global_do_forward = true;
    r.load(*out, 0);
    EXPECT_FLOAT_EQ(left.getValue(), 0.3f);
    EXPECT_FLOAT_EQ(right.getValue(), 0.8f);
    EXPECT_TRUE(kvl_widget_transformset_member::global_do_forward) << "forwarding back on";
}

TEST_F(RenderWidget, AudioChannelVolumesAreStoredWhenItGoesAndReadBackByIndex)
{
    kvl_singleton_ref<kvl_config> cfg;
    for (float v : {0.5f, 0.25f}) {
        render->audio_sliders.push_back(std::make_unique<kvl_audioslider>());
        render->audio_sliders.back()->setValue(v);
    }
    render.reset();
    // The default of -1 is no possible volume, so a missing entry cannot pass for a stored one.
    EXPECT_DOUBLE_EQ(cfg->getDouble("/render/audiocontrol_0/", "Volume", -1), 0.5);
    EXPECT_DOUBLE_EQ(cfg->getDouble("/render/audiocontrol_1/", "Volume", -1), 0.25);

    // Overwrites the stored 0.25 with a value no slider could have saved, to see it limited on the
    // way in.
    cfg->setDouble("/render/audiocontrol_1/", "Volume", 7.0);
    render = std::make_unique<kvl_render>();
    for (int i = 0; i < 3; ++i)
        render->audio_sliders.push_back(std::make_unique<kvl_audioslider>());
    // Channel 2 has a slider but no stored entry, since only two sliders existed when the first
    // renderer went.
    render->audiocontrol_check_persistence(1);
    EXPECT_FLOAT_EQ(render->audio_sliders[0]->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(render->audio_sliders[1]->getValue(), 1.0f) << "kept in range";
    EXPECT_FLOAT_EQ(render->audio_sliders[2]->getValue(), 1.0f) << "none stored: full volume";
}

TEST_F(RenderWidget, HistoryRequestsRaiseTheDepthAndAnswerFromWhatIsHeld)
{
    kvl_render& r = *render;
    // Plain numbers stand for texture names here; they are only compared, so no GL is needed.
    r.uncorrected_result = 7;
    // Nothing held yet: the current result, and the depth grows to 1 + frames back.
    EXPECT_EQ(r.getResultTextureBeforeCorrection(-3), 7u);
    EXPECT_EQ(r.history_depth, 4u);
    EXPECT_EQ(r.getResultTextureBeforeCorrection(-1), 7u);
    EXPECT_EQ(r.history_depth, 4u) << "never decreases";
    r.result_history = {11, 12, 13, 14};
    struct row {
        int offset;
        GLuint want;
    };
    // The newest entry is last and holds the current frame's place, so -1 gives 13, not 14, and -3
    // gives 11. Further back than is held gives the oldest, and offsets of 0 or more give the
    // current result, 7.
    const row rows[] = {{0, 7}, {5, 7}, {-1, 13}, {-3, 11}, {-10, 11}};
    for (const row& w : rows)
        EXPECT_EQ(r.getResultTextureBeforeCorrection(w.offset), w.want) << w.offset;
    // The -10 request was answered from four entries but still raised the depth, to 1 + 10.
    EXPECT_EQ(r.history_depth, 11u);
    r.result_history.clear(); // not the pool's: nothing to give back
}

TEST_F(RenderWidget, GoingTakesItsSeamsAndEffectControlsAway)
{
    // Kept only to compare addresses; the widget it points to is gone by the time of the last
    // check.
    const kvl_widget* who = render.get();
    // Checked before the reset as well, so that finding it empty afterwards shows the destructor
    // cleared it.
    EXPECT_TRUE(kvl_clip::output_opacity);
    render.reset();
    EXPECT_FALSE(kvl_clip::output_opacity);
    ASSERT_EQ(effects.removed.size(), 1u);
    EXPECT_EQ(effects.removed[0], who);
}
