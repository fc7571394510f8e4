// The curve editor's model without drawing: evaluation per curve type,
// folding by repetition type, key frames, notices, the value cache and XML.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "utils/kvl_splineinterpolator.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_splinecontrol.h"

using kvl_frametest::probe;

namespace {

// Builds the key point list from braces. The pairs pass through a std::vector, from which
// foreach_vector is constructed.
foreach_vector<wxRealPoint> points(std::initializer_list<wxRealPoint> l)
{
    return foreach_vector<wxRealPoint>(std::vector<wxRealPoint>(l));
}

// Shared fixture for the curve tests. The move set is static in kvl_pivot, so a selection made in
// one test would still be there in the next; it is emptied on both sides of each test.
class Curve : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        kvl_pivot::reset_moveset();
    }
    void TearDown() override
    {
        kvl_pivot::reset_moveset();
        FrameTest::TearDown();
    }

    // Copies the positions out in key point order, so a list taken before an operation can be
    // compared with one taken after it, even if the key points were replaced in between.
    static std::vector<wxRealPoint> positions(kvl_splinecontrol& c)
    {
        std::vector<wxRealPoint> v;
        for (const auto& p : c.key_points)
            v.push_back(p->get_translation_xy());
        return v;
    }
    // Reads through getCurveValue, so each call can also fill or be answered from the value cache.
    // Tests that change a key point directly must reckon with that.
    static double y_at(kvl_splinecontrol& c, double x) { return c.getCurveValue(x).y; }
};

} // namespace

// The default curve has key points at x = 0, 0.25, 0.5, 0.75 and 1 with y equal to x, and many
// later tests rely on that diagonal for their expected values.
TEST_F(Curve, NewEditorIsTheCatmullDiagonalWithoutMarker)
{
    kvl_splinecontrol c;
    EXPECT_EQ(c.getType(), kvl_wt::splinecontrol);
    ASSERT_EQ(c.key_points.size(), 5u);
    EXPECT_EQ(c.getCurveType(), curve_catmull);
    // The marker position starts outside the 0 to 1 range of the curve.
    EXPECT_FLOAT_EQ(c.current_x, -33.0f);
    EXPECT_DOUBLE_EQ(c.zoompan.zoom_x, 0.8);
    EXPECT_EQ(c.zoompan.zoom_percent.getIntValue(), 80);
    EXPECT_EQ(c.restore_points.size(), 5u);

    const wxRealPoint a = c.getCurveValue(0.3);
    EXPECT_DOUBLE_EQ(a.x, 0.3);
    EXPECT_NEAR(a.y, 0.3, 1e-6);
    const wxRealPoint b = c.getCurveValue(1.2);
    EXPECT_DOUBLE_EQ(b.x, 1.2) << "x comes back as asked";
    EXPECT_DOUBLE_EQ(b.y, 1.0);
    const wxRealPoint d = c.getCurveValue(-0.5);
    EXPECT_DOUBLE_EQ(d.x, -0.5);
    EXPECT_DOUBLE_EQ(d.y, 0.0);
}

