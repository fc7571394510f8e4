// The slider variants on a real canvas: the named slider's row layout, its
// number field and file loading; the audio slider's meter read back from the
// frame; the zoom slider's reset button driven by the pointer.
#include <GL/glew.h>
#include <tinyxml.h>

#include <array>

#include "utils/kvl_glstate.h"
#include "widgets/input_events.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Draws one child moved by an offset, as an owner does.
class holder : public kvl_widget {
public:
    // Holds the child by reference, so the child must outlive the holder. The tests declare the
    // widget first and the holder after it.
    holder(kvl_widget& c, float dx, float dy) : child(c), x(dx), y(dy) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        glmodelmatrixpusher m;
        // The offset is in the matrix before the child draws, so the pixel extents the child
        // reports afterwards include it. A part at 3..6 units under an offset of 2 is found at
        // 5..8.
        kvl_glTranslated(x, y, 0);
        child.render();
    }
    kvl_widget& child;
    float x, y;
};

using kvl_scenetest::key;
using kvl_scenetest::wheel;

class SliderExt : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        interface_projection();
    }

    static constexpr float unit = W / 17.0f; // pixels per unit

    void show(kvl_widget& w)
    {
        // Opaque black makes blended results easy to predict: full red at 0.4 alpha over it reads
        // 0.4 * 255 = 102.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&w));
        frame();
    }

    // Reads one pixel of the back buffer, with y counted upwards from the bottom as OpenGL does.
    // The bytes are widened to int so that callers can compare them with plain integers.
    static std::array<int, 4> pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
};

// ------------------------------------------------------------ named slider

TEST_F(SliderExt, NamedRowSplitsItsWidthThreeEighthsThreeEighthsAQuarter)
{
    kvl_slider_ext s;
    EXPECT_FLOAT_EQ(s.get_w(), 20.0f) << "a new row";
    // The height is changed before the width, so that the later check can tell a height put back
    // to 1 from one left alone. Of 20 units, label and slider get 3/8 each, 7.5, and the field
    // gets 1/4, 5.
    s.set_h(3);
    s.set_w(20);
    EXPECT_FLOAT_EQ(s.label_box.x2 - s.label_box.x1, 7.5f);
    EXPECT_FLOAT_EQ(s.box.x2 - s.box.x1, 7.5f);
    EXPECT_FLOAT_EQ(s.spinctrl.box.x2 - s.spinctrl.box.x1, 5.0f);
    EXPECT_FLOAT_EQ(s.get_w(), 20.0f);
    EXPECT_FLOAT_EQ(s.box.y2, 1.0f) << "set_w makes the row one unit high again";
    EXPECT_TRUE(s.is_active_bbox()) << "the normal and the active box are the row's";
    s.set_h(2);
    EXPECT_FLOAT_EQ(s.box.y2, 2.0f);
    EXPECT_FLOAT_EQ(s.spinctrl.box.y2, 2.0f);
    EXPECT_FLOAT_EQ(s.label_box.y2, 1.0f) << "the label keeps its height";
    EXPECT_EQ(s.getType(), kvl_wt::slider);
}

TEST_F(SliderExt, PointerOnTheSliderPartUsesItsOwnExtents)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider_ext s;
    s.set_w(8); // label 0..3, slider 3..6, field 6..8 units
    s.setName("Red");
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 5);
    holder h(s, 2, 4);
    // The row has to be drawn before its extents are read, because they are pixels on the canvas
    // and depend on the holder's offset.
    show(h);
    const BBOX e = s.getExtents();
    EXPECT_NEAR(e.x1, 5 * unit, 0.5);
    EXPECT_NEAR(e.x2, 8 * unit, 0.5);
    EXPECT_NEAR(e.y1, 4 * unit, 0.5);

    // The press lands 0.4 into the slider part, 1.2 of its 3 units. Measured over the whole row
    // the same point would be (3 + 1.2) / 8 = 0.525, so the expected 0.4 shows that label and
    // field are left out. The added pixel makes up for the truncation to int.
    press(int(e.x1 + 0.4f * (e.x2 - e.x1)) + 1, int(e.y1 + 0.5f * unit));
    release();
    EXPECT_NEAR(s.getValue(), 0.4f, 0.01);
    ASSERT_FALSE(owner.calls.empty());
    EXPECT_EQ(int(owner.calls.back().kind), kvl_zs::release);
}

