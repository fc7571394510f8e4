// Skinned buttons and on/off choices on a real canvas: clicks through
// kvl_widget::mouse, notices at a probe, and the pixels they draw from an
// atlas whose one cell is green.
#include <GL/glew.h>
#include <tinyxml.h>

#include <filesystem>
#include <memory>

#include "support/kvl_test_services.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/scene_fixture.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

#include "widgets/picture_opener_fixture.h"

using kvl_scenetest::probe;
namespace fs = std::filesystem;

namespace {

// The cell of the system's choices.
const wxRect cell(308, 371, 0, 64);

// Joins the pieces a skinned button needs to draw: a generated atlas on disk, an opener that reads
// it, a texture pool that holds it, and the skin published through kvl_widget::sk. Tests place
// widgets directly in canvas pixels and compare single pixels.
class Skinned : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before anything touches the canvas.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A fresh texture pool: names pooled under an earlier context mean nothing here.
        textures = std::make_unique<kvl_test::texture_pool>();
        // The skin opens its atlas through the installed picture opener.
        opener = std::make_unique<kvl_test::test_picture_opener>();
        // The picture must be on disk before the skin is built, since the skin's loaded flag is
        // checked right after its construction.
        write_atlas(dir.path() / "default_skin.png");
        skin = std::make_unique<kvl_skin>(wxString::FromUTF8(dir.path().string()));
        ASSERT_TRUE(skin->loaded);
        skinning.set(kvl_widget::sk, skin.get());
        glcolor(0, 0, 0, 0).set_color();
    }
    void TearDown() override
    {
        // The shared skin pointer is put back before the skin it refers to is destroyed. The rest
        // goes in the reverse of the order in SetUp, and the scene goes last.
        skinning.restore();
        skin.reset();
        opener.reset();
        textures.reset();
        scene::TearDown();
    }

    // 512 x 512, magenta but for the choice cell, which is green (y counted
    // upwards from the bottom row).
    static void write_atlas(const fs::path& file)
    {
        FIBITMAP* b = FreeImage_Allocate(512, 512, 32);
        // A failed ASSERT leaves only this helper, not SetUp, which carries on to its own check of
        // the loaded skin.
        ASSERT_NE(b, nullptr);
        for (int y = 0; y < 512; ++y) {
            BYTE* row = FreeImage_GetScanLine(b, y);
            for (int x = 0; x < 512; ++x) {
                // The rectangle's four fields are read as x from, x to, y from, y to, so width and
                // height are bounds here, not sizes. With (308, 371, 0, 64) the green cell covers
                // x 308 to 370 and y 0 to 63.
                const bool in = x >= cell.x && x < cell.y && y >= cell.width && y < cell.height;
                // At 32 bits a pixel takes four bytes, hence x * 4. The FI_RGBA constants give the
                // position of each channel in FreeImage's byte order on the platform.
                row[x * 4 + FI_RGBA_RED] = in ? 0 : 255;
                row[x * 4 + FI_RGBA_GREEN] = in ? 255 : 0;
                row[x * 4 + FI_RGBA_BLUE] = in ? 0 : 255;
                row[x * 4 + FI_RGBA_ALPHA] = 255;
            }
        }
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, file.string().c_str(), 0));
        FreeImage_Unload(b);
    }

    // Draws the widget alone in the owner's colour and reads one pixel.
    kvl_test::rgba drawn(kvl_widget& w, glcolor owner_colour, int x, int y)
    {
        // Blue is neither the cell's green, the atlas's magenta nor the red these tests mostly
        // draw in, so a pixel the widget left alone can be told apart.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        owner_colour.set_color();
        w.render();
        return kvl_test::read_pixel(x, y);
    }

    static std::vector<float> values(const probe& p)
    {
        std::vector<float> v;
        for (const auto& c : p.calls)
            v.push_back(c.value);
        return v;
    }

    kvl_test::temp_dir dir;
    std::unique_ptr<kvl_test::texture_pool> textures;
    std::unique_ptr<kvl_test::test_picture_opener> opener;
    std::unique_ptr<kvl_skin> skin;
    kvl_test::services skinning;
};

const glcolor red(1, 0, 0, 1);

} // namespace

TEST_F(Skinned, ChoiceClickFlipsOnReleaseAndTellsTheOwnerThreeTimes)
{
    // The probe's box lies far from the click at (100, 75), so what it records comes through the
    // callback and not from the pointer itself.
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_choice c(cell);
    c.box = BBOX(50, 50, 150, 100);
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 12);
    EXPECT_EQ(c.getType(), kvl_wt::choice);
    show(c);

    click(100, 75);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::release, kvl_zs::release}))
        << "switching on is a released notice too";
    // The press still carries the old value 0. The flip then sends a release of its own with 1,
    // and the click's release follows with the same 1.
    EXPECT_EQ(values(owner), (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(owner.calls[1].id, 12.0f);

    owner.calls.clear();
    show(c);
    click(100, 75);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::release, kvl_zs::release}))
        << "switching off is a released notice";
    EXPECT_EQ(values(owner), (std::vector<float>{1, 0, 0}));
}

