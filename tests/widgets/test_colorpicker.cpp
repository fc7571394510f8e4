// The colour picker on a real canvas: colours through its seven sliders, the
// owner's notices while sliders and the wheel are used, picking a drawn pixel
// from the wheel, the colour dialog, the state map and the "ColorPicker" XML.
#include <GL/glew.h>
#include <tinyxml.h>

#include <cmath>
#include <map>
#include <string>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_colorpicker.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Draws the picker moved and scaled, as an owner's panel does.
class holder : public kvl_widget {
public:
    // Holds a reference, so the child must outlive the holder; the tests declare the picker first
    // for that reason.
    holder(kvl_widget& c, float dx, float dy, float s) : child(c), x(dx), y(dy), scale(s) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        glmodelmatrixpusher m;
        // Moving before scaling keeps the offset in the parent's units; the other way round it
        // would be scaled along with the child.
        kvl_glTranslated(x, y, 0);
        kvl_glScaled(scale, scale, 1);
        child.render();
    }
    kvl_widget& child;
    float x, y, scale;
};

// Uses non-fatal checks, so all four channels are reported. A failure names a line in here, not
// the calling test.
void expect_colour(const glcolor& c, float r, float g, float b, float a, float tol = 1e-5f)
{
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

// Two settings belong to the picker class and not to one picker: the buffer that picking reads and
// the dialog function. The fixture changes or saves them in SetUp and puts them back in TearDown,
// so nothing leaks into later tests.
class ColorPicker : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        kvl_colorpicker::pick_read_buffer = GL_BACK; // drawn without a swap
        saved_dialog = kvl_colorpicker::colour_dialog();
        interface_projection();
    }

    static constexpr float unit = W / 17.0f; // pixels per unit
    // Runs even if SetUp left early. saved_dialog is then still empty and must not replace the
    // real dialog, hence the test before it is put back.
    void TearDown() override
    {
        kvl_colorpicker::pick_read_buffer = GL_FRONT;
        if (saved_dialog)
            kvl_colorpicker::colour_dialog() = saved_dialog;
        scene::TearDown();
    }

    void show(kvl_widget& w)
    {
        // Clearing to black first keeps pixels of an earlier frame from being read back as part of
        // this one.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&w));
        frame();
    }

    // Reads from the buffer being drawn to, the same one the fixture lets the picker read. y
    // counts from the bottom as in OpenGL, and alpha is dropped, so the colour is opaque.
    static wxColour back_pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return wxColour(p[0], p[1], p[2]);
    }

    static wxPoint centre(const BBOX& e) { return wxPoint(int((e.x1 + e.x2) / 2), int((e.y1 + e.y2) / 2)); }

    kvl_colorpicker::t_colour_dialog saved_dialog;
};

TEST_F(ColorPicker, SetColorEndsWithTheColourOfHueSaturationAndValue)
{
    struct row {
        glcolor in;
        glcolor out;
        float hue_position; // hue slider's normalised value
    };
    // Setting a colour passes through hue, saturation and value. Black comes back as 0.001 because
    // the value slider goes no lower. In the last row blue leads with a spread of 0.4, so the hue
    // is 60 * (4 + (0.2 - 0.4) / 0.4) = 210 degrees.
    const row rows[] = {
        {{0, 0, 0, 1}, {0.001f, 0.001f, 0.001f, 1}, 0}, // value's lower limit
        {{1, 0, 0, 1}, {1, 0, 0, 1}, 0},
        {{0, 1, 1, 0.25f}, {0, 1, 1, 0.25f}, 0.5f}, // 180 degrees
        {{0.2f, 0.4f, 0.6f, 0.5f}, {0.2f, 0.4f, 0.6f, 0.5f}, 210.0f / 360},
    };
    for (const row& r : rows) {
        kvl_colorpicker p;
        p.setColor(r.in);
        expect_colour(p.getStoredColor(), r.out.r, r.out.g, r.out.b, r.out.a);
        // getColor gives the opaque colour whatever the alpha slider says; getStoredColor is the
        // one that carries alpha.
        expect_colour(p.getColor(), r.out.r, r.out.g, r.out.b, 1.0f);
        EXPECT_NEAR(p.hue_slider.getValue(), r.hue_position, 1e-5);
        EXPECT_NEAR(p.red_slider.getValue(), r.out.r, 1e-5);
        EXPECT_NEAR(p.alpha_slider.getValue(), r.out.a, 1e-5);
        // The marker belongs to the class, so one left set by this picker would still be set for
        // the next.
        EXPECT_EQ(kvl_colorpicker::in_callback, 0);
    }
}

