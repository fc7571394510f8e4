// Glyph buttons on a real canvas: the toggle state of play, pause and
// play/pause, and which glyph lands on which pixels.
#include "widgets/kvl_glyphbutton.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Scene fixture for buttons that live on the test's own stack. draw() paints a single button on a
// black canvas for reading pixels back, and click() sends it pointer events through the widget
// system.
class GlyphButton : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        // The base set-up can skip or fail and still return here, so both are checked before the
        // first GL call.
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The clear colour stays set, so the later glClear in draw() gives black as well.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The box is drawn white, so glyph pixels are those that are not.
    void draw(kvl_button& b)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glcolor(1, 1, 1, 1).set_color();
        b.render();
    }
    static bool white(const kvl_test::rgba& p) { return p.r == 255 && p.g == 255 && p.b == 255; }
    static bool glyph(const kvl_test::rgba& p) { return p.r < 20 && p.g < 20 && p.b < 20; }
    // The red is a medium one, 141 to 164, so neither the white box nor a black glyph can pass for
    // it.
    static bool red_bar(const kvl_test::rgba& p) { return p.r > 140 && p.r < 165 && p.g < 10 && p.b < 10; }

    void click(kvl_widget& w, int x, int y)
    {
        // The button is not part of the fixture's scene, so it is handed to the registry and a
        // frame is run before the pointer events are sent.
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&w));
        frame();
        point(x, y);
        kvl_widget::mouse(-1, kvl_zs::hover);
        kvl_widget::mouse(0, kvl_zs::press);
        kvl_widget::mouse(0, kvl_zs::release);
    }
};

// Box 100..200 x 100..200: the triangle's tip is at (179, 150), right of the
// stop square (125..175, 120..180); (170, 175) is in the square only.
constexpr int kTri[2] = {177, 150};
constexpr int kSquareOnly[2] = {170, 175};
constexpr int kPauseBar[2] = {130, 150};
// The middle of the box lies between the two pause bars, so the white box must show through there.
constexpr int kGap[2] = {150, 150};

} // namespace

TEST_F(GlyphButton, PlayShowsStopUntilClickedAndArrowOnlyAlwaysShowsTriangle)
{
    probe& owner = add(kvl_wt::panel, BBOX(350, 250, 360, 260));
    kvl_playbutton b;
    b.box = BBOX(100, 100, 200, 200);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 8);
    // A new button starts at 1, the state that shows the stop square; 0 shows the triangle.
    ASSERT_EQ(b.toggled, 1);
    draw(b);
    EXPECT_TRUE(glyph(kvl_test::read_pixel(kSquareOnly[0], kSquareOnly[1])));
    EXPECT_TRUE(white(kvl_test::read_pixel(kTri[0], kTri[1])));

    // The owner hears the release with the state already flipped.
    struct watcher : probe {
        // Notes the button's state at the moment the release arrives. Reading it after the click
        // could not tell whether the flip came before or after the callback.
        kvl_playbutton* b = nullptr;
        std::vector<int> toggled_at_kind;
        void callback(KVL_CALLBACK cb) override
        {
            probe::callback(cb);
            if (int(cb.kind) == kvl_zs::release)
                toggled_at_kind.push_back(b->toggled);
        }
    };
    watcher w;
    w.b = &b;
    b.set_callback(kvl_wptr<kvl_widget>(&w), 8);
    click(b, 150, 150);
    EXPECT_EQ(b.toggled, 0);
    ASSERT_EQ(w.toggled_at_kind, (std::vector<int>{0}));
    const std::vector<int> k = w.kinds();
    EXPECT_NE(std::find(k.begin(), k.end(), kvl_zs::press), k.end());

    draw(b);
    EXPECT_TRUE(glyph(kvl_test::read_pixel(kTri[0], kTri[1])));
    EXPECT_TRUE(white(kvl_test::read_pixel(kSquareOnly[0], kSquareOnly[1])));

    // State 1 alone would bring the square back, so a triangle here comes from setAlwaysArrow.
    b.toggled = 1;
    b.setAlwaysArrow(1);
    draw(b);
    EXPECT_TRUE(glyph(kvl_test::read_pixel(kTri[0], kTri[1])));
    (void)owner;
}

TEST_F(GlyphButton, OnlyZeroFlipsThroughSetValue)
{
    probe& owner = add(kvl_wt::panel, BBOX(350, 250, 360, 260));
    kvl_playbutton b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 8);
    // A value of 1 is ignored: no flip and no call to the owner. getValue still gives 0 while
    // toggled is 1, so the two are not the same number.
    b.setValue(1.0f);
    EXPECT_EQ(b.toggled, 1);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_FLOAT_EQ(b.getValue(), 0.0f);
    // Zero acts like a click: the state goes from 1 to 0 and the owner hears one release that
    // carries its id 8.
    b.setValue(0.0f);
    EXPECT_EQ(b.toggled, 0);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 8.0f);
    EXPECT_EQ(owner.calls[0].value, 0.0f);
    EXPECT_EQ(int(owner.calls[0].kind), kvl_zs::release);
}