// Tells apart the curve types that take the asked x as a curve parameter from those that look y up
// over x. With even spacing both readings agree; the uneven curve further down separates them.
TEST_F(Curve, EachCurveTypeAtAndBetweenKeyPoints)
{
    // Three key points evenly spaced, so parameter and x readings agree.
    auto pts = points({{0, 0.2}, {0.5, 0.8}, {1, 0.4}});
    kvl_splinecontrol c(pts);
    struct row {
        kvl_curvetype type;
        double x, y;
    };
    // Linear at 0.25 is halfway from 0.2 to 0.8, so 0.5; at 0.75 it is halfway from 0.8 to 0.4, so
    // 0.6. The point type holds the y of the key point on the left until the next one is reached,
    // which is why 0.99 still gives 0.8 and not 0.4.
    const row rows[] = {
        {curve_linear, 0.5, 0.8},
        {curve_linear, 0.25, 0.5},
        {curve_linear, 0.75, 0.6},
        {curve_point, 0.25, 0.2},
        {curve_point, 0.5, 0.8},
        {curve_point, 0.99, 0.8},
        {curve_catmull, 0.5, 0.8},
        {curve_akima, 0.5, 0.8},
        // The Bezier curve only passes its end points: at t = 0.5 it is the
        // weighted mean 0.25 * 0.2 + 0.5 * 0.8 + 0.25 * 0.4.
        {curve_bezier, 0.5, 0.55},
        {curve_bezier, 0.0, 0.2},
        {curve_bezier, 1.0, 0.4},
        {kvl_curvetype(9), 0.5, 0}, // a type the editor does not know gives 0
    };
    // The same editor is asked for x = 0.5 under several types, with different answers expected.
    // This works because setCurveType does not leave values of the former type in the cache.
    for (const row& r : rows) {
        c.setCurveType(r.type);
        EXPECT_NEAR(y_at(c, r.x), r.y, 1e-5) << "type " << int(r.type) << " at " << r.x;
    }

    // Unevenly spaced key points tell the parameter readings (Catmull-Rom,
    // Bezier: the middle key point lies at t = 0.5) from the x readings.
    auto uneven = points({{0, 0}, {0.2, 1}, {1, 0}});
    kvl_splinecontrol u(uneven);
    // For linear, 0.5 lies 0.3 / 0.8 = 0.375 of the way from (0.2, 1) to (1, 0), giving 0.625. The
    // point type still holds the 1 from x = 0.2. Bezier at t = 0.5 gives 0.25 * 0 + 0.5 * 1 + 0.25
    // * 0 = 0.5, and Catmull-Rom at t = 0.5 hits the middle key point.
    const row at_half[] = {{curve_catmull, 0.5, 1.0},
                           {curve_bezier, 0.5, 0.5},
                           {curve_linear, 0.5, 0.625},
                           {curve_point, 0.5, 1.0}};
    for (const row& r : at_half) {
        u.setCurveType(r.type);
        EXPECT_NEAR(y_at(u, r.x), r.y, 1e-5) << "type " << int(r.type);
    }
    // Akima reads y over x: at x = 0.8 it is the Akima value of the samples.
    u.setCurveType(curve_akima);
    // Key points store floats, so the reference samples take the same rounding through 0.2f.
    const double xs[3] = {0, double(0.2f), 1}, ys[3] = {0, 1, 0};
    double x = double(0.8f), expected = -1;
    Interpol_Akima(3, &x, &expected, xs, ys);
    EXPECT_NEAR(y_at(u, 0.8), std::clamp(expected, 0.0, 1.0), 1e-5);
    // The straight line from (0.2, 1) to (1, 0) would give 0.25 at x = 0.8.
    EXPECT_GT(std::fabs(y_at(u, 0.8) - 0.25), 1e-3) << "not the straight line";
    EXPECT_NEAR(y_at(u, 0.2), 1.0, 1e-5);
}

// Two rules for y: interpolated values are cut to the range 0 to 1, while the y held at or beyond
// an end key point is returned as stored, even above 1.
TEST_F(Curve, InterpolatedValuesAreClampedButHeldEndsAreNot)
{
    // Catmull-Rom overshoots above the two key points at 1.
    auto pts = points({{0, 0}, {0.25, 1}, {0.5, 1}, {0.75, 0}, {1, 0}});
    kvl_splinecontrol c(pts);
    double highest = 0;
    // Starts at 1 and stops at 99 to stay strictly between the end key points, where the clamp
    // applies.
    for (int i = 1; i < 100; ++i)
        highest = std::max(highest, y_at(c, i / 100.0));
    EXPECT_DOUBLE_EQ(highest, 1.0);

    // An end key point set from outside beyond 1 is held as it is.
    c.key_points.back()->set_translation_y(1.5f);
    // Setting a translation directly gives the editor no notice, so the line is rebuilt by hand
    // before the curve is read.
    c.create_line();
    EXPECT_DOUBLE_EQ(y_at(c, 1.0), 1.5);
    EXPECT_DOUBLE_EQ(y_at(c, 7.0), 1.5);
}