TEST_F(ColorPicker, SlidersAreNamedChildrenInTheirOrder)
{
    kvl_colorpicker p;
    EXPECT_EQ(p.getType(), kvl_wt::colorpicker);
    const char* names[] = {"Red", "Green", "Blue", "Alpha", "Hue", "Saturation", "Value"};
    ASSERT_EQ(p.sliders.size(), 7u);
    // Index, id and callback_id agree for each slider. The picker tells its sliders apart by that
    // number, which is why later tests send id 0 for red.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p.sliders[i].name, names[i]);
        EXPECT_EQ(p.sliders[i].id, i);
        EXPECT_EQ(p.getChild(names[i]).get(), p.sliders[i].slider) << names[i];
        EXPECT_EQ(p.sliders[i].slider->callback_id, i);
    }
    EXPECT_EQ(p.sliders[1].slider, &p.green_slider);
    wxRealPoint l = p.hue_slider.getLimit();
    // The real range of hue is 0 to 360, while getValue reports it normalised to 0..1.
    EXPECT_DOUBLE_EQ(l.y, 360);
    l = p.value_slider.getLimit();
    EXPECT_NEAR(l.x, 0.001, 1e-9);
    EXPECT_FLOAT_EQ(p.value_slider.getResetValue(), 1.0f);
    // The chain runs upwards here: from green the next field is red.
    EXPECT_EQ(p.green_slider.spinctrl.next_spinctrl.get(), &p.red_slider.spinctrl) << "Tab chain";

    p.set_tooltip("Tint");
    EXPECT_EQ(p.label.getText(), "Tint");
}

TEST_F(ColorPicker, SliderNoticesRecomputeAndOnlyAReleaseTellsTheOwner)
{
    probe& owner = add(kvl_wt::panel, BBOX(395, 295, 399, 299));
    kvl_colorpicker p;
    p.set_callback(kvl_wptr<kvl_widget>(&owner), 9);
    p.setColor(glcolor(0, 0, 1, 1));
    // Discards whatever setColor sent, so that the list shows the slider notices alone.
    owner.calls.clear();

    // What the red slider sends while dragged: its value changes, then the drag state.
    p.red_slider.kvl_slider::setValue(0.5f);
    // Id 0 stands for the red slider. The colour becomes (0.5, 0, 1), whose hue is 60 * (4 + 0.5)
    // = 270 degrees.
    p.callback(KVL_CALLBACK{0, 0.5f, 0, kvl_zs::drag});
    expect_colour(p.getStoredColor(), 0.5f, 0, 1, 1);
    EXPECT_NEAR(p.hue_slider.getRealValue(), 270, 1e-3);
    EXPECT_TRUE(owner.calls.empty()) << "nothing while the slider moves";

    p.callback(KVL_CALLBACK{0, 0.5f, 0, kvl_zs::release});
    ASSERT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::color_changed}));
    // The owner sees the id given to set_callback, not the id of the slider that moved.
    EXPECT_EQ(owner.calls[0].id, 9.0f);

    // Hover and other states of a slider recompute nothing.
    p.red_slider.value = 0.9; // behind the picker's back
    // The value 0.9 is in the slider and in the notice, yet the stored red stays 0.5, because a
    // hover state leads to no recomputation.
    p.callback(KVL_CALLBACK{0, 0.9f, 0, kvl_zs::hover});
    EXPECT_NEAR(p.getStoredColor().r, 0.5f, 1e-5);

    // The HSV sliders: saturation to 0 makes grey of the value.
    p.saturation_slider.kvl_slider::setValue(0);
    // Blue was at 1, so the value is 1 and without saturation the result is white. No notice is
    // sent by hand here; the slider's own change is enough to reach the picker.
    expect_colour(p.getStoredColor(), 1, 1, 1, 1);
}

