#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "utils/kvl_splineinterpolator.h"

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

kvl_splineinterpolator make(const std::vector<float>& xyz)
{
    return kvl_splineinterpolator(3, xyz.size() / 3, xyz.data());
}

kvl_vertex3D eval(const kvl_splineinterpolator& s, float t, t_kvl_splinetype type, kvl_vertex3D start = {})
{
    kvl_vertex3D out = start;
    s.Eval(t, out, type);
    return out;
}

void expect_point(const kvl_vertex3D& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

const t_kvl_splinetype all_types[] = {splinetype_bezier, splinetype_overhauser, splinetype_akima,
                                      splinetype_linear, splinetype_step};

} // namespace

TEST(SplineInterpolator, EndsGiveTheEndPointsForEveryType)
{
    const auto one = make({0.3f, 0.7f, -2.0f});
    const auto three = make({0.2f, 1.0f, 5.0f, 0.5f, 2.0f, 6.0f, 0.9f, 3.0f, 7.0f});
    for (t_kvl_splinetype type : all_types) {
        SCOPED_TRACE(static_cast<unsigned>(type));
        // One point is the whole curve, whatever t is.
        for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 7.0f, nan_f}) {
            expect_point(eval(one, t, type), 0.3f, 0.7f, -2.0f);
        }
        // t <= 0 gives the first point, also for the types that read t as an x.
        expect_point(eval(three, 0.0f, type), 0.2f, 1.0f, 5.0f);
        expect_point(eval(three, -0.5f, type), 0.2f, 1.0f, 5.0f);
        // (n - 1) t >= n gives the last point.
        expect_point(eval(three, 1.5f, type), 0.9f, 3.0f, 7.0f);
        expect_point(eval(three, 40.0f, type), 0.9f, 3.0f, 7.0f);
    }
}

TEST(SplineInterpolator, BezierTable)
{
    const std::vector<float> p = {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 0.0f, 2.0f, -1.0f, 3.0f};
    const auto s = make(p);
    // 0.25 p0 + 0.5 p1 + 0.25 p2
    expect_point(eval(s, 0.5f, splinetype_bezier), 1.0f, 0.75f, 1.0f);
    // Still evaluated past t = 1 while (n - 1) t < n: s = -0.4 gives
    // 0.16 p0 - 1.12 p1 + 1.96 p2.
    const kvl_vertex3D far = eval(s, 1.4f, splinetype_bezier);
    EXPECT_NEAR(far.x, -1.12f * 1.0f + 1.96f * 2.0f, 1e-5);
    EXPECT_NEAR(far.y, -1.12f * 2.0f - 1.96f, 1e-5);
    EXPECT_NEAR(far.z, 0.16f + 1.96f * 3.0f, 1e-5);

    // Five control points: the Horner form with dimension 3 and order n, and
    // de Casteljau's construction.
    const std::vector<float> q = {0, 0, 0, 1, 3, -1, 2, -1, 4, 4, 2, 0, 5, 5, 1};
    const auto s5 = make(q);
    for (float t : {0.1f, 0.3f, 0.5f, 0.77f, 1.0f}) {
        SCOPED_TRACE(t);
        const kvl_vertex3D v = eval(s5, t, splinetype_bezier);
        float horner[3];
        math_horner_bezier_curve(q.data(), horner, t, 3, 5);
        expect_point(v, horner[0], horner[1], horner[2]);
        std::vector<double> w(q.begin(), q.end());
        for (int level = 4; level > 0; --level) {
            for (int i = 0; i < level; ++i) {
                for (int c = 0; c < 3; ++c) {
                    w[3 * i + c] = (1.0 - t) * w[3 * i + c] + t * w[3 * (i + 1) + c];
                }
            }
        }
        EXPECT_NEAR(v.x, w[0], 1e-5);
        EXPECT_NEAR(v.y, w[1], 1e-5);
        EXPECT_NEAR(v.z, w[2], 1e-5);
    }
}

TEST(SplineInterpolator, HornerBezierSmallOrders)
{
    const float cp[] = {1.0f, 2.0f, 5.0f, 10.0f};
    float out[2] = {-1.0f, -1.0f};
    math_horner_bezier_curve(cp, out, 0.25f, 2, 1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    math_horner_bezier_curve(cp, out, 0.25f, 2, 2);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], 4.0f);
}