// The key points span 0.2 to 0.6, a length of 0.4, so x can fall outside the span on both sides
// while still lying within 0 to 1.
TEST_F(Curve, RepetitionFoldsXIntoTheKeyPointSpan)
{
    auto pts = points({{0.2, 0.1}, {0.4, 0.5}, {0.6, 0.9}});
    kvl_splinecontrol c(pts);
    struct row {
        kvl_repetitiontype r;
        double x, folded;
    };
    // Repeat shifts by whole spans: 0.7 - 0.4 = 0.3 and 0.1 + 0.4 = 0.5. Bounce mirrors at the
    // nearer end: 0.7 is 0.1 past 0.6 and becomes 0.5, 0.1 is 0.1 before 0.2 and becomes 0.3. Keep
    // leaves 0.7 alone and just clamps -3 to 0.
    const row rows[] = {
        {repetition_repeat, 0.7, 0.3}, {repetition_repeat, 0.1, 0.5}, {repetition_bounce, 0.7, 0.5},
        {repetition_bounce, 0.1, 0.3}, {repetition_keep, 0.7, 0.7},   {repetition_keep, -3, 0},
    };
    // The key points' x are floats: folded values carry their rounding.
    for (const row& r : rows) {
        c.setRepetitionType(r.r);
        EXPECT_NEAR(c.getRepetitiveValue(r.x), r.folded, 1e-6) << int(r.r) << " at " << r.x;
    }
    // Inside the span folding must leave x as it is, so the tolerance here is much tighter than
    // for folded values.
    for (kvl_repetitiontype r : {repetition_repeat, repetition_bounce}) {
        c.setRepetitionType(r);
        EXPECT_NEAR(c.getRepetitiveValue(0.45), 0.45, 1e-9) << "inside the span, " << int(r);
    }

    // x beyond 1 is clamped first: repeat ends just below the span's end,
    // bounce just above its start.
    c.setRepetitionType(repetition_repeat);
    // Clamped to 1, x lies 0.8 right of the start, which would be exactly two spans of 0.4. The
    // float key points make the span a trace longer, so x falls just short of two spans: repeat
    // has nearly finished its second pass, and bounce has nearly returned to the start.
    const double rep = c.getRepetitiveValue(1.5);
    EXPECT_LT(rep, 0.6);
    EXPECT_NEAR(rep, 0.6, 1e-6);
    c.setRepetitionType(repetition_bounce);
    const double bou = c.getRepetitiveValue(1.5);
    EXPECT_GT(bou, 0.2);
    EXPECT_NEAR(bou, 0.2, 1e-6);

    // Keep holds the end key point's y right of the span.
    c.setRepetitionType(repetition_keep);
    c.setCurveType(curve_linear);
    // The held y is the stored float widened to double. Comparing with plain 0.9 would fail, since
    // the float rounding is far larger than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(y_at(c, 0.7), double(0.9f));
    c.setRepetitionType(repetition_repeat);
    // The folded x = 0.3 is halfway between (0.2, 0.1) and (0.4, 0.5), so y is 0.3 as well; the
    // equal numbers are a coincidence of these key points.
    EXPECT_NEAR(y_at(c, 0.7), 0.3, 1e-5) << "0.7 repeats as 0.3";
}

// With one key point the span has length 0, the edge case for folding. Without folding the stored
// 1.5 is held; with repeat the value takes the clamped path and becomes 1.
TEST_F(Curve, SingleKeyPointGivesItsYEverywhere)
{
    auto pts = points({{0.4, 1.5}});
    kvl_splinecontrol c(pts);
    for (double x : {-1.0, 0.0, 0.4, 0.9, 2.0})
        EXPECT_DOUBLE_EQ(y_at(c, x), 1.5) << "kept, unclamped, at " << x;
    c.setRepetitionType(repetition_repeat);
    // 0, 0.4 and 0.9 were already asked above and gave 1.5, so setRepetitionType must not leave
    // the old values in the cache either.
    for (double x : {0.0, 0.4, 0.9})
        EXPECT_DOUBLE_EQ(y_at(c, x), 1.0) << "clamped at " << x;
}

// Without key points the result is (0, 0), so x does not come back as asked, and nothing is
// cached. For NaN the asked x does come back, paired with the y at 0.
TEST_F(Curve, EmptyCurveAndNotANumber)
{
    auto none = points({});
    kvl_splinecontrol c(none);
    const wxRealPoint z = c.getCurveValue(0.5);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
    EXPECT_TRUE(c.value_cache.empty());

    kvl_splinecontrol d;
    const wxRealPoint n = d.getCurveValue(std::nan(""));
    EXPECT_TRUE(std::isnan(n.x));
    EXPECT_DOUBLE_EQ(n.y, 0.0) << "evaluated as x = 0";
    EXPECT_TRUE(d.value_cache.empty()) << "a NaN key would break the ordered cache";
}