TEST_F(ColorPicker, DraggingTheRedSliderWithThePointer)
{
    probe& owner = add(kvl_wt::panel, BBOX(395, 295, 399, 299));
    kvl_colorpicker p;
    p.set_callback(kvl_wptr<kvl_widget>(&owner), 9);
    p.setColor(glcolor(0, 0, 1, 1));
    p.panelchoice.setValue(1); // expanded: all seven sliders
    holder h(p, 1, 1, 1);
    show(h);
    // A second frame is needed because the parts are placed by the widths measured in the frame
    // before.
    show(h);
    const BBOX e = p.red_slider.getExtents();
    // On a slider of 50 pixels a single pixel is already 0.02 of the range, too coarse for the
    // positions checked below.
    ASSERT_GT(e.x2 - e.x1, 50);
    const int y = int((e.y1 + e.y2) / 2);
    owner.calls.clear();

    // Pressed at a quarter and then dragged to half and three quarters of the width, so the red
    // value has to follow the pointer and not stay at the first position.
    press(int(e.x1 + 0.25f * (e.x2 - e.x1)), y);
    drag(int(e.x1 + 0.5f * (e.x2 - e.x1)), y);
    EXPECT_NEAR(p.getStoredColor().r, 0.5f, 0.01);
    EXPECT_NEAR(p.hue_slider.getRealValue(), 270, 1);
    drag(int(e.x1 + 0.75f * (e.x2 - e.x1)), y);
    EXPECT_NEAR(p.getStoredColor().r, 0.75f, 0.01);
    EXPECT_TRUE(owner.calls.empty());
    release();
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::color_changed}));
}

TEST_F(ColorPicker, ExpandedAndCompactLayouts)
{
    kvl_colorpicker p;
    p.setColor(glcolor(0.3f, 0.6f, 0.9f, 1));
    holder h(p, 1, 1, 1);
    show(h);
    show(h);
    EXPECT_FLOAT_EQ(p.get_h(), 4.0f) << "compact";
    const BBOX pe = p.getExtents();
    BBOX v = p.value_slider.getExtents();
    // The wheel's square is as wide as the picker is high, so its right edge is x1 plus the
    // height.
    EXPECT_GT(v.x1, pe.x1 + (pe.y2 - pe.y1)) << "the value slider lies right of the wheel's square";
    EXPECT_LE(v.x2, pe.x2);

    p.panelchoice.setValue(1);
    // Each part is placed by the widths of the frame before: stable at the third.
    for (int i = 0; i < 3; ++i)
        show(h);
    EXPECT_FLOAT_EQ(p.get_h(), 9.0f) << "expanded";
    const BBOX s = p.swatch.getExtents(), l = p.label.getExtents(), c = p.panelchoice.getExtents();
    // One unit comes from the holder's offset and 0.1 from the picker's own margin.
    EXPECT_NEAR(s.x1, 1.1f * unit, 1) << "the swatch starts at the left margin";
    EXPECT_LT(s.x2, l.x1);
    EXPECT_LT(l.x2, c.x1);
    EXPECT_LE(c.x2, p.getExtents().x2);
    // Starts at the picker's top edge and moves down. With y growing upwards, each slider's top
    // must lie below the bottom of the one before, and the last bottom must stay inside the
    // picker.
    float last_top = p.getExtents().y2;
    for (const auto& t : p.sliders) {
        const BBOX se = t.slider->getExtents();
        EXPECT_LT(se.y2, last_top) << t.name << " lies below the one before";
        last_top = se.y1;
    }
    EXPECT_GE(last_top, p.getExtents().y1);
}