TEST(SplineInterpolator, OverhauserTable)
{
    // x = i and y = i^2 are reproduced exactly by every stretch; z = 0, 1, 0, 1, 0
    // shows the end quadratics and the Catmull-Rom segments.
    const auto s = make({0, 0, 0, 1, 1, 1, 2, 4, 0, 3, 9, 1, 4, 16, 0});
    struct row {
        float t;
        float x, y, z;
    } rows[] = {
        {0.125f, 0.5f, 0.25f, 0.75f},        // T = 0.5, first quadratic
        {0.3125f, 1.25f, 1.5625f, 0.84375f}, // T = 1.25, Catmull-Rom
        {0.375f, 1.5f, 2.25f, 0.5f},         // T = 1.5
        {0.625f, 2.5f, 6.25f, 0.5f},         // T = 2.5
        {0.875f, 3.5f, 12.25f, 0.75f},       // T = 3.5, last quadratic
        {1.1f, 4.4f, 19.36f, -0.96f},        // T = 4.4 < n: the last quadratic goes on
        {1.25f, 4.0f, 16.0f, 0.0f},          // T = 5: the last point
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t);
        const kvl_vertex3D v = eval(s, r.t, splinetype_overhauser);
        EXPECT_NEAR(v.x, r.x, 2e-6);
        EXPECT_NEAR(v.y, r.y, 1e-5);
        EXPECT_NEAR(v.z, r.z, 5e-6);
    }
    // Two points fall back to the linear type, which leaves z alone.
    const auto two = make({0.0f, 1.0f, 9.0f, 1.0f, 3.0f, 9.0f});
    const kvl_vertex3D v = eval(two, 0.25f, splinetype_overhauser, {0.0f, 0.0f, -4.0f});
    expect_point(v, 0.25f, 1.5f, -4.0f);
}

TEST(SplineInterpolator, AkimaTable)
{
    const auto s =
        make({0.0f, 1.0f, 9.0f, 0.1f, 2.0f, 9.0f, 0.35f, 0.0f, 9.0f, 0.6f, 0.5f, 9.0f, 1.0f, 3.0f, 9.0f});
    struct row {
        float t;
        float y;
    } rows[] = {
        {0.05f, 1.7571429014205933f},
        {0.2f, 1.2372711896896362f},
        {0.5f, 0.1467888206243515f},
        {0.8f, 1.5803728103637695f},
        {0.999f, 2.9916324615478516f},
        {0.35f, 0.0f},  // at a point
        {1.0f, 3.0f},   // within 2^-52 of 1
        {1e-17f, 0.0f}, // within 2^-52 of 0: 0, not y0
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t);
        const kvl_vertex3D v = eval(s, r.t, splinetype_akima, {7.0f, 7.0f, 7.0f});
        EXPECT_EQ(v.x, r.t);
        EXPECT_NEAR(v.y, r.y, 3e-7 * (1.0f + std::fabs(r.y)));
        EXPECT_EQ(v.z, 0.0f);
    }
    // Outside the abscissas (and not near 1) the result is 0.
    const auto inner = make({0.2f, 1.0f, 0.0f, 0.5f, 2.0f, 0.0f, 0.9f, 4.0f, 0.0f});
    expect_point(eval(inner, 0.1f, splinetype_akima), 0.1f, 0.0f, 0.0f);
    expect_point(eval(inner, 0.9f, splinetype_akima), 0.9f, 0.0f, 0.0f);
    expect_point(eval(inner, 0.95f, splinetype_akima), 0.95f, 0.0f, 0.0f);
    // At the first abscissa: its ordinate.
    expect_point(eval(inner, 0.2f, splinetype_akima), 0.2f, 1.0f, 0.0f);
}

TEST(SplineInterpolator, TwoPointAkimaIsTheStraightLine)
{
    // The curve editor's default curve.
    const auto s = make({0.0f, 1.0f, 0.0f, 1.0f, 3.0f, 0.0f});
    for (float t : {0.1f, 0.25f, 0.5f, 0.9f}) {
        SCOPED_TRACE(t);
        expect_point(eval(s, t, splinetype_akima), t, 1.0f + 2.0f * t, 0.0f);
    }
    const double xs[] = {2.0, 4.0};
    const double ys[] = {-1.0, 3.0};
    const double x = 3.5;
    double y = 0.0;
    Interpol_Akima(2, &x, &y, xs, ys);
    EXPECT_DOUBLE_EQ(y, 2.0);
}