TEST_F(Curve, ValueCacheStaysBoundedAndInvalidationRecomputes)
{
    kvl_splinecontrol c;
    c.setCurveType(curve_linear);
    // Asks for three times as many different x as the cache may hold, checking the bound after
    // each. The expected y = x needs i / 20000 to stay at or below 1, so a value_cache_limit above
    // 6667 would call for a finer step.
    for (int i = 0; i < 3 * int(kvl_splinecontrol::value_cache_limit); ++i) {
        const double x = i / 20000.0;
        ASSERT_NEAR(y_at(c, x), x, 1e-6);
        ASSERT_LE(c.value_cache.size(), kvl_splinecontrol::value_cache_limit);
    }
    EXPECT_NEAR(y_at(c, 0.3), 0.3, 1e-6);
    // The cache is keyed by the exact double asked for, so the lookup uses the same literal as the
    // call before it.
    ASSERT_TRUE(c.value_cache.count(0.3));

    // A change with notice empties the cache: the next answer is new.
    c.KeyFrame(0.25, 0.9);
    EXPECT_FALSE(c.value_cache.count(0.3));
    // The key point at 0.25 now has y = 0.9 and the next one is (0.5, 0.5). 0.3 lies 0.05 / 0.25 =
    // 0.2 of the way, giving 0.9 - 0.4 * 0.2 = 0.82.
    EXPECT_NEAR(y_at(c, 0.3), 0.9 - (0.9 - 0.5) * 0.2, 1e-5);
}

// KeyFrame first looks for key points less than 0.01 from x and moves them; failing that, it
// inserts one between the two neighbours that enclose x.
TEST_F(Curve, KeyFrameMovesNearbyKeyPointsOrInserts)
{
    probe* owner = make<probe>();
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(owner), 5);

    // 0.505 is 0.005 away from the key point at 0.5, so that one takes over both the new x and the
    // new y and the count stays at five.
    c.KeyFrame(0.505f, 0.9f);
    ASSERT_EQ(c.key_points.size(), 5u);
    EXPECT_FLOAT_EQ(c.key_points[2]->translation_x, 0.505f);
    EXPECT_FLOAT_EQ(c.key_points[2]->translation_y, 0.9f);

    kvl_splinecontrol d;
    d.set_callback(kvl_wptr<kvl_widget>(owner), 5);
    d.KeyFrame(0.515f, 0.9f);
    ASSERT_EQ(d.key_points.size(), 6u) << "0.01 or more away: a new key point";
    EXPECT_FLOAT_EQ(d.key_points[3]->translation_x, 0.515f);
    EXPECT_FLOAT_EQ(d.key_points[3]->translation_y, 0.9f);
    EXPECT_FLOAT_EQ(d.key_points[2]->translation_x, 0.5f);
    EXPECT_FLOAT_EQ(d.key_points[4]->translation_x, 0.75f);

    d.KeyFrame(1.2f, 0.9f);
    EXPECT_EQ(d.key_points.size(), 6u) << "nothing encloses 1.2";

    // Values that are no numbers are refused before they reach a key point.
    const auto kept = positions(d);
    // 0.5 and 0.25 sit on existing key points, so an accepted NaN or infinity would overwrite
    // their y and show up in the comparison.
    for (auto [x, y] : {std::pair{0.5f, NAN}, std::pair{NAN, 0.5f}, std::pair{0.25f, INFINITY}})
        d.KeyFrame(x, y);
    EXPECT_EQ(positions(d), kept);

    // Both editors report to this one owner, so the count covers all six KeyFrame calls together,
    // the refused ones included.
    ASSERT_EQ(owner->calls.size(), 3u);
    for (const KVL_CALLBACK& cb : owner->calls) {
        EXPECT_EQ(int(cb.kind), kvl_cb::curve_changed);
        EXPECT_EQ(int(cb.id), 5);
    }
}