// A remote sets a toggle to a state: the owner hears it once, as the release a
// click ends with, on or off alike, so it acts at once.
TEST_F(Skinned, ChoiceSetByValueTellsTheOwnerItsStateAsARelease)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    const struct {
        // The stored value is clamped but not rounded to on or off: 7 becomes 1, -2 becomes 0 and
        // 0.75 stays. The rows 1 to 1 and 0 to 0 show that setting an unchanged state is told as
        // well.
        float before, set, stored;
    } rows[] = {{0, 1, 1}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0.75f, 0.75f}, {0, 7, 1}, {1, -2, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.before << " set to " << r.set);
        kvl_choice c(cell);
        c.setValue(r.before);
        c.set_callback(kvl_wptr<kvl_widget>(&owner), 12);
        owner.calls.clear();
        c.setValue(r.set);
        EXPECT_FLOAT_EQ(c.getValue(), r.stored);
        EXPECT_EQ(owner.kinds(), std::vector<int>{kvl_zs::release});
        EXPECT_EQ(values(owner), std::vector<float>{r.stored});
    }
}

TEST_F(Skinned, EveryReleaseFlipsAChoiceAndRightClicksDoNot)
{
    const struct {
        float before, after;
    } rows[] = {{0.3f, 1}, {0.7f, 0}, {0.5f, 1}, {1, 0}, {0, 1}};
    for (const auto& r : rows) {
        kvl_choice c(cell);
        c.setValue(r.before);
        ZEIGERSTATUS zs{-500, -500, kvl_zs::release, 0}; // the position plays no part
        c.pointer_callback(zs);
        EXPECT_FLOAT_EQ(c.getValue(), r.after) << r.before;
    }
    kvl_choice c(cell);
    for (int state : {kvl_zs::right_press, kvl_zs::right_release, kvl_zs::press, kvl_zs::double_click,
                      kvl_zs::hover, kvl_zs::leave, kvl_zs::pressed_elsewhere}) {
        ZEIGERSTATUS zs{0, 0, state, 2};
        c.pointer_callback(zs);
    }
    EXPECT_FLOAT_EQ(c.getValue(), 0.0f);
}

TEST_F(Skinned, CellIsDrawnWhileOnAndTheOwnersBoxWhileOff)
{
    // The plain button has no on or off state to follow, so it shows its cell at once. The red
    // owner colour does not tint it: the pixel is pure green.
    kvl_skinnedbutton plain(cell, 0);
    plain.box = BBOX(50, 50, 150, 100);
    EXPECT_EQ(drawn(plain, red, 100, 75), (kvl_test::rgba{0, 255, 0, 255}));

    kvl_choice c(cell);
    c.box = BBOX(50, 50, 150, 100);
    EXPECT_EQ(drawn(c, red, 100, 75), (kvl_test::rgba{255, 0, 0, 255})) << "off";
    c.setValue(1);
    EXPECT_EQ(drawn(c, red, 100, 75), (kvl_test::rgba{0, 255, 0, 255})) << "on";
    EXPECT_EQ(kvl_test::read_pixel(200, 75), (kvl_test::rgba{0, 0, 255, 255})) << "nothing outside the box";
}

TEST_F(Skinned, FadingCellIsInvisibleUntilHoveredThenGoneWithinASecond)
{
    // This constructor takes the four cell bounds one by one, in the same order as the rectangle.
    // The closing 1 asks for the fading that the plain button above goes without.
    kvl_skinnedbutton b(cell.x, cell.y, cell.width, cell.height, 1);
    b.box = BBOX(50, 50, 150, 100);
    // The cell's alpha reaches the colour channels only through blending; without it a half faded
    // cell could not mix with the red below it.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(drawn(b, red, 100, 75), (kvl_test::rgba{255, 0, 0, 255})) << "before any hover";

    show(b);
    hover(100, 75);
    // The hover stamps the button with the widget clock. From here the test moves that clock by
    // hand, so the fade does not depend on real time.
    const double t = kvl_widget::millis_double;
    EXPECT_DOUBLE_EQ(b.last_hover_ms, t);
    EXPECT_EQ(drawn(b, red, 100, 75), (kvl_test::rgba{0, 255, 0, 255})) << "opaque at the hover";

    kvl_widget::millis_double = t + 500;
    // 500 of 1000 ms leaves an alpha of 0.5, so green over red gives about 127.5 in both channels.
    // The tolerance of 2 takes up rounding.
    const kvl_test::rgba half = drawn(b, red, 100, 75);
    EXPECT_NEAR(half.r, 128, 2);
    EXPECT_NEAR(half.g, 128, 2);
    kvl_widget::millis_double = t + 1000;
    EXPECT_EQ(drawn(b, red, 100, 75), (kvl_test::rgba{255, 0, 0, 255}));
    kvl_widget::millis_double = t + 5000;
    // At 5000 ms a straight line down from 1 would have reached -4, so this checks that the alpha
    // stops at 0.
    EXPECT_FLOAT_EQ(b.cell_alpha(), 0.0f);
    glDisable(GL_BLEND);
}

