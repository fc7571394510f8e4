/*
 * Tests for box arithmetic, tolerant float comparison, colour text and XML forms, HSV conversion
 * and the colour calls that reach GL. Many cases are tables of inputs and expected results run
 * through one loop, with boxes compared corner by corner. The tests up to the HSV group are plain
 * computation. The last group runs in a fixture with a real GL context, where call counters tell
 * whether a colour was sent and queries or pixel reads tell what arrived. Those tests share
 * process-wide state, the recorded GL state and the frame clock, so the fixture drops the record
 * before each test and the pulsing test sets the clock back to 0.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "support/kvl_test_support.h"
#include "test_gl_calls.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"

namespace {

// Compares the corners as they are stored, so a box with swapped bounds fails against its ordered
// form. EXPECT_FLOAT_EQ allows four representable steps, which at an expected 0 leaves practically
// no slack.
void expect_box(const BBOX& b, float x1, float y1, float x2, float y2, const std::string& what = "")
{
    EXPECT_FLOAT_EQ(b.x1, x1) << what;
    EXPECT_FLOAT_EQ(b.y1, y1) << what;
    EXPECT_FLOAT_EQ(b.x2, x2) << what;
    EXPECT_FLOAT_EQ(b.y2, y2) << what;
}

// ---- fp_eq ----

TEST(GeometryFpEq, ToleranceIsStrictlyBelowTheTypesEpsilon)
{
    const float fe = std::numeric_limits<float>::epsilon();
    const double de = std::numeric_limits<double>::epsilon();
    // Half an epsilon added to 1.0f rounds back to 1.0f, so this pair is exactly equal. The limit
    // itself is probed around 0, where small floats stay distinct: a difference of epsilon is
    // unequal, 0.99 of it is equal.
    EXPECT_TRUE(fp_eq(1.0f, 1.0f + fe / 2));
    EXPECT_FALSE(fp_eq(0.0f, fe));
    EXPECT_TRUE(fp_eq(0.0f, fe * 0.99f));
    EXPECT_FALSE(fp_eq(0.0, de));
    EXPECT_TRUE(fp_eq(0.0, de / 2));
    // A double difference far below float epsilon but above double epsilon.
    EXPECT_FALSE(fp_eq(1.0, 1.0 + 1e-12));
    // 1e-12 vanishes when added to 1.0f, while the double above keeps it; that pair fails if
    // doubles are narrowed to float before comparing.
    EXPECT_TRUE(fp_eq(1.0f, 1.0f + 1e-12f));
    // NaN is not equal even to itself, as with the built-in comparison.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(fp_eq(nan, nan));
}

// ---- BBOX ----

TEST(GeometryBBox, IntersectionOfTouchingOverlappingAndDisjointBoxes)
{
    // cut is the expected overlap: the larger of the lower bounds and the smaller of the upper
    // ones, e.g. {5, 5, 10, 10} for the second row. Boxes that do not meet give the zero box.
    struct row {
        BBOX a, b;
        bool meets;
        BBOX cut;
    } rows[] = {
        // Sharing only an edge: they meet, in a box of zero width (not the zero box).
        {{0, 0, 10, 10}, {10, 2, 20, 8}, true, {10, 2, 10, 8}},
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 2, 4, 4}, true, {2, 2, 4, 4}},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, false, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {0, -5, 10, -1}, false, {0, 0, 0, 0}},
        {{50, 50, 60, 60}, {0, 0, 10, 10}, false, {0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        // Checked in both directions, because the answer must not depend on which box is asked.
        EXPECT_EQ(r.a.intersect(r.b), r.meets);
        EXPECT_EQ(r.b.intersect(r.a), r.meets);
        BBOX cut = r.a & r.b;
        expect_box(cut, r.cut.x1, r.cut.y1, r.cut.x2, r.cut.y2);
    }
    // The zero box is also the result for disjoint boxes, so a shared edge has to stay
    // distinguishable from it.
    BBOX touch = BBOX(0, 0, 10, 10) & BBOX(10, 2, 20, 8);
    EXPECT_FALSE(touch == BBOX());
}

TEST(GeometryBBox, UnionGrowsToBoxesAndPoints)
{
    // The smaller lower bounds and larger upper bounds win per axis: x from min(0, -2) to max(1,
    // 0.5), y from min(0, 3) to max(1, 4).
    BBOX u = BBOX(0, 0, 1, 1) + BBOX(-2, 3, 0.5f, 4);
    expect_box(u, -2, 0, 1, 4);
    BBOX b(0, 0, 1, 1);
    b += BBOX(5, 5, 6, 6);
    expect_box(b, 0, 0, 6, 6);
    // A point stretches only the sides it lies beyond: -1.5 moves x1 and 8 moves y2, the other two
    // stay.
    b += wxRealPoint(-1.5, 8);
    expect_box(b, -1.5f, 0, 6, 8);
    b += wxRealPoint(2, 2); // already inside: unchanged
    expect_box(b, -1.5f, 0, 6, 8);
    BBOX m(1, 2, 3, 4);
    // Multiplication goes component by component: 1*2, 2*3, 3*4, 4*5.
    m *= BBOX(2, 3, 4, 5);
    expect_box(m, 2, 6, 12, 20);
}

TEST(GeometryBBox, EmptinessAndEquality)
{
    // A box without width but with height 5 is not empty; the empty ones here have no extent on
    // either axis. Code that divides by a width must therefore still expect 0 from a non-empty
    // box.
    EXPECT_FALSE(BBOX(0, 0, 0, 5).is_empty());
    EXPECT_TRUE(BBOX(3, 3, 3, 3).is_empty());
    EXPECT_TRUE(BBOX().is_empty());
    // Near 4 a float cannot hold a step of 1e-8, so the sum is 4 again; 0.001 in the next line is
    // far above the tolerance.
    EXPECT_TRUE(BBOX(1, 2, 3, 4) == BBOX(1, 2, 3, 4 + 1e-8f));
    EXPECT_TRUE(BBOX(1, 2, 3, 4) != BBOX(1, 2, 3, 4.001f));
    // One swapped axis is enough: x runs from 2 to 1 while y is in order.
    EXPECT_TRUE(BBOX(2, 0, 1, 1).is_inverted());
    EXPECT_FALSE(BBOX(0, 0, 1, 1).is_inverted());
}

TEST(GeometryBBox, PointsInsideInEitherOrderOfBounds)
{
    // Bounds count as inside, so the corner (10, 0) is a hit, and swapping the bounds of a box
    // changes no answer.
    struct row {
        BBOX box;
        float x, y;
        bool inside;
    } rows[] = {
        {{0, 0, 10, 10}, 5, 5, true},  {{10, 10, 0, 0}, 5, 5, true},       {{0, 0, 10, 10}, 10, 0, true},
        {{10, 10, 0, 0}, 0, 10, true}, {{0, 0, 10, 10}, 10.01f, 5, false}, {{0, 0, 10, 10}, 5, -0.01f, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.box.has_inside(r.x, r.y), r.inside) << r.x << "," << r.y;
    }
    EXPECT_TRUE(BBOX(10, 10, 0, 0).has_inside(wxPoint(3, 7)));
    EXPECT_FALSE(BBOX(0, 0, 10, 10).has_inside(wxPoint(11, 7)));

    // The box asked is the inner one and the argument the outer one. Order of the outer bounds
    // does not matter, equal boxes contain each other, and one side past the limit (x2 = 11) is
    // enough to fail.
    EXPECT_TRUE(BBOX(2, 2, 4, 4).is_inside(BBOX(0, 0, 10, 10)));
    EXPECT_TRUE(BBOX(2, 2, 4, 4).is_inside(BBOX(10, 10, 0, 0)));
    EXPECT_TRUE(BBOX(0, 0, 10, 10).is_inside(BBOX(0, 0, 10, 10)));
    EXPECT_FALSE(BBOX(2, 2, 11, 4).is_inside(BBOX(0, 0, 10, 10)));
}

TEST(GeometryBBox, CentringMovingAndSizing)
{
    BBOX a(2, 2, 4, 4);
    // Moves the box back by half its size, so its old lower corner becomes its centre: size 2
    // shifts (2, 2, 4, 4) by -1. It centres on the origin only when that corner was at the origin,
    // as in the next case.
    a.center();
    expect_box(a, 1, 1, 3, 3, "center");
    BBOX b(0, 0, 4, 2);
    b.center();
    expect_box(b, -2, -1, 2, 1, "center at origin");
    BBOX c(0, 0, 4, 2);
    // The centre goes from (2, 1) to (10, 20), a shift of (8, 19) applied to both corners.
    c.center_to(wxRealPoint(10, 20));
    expect_box(c, 8, 19, 12, 21, "center_to");
    EXPECT_DOUBLE_EQ(BBOX(0, 0, 4, 2).get_center().x, 2);
    EXPECT_DOUBLE_EQ(BBOX(0, 0, 4, 2).get_center().y, 1);

    BBOX n(5, 7, 3, 9);
    // Subtracts the smaller bound on each axis without swapping: x 5, 3 becomes 2, 0 and y 7, 9
    // becomes 0, 2. A mirrored box therefore stays mirrored.
    n.normalize();
    expect_box(n, 2, 0, 0, 2, "normalize keeps orientation");

    BBOX g(0, 0, 1, 1);
    // Each side moves by the full amount, so the width grows by twice 0.5. The point form below
    // uses its own amount per axis.
    g.grow(0.5f);
    expect_box(g, -0.5f, -0.5f, 1.5f, 1.5f, "grow");
    g.shrink(0.5f);
    expect_box(g, 0, 0, 1, 1, "shrink");
    g.shrink(wxRealPoint(0.25, 0.1));
    expect_box(g, 0.25f, 0.1f, 0.75f, 0.9f, "shrink by point");

    // The result is still a BBOX, but x2 and y2 now hold width and height: 4 - 1 and 8 - 2. It
    // must not be passed on as corners.
    expect_box(BBOX(1, 2, 4, 8).as_xywh(), 1, 2, 3, 6, "as_xywh");

    BBOX s(4, 0, 2, 1);
    // A swapped axis collapses to its midpoint, (4 + 2) / 2 = 3, and the box gets no area there;
    // the axis in order keeps its bounds.
    s.sanitize_for_drawing();
    expect_box(s, 3, 0, 3, 1, "sanitize x");
    BBOX s2(0, 5, 1, 1);
    s2.sanitize_for_drawing();
    expect_box(s2, 0, 3, 1, 3, "sanitize y");

    BBOX z(1, 2, 3, 4);
    z.zero();
    expect_box(z, 0, 0, 0, 0);
}

TEST(GeometryBBox, FitInsideKeepsAspectAndCorner)
{
    // The scale is the smaller of the two size ratios: for 4x2 in 10x10 that is min(2.5, 5),
    // giving 10x5. Only the size of the other box matters; in the third row it lies at (100, 100)
    // and the result keeps its corner (1, 1).
    struct row {
        BBOX box, other, want;
    } rows[] = {
        {{0, 0, 4, 2}, {0, 0, 10, 10}, {0, 0, 10, 5}},
        {{0, 0, 4, 2}, {0, 0, 10, 2}, {0, 0, 4, 2}},
        {{1, 1, 3, 5}, {100, 100, 108, 104}, {1, 1, 3, 5}},
        {{0, 0, 4, 2}, {0, 0, 2, 4}, {0, 0, 2, 1}},
        // A box without width has no aspect to scale by: it becomes a line of the
        // other's height, and an empty box stays; never NaN.
        {{1, 1, 1, 3}, {0, 0, 10, 6}, {1, 1, 1, 7}},
        {{1, 1, 1, 1}, {0, 0, 10, 6}, {1, 1, 1, 1}},
    };
    for (const row& r : rows) {
        BBOX b = r.box;
        b.fit_inside_keep_aspect(r.other);
        EXPECT_FALSE(std::isnan(b.x2) || std::isnan(b.y2));
        expect_box(b, r.want.x1, r.want.y1, r.want.x2, r.want.y2, "fit");
    }
}

// ---- glcolor text and XML ----

TEST(GlColorText, WritesFourFixedComponentsWithADecimalPoint)
{
    EXPECT_EQ(glcolor(1, 0.5f, 0, 1).to_string(), "1.000000 0.500000 0.000000 1.000000");
    wxString s = "c=";
    // This overload appends, so the text already in the string stays in front.
    glcolor(0.25f, 0, 0, 0).to_string(s);
    EXPECT_EQ(s, "c=0.250000 0.000000 0.000000 0.000000");
    // The implicit conversion to wxString must give the same text as to_string().
    wxString conv = glcolor(0, 0, 0, 1);
    EXPECT_EQ(conv, "0.000000 0.000000 0.000000 1.000000");
}

TEST(GlColorText, ParsesTokensByPositionAndKeepsTheRest)
{
    // The colour starts as 7 in each component, so an expected 7 means the token was absent or
    // refused. A refused token still uses up its place: in "x 0.5" the number goes to g. Trailing
    // letters spoil a whole token, values that are not finite are refused, and tokens after the
    // fourth are ignored.
    struct row {
        const char* text;
        float r, g, b, a;
    } rows[] = {
        {"0.1\t0.2\n0.3  0.4 9", 0.1f, 0.2f, 0.3f, 0.4f},
        {"0.5", 0.5f, 7, 7, 7},
        {"x 0.5", 7, 0.5f, 7, 7},
        {"0.5x 0.25", 7, 0.25f, 7, 7},
        {"  \r\n ", 7, 7, 7, 7},
        {"nan inf -inf 1e999", 7, 7, 7, 7},
        {"1 2 3 4 5 6", 1, 2, 3, 4},
    };
    for (const row& r : rows) {
        glcolor c(7, 7, 7, 7);
        c.from_string(wxString::FromUTF8(r.text));
        EXPECT_FLOAT_EQ(c.r, r.r) << r.text;
        EXPECT_FLOAT_EQ(c.g, r.g) << r.text;
        EXPECT_FLOAT_EQ(c.b, r.b) << r.text;
        EXPECT_FLOAT_EQ(c.a, r.a) << r.text;
    }
    glcolor c;
    // Assigning a string goes through the parser as well.
    c = wxString("0.2 0.4 0.6 0.8");
    EXPECT_FLOAT_EQ(c.b, 0.6f);
    glcolor back;
    back.from_string(glcolor(0.1f, 0.2f, 0.3f, 0.4f).to_string());
    // The text carries six decimals, so a round trip is compared to 1e-6 and not for exact
    // equality.
    EXPECT_NEAR(back.r, 0.1f, 1e-6);
    EXPECT_NEAR(back.a, 0.4f, 1e-6);
}

TEST(GlColorText, TextFormIgnoresACommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        KVL_SKIP_OR_FAIL("no German locale installed");
    // With a decimal comma in force, locale-dependent formatting would write "0,500000" and
    // locale-dependent parsing would stop at the point in "0.25".
    const wxString text = glcolor(0.5f, 0, 0, 1).to_string();
    glcolor c(7, 7, 7, 7);
    c.from_string("0.25 0.5 0.75 1");
    // The locale is process-wide, so it is put back as soon as both conversions are done, before
    // results are checked.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(text, "0.500000 0.000000 0.000000 1.000000");
    EXPECT_FLOAT_EQ(c.r, 0.25f);
    EXPECT_FLOAT_EQ(c.b, 0.75f);
}

TEST(GlColorXml, SaveAppendsColorChildAndLoadKeepsMissingComponents)
{
    TiXmlDocument doc;
    doc.Parse("<Root><Other/></Root>");
    TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    glcolor(0.1f, 0.2f, 0.3f, 0.4f).save(*root);

    // Saved and parsed back as text, the way documents go to disk.
    TiXmlPrinter printer;
    doc.Accept(&printer);
    TiXmlDocument again;
    again.Parse(printer.CStr());
    TiXmlElement* saved = again.RootElement()->FirstChildElement("color");
    ASSERT_NE(saved, nullptr);
    // The root already had a child, so being last shows that save() appended.
    EXPECT_EQ(again.RootElement()->LastChild()->ValueStr(), "color");
    glcolor c;
    c.load(*saved, 0);
    EXPECT_NEAR(c.r, 0.1f, 1e-6);
    EXPECT_NEAR(c.g, 0.2f, 1e-6);
    EXPECT_NEAR(c.b, 0.3f, 1e-6);
    EXPECT_NEAR(c.a, 0.4f, 1e-6);

    // Attributes are judged one by one: r is taken, g is no number, b is not finite and a is
    // missing, so the last three keep the values d was built with.
    TiXmlElement partial("color");
    partial.SetAttribute("r", "1");
    partial.SetAttribute("g", "green");
    partial.SetAttribute("b", "nan");
    glcolor d(0.5f, 0.6f, 0.7f, 0.8f);
    d.load(partial, 12345);
    EXPECT_FLOAT_EQ(d.r, 1);
    EXPECT_FLOAT_EQ(d.g, 0.6f);
    EXPECT_FLOAT_EQ(d.b, 0.7f);
    EXPECT_FLOAT_EQ(d.a, 0.8f);
}

// ---- HSV ----

TEST(GeometryHsv, KnownColours)
{
    // Hue is in degrees, saturation and value run from 0 to 1. For {0.2, 0.4, 0.4} the value is
    // the maximum 0.4 and the saturation (0.4 - 0.2) / 0.4 = 0.5. Greys have no hue and report 0.
    struct row {
        double r, g, b, h, s, v;
    } rows[] = {
        {1, 0, 0, 0, 1, 1}, {0, 1, 0, 120, 1, 1}, {0, 0, 1, 240, 1, 1},  {0.5, 0.5, 0.5, 0, 0, 0.5},
        {0, 0, 0, 0, 0, 0}, {1, 0, 1, 300, 1, 1}, {1, 0.5, 0, 30, 1, 1}, {0.2, 0.4, 0.4, 180, 0.5, 0.4},
    };
    for (const row& r : rows) {
        // -1 is no valid result, so an output that was never written shows up as a failure.
        double h = -1, s = -1, v = -1;
        rgb2hsv(&h, &s, &v, r.r, r.g, r.b);
        EXPECT_NEAR(h, r.h, 1e-9) << r.r << " " << r.g << " " << r.b;
        EXPECT_NEAR(s, r.s, 1e-9);
        EXPECT_NEAR(v, r.v, 1e-9);
        double rr = -1, gg = -1, bb = -1;
        hsv2rgb(r.h, r.s, r.v, &rr, &gg, &bb);
        EXPECT_NEAR(rr, r.r, 1e-9) << "hue " << r.h;
        EXPECT_NEAR(gg, r.g, 1e-9);
        EXPECT_NEAR(bb, r.b, 1e-9);
    }
    double r = -1, g = -1, b = -1;
    // 360 is accepted as red like 0, although rgb2hsv is held to hues below 360 in the grid test.
    hsv2rgb(360, 1, 1, &r, &g, &b);
    EXPECT_DOUBLE_EQ(r, 1);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_DOUBLE_EQ(b, 0);
}

TEST(GeometryHsv, RoundTripOverAGridAndHuesOutOfRange)
{
    for (int ri = 0; ri <= 4; ++ri)
        for (int gi = 0; gi <= 4; ++gi)
            for (int bi = 0; bi <= 4; ++bi) {
                const double r = ri / 4.0, g = gi / 4.0, b = bi / 4.0;
                double h, s, v, r2, g2, b2;
                rgb2hsv(&h, &s, &v, r, g, b);
                // Reddish colours with more blue than green have a negative raw hue: (1, 0, 0.25)
                // gives -15, which has to come back as 345.
                ASSERT_GE(h, 0);
                ASSERT_LT(h, 360);
                hsv2rgb(h, s, v, &r2, &g2, &b2);
                EXPECT_NEAR(r2, r, 1e-9);
                EXPECT_NEAR(g2, g, 1e-9);
                EXPECT_NEAR(b2, b, 1e-9);
            }
    // For a hue outside the range or NaN nothing is written: the outputs keep the 7 set before the
    // call.
    const double odd[] = {-10, 400, std::numeric_limits<double>::quiet_NaN()};
    for (double h : odd) {
        double r = 7, g = 7, b = 7;
        hsv2rgb(h, 1, 1, &r, &g, &b);
        EXPECT_EQ(r, 7);
        EXPECT_EQ(g, 7);
        EXPECT_EQ(b, 7);
    }
}

// ---- glcolor against a real GL context ----

class GlColorGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        // The recorded state outlives a single test while each test gets its own fixture and
        // context. Forgetting it keeps a colour recorded earlier from suppressing a call that this
        // context needs.
        kvl_glstate_forget_all();
    }

    // Asks GL itself, so a colour that was recorded but never sent is noticed.
    static glcolor current_gl_color()
    {
        GLfloat c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        return glcolor(c[0], c[1], c[2], c[3]);
    }

    kvl_test::gl_context m_gl;
};

TEST_F(GlColorGl, RepeatedColourIsIssuedOnce)
{
    kvl_glcalls::counter calls(kvl_glcalls::color4f);
    glcolor c(0.2f, 0.4f, 0.6f, 1.0f);
    c.set_color();
    c.set_color();
    EXPECT_EQ(calls.calls(), 1);
    // Alpha takes part in the comparison, so a change of alpha alone is sent.
    glcolor(0.2f, 0.4f, 0.6f, 0.5f).set_color(); // alpha only
    EXPECT_EQ(calls.calls(), 2);
    EXPECT_FLOAT_EQ(current_gl_color().a, 0.5f);
    glcolor seen;
    seen.read_current();
    EXPECT_FLOAT_EQ(seen.a, 0.5f);
    EXPECT_FLOAT_EQ(seen.b, 0.6f);
}

TEST_F(GlColorGl, FirstColourReachesGLEvenWhenItEqualsTheStartRecord)
{
    // A fresh context holds white; the record starts as transparent black.
    kvl_glcalls::counter calls(kvl_glcalls::color4f);
    // Comparing with the record by value alone would find no change, skip the call and leave GL
    // drawing in white.
    glcolor(0, 0, 0, 0).set_color();
    EXPECT_EQ(calls.calls(), 1);
    glcolor now = current_gl_color();
    EXPECT_FLOAT_EQ(now.r, 0);
    EXPECT_FLOAT_EQ(now.a, 0);
}

TEST_F(GlColorGl, PulsingFollowsTheFrameClockAndIsRemembered)
{
    const glcolor base(0.5f, 0.5f, 0.5f, 0.9f);
    // The offset climbs from -0.15 to 0.15 within each second and then jumps back: 1250 ms is 250
    // ms into its second, -0.15 + 0.3 * 0.25 = -0.075. Alpha does not pulse.
    struct row {
        int64_t millis;
        float offset;
    } rows[] = {{0, -0.15f}, {500, 0}, {1250, -0.075f}, {2999, 0.1497f}};
    for (const row& r : rows) {
        kvl_frameclock::millis = r.millis;
        base.set_color_blinking();
        glcolor now = current_gl_color();
        EXPECT_NEAR(now.r, 0.5f + r.offset, 1e-6) << r.millis;
        EXPECT_NEAR(now.b, 0.5f + r.offset, 1e-6);
        EXPECT_FLOAT_EQ(now.a, 0.9f);
    }
    kvl_frameclock::millis = 1250;
    // Leaves 0.425 in GL. The counter starts after this call, so it sees only what set_color()
    // sends.
    base.set_color_blinking();
    kvl_glcalls::counter calls(kvl_glcalls::color4f);
    base.set_color(); // differs from what GL holds now
    EXPECT_EQ(calls.calls(), 1);
    EXPECT_NEAR(current_gl_color().r, 0.5f, 1e-6);
    // The clock is shared by the whole program; later tests should not start at 1250.
    kvl_frameclock::millis = 0;
}

TEST_F(GlColorGl, BoxesDrawFilledAndOutlined)
{
    // Pixels are read from an off-screen buffer, since those of a window can be undefined where it
    // is covered or hidden.
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    kvl_glViewport(0, 0, 64, 64);
    set_projection_matrix();
    kvl_glLoadIdentity();
    // One unit is one pixel, with the origin at the lower left, so box coordinates can be read as
    // pixel positions.
    kvl_glOrtho(0, 64, 0, 64, -1, 1);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    // Blending or a depth test could alter or reject the drawn pixels, and the reads below expect
    // exact colours.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);

    glcolor(1, 0, 0, 1).set_color();
    BBOX(10, 10, 30, 20).do_gl_rect();
    glcolor(0, 1, 0, 1).set_color();
    // Half units put the lines on pixel centres: the bottom edge at y = 40.5 lights row 40,
    // without rounding to a neighbour.
    BBOX(40.5f, 40.5f, 60.5f, 60.5f).do_gl_outline();
    glFinish();

    EXPECT_EQ(kvl_test::read_pixel(15, 15), (kvl_test::rgba{255, 0, 0, 255}));
    // The last pixel inside: its centre (29.5, 19.5) lies within the box that ends at (30, 20).
    EXPECT_EQ(kvl_test::read_pixel(29, 19), (kvl_test::rgba{255, 0, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(31, 15), (kvl_test::rgba{0, 0, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(15, 21), (kvl_test::rgba{0, 0, 0, 255}));
    // The outline lights its edge, not its inside.
    EXPECT_EQ(kvl_test::read_pixel(50, 40), (kvl_test::rgba{0, 255, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(50, 50), (kvl_test::rgba{0, 0, 0, 255}));

    glDisableClientState(GL_VERTEX_ARRAY);
    // The default framebuffer is bound again before the off-screen one is deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
}

} // namespace