TEST_F(ColorPicker, TakingAColourFromTheWheel)
{
    probe& owner = add(kvl_wt::panel, BBOX(395, 295, 399, 299));
    kvl_colorpicker p;
    p.set_callback(kvl_wptr<kvl_widget>(&owner), 9);
    p.setColor(glcolor(0.3f, 0.3f, 0.3f, 0.5f));
    holder h(p, 1, 1, 1); // compact: 13 x 4 units
    show(h);
    show(h);
    const BBOX e = p.getExtents();
    // The wheel's radius in pixels, half the picker's height less 5. Its centre lies a margin of
    // 0.1 unit plus R + 2 in from the lower left corner.
    const float R = (e.y2 - e.y1) * 0.5f - 5;
    const wxPoint c(int(e.x1 + 0.1f * unit + R + 2), int(e.y1 + 0.1f * unit + R + 2));

    // Near the rim at the top: red; left of the centre: hue 270.
    const wxPoint top(c.x, int(c.y + 0.9f * R));
    // The expected colour is read from the screen before the press, so the test does not depend on
    // how the wheel's colours are blended there.
    const wxColour seen = back_pixel(top.x, top.y);
    ASSERT_GT(seen.Red(), 200) << "the wheel shows red at the top";
    owner.calls.clear();
    press(top.x, top.y);
    // Alpha goes from 0.5 to 1, since a picked colour is opaque. The tolerance of 0.002 is about
    // half of one byte step, 1 / 255.
    expect_colour(p.getStoredColor(), seen.Red() / 255.0f, seen.Green() / 255.0f, seen.Blue() / 255.0f, 1.0f,
                  0.002f);
    const wxPoint left(int(c.x - 0.9f * R), c.y);
    const wxColour there = back_pixel(left.x, left.y);
    drag(left.x, left.y);
    expect_colour(p.getColor(), there.Red() / 255.0f, there.Green() / 255.0f, there.Blue() / 255.0f, 1.0f,
                  0.002f);
    EXPECT_GT(there.Blue(), there.Green()) << "hue 270 lies left";
    release();
    // On the wheel the owner hears of each intermediate colour, one notice for the press and one
    // for the drag, and then of the final one. The sliders stay silent until the release.
    EXPECT_EQ(owner.kinds(),
              (std::vector<int>{kvl_cb::color_changing, kvl_cb::color_changing, kvl_cb::color_changed}));
}

TEST_F(ColorPicker, GreyBackgroundAndPixelsOutsideTheSquareTakeNoColour)
{
    probe& owner = add(kvl_wt::panel, BBOX(395, 295, 399, 299));
    kvl_colorpicker p;
    p.set_callback(kvl_wptr<kvl_widget>(&owner), 9);
    p.setColor(glcolor(0.3f, 0.3f, 0.3f, 1));
    holder h(p, 1, 1, 1);
    show(h);
    show(h);
    const BBOX e = p.getExtents();
    owner.calls.clear();
    // A corner of the wheel's square shows the panel grey.
    press(int(e.x1 + 8), int(e.y1 + 8));
    release();
    // The background pixel is drawn in grey as well, so taking it would show up as a change from
    // 0.3.
    expect_colour(p.getStoredColor(), 0.3f, 0.3f, 0.3f, 1);
    // Right of the square, on the picker's own area.
    press(int(e.x1 + (e.y2 - e.y1) + 20), int(e.y1 + 8));
    release();
    expect_colour(p.getStoredColor(), 0.3f, 0.3f, 0.3f, 1);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::color_changing, kvl_cb::color_changed,
                                               kvl_cb::color_changing, kvl_cb::color_changed}))
        << "the presses are still reported";
}