TEST_F(Skinned, OpenPanelTrianglePointsRightClosedAndDownOpen)
{
    kvl_openpanelchoice c;
    c.box = BBOX(0, 0, 40, 40);
    c.pressed = 1; // no pressed darkening: the box keeps the owner's colour
    // Moves the local box 0 to 40 to the pixels 100 to 140, so the probe point (112, 120) is (12,
    // 20) inside the button.
    kvl_glTranslated(100, 100, 0);
    const glcolor grey(0.5f, 0.5f, 0.5f, 1);
    const kvl_test::rgba box{128, 128, 128, 255}, glyph{13, 13, 13, 255};

    // (112, 120) lies in the right-pointing triangle, (120, 111) in the
    // downward one.
    EXPECT_EQ(drawn(c, grey, 112, 120), glyph);
    // Reads the same frame again without drawing, so the glyph and the box around it are checked
    // in one picture.
    EXPECT_EQ(kvl_test::read_pixel(120, 111), box);
    EXPECT_EQ(kvl_test::read_pixel(102, 102), box);
    c.setValue(1);
    EXPECT_EQ(drawn(c, grey, 120, 111), glyph);
    EXPECT_EQ(kvl_test::read_pixel(112, 120), box);
    // The shift is undone by its opposite, since no matrix was pushed.
    kvl_glTranslated(-100, -100, 0);
}

TEST_F(Skinned, ToggleableTextButtonTellsEachStateOnceAndTintsWhileOn)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_toggleabletextbutton t;
    t.box = BBOX(50, 50, 150, 100);
    t.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    EXPECT_EQ(t.getType(), kvl_wt::choice);
    show(t);

    hover(100, 75);
    click(100, 75);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::hover, kvl_zs::press, kvl_zs::release}));
    // Unlike kvl_choice, one click brings a single release here. It already carries 1, so the
    // state flips before the release is passed on.
    EXPECT_EQ(values(owner), (std::vector<float>{0, 0, 1})) << "the flip has no notice of its own";
    EXPECT_FLOAT_EQ(t.getValue(), 1.0f);

    owner.calls.clear();
    t.setValue(0);
    ASSERT_EQ(owner.calls.size(), 1u) << "setValue from code does tell";
    EXPECT_EQ(owner.calls[0].kind, kvl_zs::release);

    t.kvl_textbutton::hover_highlight = 0; // the text side draws
    const glcolor c(0.8f, 0.6f, 0.4f, 1);
    EXPECT_EQ(drawn(t, c, 100, 75), (kvl_test::rgba{204, 153, 102, 255})) << "off";
    t.setValue(1);
    // Only red keeps its level, 0.8 x 255 = 204, while green and blue drop to 0 from the 153 and
    // 102 of the off state.
    EXPECT_EQ(drawn(t, c, 100, 75), (kvl_test::rgba{204, 0, 0, 255})) << "on";
}

TEST_F(Skinned, ToggleableTextButtonDroppedOnAWidgetDeliversOneDropNotice)
{
    probe& dropsink = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    probe& other = add(kvl_wt::panel, BBOX(200, 50, 300, 100));
    // The drop lands on other, whose notices go on to dropsink, so the drop is counted there.
    other.set_callback(kvl_wptr<kvl_widget>(&dropsink), 8);
    kvl_toggleabletextbutton t;
    t.box = BBOX(50, 50, 150, 100);
    show(t);

    press(100, 75);
    drag(250, 75);
    release();
    // Other notices may reach the sink during the gesture, so only the drops are counted.
    int drops = 0;
    for (int k : dropsink.kinds())
        drops += k == kvl_cb::dropped_on;
    EXPECT_EQ(drops, 1);
    EXPECT_FLOAT_EQ(t.getValue(), 1.0f) << "a release anywhere flips";
}

TEST_F(Skinned, ChoiceSavesAndLoadsChoiceElement)
{
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    // A toggleable text button writes the element and a kvl_choice reads it, which shows that the
    // two share one saved form.
    kvl_toggleabletextbutton a;
    a.setValue(1);
    a.box = BBOX(1, 2, 3, 4);
    TiXmlElement parent("Parent");
    a.save(parent);
    TiXmlElement* e = parent.FirstChildElement("Choice");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(parent.FirstChildElement("Button"), nullptr);
    double v = -1;
    ASSERT_EQ(e->QueryDoubleAttribute("value", &v), TIXML_SUCCESS);
    EXPECT_DOUBLE_EQ(v, 1.0);
    ASSERT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    kvl_choice b(cell);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 6);
    b.load(*e, 0);
    EXPECT_FLOAT_EQ(b.getValue(), 1.0f);
    EXPECT_FLOAT_EQ(b.box.x2, 3.0f);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].kind, kvl_zs::release) << "a loaded value is a state, as a set is";

    owner.calls.clear();
    // Without a value attribute the load keeps the state 1 from before and tells the owner
    // nothing.
    TiXmlElement bare("Choice");
    b.load(bare, 0);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_FLOAT_EQ(b.getValue(), 1.0f);
}