TEST_F(SliderExt, NumberFieldCommitsToTheSliderAndWheelStillSteps)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider_ext s;
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 5);
    EXPECT_TRUE(s.spinctrl.has_assigned_widget(kvl_wptr<kvl_widget>(&s)));

    // With the cursor behind the last character the typed 5 is appended, giving "0.25". Key 13 is
    // Return, which hands the text to the slider.
    s.spinctrl.text = "0.2";
    s.spinctrl.cursor = 3;
    s.spinctrl.event_happened(key('5'));
    s.spinctrl.event_happened(key(13));
    EXPECT_FLOAT_EQ(s.getValue(), 0.25f);
    ASSERT_FALSE(owner.calls.empty());
    EXPECT_EQ(int(owner.calls.back().kind), kvl_cb::value_changed) << "the slider tells its owner";

    // This goes to the slider itself, not to its field: one wheel notch adds 0.01 to the 0.25 just
    // committed.
    s.event_happened(wheel(120));
    EXPECT_FLOAT_EQ(s.getValue(), 0.26f);
}

TEST_F(SliderExt, LoadingKeepsTheRowLayout)
{
    kvl_slider_ext s;
    s.set_w(20);
    TiXmlElement e("Slider");
    e.SetDoubleAttribute("value", 0.3);
    // The stored box disagrees with the row on purpose: 2..99 wide and 4 high against 0..7.5 and
    // 1. Loading has to take the value from the element but leave the box that set_w laid out.
    TiXmlElement inner("InnerWidget");
    inner.SetDoubleAttribute("bboxx1", 2.0);
    inner.SetDoubleAttribute("bboxx2", 99.0);
    inner.SetDoubleAttribute("bboxy2", 4.0);
    e.InsertEndChild(inner);
    s.load(e, 0);
    EXPECT_FLOAT_EQ(s.getValue(), 0.3f);
    EXPECT_FLOAT_EQ(s.box.x1, 0.0f);
    EXPECT_FLOAT_EQ(s.box.x2, 7.5f);
    EXPECT_FLOAT_EQ(s.box.y2, 1.0f);
    EXPECT_FLOAT_EQ(s.get_w(), 20.0f);

    TiXmlElement saved("Owner");
    // Saving adds a "Slider" element below the one passed in, with the box in an "InnerWidget"
    // child, the same shape that load was given above.
    s.save(saved);
    TiXmlElement* el = saved.FirstChildElement("Slider");
    ASSERT_NE(el, nullptr);
    double v = 0;
    EXPECT_EQ(el->QueryDoubleAttribute("value", &v), TIXML_SUCCESS);
    // The tolerance is needed because the value is a float: 0.3f read back as a double differs
    // from 0.3 by about 1e-8.
    EXPECT_NEAR(v, 0.3, 1e-6);
    EXPECT_NE(el->FirstChildElement("InnerWidget"), nullptr);
}

TEST_F(SliderExt, SiblingsChainTheirNumberFields)
{
    kvl_slider_ext a, b, c;
    // The slider passed in becomes the next one, and its back link is set in the same call. After
    // both calls the fields run c, b, a, so b has a link in each direction.
    b.set_sibling_slider(kvl_wptr<kvl_slider_ext>(&a));
    c.set_sibling_slider(kvl_wptr<kvl_slider_ext>(&b));
    EXPECT_EQ(b.spinctrl.next_spinctrl.get(), &a.spinctrl);
    EXPECT_EQ(a.spinctrl.previous_spinctrl.get(), &b.spinctrl);
    EXPECT_EQ(c.spinctrl.next_spinctrl.get(), &b.spinctrl);
    EXPECT_EQ(b.spinctrl.previous_spinctrl.get(), &c.spinctrl);

    c.set_sibling_slider({});
    EXPECT_EQ(c.spinctrl.next_spinctrl.get(), &b.spinctrl) << "an empty handle changes nothing";
}