TEST_F(ColorPicker, DoubleClickOpensTheColourDialog)
{
    kvl_colorpicker p;
    p.setColor(glcolor(1, 0.5f, 0, 1));
    struct call {
        wxColour start;
        wxString caption;
    };
    std::vector<call> calls;
    wxColour answer(0, 255, 0);
    kvl_colorpicker::colour_dialog() = [&](wxWindow*, const wxColour& start, const wxString& caption) {
        calls.push_back({start, caption});
        return answer;
    };
    // Id 7 is the first one after the seven sliders, 0 to 6.
    p.callback(KVL_CALLBACK{7, 0, 0, kvl_zs::double_click}); // the swatch's double click
    ASSERT_EQ(calls.size(), 1u);
    // Green is cut and not rounded: 0.5 * 255 = 127.5 becomes 127.
    EXPECT_EQ(calls[0].start, wxColour(255, 127, 0, 255));
    EXPECT_EQ(calls[0].caption, "New colour");
    expect_colour(p.getStoredColor(), 0, 1, 0, 1);

    answer = wxColour(); // cancelled
    ZEIGERSTATUS zs{0, 0, kvl_zs::double_click, 0};
    // A second way to the same dialog. It is opened and counted, but an invalid colour as its
    // answer leaves the green in place.
    p.pointer_callback(zs); // on the picker's own area
    EXPECT_EQ(calls.size(), 2u);
    expect_colour(p.getStoredColor(), 0, 1, 0, 1);
}

TEST_F(ColorPicker, DoubleClickOnTheValueSliderGivesFullValue)
{
    kvl_colorpicker p;
    p.setColor(glcolor(0.5f, 0.25f, 0, 1));
    ZEIGERSTATUS zs{0, 0, kvl_zs::double_click, 0};
    // The slider goes to its reset value of 1. Hue and saturation stay, so a colour with value 0.5
    // has its channels doubled: 0.5 becomes 1 and 0.25 becomes 0.5.
    p.value_slider.pointer_callback(zs);
    expect_colour(p.getStoredColor(), 1, 0.5f, 0, 1);
}

TEST_F(ColorPicker, StoreStateWritesSevenNormalisedValues)
{
    kvl_colorpicker p;
    p.setColor(glcolor(0, 1, 1, 0.25f));
    // The old entry for red shows that existing keys are overwritten, and "other" that foreign
    // ones are left alone.
    std::map<std::string, float> state{{"fx/tint/red", 7.0f}, {"other", 3.0f}};
    p.storeState("fx/tint", state);
    const std::map<std::string, float> want{
        {"fx/tint/red", 0},    {"fx/tint/green", 1},      {"fx/tint/blue", 1},  {"fx/tint/alpha", 0.25f},
        {"fx/tint/hue", 0.5f}, {"fx/tint/saturation", 1}, {"fx/tint/value", 1}, {"other", 3.0f}};
    // Equal sizes together with each wanted key being present rule out extra entries.
    ASSERT_EQ(state.size(), want.size());
    for (const auto& [k, v] : want) {
        ASSERT_TRUE(state.contains(k)) << k;
        EXPECT_NEAR(state[k], v, 1e-5) << k;
    }
}