// The move set is shared by all editors, so KeyFrame may deselect its own key points but must
// leave those of another curve selected.
TEST_F(Curve, KeyFrameSelectsOnlyItsOwnNearbyKeyPoints)
{
    auto pts = points({{0, 0}, {0.5, 0.2}, {0.515, 0.3}, {1, 1}});
    kvl_splinecontrol c(pts);
    kvl_splinecontrol other;
    other.key_points[1]->insert_in_moveset(1);
    c.key_points[0]->insert_in_moveset(1);

    // 0.5075 is 0.0075 from both 0.5 and 0.515, inside the 0.01 limit, so both key points are
    // selected and end up at the same place.
    c.KeyFrame(0.5075f, 0.7f);
    EXPECT_FALSE(c.key_points[0]->is_in_moveset()) << "deselected";
    EXPECT_TRUE(other.key_points[1]->is_in_moveset()) << "another owner's member stays";
    for (int i : {1, 2}) {
        EXPECT_TRUE(c.key_points[i]->is_in_moveset());
        EXPECT_FLOAT_EQ(c.key_points[i]->translation_x, 0.5075f);
        EXPECT_FLOAT_EQ(c.key_points[i]->translation_y, 0.7f);
    }
}

// The search is strict on both sides: a key point exactly at x does not count as its own
// neighbour, and without a neighbour x itself is returned.
TEST_F(Curve, NearestKeysOnEitherSide)
{
    kvl_splinecontrol c;
    EXPECT_FLOAT_EQ(c.GetTheNextKeyOf(0.3f), 0.5f);
    EXPECT_FLOAT_EQ(c.GetThePreviousKeyOf(0.3f), 0.25f);
    EXPECT_FLOAT_EQ(c.GetTheNextKeyOf(0.5f), 0.75f) << "strictly right";
    EXPECT_FLOAT_EQ(c.GetThePreviousKeyOf(0.5f), 0.25f) << "strictly left";
    EXPECT_FLOAT_EQ(c.GetTheNextKeyOf(1.0f), 1.0f) << "none: x stays";
    EXPECT_FLOAT_EQ(c.GetThePreviousKeyOf(0.0f), 0.0f);
}

// For the stepped type, a drag carries over to a partner key point. Repeat ties the first and the
// last together, bounce ties the last two, and keep ties none, so there the follower stays at 0.9.
TEST_F(Curve, SteppedCurveKeepsItsEndsLevel)
{
    struct row {
        kvl_repetitiontype r;
        int moved;      // index of the key point that is dragged (-1: two at once)
        int follower;   // index that must follow
        float expected; // the follower's y afterwards
    };
    // Key points (0, 0.1) (0.5, 0.5) (1, 0.9); the dragged one is set to 0.7.
    const row rows[] = {
        {repetition_repeat, 0, 2, 0.7f},
        {repetition_repeat, 2, 0, 0.7f},
        {repetition_bounce, 1, 2, 0.7f},
        {repetition_bounce, 2, 1, 0.7f},
        {repetition_keep, 0, 2, 0.9f},
        {repetition_repeat, -1, 2, 0.7f}, // first and last dragged together: neither changes the other
    };
    for (const row& r : rows) {
        // The move set outlives the editor of the previous row, and membership in it marks which
        // key points count as dragged.
        kvl_pivot::reset_moveset();
        auto pts = points({{0, 0.1}, {0.5, 0.5}, {1, 0.9}});
        kvl_splinecontrol c(pts);
        c.setCurveType(curve_point);
        c.setRepetitionType(r.r);
        if (r.moved >= 0) {
            c.key_points[r.moved]->insert_in_moveset(1);
            c.key_points[r.moved]->set_translation_y(0.7f);
        } else {
            for (int i : {0, 2}) {
                c.key_points[i]->insert_in_moveset(1);
                c.key_points[i]->set_translation_y(0.7f);
            }
            // With both ends dragged, they get different heights, 0.3 and 0.7. If either were
            // copied to the other, one of the two checks below would fail.
            c.key_points[0]->set_translation_y(0.3f);
        }
        // The setters alone tell the editor nothing; the drag notice sent here by hand is what
        // brings the follower into line.
        c.callback(KVL_CALLBACK{49, 0, 0, kvl_zs::drag});
        EXPECT_FLOAT_EQ(c.key_points[r.follower]->translation_y, r.expected)
            << int(r.r) << " moved " << r.moved;
        if (r.moved < 0) {
            EXPECT_FLOAT_EQ(c.key_points[0]->translation_y, 0.3f);
        }
    }
}