// ------------------------------------------------------------- audio slider

TEST_F(SliderExt, AudioMeterIsOpaqueUpToTheLevelAndTheValueBarCoversTheLeftHalf)
{
    // One sample of the meter. A point below the level is opaque and one above it translucent: at
    // level 0.5 the share 0.12 reads 255 and 0.75 reads 102. The value bar is independent of the
    // level, so value 1 shows at 0.95 even with level 0.
    struct row {
        double level;
        float value;
        float y;       // share of the meter's height
        int brightest; // of red and green on the right half: 255 opaque, 102 translucent
        bool white_bar;
    };
    const row rows[] = {
        {0.0, 0.0f, 0.12f, 102, false}, {0.5, 0.0f, 0.12f, 255, false}, {0.5, 0.0f, 0.75f, 102, false},
        {1.0, 0.0f, 0.95f, 255, false}, {0.0, 1.0f, 0.95f, 102, true},  {0.0, 0.5f, 0.75f, 102, false},
    };
    // Without blending the alpha would have no effect, and the translucent part could not be told
    // from the opaque one.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const row& r : rows) {
        kvl_audioslider s;
        s.box = BBOX(0, 0, 1, 8);
        s.level = r.level;
        s.setValue(r.value);
        holder h(s, 4, 2);
        show(h);
        const BBOX e = s.getExtents();
        const int y = int(e.y1 + r.y * (e.y2 - e.y1));
        const auto right = pixel(int(e.x1 + 0.75f * (e.x2 - e.x1)), y);
        // The larger of red and green is taken so that the check does not depend on which of the
        // two the meter shows at this height.
        EXPECT_NEAR(std::max(right[0], right[1]), r.brightest, 2) << "level " << r.level << " at " << r.y;
        EXPECT_EQ(right[2], 0) << "no white bar over the right half";
        // The meter has no blue, so blue alone reveals the white bar on the left half: 0.3 * 255 =
        // 76.5, read as 77.
        const auto left = pixel(int(e.x1 + 0.25f * (e.x2 - e.x1)), y);
        if (r.white_bar)
            EXPECT_NEAR(left[2], 77, 2) << "white at 0.3 over the meter";
        else
            EXPECT_EQ(left[2], 0) << "value " << r.value << " at " << r.y;
    }
    // Blending belongs to the GL context and not to the slider, so it would stay on after the
    // test.
    glDisable(GL_BLEND);
}

TEST_F(SliderExt, HorizontalAudioSliderDrawsAsAPlainSlider)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    kvl_audioslider s;
    s.horizontal = 1;
    s.box = BBOX(0, 0, 8, 1);
    s.setValue(0.5f);
    holder h(s, 4, 2);
    show(h);
    const BBOX e = s.getExtents();
    // A tenth of the width lies well inside the bar, which reaches to half the width at value 0.5.
    const auto bar = pixel(int(e.x1 + 0.1f * (e.x2 - e.x1)), int((e.y1 + e.y2) / 2));
    EXPECT_NEAR(bar[0], 255, 2);
    EXPECT_NEAR(bar[1], 161, 2) << "the orange value bar";
    EXPECT_EQ(bar[2], 0);
    glDisable(GL_BLEND);
}