TEST_F(GlyphButton, PlayPauseSharesOneStateAndShowsRedBarsAfterAClick)
{
    kvl_playpausebutton b;
    b.box = BBOX(100, 100, 200, 200);
    // These conversions compile only while kvl_button and kvl_widget are each an unambiguous base
    // of the combined class.
    kvl_button& as_button = b;
    kvl_widget& as_widget = b;
    EXPECT_EQ(as_widget.getType(), kvl_wt::button);
    EXPECT_EQ(static_cast<kvl_playbutton&>(b).toggled, 1);
    draw(b);
    EXPECT_TRUE(glyph(kvl_test::read_pixel(kTri[0], kTri[1]))) << "a new play/pause shows play";

    click(b, 150, 150);
    // The state is read through both bases, so a second copy of it in either one would show up as
    // a 1.
    EXPECT_EQ(static_cast<kvl_pausebutton&>(b).toggled, 0);
    EXPECT_EQ(static_cast<kvl_playbutton&>(b).toggled, 0);
    draw(as_button);
    EXPECT_TRUE(red_bar(kvl_test::read_pixel(kPauseBar[0], kPauseBar[1])));
    EXPECT_TRUE(white(kvl_test::read_pixel(kGap[0], kGap[1])));
}

TEST_F(GlyphButton, ArrowsUseAbsoluteOffsetsAndUnknownDirectionDrawsNothing)
{
    // A box two units wide in a scaled view: the arrow stays in the left half unit band.
    kvl_glPushMatrix();
    kvl_glScaled(50, 50, 1);
    // 0 to 3 are the known directions and 5 is the unknown one, for which the box must stay
    // without a glyph.
    for (int dir : {0, 1, 2, 3, 5}) {
        kvl_arrowbutton b(dir);
        b.box = BBOX(2, 2, 4, 4); // pixels 100..200
        draw(b);
        bool any_glyph = false, glyph_beyond = false;
        // Every second pixel of the box is read. Pixel 140 is 2.8 units, so a glyph pixel beyond
        // it lies more than 0.8 units into the box.
        for (int x = 100; x < 200; x += 2)
            for (int y = 100; y < 200; y += 2) {
                if (glyph(kvl_test::read_pixel(x, y))) {
                    any_glyph = true;
                    if (x > 140)
                        glyph_beyond = true;
                }
            }
        EXPECT_EQ(any_glyph, dir != 5) << dir;
        EXPECT_FALSE(glyph_beyond) << dir;
    }
    // Undoes the push above, so the scale of 50 does not reach anything drawn later.
    kvl_glPopMatrix();
}

TEST_F(GlyphButton, OtherGlyphsDrawInsideTheirBox)
{
    kvl_stepfirstbutton first;
    kvl_stepprevbutton prev;
    kvl_stepnextbutton next;
    kvl_skiptonextbutton skip;
    kvl_button* all[] = {&first, &prev, &next, &skip};
    for (kvl_button* b : all) {
        b->box = BBOX(100, 100, 200, 200);
        draw(*b);
        EXPECT_TRUE(glyph(kvl_test::read_pixel(150, 150)));
        EXPECT_TRUE(white(kvl_test::read_pixel(150, 105)));
    }
    // Step next's bar sits at 175..185.
    draw(next);
    EXPECT_TRUE(glyph(kvl_test::read_pixel(180, 175)));
}

TEST_F(GlyphButton, TexturedButtonDrawsOnlyThroughItsOwnRender)
{
    kvl_texturedbutton b;
    b.box = BBOX(100, 100, 200, 200);
    glClear(GL_COLOR_BUFFER_BIT);
    glcolor(1, 1, 1, 1).set_color();
    // Called through the base class, render() gets no texture. The pixel keeps the black of the
    // clear although the draw colour is white.
    static_cast<kvl_widget&>(b).render();
    EXPECT_EQ(kvl_test::read_pixel(150, 150), (kvl_test::rgba{0, 0, 0, 255}));

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const uint8_t green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    // GL's default minifying filter needs mipmaps, and this texture has only its one-texel base
    // level, so a filter without them is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Red multiplied with the green texel would give black, so a green of 255 below shows that
    // this draw colour does not tint the texture.
    glcolor(1, 0, 0, 1).set_color();
    b.render(tex, wxRealPoint(1, 1));
    const auto px = kvl_test::read_pixel(150, 150);
    EXPECT_EQ(px.g, 255);
    EXPECT_EQ(px.r, 0);
    // Starts at a value GL does not report, so a query that fails is not taken for "no texture
    // bound".
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteTextures(1, &tex);
}