// A notice from a child is passed on exactly once, under the editor's own id 8 instead of the
// child's. Its kind is translated for drag, release and pivot_moved coming from id 49; the other
// rows go through unchanged.
TEST_F(Curve, NoticesFromChildrenBecomeTheOwnersKinds)
{
    probe* owner = make<probe>();
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(owner), 8);
    struct row {
        int id, kind, sent;
    };
    const row rows[] = {
        {49, kvl_zs::drag, kvl_cb::curve_dragging},
        {49, kvl_zs::release, kvl_cb::curve_changed},
        {49, kvl_cb::pivot_moved, kvl_cb::curve_changed},
        {49, kvl_cb::pivot_moving, kvl_cb::pivot_moving},
        {49, kvl_zs::press, kvl_zs::press},
        {52, kvl_cb::zoom_changed, kvl_cb::zoom_changed},
        {52, kvl_zs::release, kvl_zs::release},
        {20009, kvl_zs::release, kvl_zs::release},
        {20010, kvl_zs::release, kvl_zs::release},
        {77, kvl_zs::release, kvl_zs::release},
        {77, 33, 33},
    };
    for (const row& r : rows) {
        // Emptied for each row, so the size check proves one notice out for one notice in.
        owner->calls.clear();
        c.callback(KVL_CALLBACK{float(r.id), 0, 0, float(r.kind)});
        ASSERT_EQ(owner->calls.size(), 1u) << r.id << "/" << r.kind;
        EXPECT_EQ(int(owner->calls[0].kind), r.sent) << r.id << "/" << r.kind;
        EXPECT_EQ(int(owner->calls[0].id), 8);
    }

    // The chooser buttons and the chooser itself set the curve type.
    c.callback(KVL_CALLBACK{20010, 0, 0, kvl_zs::release});
    EXPECT_EQ(c.getCurveType(), curve_linear);
    c.callback(KVL_CALLBACK{20011, 0, 0, kvl_zs::release});
    EXPECT_EQ(c.getCurveType(), curve_point);
    c.callback(KVL_CALLBACK{20009, 0, 0, kvl_zs::release});
    EXPECT_EQ(c.getCurveType(), curve_catmull);
    // The notice carries no index, so the selection has to be in place before it is sent.
    c.chooser_combo.setSelection(1);
    c.callback(KVL_CALLBACK{20008, 0, 0, kvl_cb::chosen});
    EXPECT_EQ(c.getCurveType(), curve_linear) << "the second entry is Linear";
    c.chooser_combo.setSelection(2);
    c.callback(KVL_CALLBACK{20008, 0, 0, kvl_cb::chosen});
    EXPECT_EQ(c.getCurveType(), curve_point);
}

TEST_F(Curve, ADraggedKeyPointEmptiesTheCache)
{
    kvl_splinecontrol c;
    c.setCurveType(curve_linear);
    // This first read puts x = 0.5 into the cache. Without it the check after the change would
    // compute a new value and could not show that the old one is kept until a notice arrives.
    EXPECT_NEAR(y_at(c, 0.5), 0.5, 1e-6);
    c.key_points[2]->set_translation_y(0.9f);
    EXPECT_NEAR(y_at(c, 0.5), 0.5, 1e-6) << "no notice yet: the cached value";
    c.callback(KVL_CALLBACK{49, 0, 0, kvl_cb::pivot_moved});
    EXPECT_NEAR(y_at(c, 0.5), 0.9, 1e-6);
}

// Path indexes count from 1, so "2/xposition" names key_points[1].
TEST_F(Curve, ResolveReachesAKeyPointsPositionReceivers)
{
    kvl_splinecontrol c;
    // Resolving consumes tokens, so each path gets a new tokenizer.
    auto resolve = [&c](const char* path) {
        wxStringTokenizer t(path, "/");
        return c.resolve(t);
    };
    // Cleared so that the check below sees resolve itself set the flag.
    c.line_dirty = 0;
    kvl_wptr<kvl_widget> x2 = resolve("2/xposition");
    ASSERT_TRUE(x2);
    // The cast brings both sides to kvl_widget pointers, so the same base object is compared
    // whatever the receiver's own type is.
    EXPECT_EQ(x2.get(), static_cast<kvl_widget*>(&c.key_points[1]->xposition_receiver));
    EXPECT_EQ(c.line_dirty, 1);
    EXPECT_EQ(resolve("5/yposition").get(), static_cast<kvl_widget*>(&c.key_points[4]->yposition_receiver));
    // With five key points the index must be a plain number from 1 to 5, followed by a known
    // receiver name. Zero, negative, too large, partly numeric and incomplete paths give an empty
    // pointer.
    for (const char* bad : {"", "0/xposition", "6/xposition", "-1/xposition", "2x/xposition", "two/xposition",
                            "2", "2/zposition"})
        EXPECT_FALSE(resolve(bad)) << bad;
}