TEST_F(SliderExt, LinkedAudioSliderRemembersItsClampedValue)
{
    // Moves a linked follower past its end and back. From 0.9 a step of 0.3 leads to 1.2. The
    // audio slider goes on from the clamped 1 and ends at 1 - 0.3 = 0.7, while the plain one goes
    // on from 1.2 and returns to 0.9. Both values are set before linking, so that just the two
    // later steps reach the follower.
    auto moved_back = [](kvl_slider& follower) {
        kvl_slider leader;
        follower.setValue(0.9f);
        leader.setValue(0.5f);
        leader.transformwidgets_add(kvl_wptr<kvl_widget_transformset_member>(&follower));
        leader.setValue(0.8f); // moves the follower to 1.2, shown as 1
        leader.setValue(0.5f); // and back by 0.3
        return follower.getValue();
    };
    kvl_audioslider audio;
    kvl_slider plain;
    EXPECT_FLOAT_EQ(moved_back(audio), 0.7f);
    EXPECT_FLOAT_EQ(moved_back(plain), 0.9f) << "a plain slider keeps the distance past the end";
}

// ----------------------------------------------------------- zoom slider

TEST_F(SliderExt, ZoomSliderDefaults)
{
    kvl_slider_ui_zoom z;
    EXPECT_EQ(z.getType(), kvl_wt::slider);
    EXPECT_FLOAT_EQ(z.getResetValue(), 0.5f);
    EXPECT_EQ(z.horizontal, 1);
    EXPECT_FLOAT_EQ(z.box.y2, 0.75f);
    EXPECT_EQ(z.get_tooltip(), "User Interface Zoom Slider");
    EXPECT_EQ(z.reset_button.get_tooltip(), "User Interface Zoom Slider");
    EXPECT_FLOAT_EQ(z.get_w(), 1.0f) << "not drawn yet: the slider alone";
    // The width has to reach all three boxes. One left behind would make the slider draw and react
    // over different widths.
    z.set_w(4);
    EXPECT_FLOAT_EQ(z.box.x2, 4.0f);
    EXPECT_FLOAT_EQ(z.normal_box.x2, 4.0f);
    EXPECT_FLOAT_EQ(z.active_box.x2, 4.0f);
}

TEST_F(SliderExt, ReleaseOnTheResetButtonSetsHalfAndPressAloneDoesNothing)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider_ui_zoom z;
    z.set_box(BBOX(0, 0, 8, 1));
    // A value other than the reset value of 0.5, so that a reset can be seen.
    z.setValue(0.9f);
    z.set_callback(kvl_wptr<kvl_widget>(&owner), 12);
    holder h(z, 2, 4);
    show(h);

    // The button: a square as high as the slider, 2 pixels right of it.
    const BBOX e = z.getExtents();
    const BBOX b = z.reset_button.getExtents();
    const float side = e.y2 - e.y1;
    EXPECT_NEAR(b.x1, e.x2 + 2, 0.5);
    EXPECT_NEAR(b.x2 - b.x1, side, 0.5);
    EXPECT_NEAR(b.y2 - b.y1, side, 0.5);
    const float ew = e.x2 - e.x1;
    // The gap and the button are measured in pixels and turned into units by the slider's own
    // scale, 8 units for ew pixels. With 20 pixels to a unit this would be 8 * (20 + 160 + 2) /
    // 160 = 9.1.
    EXPECT_NEAR(z.get_w(), 8.0f * (side + ew + 2) / ew, 1e-3) << "slider, gap and button";

    press(int((b.x1 + b.x2) / 2), int((b.y1 + b.y2) / 2));
    EXPECT_FLOAT_EQ(z.getValue(), 0.9f) << "a press alone does nothing";
    // Forgets whatever was recorded so far, so that the single call counted below comes from the
    // release.
    owner.calls.clear();
    release();
    EXPECT_FLOAT_EQ(z.getValue(), 0.5f);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 12.0f);
    EXPECT_FLOAT_EQ(owner.calls[0].value, 0.5f);
    EXPECT_EQ(int(owner.calls[0].kind), kvl_cb::value_changed);

    z.callback(KVL_CALLBACK{0, 0, 0, kvl_zs::press});
    z.callback(KVL_CALLBACK{3, 0, 0, kvl_zs::release});
    z.setValue(0.8f);
    z.callback(KVL_CALLBACK{1, 0, 0, kvl_zs::release});
    EXPECT_FLOAT_EQ(z.getValue(), 0.8f) << "only a release from the button resets";
}

} // namespace