TEST(SplineInterpolator, AkimaOnDoubles)
{
    const double xs[] = {0.0, 0.5, 1.5, 2.0, 3.0};
    const double ys[] = {1.0, 2.0, 0.0, 0.5, 3.0};
    struct row {
        double x;
        double y;
    } rows[] = {
        {0.25, 1.7678571428571428},
        {0.75, 1.6387987012987013},
        {1.2, 0.38727272727272727},
        {1.75, 0.13636363636363635},
        {2.5, 1.59375},
        {2.99, 2.96759975},
        {1.5, 0.0},
        {1.0, 3.0}, // near 1 the last ordinate, by rule
        {1e-17, 0.0},
    };
    for (const row& r : rows) {
        double y = -99.0;
        Interpol_Akima(5, &r.x, &y, xs, ys);
        EXPECT_NEAR(y, r.y, 1e-14 * (1.0 + std::fabs(r.y))) << r.x;
    }
    // Not written: outside the abscissas, a query that is not a number, no data.
    for (double x : {-0.5, 3.0, 4.0, static_cast<double>(nan_f)}) {
        double y = -99.0;
        Interpol_Akima(5, &x, &y, xs, ys);
        EXPECT_EQ(y, -99.0) << x;
    }
    const double x = 0.5;
    double y = -99.0;
    Interpol_Akima(0, &x, &y, xs, ys);
    EXPECT_EQ(y, -99.0);
}

TEST(SplineInterpolator, LinearAndStepTable)
{
    const auto s = make({0.0f, 0.0f, 1.0f, 0.25f, 1.0f, 2.0f, 0.5f, 1.0f, 3.0f, 0.75f, -1.0f, 4.0f});
    struct row {
        float t;
        float linear;
        float step;
    } rows[] = {
        {0.1f, 0.4f, 0.0f},    // first segment
        {0.25f, 1.0f, 1.0f},   // exactly at x_k: y_k
        {0.3f, 1.0f, 1.0f},    // flat segment
        {0.625f, 0.0f, 1.0f},  // falling segment
        {0.75f, -1.0f, -1.0f}, // the last x
        {1.0f, -1.0f, -1.0f},  // beyond the last x
        {1.2f, -1.0f, -1.0f},  // beyond it, still (n - 1) t < n
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t);
        // Linear leaves z as it was; step sets it to 0.
        expect_point(eval(s, r.t, splinetype_linear, {9.0f, 9.0f, 9.0f}), r.t, r.linear, 9.0f);
        expect_point(eval(s, r.t, splinetype_step, {9.0f, 9.0f, 9.0f}), r.t, r.step, 0.0f);
    }
    // An unknown type writes nothing.
    expect_point(eval(s, 0.3f, static_cast<t_kvl_splinetype>(5), {9.0f, 8.0f, 7.0f}), 9.0f, 8.0f, 7.0f);
    // A t that is not a number reads no point outside the list.
    for (t_kvl_splinetype type : all_types) {
        eval(s, nan_f, type);
    }
}

TEST(SplineInterpolator, CopiesItsPointsWithTheStride)
{
    std::vector<float> src = {0.0f, 1.0f, 2.0f, 99.0f, 99.0f, 1.0f, 3.0f, 4.0f, 99.0f, 99.0f};
    const kvl_splineinterpolator s(5, 2, src.data());
    ASSERT_EQ(s.count, 2u);
    src.assign(src.size(), -1.0f);
    expect_point(eval(s, 1.0f, splinetype_bezier), 1.0f, 3.0f, 4.0f);
    expect_point(eval(s, 0.5f, splinetype_bezier), 0.5f, 2.0f, 3.0f);

    const kvl_splineinterpolator none(3, 4, nullptr);
    EXPECT_EQ(none.count, 0u);
    expect_point(eval(none, 0.5f, splinetype_linear, {1.0f, 2.0f, 3.0f}), 1.0f, 2.0f, 3.0f);
}

TEST(SplineInterpolator, PowersOfTwoAndNaN)
{
    const uint32_t cases[][2] = {{0, 0},           {1, 1},          {2, 2},       {3, 4},
                                 {5, 8},           {8, 8},          {1000, 1024}, {0x80000000u, 0x80000000u},
                                 {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(pot(c[0]), c[1]) << c[0];
        EXPECT_EQ(potf(c[0]), static_cast<float>(c[1])) << c[0];
    }
    EXPECT_TRUE(kvl_isnan(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(kvl_isnan(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(kvl_isnan(0.0));
}