TEST_F(ColorPicker, SaveAndLoadTheColourWithItsAlpha)
{
    probe& owner = add(kvl_wt::panel, BBOX(395, 295, 399, 299));
    kvl_colorpicker a;
    a.setColor(glcolor(0.2f, 0.4f, 0.6f, 0.5f));
    a.box = BBOX(0, 0, 11, 5);
    TiXmlElement parent("Effect");
    a.save(parent);
    TiXmlElement* e = parent.FirstChildElement("ColorPicker");
    ASSERT_NE(e, nullptr);
    double alpha = 0;
    EXPECT_EQ(e->QueryDoubleAttribute("Alpha", &alpha), TIXML_SUCCESS);
    EXPECT_NEAR(alpha, 0.5, 1e-6);
    // The widget data lies two levels down, in "InnerWidget" inside "Button", and load has to look
    // for it there.
    ASSERT_NE(e->FirstChildElement("Button"), nullptr);
    EXPECT_NE(e->FirstChildElement("Button")->FirstChildElement("InnerWidget"), nullptr);

    kvl_colorpicker b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    b.load(*e, 0);
    expect_colour(b.getStoredColor(), 0.2f, 0.4f, 0.6f, 0.5f);
    EXPECT_FLOAT_EQ(b.box.x2, 11.0f) << "the widget data from inside \"Button\"";
    // Loading sets several channels, but the owner is told once, after the fashion of a release.
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::color_changed}));

    struct row {
        const char* alpha; // null: missing
        float want;
    };
    // A missing or non-finite channel counts as 0, so a missing alpha means fully transparent, not
    // opaque. Numbers above the range are bounded: 7 becomes 1. Green with "inf" and the absent
    // Blue follow the same rule in each row.
    for (const row& r : {row{nullptr, 0}, row{"nan", 0}, row{"7", 1}}) {
        TiXmlElement f("ColorPicker");
        f.SetDoubleAttribute("Red", 1);
        f.SetAttribute("Green", "inf");
        if (r.alpha)
            f.SetAttribute("Alpha", r.alpha);
        kvl_colorpicker c;
        c.load(f, 0);
        expect_colour(c.getStoredColor(), 1, 0, 0, r.want);
    }
}

TEST_F(ColorPicker, WheelGeometryIsSharedAndRebuiltAfterTheLastPicker)
{
    const std::vector<float> v = kvl_colorpicker::wheel_vertex_data();
    // 120 sectors of three corners make 360 vertices, each with five floats: x, y, red, green and
    // blue.
    ASSERT_EQ(v.size(), 360u * 5);
    // Yields the address of a corner's five floats inside v, valid as long as v is neither changed
    // nor destroyed.
    auto vertex = [&](int triangle, int corner) { return &v[(triangle * 3 + corner) * 5]; };
    EXPECT_EQ(std::vector<float>(vertex(0, 0), vertex(0, 0) + 5), (std::vector<float>{0, 0, 1, 1, 1}));
    const float* top = vertex(0, 1);
    EXPECT_NEAR(top[0], 0, 1e-6);
    EXPECT_NEAR(top[1], 1, 1e-6);
    EXPECT_EQ(std::vector<float>(top + 2, top + 5), (std::vector<float>{1, 0, 0})) << "red at the top";
    // Each sector spans 3 degrees, so sector 30 begins at 90. That hue lies halfway from yellow to
    // green, hence red 0.5 and green 1.
    const float* right = vertex(30, 1); // 90 degrees clockwise
    EXPECT_NEAR(right[0], 1, 1e-6);
    EXPECT_NEAR(right[1], 0, 1e-6);
    EXPECT_NEAR(right[2], 0.5f, 1e-6);
    EXPECT_NEAR(right[3], 1, 1e-6);
    const float* last = vertex(119, 2);
    EXPECT_NEAR(last[1], 1, 1e-6) << "the last sector closes at the top";

    GLuint first = 0;
    {
        kvl_colorpicker a;
        kvl_colorpicker b;
        // Both pickers use this one vertex array, so it may be deleted with the second of them and
        // not with the first.
        first = kvl_colorpicker::vaoID;
        ASSERT_NE(first, 0u);
        EXPECT_TRUE(glIsVertexArray(first));
    }
    EXPECT_EQ(kvl_colorpicker::vaoID, 0u);
    EXPECT_FALSE(glIsVertexArray(first));
    const int64_t live = kvl_colorpicker::instance_counter;
    // Reaches 0 when no picker is alive, which is also when the shared array has to be gone.
    EXPECT_EQ(live, 0);
    kvl_colorpicker c;
    // After the shared array was deleted the next picker has to create it anew; the id need not
    // differ from the first one.
    EXPECT_NE(kvl_colorpicker::vaoID, 0u);
}

} // namespace