TEST_F(Curve, SavedCurveLoadsBackIntoAnotherEditor)
{
    auto pts = points({{0, 0.1}, {0.3, 0.7}, {0.8, 0.2}, {1, 0.6}});
    kvl_splinecontrol a(pts);
    a.setCurveType(curve_akima);
    // save adds a SplineCurve child to the element it is given and load searches for that child,
    // so both get the parent element.
    TiXmlElement doc("Owner");
    a.save(doc);

    TiXmlElement* sc = doc.FirstChildElement("SplineCurve");
    ASSERT_NE(sc, nullptr);
    // Starts at -1 because the expected stored value is 0 and must not be mistaken for an
    // untouched variable.
    int type = -1;
    ASSERT_EQ(sc->QueryIntAttribute("Curvetype", &type), TIXML_SUCCESS);
    // The number is part of the file format: renumbering the curve types would make stored curves
    // load as another type.
    EXPECT_EQ(type, 0);
    int pivots = 0;
    for (TiXmlElement* p = sc->FirstChildElement(); p; p = p->NextSiblingElement())
        pivots += p->ValueStr() == "Pivot";
    EXPECT_EQ(pivots, 4);

    kvl_splinecontrol b;
    b.setRepetitionType(repetition_bounce);
    b.load(doc, 0);
    EXPECT_EQ(b.getCurveType(), curve_akima);
    EXPECT_EQ(b.getRepetitionType(), repetition_bounce) << "not part of the file";
    const auto got = positions(b);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, pts[i].x, 1e-6);
        EXPECT_NEAR(got[i].y, pts[i].y, 1e-6);
    }
    // The two editors may differ in repetition type, but the key points span 0 to 1, so folding
    // leaves these x unchanged and the curves must agree.
    for (double x : {0.15, 0.5, 0.9})
        EXPECT_NEAR(y_at(b, x), y_at(a, x), 1e-9);

    // The old key points go to the registry and are deleted with its next pass.
    frame();
    // 0.42 has not been asked before, so the answer must be computed from the new key points after
    // the old ones are deleted, not taken from the cache.
    EXPECT_NO_THROW(y_at(b, 0.42));
}

TEST_F(Curve, LoadWithoutCurveOrCurveType)
{
    kvl_splinecontrol c;
    c.setCurveType(curve_linear);
    TiXmlElement empty("Owner");
    c.load(empty, 0);
    EXPECT_EQ(c.key_points.size(), 5u) << "no SplineCurve: nothing changes";

    TiXmlElement doc("Owner");
    TiXmlElement sc("SplineCurve");
    // Builds the falling line from (0, 1) to (1, 0) by hand, leaving out the Curvetype attribute.
    // At x = 0.25 it gives 0.75.
    for (double x : {0.0, 1.0}) {
        TiXmlElement p("Pivot");
        p.SetDoubleAttribute("transX", x);
        p.SetDoubleAttribute("transY", 1 - x);
        sc.InsertEndChild(p);
    }
    doc.InsertEndChild(sc);
    c.load(doc, 0);
    ASSERT_EQ(c.key_points.size(), 2u);
    EXPECT_EQ(c.getCurveType(), curve_linear) << "kept";
    EXPECT_NEAR(y_at(c, 0.25), 0.75, 1e-6);
    // The message may arrive at either level, so the two counts are added; the sum of 1 means it
    // was logged exactly once over both loads.
    EXPECT_EQ(log.count(wxLOG_Status, "V003: Importing curve from previous file format.") +
                  log.count(wxLOG_Info, "V003: Importing curve from previous file format."),
              1u);
}

namespace {

// Key points whose reading fails at the n-th one, the way a damaged file or
// an exhausted heap makes it fail.
struct failing_pivot : kvl_pivot {
    // The counter belongs to the curve and is shared by its key points, so it counts loads across
    // all of them. A key point must not be loaded after that curve is gone.
    failing_pivot(int* left, bool standard) : left(left), standard(standard) {}
    void load(TiXmlElement& e, long offset) override
    {
        // The key point is read completely before the throw, so the failed load leaves behind key
        // points that hold real data.
        kvl_pivot::load(e, offset);
        if (--*left == 0) {
            if (standard)
                throw std::runtime_error("pivot went away");
            // An int does not derive from std::exception, so a handler for standard exceptions
            // alone would let it through.
            throw 17;
        }
    }
    int* left;
    bool standard;
};

// Swaps in the failing key points once armed. The base constructor cannot reach this override,
// because virtual calls during construction go to the base version; the starting curve is
// therefore made of ordinary key points.
struct failing_curve : kvl_splinecontrol {
    kvl_wptr<kvl_pivot> create_pivot() override
    {
        if (!armed)
            return kvl_splinecontrol::create_pivot();
        auto* p = new failing_pivot(&left, standard);
        // Wired with the same callback target and key_point_id that the editor uses for key
        // points, so notices from these reach it too.
        p->set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(this)), key_point_id);
        return kvl_wptr<kvl_pivot>(p);
    }
    bool armed = false;
    bool standard = false;
    int left = 0;
};

} // namespace

// load must either replace the curve as a whole or leave it as it was, for standard exceptions as
// well as for anything else that is thrown.
TEST_F(Curve, FailedLoadKeepsTheCurveThatWasThere)
{
    auto src = points({{0, 1}, {0.2, 0.4}, {0.6, 0.6}, {1, 0}});
    kvl_splinecontrol a(src);
    TiXmlElement doc("Owner");
    a.save(doc);

    for (bool standard : {true, false}) {
        failing_curve c;
        c.setCurveType(curve_linear);
        const auto before = positions(c);
        c.armed = true;
        c.standard = standard;
        // The document has four key points, so the third one throws while two new ones are already
        // loaded and a fourth is still to come.
        c.left = 3;
        // Lets the registry finish pending deletions first; otherwise they would lower the later
        // count and blur the comparison.
        frame();
        const size_t widgets_before = reg->widget_count();
        log.records.clear();

        c.load(doc, 0);
        // wxLog can hold messages back, so they are flushed before the records are counted.
        wxLog::FlushActive();

        ASSERT_EQ(c.key_points.size(), before.size()) << standard;
        EXPECT_EQ(c.getCurveType(), curve_linear);
        // The registry's next pass deletes the key points made by the failed
        // load; the curve's own ones must live on.
        frame();
        EXPECT_EQ(reg->widget_count(), widgets_before) << "the new key points are deleted";
        const auto after = positions(c);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_DOUBLE_EQ(after[i].x, before[i].x);
            EXPECT_DOUBLE_EQ(after[i].y, before[i].y);
        }
        EXPECT_NEAR(y_at(c, 0.6), 0.6, 1e-6);
        // A standard exception is logged with its own text, anything else with the general LS002
        // message.
        if (standard)
            EXPECT_EQ(log.count(wxLOG_Error, "pivot went away"), 1u);
        else
            EXPECT_EQ(log.count(wxLOG_Error, "LS002: Cannot load animation curve. Possibly corrupted file."),
                      1u);
    }
}

TEST_F(Curve, ClearingHandsKeyPointsToTheRegistry)
{
    const size_t widgets_before = reg->widget_count();
    {
        // The inner block ends the editor's life before the count, so both the five key points
        // dropped by init_curve and the two that replaced them must be gone at the end.
        kvl_splinecontrol c;
        c.key_points[1]->insert_in_moveset(1);
        c.init_curve(points({{0, 0}, {1, 1}}), repetition_repeat);
        EXPECT_TRUE(kvl_pivot::moveset.empty()) << "a dropped key point is out of the move set at once";
        EXPECT_EQ(c.getRepetitionType(), repetition_repeat);
        // init_curve also resets the restore state, so a later restore would lead to the new curve
        // and not to the default diagonal.
        EXPECT_EQ(c.restore_repetition, repetition_repeat);
        EXPECT_EQ(c.restore_points.size(), 2u);
    }
    // Dropped key points are deleted in the registry's pass, not at the moment they are handed
    // over, so the count is right only after a frame.
    frame();
    EXPECT_EQ(reg->widget_count(), widgets_before);
}
