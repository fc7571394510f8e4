/*
 * Exercises the spline library with known answers: polynomials that a scheme must reproduce,
 * values worked out by hand, or a second routine that computes the same thing another way. The
 * helpers in the unnamed namespace supply the expected value, slope and curvature of a polynomial,
 * and turn one column of a basis matrix into a weight. Setup calls fill arrays of second
 * derivatives, slopes or coefficients, which must then go to the matching evaluation call with the
 * same knots. Tests share no data, so they can run in any order. The last test feeds in bad
 * arguments and expects both a message on stderr and a refusal in the return value or error flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/kvl_test_support.h"
#include "utils/kvl_spline.h"

namespace {

// Arrays handed out by the library are freed with delete[].
using owned = std::unique_ptr<double[]>;

// Horner's rule from the highest coefficient down, with c[k] belonging to x^k. For c = {1, -2,
// 0.5, 0.75} at x = 2, v runs 0.75, 2, 2, 5. An empty c gives 0.
double poly_value(const std::vector<double>& c, double x)
{
    double v = 0.0;
    // The index is unsigned, so it is compared before it is decremented: the body sees size - 1
    // down to 0, and the loop ends without relying on a negative index.
    for (size_t i = c.size(); i-- > 0;) {
        v = v * x + c[i];
    }
    return v;
}

// Horner's rule on the derivative, whose coefficients are i * c[i]. The loop stops after i = 1
// because the constant term drops out. For {1, -2, 0.5, 0.75} at x = 2, v runs 2.25, 5.5, 9. A
// constant polynomial gives 0.
double poly_slope(const std::vector<double>& c, double x)
{
    double v = 0.0;
    for (size_t i = c.size(); i-- > 1;) {
        v = v * x + static_cast<double>(i) * c[i];
    }
    return v;
}

// The same scheme for the second derivative, with coefficients i (i - 1) c[i] and nothing below i
// = 2. For {1, -2, 0.5, 0.75} at x = 2, v runs 4.5, 10. A straight line gives 0.
double poly_curvature(const std::vector<double>& c, double x)
{
    double v = 0.0;
    for (size_t i = c.size(); i-- > 2;) {
        v = v * x + static_cast<double>(i * (i - 1)) * c[i];
    }
    return v;
}

// Weight of data value j in a basis matrix (column-major) at parameter a.
double basis_weight(const double* m, int n, int j, double a)
{
    double w = 0.0;
    for (int i = 0; i < n; ++i) {
        // Row i holds the coefficient of a^(n-1-i), so the highest power comes first and the
        // constant last. With n = 4 and j = 1 the entries m[4] to m[7] go with a^3, a^2, a and 1.
        // At a = 0 only the last row counts, since pow(0, 0) is 1.
        w += m[i + j * n] * std::pow(a, n - 1 - i);
    }
    return w;
}

} // namespace

// --- the routines the interpolator relies on ----------------------------------

TEST(SplineBracket, OneBasedIntervalTable)
{
    // Five knots make intervals 1 to 4. An inner knot belongs to the interval on its right, so 1.0
    // gives 2, but the last knot stays in interval 4. Values outside the knots are clamped to the
    // first or last interval.
    const double x[] = {0.0, 1.0, 2.0, 3.0, 4.0};
    struct row {
        double xval;
        int left;
    } rows[] = {
        {-5.0, 1}, {0.0, 1}, {0.5, 1}, {1.0, 2}, {1.5, 2}, {2.0, 3}, {2.999, 3}, {3.0, 4}, {4.0, 4}, {9.0, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.xval);
        int left = 0;
        int right = 0;
        r8vec_bracket(5, x, r.xval, &left, &right);
        EXPECT_EQ(left, r.left);
        EXPECT_EQ(right, r.left + 1);
        // Searching from any earlier interval finds the same one.
        for (int start = -2; start <= 7; ++start) {
            // The third argument is both starting guess and result, so each search needs a fresh
            // copy. Starts from -2 to 7 include numbers that are no interval at all, and these
            // must still lead to the right one.
            int l3 = start;
            ASSERT_TRUE(r8vec_bracket3(5, x, r.xval, &l3));
            EXPECT_EQ(l3, r.left) << "from " << start;
        }
    }
}

TEST(SplineOverhauserUni, ValuesAtTheGivenPoints)
{
    const double t5[] = {0, 1, 2, 3, 4};
    const double squares[] = {0, 1, 4, 9, 16};
    const double t3[] = {0, 1, 2};
    // These points lie on 5 - 10.5 t + 4.5 t^2, which gives the expected 0.875 at 0.5 and -0.625
    // at 1.5.
    const double y3[] = {5, -1, 2};
    const double t2[] = {0, 1};
    const double y2[] = {3, 7};
    struct row {
        int ndata;
        const double* t;
        const double* y;
        double tval;
        double expected;
    } rows[] = {
        // The Catmull-Rom segment and both end quadratics reproduce a quadratic.
        {5, t5, squares, 2.5, 6.25},
        {5, t5, squares, 0.5, 0.25},
        {5, t5, squares, 4.0, 16.0},
        {5, t5, squares, 1.0, 1.0},
        {5, t5, squares, 3.25, 10.5625},
        {5, t5, squares, 4.5, 20.25}, // beyond the last knot the last quadratic goes on
        // Three knots: the quadratic through them, from either end matrix.
        {3, t3, y3, 0.0, 5.0},
        {3, t3, y3, 1.0, -1.0},
        {3, t3, y3, 2.0, 2.0},
        {3, t3, y3, 0.5, 0.875},
        {3, t3, y3, 1.5, -0.625},
        // Two knots give the second value everywhere, one knot 0.
        {2, t2, y2, 0.0, 7.0},
        {2, t2, y2, 0.7, 7.0},
        {1, t2, y2, 0.3, 0.0},
    };
    for (const row& r : rows) {
        // The trace names the row in a failure message, since the comparison below is the same
        // line for the whole table.
        SCOPED_TRACE(testing::Message() << r.ndata << " knots at " << r.tval);
        EXPECT_DOUBLE_EQ(spline_overhauser_uni_val(r.ndata, r.t, r.y, r.tval), r.expected);
    }
}

TEST(SplineOverhauserUni, CatmullRomSegmentOfNonPolynomialData)
{
    const double t[] = {0, 1, 2, 3, 4};
    const double y[] = {0, 1, 0, 1, 0};
    // 0.5 (2 P1 + (P2 - P0) s + (2 P0 - 5 P1 + 4 P2 - P3) s^2 + (3 P1 - P0 - 3 P2 + P3) s^3)
    EXPECT_DOUBLE_EQ(spline_overhauser_uni_val(5, t, y, 1.5), 0.5);
    // Here s = 0.25 and P0..P3 = 0, 1, 0, 1, so the formula gives 0.5 (2 - 6/16 + 4/64) = 0.84375.
    // An off-centre point is needed because the middle of the segment would not reveal swapped
    // ends.
    EXPECT_DOUBLE_EQ(spline_overhauser_uni_val(5, t, y, 1.25), 0.84375);
    EXPECT_DOUBLE_EQ(spline_overhauser_uni_val(5, t, y, 2.5), 0.5);
    // The first and last intervals have no neighbour on one side and use a quadratic through three
    // points instead. Through 0, 1, 0 it is 1 - (t - 1)^2, which is 0.75 at 0.5; the last interval
    // mirrors it.
    EXPECT_DOUBLE_EQ(spline_overhauser_uni_val(5, t, y, 0.5), 0.75);
    EXPECT_DOUBLE_EQ(spline_overhauser_uni_val(5, t, y, 3.5), 0.75);
}

TEST(SplineOverhauserUni, BasisTmpRefusesAStretchOutsideTheData)
{
    const double t[] = {0, 1};
    const double y[] = {1, 2};
    // This matrix combines three data values but only two are given, so even interval 1 is
    // refused. Intervals 0 and 5 do not exist for two points. NaN is the sign of refusal, as the
    // function returns a plain number.
    owned m(basis_matrix_overhauser_uni_l());
    EXPECT_TRUE(std::isnan(basis_matrix_tmp(1, 3, m.get(), 2, t, y, 0.5)));
    EXPECT_TRUE(std::isnan(basis_matrix_tmp(0, 3, m.get(), 2, t, y, 0.5)));
    EXPECT_TRUE(std::isnan(basis_matrix_tmp(5, 3, m.get(), 2, t, y, 0.5)));
}

// --- basis matrices and functions ---------------------------------------------

TEST(SplineBasis, MatricesAgreeWhereTheyMeet)
{
    owned b(basis_matrix_b_uni());
    owned beta(basis_matrix_beta_uni(1.0, 0.0));
    owned uni(basis_matrix_overhauser_uni());
    // Ratios of 0.5 stand for equally spaced points, where the nonuniform matrix has to turn into
    // the uniform one.
    owned nonuni(basis_matrix_overhauser_nonuni(0.5, 0.5));
    owned l(basis_matrix_overhauser_uni_l());
    owned r(basis_matrix_overhauser_uni_r());
    owned nul(basis_matrix_overhauser_nul(0.5));
    owned nur(basis_matrix_overhauser_nur(0.5));
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(beta[k], b[k], 1e-15) << k; // beta1 = 1, beta2 = 0 is the B-spline
        EXPECT_NEAR(nonuni[k], uni[k], 1e-15) << k;
    }
    // The end matrices are 3 by 3, hence nine entries. At ratio 0.5 the four of them hold the same
    // numbers for either end.
    for (int k = 0; k < 9; ++k) {
        EXPECT_DOUBLE_EQ(r[k], l[k]);
        EXPECT_NEAR(nul[k], l[k], 1e-15);
        EXPECT_NEAR(nur[k], l[k], 1e-15);
    }
}

TEST(SplineBasis, WeightsTable)
{
    owned bez(basis_matrix_bezier());
    owned bsp(basis_matrix_b_uni());
    // Parameters far from the B-spline case of 1 and 0, so the sum check below does not merely
    // repeat the B-spline result.
    owned beta(basis_matrix_beta_uni(1.7, 3.0));
    // Bezier at 1/2: 1/8, 3/8, 3/8, 1/8.
    const double bez_half[] = {0.125, 0.375, 0.375, 0.125};
    for (int j = 0; j < 4; ++j) {
        EXPECT_DOUBLE_EQ(basis_weight(bez.get(), 4, j, 0.5), bez_half[j]);
    }
    // B-spline at the segment start: 1/6, 2/3, 1/6, 0.
    const double b_start[] = {1.0 / 6.0, 4.0 / 6.0, 1.0 / 6.0, 0.0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(basis_weight(bsp.get(), 4, j, 0.0), b_start[j], 1e-15);
    }
    // The B- and beta-spline weights sum to 1 everywhere.
    for (double a : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        // A weight sum of 1 means that equal data values give that same value back, wherever in
        // the segment a lies.
        double sb = 0.0;
        double sbeta = 0.0;
        for (int j = 0; j < 4; ++j) {
            sb += basis_weight(bsp.get(), 4, j, a);
            sbeta += basis_weight(beta.get(), 4, j, a);
        }
        EXPECT_NEAR(sb, 1.0, 1e-15) << a;
        EXPECT_NEAR(sbeta, 1.0, 1e-14) << a;
    }
}

TEST(SplineBasis, HermiteMatrixReproducesACubic)
{
    const std::vector<double> c = {0.5, -1.0, 2.0, 3.0};
    owned h(basis_matrix_hermite());
    // The order must match the matrix columns: value and slope at 0, then value and slope at 1.
    // For this cubic the entries are 0.5, -1, 4.5 and 12.
    const double data[] = {poly_value(c, 0), poly_slope(c, 0), poly_value(c, 1), poly_slope(c, 1)};
    for (double a : {0.0, 0.3, 0.5, 1.0}) {
        double v = 0.0;
        for (int j = 0; j < 4; ++j) {
            v += basis_weight(h.get(), 4, j, a) * data[j];
        }
        EXPECT_NEAR(v, poly_value(c, a), 1e-14) << a;
    }
}

TEST(SplineBasis, NonuniformOverhauserPassesItsPointsAndFollowsALine)
{
    // Points on a line at 0, 1, 3, 3.5 give the distance ratios 1/3 and 4/5.
    const double pos[] = {0.0, 1.0, 3.0, 3.5};
    // Each ratio is a distance divided by the sum of itself and the next one: 1 / (1 + 2) for the
    // first three points and 2 / (2 + 0.5) for the last three.
    const double alpha = 1.0 / 3.0;
    const double beta = 2.0 / 2.5;
    owned m(basis_matrix_overhauser_nonuni(alpha, beta));
    ASSERT_NE(m, nullptr);
    for (double s : {0.0, 0.25, 0.5, 1.0}) {
        double v = 0.0;
        for (int j = 0; j < 4; ++j) {
            v += basis_weight(m.get(), 4, j, s) * pos[j];
        }
        // The segment runs from the second point to the third, so s = 0 is position 1 and s = 1 is
        // position 3.
        EXPECT_NEAR(v, 1.0 + 2.0 * s, 1e-14) << s;
    }
    // A ratio of 0 or 1 means that one of its two distances is zero, that is, two neighbouring
    // points coincide. Such input gets null instead of a matrix; the owned wrapper frees the array
    // should one come back after all.
    EXPECT_EQ(owned(basis_matrix_overhauser_nonuni(0.0, 0.5)), nullptr);
    EXPECT_EQ(owned(basis_matrix_overhauser_nonuni(0.5, 1.0)), nullptr);
    EXPECT_EQ(owned(basis_matrix_overhauser_nul(1.0)), nullptr);
    EXPECT_EQ(owned(basis_matrix_overhauser_nur(0.0)), nullptr);
}

TEST(SplineBasis, BasisFunctionsOverFiveKnots)
{
    const double knots[] = {0, 1, 2, 3, 4};
    struct row {
        double t;
        double b;
    } rows[] = {{-1, 0}, {0, 0}, {0.5, 1.0 / 48.0}, {1, 1.0 / 6.0}, {2, 2.0 / 3.0}, {3, 1.0 / 6.0},
                {4, 0},  {5, 0}};
    // The function is nonzero only between the outer knots 0 and 4 and symmetric about 2. In the
    // first interval it is t^3 / 6, so t = 0.5 gives 0.125 / 6 = 1/48. With parameters 1 and 0 the
    // beta version must follow the same table.
    for (const row& r : rows) {
        EXPECT_NEAR(basis_function_b_val(knots, r.t), r.b, 1e-15) << r.t;
        EXPECT_NEAR(basis_function_beta_val(1.0, 0.0, knots, r.t), r.b, 1e-15) << r.t;
    }
    // With tension the function still peaks at the middle knot.
    const double peak = basis_function_beta_val(1.0, 10.0, knots, 2.0);
    EXPECT_GT(peak, basis_function_beta_val(1.0, 10.0, knots, 1.5));
    EXPECT_GT(peak, basis_function_beta_val(1.0, 10.0, knots, 2.5));
}

// --- Bezier and Bernstein -----------------------------------------------------

TEST(SplineBernstein, PolynomialsAndApproximants)
{
    // Degree n gives n + 1 values. For n = 2 they are (1-x)^2, 2x(1-x) and x^2, in that order.
    owned b(bp01(2, 0.5));
    EXPECT_DOUBLE_EQ(b[0], 0.25);
    EXPECT_DOUBLE_EQ(b[1], 0.5);
    EXPECT_DOUBLE_EQ(b[2], 0.25);
    owned b5(bp01(5, 0.3));
    double sum = 0.0;
    for (int i = 0; i <= 5; ++i) {
        sum += b5[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_NEAR(b5[2], 10.0 * 0.09 * 0.343, 1e-15); // C(5,2) x^2 (1-x)^3

    // On [a, b] the same values at the mapped point.
    owned ab(bpab(5, 2.0, 4.0, 2.6));
    // The point 2.6 on [2, 4] maps to (2.6 - 2) / (4 - 2) = 0.3, the argument used for b5.
    for (int i = 0; i <= 5; ++i) {
        EXPECT_NEAR(ab[i], b5[i], 1e-15);
    }
    // Bernstein approximants reproduce straight lines: coefficients f(a + i (b - a) / n).
    const double line[] = {1.0, 1.5, 2.0, 2.5, 3.0}; // f(x) = x - 1 on [2, 4], n = 4
    EXPECT_NEAR(bpab_approx(4, 2.0, 4.0, line, 3.3), 2.3, 1e-14);
    // Same curve as the line above, but the arguments are ordered differently: here the point
    // comes before the interval ends, there it comes last.
    EXPECT_NEAR(bez_val(4, 3.3, 2.0, 4.0, line), 2.3, 1e-14);

    double x = 0.0;
    double y = 0.0;
    const double xc[] = {0.0, 1.0, 2.0};
    const double yc[] = {0.0, 2.0, 0.0};
    // The weights at 0.5 are 0.25, 0.5 and 0.25, so x = 0.5 * 1 + 0.25 * 2 = 1 and y = 0.5 * 2 =
    // 1.
    bc_val(2, 0.5, xc, yc, &x, &y);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
}

// --- linear systems ----------------------------------------------------------

TEST(SplineSystems, TridiagonalSolveUndoesTheProduct)
{
    const int n = 7;
    int seed = 123456789;
    owned a(d3_uniform(n, &seed));
    // Strong diagonal, so elimination without pivoting is safe.
    for (int j = 0; j < n; ++j) {
        // The matrix is stored as three numbers per column j: the entry above the diagonal at 3j,
        // the diagonal at 3j + 1 and the entry below it at 3j + 2.
        a[3 * j + 1] += 3.0;
    }
    // The first column has nothing above its diagonal and the last nothing below, so these two
    // slots lie outside the matrix and have to be zero.
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(a[3 * (n - 1) + 2], 0.0);
    const double x[] = {1, -2, 3, 0.5, -1, 2, 4};
    // Multiplying a known x first gives a right-hand side whose solution is known, so the solver
    // is checked without a second solver.
    owned b(d3_mxv(n, a.get(), x));
    owned solved(d3_np_fs(n, a.get(), b.get()));
    ASSERT_NE(solved, nullptr);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(solved[i], x[i], 1e-13);
    }
    // A zero pivot gives no solution instead of dividing by it.
    const double singular[] = {0, 0, 1, 1, 1, 0};
    const double rhs[] = {1, 1};
    // The stored matrix has rows (0, 1) and (1, 1) and does have an inverse. It is refused because
    // the first diagonal entry is 0 and this routine does not exchange rows to avoid it.
    EXPECT_EQ(owned(d3_np_fs(2, singular, rhs)), nullptr);
}

TEST(SplineSystems, PentadiagonalAgreesWithGaussianElimination)
{
    const int n = 6;
    // The five bands are indexed by row, from two places left of the diagonal (a1) to two places
    // right (a5). The full copy is column-major, with row i and column j at i + j * n.
    std::vector<double> a1(n), a2(n), a3(n), a4(n), a5(n), full(n * n, 0.0);
    int seed = 42;
    for (int i = 0; i < n; ++i) {
        a1[i] = r8_uniform_01(&seed);
        a2[i] = r8_uniform_01(&seed);
        // The diagonal is at least 5 while the other four entries of a row add up to less than 4.
        // This dominance keeps the pivots away from zero even without row exchanges.
        a3[i] = 5.0 + r8_uniform_01(&seed);
        a4[i] = r8_uniform_01(&seed);
        a5[i] = r8_uniform_01(&seed);
        // Near the corners some band entries fall outside the matrix, such as a1[0] and a1[1].
        // They hold random numbers but are left out of the full copy, so the results agree only if
        // penta ignores them too.
        if (i >= 2) {
            full[i + (i - 2) * n] = a1[i];
        }
        if (i >= 1) {
            full[i + (i - 1) * n] = a2[i];
        }
        full[i + i * n] = a3[i];
        if (i + 1 < n) {
            full[i + (i + 1) * n] = a4[i];
        }
        if (i + 2 < n) {
            full[i + (i + 2) * n] = a5[i];
        }
    }
    const double b[] = {1, 2, 3, 4, 5, 6};
    owned p(penta(n, a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), b));
    owned g(r8ge_fs_new(n, full.data(), b));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(p[i], g[i], 1e-14);
    }
    // Partial pivoting solves a system with a zero in the first diagonal place.
    const double swapped[] = {0, 1, 1, 0}; // columns (0,1) and (1,0)
    const double rhs[] = {2, 3};
    owned s(r8ge_fs_new(2, swapped, rhs));
    ASSERT_NE(s, nullptr);
    // The rows read x1 = 2 and x0 = 3, so the solution is the right-hand side in reverse order.
    EXPECT_DOUBLE_EQ(s[0], 3.0);
    EXPECT_DOUBLE_EQ(s[1], 2.0);
}

// --- interpolating and approximating splines ---------------------------------

TEST(SplineCubic, EachEndConditionReproducesWhatItShould)
{
    const std::vector<double> cubic = {1.0, -2.0, 0.5, 0.75};
    const std::vector<double> quadratic = {-1.0, 0.5, 2.0};
    const std::vector<double> t = {-1.0, -0.2, 0.5, 1.0, 2.5, 3.0};
    struct row {
        const char* name;
        const std::vector<double>* f;
        // The condition decides which data can be reproduced. Matching slopes, matching curvatures
        // or not-a-knot ends keep a whole cubic, while quadratic ends fix the curvature as
        // constant near the ends and so are tried with a quadratic only.
        int ibc; // same at both ends
        // Gives the number that goes with the end condition, evaluated at the first and last knot.
        // The last two conditions need no number, so their rows supply 0.
        std::function<double(const std::vector<double>&, double)> end_value;
    } rows[] = {
        {"first derivative", &cubic, 1, poly_slope},
        {"second derivative", &cubic, 2, poly_curvature},
        {"not-a-knot", &cubic, 3, [](const std::vector<double>&, double) { return 0.0; }},
        {"quadratic ends", &quadratic, 0, [](const std::vector<double>&, double) { return 0.0; }},
    };
    const int n = static_cast<int>(t.size());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> y(t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            y[i] = poly_value(*r.f, t[i]);
        }
        // The result holds the second derivative at each knot. It has meaning only together with
        // the same t and y, which is why the evaluation calls take all three.
        owned ypp(spline_cubic_set(n, t.data(), y.data(), r.ibc, r.end_value(*r.f, t.front()), r.ibc,
                                   r.end_value(*r.f, t.back())));
        ASSERT_NE(ypp, nullptr);
        // The second evaluator reads and updates this interval number, so it carries over from one
        // probe to the next within a scheme.
        int left = 1;
        for (double tv : {-1.0, -0.7, 0.0, 0.9, 1.7, 2.9, 3.0}) {
            double yp = 0.0;
            double ypp_v = 0.0;
            const double v = spline_cubic_val(n, t.data(), y.data(), ypp.get(), tv, &yp, &ypp_v);
            // The allowed error grows from value to slope to curvature, since each derivative
            // divides by interval lengths once more and magnifies rounding.
            EXPECT_NEAR(v, poly_value(*r.f, tv), 1e-12) << tv;
            EXPECT_NEAR(yp, poly_slope(*r.f, tv), 1e-11) << tv;
            EXPECT_NEAR(ypp_v, poly_curvature(*r.f, tv), 1e-10) << tv;
            double yp2 = 0.0;
            double ypp2 = 0.0;
            // Both evaluators must agree on the value even though this one begins its search at
            // the interval left by the previous probe.
            EXPECT_DOUBLE_EQ(spline_cubic_val2(n, t.data(), y.data(), ypp.get(), &left, tv, &yp2, &ypp2), v);
        }
    }
}

TEST(SplineCubic, SmallCasesHaveASolution)
{
    // Two points with quadratic ends: the straight line.
    const double t2[] = {0.0, 2.0};
    const double y2[] = {1.0, 5.0};
    owned line(spline_cubic_set(2, t2, y2, 0, 0.0, 3, 0.0));
    ASSERT_NE(line, nullptr);
    // The line is 1 + 2x, hence 3 at x = 1. Null is passed for the slope and curvature, which are
    // not wanted here.
    EXPECT_NEAR(spline_cubic_val(2, t2, y2, line.get(), 1.0, nullptr, nullptr), 3.0, 1e-15);
    // Three points, not-a-knot at both ends: the parabola through them.
    const double t3[] = {0.0, 1.0, 3.0};
    // The data are squares, so 4 is expected at 2. With three knots both not-a-knot conditions
    // concern the same middle knot and amount to a single equation, so this case needs its own
    // handling to have one definite answer.
    const double y3[] = {0.0, 1.0, 9.0};
    owned par(spline_cubic_set(3, t3, y3, 3, 0.0, 3, 0.0));
    ASSERT_NE(par, nullptr);
    EXPECT_NEAR(spline_cubic_val(3, t3, y3, par.get(), 2.0, nullptr, nullptr), 4.0, 1e-13);
}

TEST(SplinePchip, KeepsMonotoneDataMonotoneAndPassesTheData)
{
    // A step-like ascending data set, where a cubic spline would overshoot.
    const double x[] = {0.0, 1.0, 2.0, 2.5, 4.0, 6.0};
    const double f[] = {0.0, 0.1, 0.2, 5.0, 5.1, 5.2};
    double d[6];
    // The slopes in d must be computed before evaluation, which reads them along with x and f.
    ASSERT_EQ(spline_pchip_set(6, x, f, d), 0);
    std::vector<double> xe;
    for (double v = -0.5; v <= 6.0; v += 0.01) {
        xe.push_back(v);
    }
    for (double v : x) {
        // The knots are appended after the ascending sweep, so the evaluation points jump back
        // from about 6 to 0. The evaluator has to cope with points that are not sorted.
        xe.push_back(v);
    }
    std::vector<double> fe(xe.size());
    // The result is 0 although the sweep starts at -0.5: points outside the knots are extrapolated
    // and not treated as an error.
    ASSERT_EQ(spline_pchip_val(6, x, f, d, static_cast<int>(xe.size()), xe.data(), fe.data()), 0);
    // Splits the results into the sweep and the six knots at the end. Only neighbours in the sweep
    // may be compared for monotone growth.
    const size_t dense = xe.size() - 6;
    for (size_t i = 1; i < dense; ++i) {
        if (xe[i] >= 0.0) {
            EXPECT_GE(fe[i], fe[i - 1] - 1e-12) << xe[i];
        }
        if (xe[i] >= 0.0 && xe[i] <= 6.0) {
            // Monotone pieces cannot leave the range of the data, here 0 to 5.2. An overshoot
            // around the jump from 0.2 to 5.0 would show up here.
            EXPECT_GE(fe[i], -1e-12);
            EXPECT_LE(fe[i], 5.2 + 1e-12);
        }
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(fe[dense + k], f[k], 1e-14) << k;
    }
    // A local extremum gets a flat tangent; straight data its slope.
    const double xs[] = {0.0, 1.0, 2.0};
    const double peak[] = {0.0, 1.0, 0.0};
    ASSERT_EQ(spline_pchip_set(3, xs, peak, d), 0);
    // The slopes on both sides are 1 and -1. The sign change sets the tangent to exactly 0, so no
    // tolerance is needed.
    EXPECT_EQ(d[1], 0.0);
    const double straight[] = {1.0, 3.0, 5.0};
    ASSERT_EQ(spline_pchip_set(3, xs, straight, d), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(d[k], 2.0);
    }
}

TEST(SplinePchip, HermiteCubicCountsPointsOutsideTheInterval)
{
    const double xe[] = {-1.0, 0.0, 0.5, 1.0, 2.0, 3.0};
    double fe[6];
    // Starting at -1 shows that the routine sets both counters itself and does not add to what was
    // there.
    int next[2] = {-1, -1};
    // f = x^3 on [0, 1]: f1 0, f2 1, d1 0, d2 3.
    ASSERT_EQ(chfev(0.0, 1.0, 0.0, 1.0, 0.0, 3.0, 6, xe, fe, next), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(fe[i], xe[i] * xe[i] * xe[i], 1e-13);
    }
    // The first counter is for points left of the interval (-1), the second for points right of it
    // (2 and 3). The ends 0 and 1 count as inside. Outside points are still evaluated, so 3 gives
    // 27.
    EXPECT_EQ(next[0], 1);
    EXPECT_EQ(next[1], 2);
}

TEST(SplineOthers, PolynomialReproductionTable)
{
    // Each scheme reproduces polynomials up to its degree, at and between knots.
    const std::vector<double> line = {0.5, 2.0};
    const std::vector<double> quad = {1.0, -1.0, 0.5};
    const std::vector<double> cubic = {2.0, 0.0, -1.0, 0.25};
    const std::vector<double> t = {0.0, 0.4, 1.0, 1.5, 2.5, 3.0, 4.0};
    const int n = static_cast<int>(t.size());
    auto sample = [&](const std::vector<double>& c) {
        std::vector<double> y;
        for (double v : t) {
            y.push_back(poly_value(c, v));
        }
        return y;
    };
    const std::vector<double> probes = {0.0, 0.2, 0.7, 1.2, 2.0, 3.7, 4.0};

    const std::vector<double> yl = sample(line);
    const std::vector<double> yq = sample(quad);
    const std::vector<double> yc = sample(cubic);
    std::vector<double> ypc;
    for (double v : t) {
        ypc.push_back(poly_slope(cubic, v));
    }
    // Here the true slopes are supplied along with the values, which is what lets piecewise
    // Hermite cubics match a cubic exactly.
    owned herm(spline_hermite_set(n, t.data(), yc.data(), ypc.data()));
    ASSERT_NE(herm, nullptr);
    std::vector<double> dif(t.size());
    // The divided differences describe one polynomial through all seven points. As the data come
    // from a cubic, the terms above the third degree vanish up to rounding.
    ASSERT_TRUE(data_to_dif(n, t.data(), yc.data(), dif.data()));

    for (double p : probes) {
        SCOPED_TRACE(p);
        double v = 0.0;
        double s = 0.0;
        spline_linear_val(n, t.data(), yl.data(), p, &v, &s);
        EXPECT_NEAR(v, poly_value(line, p), 1e-14);
        EXPECT_NEAR(s, 2.0, 1e-14);
        EXPECT_NEAR(spline_overhauser_nonuni_val(n, t.data(), yl.data(), p), poly_value(line, p), 1e-13);
        double o[2];
        std::vector<double> yq2;
        for (double v2 : yq) {
            // Two components are stored side by side for each knot: y0, -2 y0, y1, -2 y1 and so
            // on. At t = 0 the quadratic is 1, so the pair is 1, -2. Mixing up knots and
            // components would spoil one of the two checks below.
            yq2.push_back(v2);
            yq2.push_back(-2.0 * v2);
        }
        ASSERT_TRUE(spline_overhauser_val(2, n, t.data(), yq2.data(), p, o));
        EXPECT_NEAR(o[0], poly_value(quad, p), 1e-13);
        EXPECT_NEAR(o[1], -2.0 * poly_value(quad, p), 1e-13);
        spline_hermite_val(n, t.data(), herm.get(), p, &v, &s);
        EXPECT_NEAR(v, poly_value(cubic, p), 1e-13);
        EXPECT_NEAR(s, poly_slope(cubic, p), 1e-12);
        EXPECT_NEAR(dif_val(n, t.data(), dif.data(), p), poly_value(cubic, p), 1e-12);
    }
    // The quadratic spline over an odd number of points.
    const double tq[] = {0.0, 0.5, 1.0, 2.0, 3.0};
    // Five knots form two groups of three that share the middle one: 0, 0.5, 1 and 1, 2, 3. Each
    // group carries one parabola, which is why the count must be odd. The probe 3.5 goes on along
    // the last parabola.
    double yqq[5];
    for (int i = 0; i < 5; ++i) {
        yqq[i] = poly_value(quad, tq[i]);
    }
    for (double p : {0.0, 0.25, 1.0, 1.5, 2.9, 3.5}) {
        double v = 0.0;
        double s = 0.0;
        ASSERT_TRUE(spline_quadratic_val(5, tq, yqq, p, &v, &s));
        EXPECT_NEAR(v, poly_value(quad, p), 1e-13) << p;
        EXPECT_NEAR(s, poly_slope(quad, p), 1e-13) << p;
    }
}

TEST(SplineOthers, OverhauserVariantsPassThroughTheirData)
{
    // Uneven knots and zigzag values: passing through the data has to hold for arbitrary numbers,
    // not just for polynomials.
    const double t[] = {0.0, 0.3, 1.0, 1.2, 2.0};
    const double y[] = {1.0, -1.0, 2.0, 0.0, 0.5};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(spline_overhauser_nonuni_val(5, t, y, t[k]), y[k], 1e-14) << k;
        // With one component per knot, a single double serves as the output array.
        double v = 0.0;
        ASSERT_TRUE(spline_overhauser_val(1, 5, t, y, t[k], &v));
        EXPECT_NEAR(v, y[k], 1e-14) << k;
    }
}

TEST(SplineOthers, ApproximantsTouchTheEndValues)
{
    const double t[] = {0.0, 1.0, 2.0, 3.0};
    const double y[] = {2.0, 5.0, -1.0, 4.0};
    // The knot formula below reaches the end value only if the data are continued in a straight
    // line beyond it: 2 * 2 - 5 = -1 in front, and (-1 + 4 * 2 + 5) / 6 = 2.
    EXPECT_NEAR(spline_b_val(4, t, y, 0.0), 2.0, 1e-15);
    EXPECT_NEAR(spline_b_val(4, t, y, 3.0), 4.0, 1e-14);
    // Inside, the B-spline value at a knot is (y[k-1] + 4 y[k] + y[k+1]) / 6.
    EXPECT_NEAR(spline_b_val(4, t, y, 1.0), (2.0 + 20.0 - 1.0) / 6.0, 1e-14);
    // The expected value is 3.5 while the data value there is 5: these splines smooth inner points
    // and do not pass through them. Parameters 1 and 0 make the beta-spline the same curve.
    EXPECT_NEAR(spline_beta_val(1.0, 0.0, 4, t, y, 1.0), (2.0 + 20.0 - 1.0) / 6.0, 1e-14);
    // Over evenly spaced knots both reproduce a straight line, also past the ends.
    const double line[] = {1.0, 3.0, 5.0, 7.0};
    for (double p : {-0.5, 0.0, 0.3, 1.5, 2.2, 3.0, 3.4}) {
        EXPECT_NEAR(spline_b_val(4, t, line, p), 1.0 + 2.0 * p, 1e-13) << p;
        EXPECT_NEAR(spline_beta_val(1.0, 0.0, 4, t, line, p), 1.0 + 2.0 * p, 1e-13) << p;
    }
}

TEST(SplineOthers, ConstantSplineTable)
{
    const double breaks[] = {1.0, 2.0, 3.0};
    const double y[] = {10.0, 20.0, 30.0, 40.0};
    const double cases[][2] = {{0.0, 10}, {1.0, 10}, {1.5, 20}, {2.0, 20}, {2.5, 30}, {3.0, 30}, {3.1, 40}};
    // Three breaks separate four values. A break belongs to the piece on its left, so 2.0 gives 20
    // and anything above 3.0 gives 40.
    for (const auto& c : cases) {
        EXPECT_EQ(spline_constant_val(4, breaks, y, c[0]), c[1]) << c[0];
    }
}

TEST(SplineOthers, LinearIntegralsAndTheirInverse)
{
    const double t[] = {0.0, 1.0, 3.0};
    const double y[] = {0.0, 2.0, 0.0};
    // The data form a triangle with base 3 and height 2, so the area is 3. Swapping the limits
    // changes the sign.
    EXPECT_NEAR(spline_linear_int(3, t, y, 0.0, 3.0), 3.0, 1e-15);
    EXPECT_NEAR(spline_linear_int(3, t, y, 3.0, 0.0), -3.0, 1e-15);
    // From 0.5 to 1 the mean height is 1.5 over a width of 0.5, giving 0.75; from 1 to 2 the mean
    // is 1.5 over a width of 1.
    EXPECT_NEAR(spline_linear_int(3, t, y, 0.5, 2.0), 0.75 + 1.5, 1e-15);
    // Past the ends the end pieces go on: on [-1, 0] the line 2x.
    EXPECT_NEAR(spline_linear_int(3, t, y, -1.0, 0.0), -1.0, 1e-15);

    // Five bounds enclose four intervals, one for each wanted integral. The data points are placed
    // at the midpoints 0.5, 1.25, 2.25 and 3.5, and their values are chosen so that the integrals
    // come out as given.
    const double int_x[] = {0.0, 1.0, 1.5, 3.0, 4.0};
    const double int_v[] = {1.0, 2.0, -1.0, 0.5};
    double data_x[4];
    double data_y[4];
    ASSERT_TRUE(spline_linear_intset(4, int_x, int_v, data_x, data_y));
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(data_x[i], 0.5 * (int_x[i] + int_x[i + 1]));
        // Integrating the result must give back the input. The first and last intervals reach half
        // a width beyond the outer data points, so this also relies on the end pieces being
        // extended.
        EXPECT_NEAR(spline_linear_int(4, data_x, data_y, int_x[i], int_x[i + 1]), int_v[i], 1e-13) << i;
    }
}

TEST(SplineLeastSquares, FitsAPolynomialOfItsDegree)
{
    const std::vector<double> quad = {1.0, -2.0, 0.75};
    const int ntab = 9;
    double x[ntab], yv[ntab], w[ntab], p[ntab];
    for (int i = 0; i < ntab; ++i) {
        x[i] = -1.0 + 0.5 * i;
        yv[i] = poly_value(quad, x[i]);
        // The weights differ, but data lying exactly on a quadratic must give the same fit
        // whatever the positive weights are.
        w[i] = 1.0 + 0.1 * i;
    }
    // For degree 2 the fit fills two entries each in b and c and three in d; the degree 1 fit
    // below needs one, one and two.
    double b[2], c[2], d[3], eps = -1.0;
    int ierror = -1;
    least_set(ntab, x, yv, w, 2, p, b, c, d, &eps, &ierror);
    ASSERT_EQ(ierror, 0);
    EXPECT_NEAR(eps, 0.0, 1e-13);
    // The points -1.3 and 0.8 are not in the table, and -1.3 lies outside its range of -1 to 3, so
    // the fitted polynomial itself is checked and not just its values at the samples.
    for (double xv : {-1.3, 0.0, 0.8, 3.0}) {
        EXPECT_NEAR(least_val(2, b, c, d, xv), poly_value(quad, xv), 1e-12);
        double v = 0.0;
        double s = 0.0;
        least_val2(2, b, c, d, xv, &v, &s);
        EXPECT_NEAR(v, poly_value(quad, xv), 1e-12);
        EXPECT_NEAR(s, poly_slope(quad, xv), 1e-12);
    }
    // A straight line cannot follow the quadratic: a residual is left.
    double b1[1], c1[1], d1[2];
    least_set(ntab, x, yv, w, 1, p, b1, c1, d1, &eps, &ierror);
    ASSERT_EQ(ierror, 0);
    EXPECT_GT(eps, 0.1);

    double array[9];
    // This older pair takes no weights and keeps its coefficients in one array, which is handed
    // unchanged to its own evaluator.
    least_set_old(ntab, x, yv, 2, p, array, &eps, &ierror);
    ASSERT_EQ(ierror, 0);
    double v = 0.0;
    least_val_old(0.8, 2, array, &v);
    EXPECT_NEAR(v, poly_value(quad, 0.8), 1e-12);
}

TEST(SplineVectors, HelpersTable)
{
    const double asc[] = {1, 2, 3};
    const double up[] = {1, 1, 2};
    const double same[] = {4, 4, 4};
    const double down[] = {3, 2, 1};
    const double flat_down[] = {3, 3, 1};
    const double mixed[] = {1, 3, 2};
    // The result codes are 0 for all equal, 1 and 2 for ascending with and without ties, 3 and 4
    // for descending with and without ties, and -1 for no order.
    EXPECT_EQ(r8vec_order_type(3, asc), 2);
    EXPECT_EQ(r8vec_order_type(3, up), 1);
    EXPECT_EQ(r8vec_order_type(3, same), 0);
    EXPECT_EQ(r8vec_order_type(3, down), 4);
    EXPECT_EQ(r8vec_order_type(3, flat_down), 3);
    EXPECT_EQ(r8vec_order_type(3, mixed), -1);

    double v[] = {3.0, -1.0, 2.0, -1.0, 7.0};
    r8vec_sort_bubble_a(5, v);
    // Type 1 and not 2, because the value -1 occurs twice and both copies must survive the sort.
    EXPECT_EQ(r8vec_order_type(5, v), 1);
    EXPECT_EQ(v[0], -1.0);
    EXPECT_EQ(v[4], 7.0);
    const double near[] = {1.0, 1.05, 2.0, 1.2};
    // 1.05 lies within 0.1 of 1.0 and is not counted again, while 1.2 is farther than that from
    // its nearest neighbour. The array is not sorted.
    EXPECT_EQ(r8vec_unique_count(4, near, 0.1), 3);

    owned even(r8vec_even_new(5, 0.0, 1.0));
    EXPECT_DOUBLE_EQ(even[1], 0.25);
    EXPECT_DOUBLE_EQ(even[4], 1.0);
    // A single point goes to the middle of the range; the usual step (b - a) / (n - 1) would
    // divide by zero.
    owned mid(r8vec_even_new(1, 2.0, 4.0));
    EXPECT_DOUBLE_EQ(mid[0], 3.0);
    owned ind(r8vec_indicator_new(3));
    EXPECT_EQ(ind[2], 3.0);
    r8vec_zero(5, v);
    EXPECT_EQ(v[2], 0.0);

    EXPECT_EQ(i4_max(-3, 2), 2);
    EXPECT_EQ(i4_min(-3, 2), -3);
    EXPECT_EQ(r8_abs(-2.5), 2.5);
    EXPECT_EQ(r8_max(1.0, 2.0), 2.0);
    EXPECT_EQ(r8_min(1.0, 2.0), 1.0);
    // The result depends only on the signs: 1 if they agree, -1 if they differ, 0 if an argument
    // is zero.
    EXPECT_EQ(pchst(-2.0, -3.0), 1.0);
    EXPECT_EQ(pchst(-2.0, 3.0), -1.0);
    EXPECT_EQ(pchst(0.0, 3.0), 0.0);
}

TEST(SplineVectors, MinimalStandardGenerator)
{
    int seed = 1;
    EXPECT_DOUBLE_EQ(r8_uniform_01(&seed), 16807 * 4.656612875e-10);
    // Each step multiplies the seed by 16807 modulo 2^31 - 1. From 1 this gives 16807 and then
    // 16807^2 = 282475249, still below the modulus. The returned number is the new seed scaled to
    // lie between 0 and 1.
    EXPECT_EQ(seed, 16807);
    r8_uniform_01(&seed);
    EXPECT_EQ(seed, 282475249);
    seed = 1;
    for (int i = 0; i < 10000; ++i) {
        r8_uniform_01(&seed);
    }
    EXPECT_EQ(seed, 1043618065); // Park and Miller's check value
    // Negative seeds stay in range.
    seed = -123456;
    const double r = r8_uniform_01(&seed);
    EXPECT_GT(seed, 0);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);

    seed = 7;
    owned u(r8vec_uniform_new(100, -2.0, 3.0, &seed));
    ASSERT_NE(u, nullptr);
    for (int i = 0; i < 100; ++i) {
        EXPECT_GE(u[i], -2.0);
        EXPECT_LT(u[i], 3.0);
    }
}

TEST(SplinePrinting, VectorAndBandedMatrixLayout)
{
    const double v[] = {1.5, -2.0};
    // Only one capture of stdout can be active, so the text has to be fetched before the second
    // capture starts further down.
    testing::internal::CaptureStdout();
    r8vec_print(2, v, "  Values:");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  Values:"), std::string::npos);
    EXPECT_NE(out.find("         0:       1.500000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("         1:      -2.000000\n"), std::string::npos) << out;

    // 3 x 3: diagonal 1, 2, 3; above 10, 20 (columns 1, 2); below 7, 8.
    const double a[] = {0, 1, 7, 10, 2, 8, 20, 3, 0};
    testing::internal::CaptureStdout();
    d3_print(3, a, "  A:");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  Col: "), std::string::npos);
    EXPECT_NE(out.find("  Row\n  ---\n"), std::string::npos);
    // Rows are numbered from 1 here, while the vector above counts from 0. Places outside the
    // three bands are filled with blanks to keep the columns aligned, so the trailing spaces are
    // part of the expected text.
    EXPECT_NE(out.find("    1:       1.000000     10.000000              \n"), std::string::npos) << out;
    EXPECT_NE(out.find("    3:                     8.000000      3.000000\n"), std::string::npos) << out;
}

// --- bad input is reported and refused, the process goes on ------------------

TEST(SplineBadInput, ReportsInsteadOfEndingTheProcess)
{
    kvl_test::temp_home home;
    // The repeated first entry makes an interval of length zero, which routines needing strictly
    // increasing knots must turn down.
    const double same[] = {1.0, 1.0, 2.0};
    const double y[] = {1.0, 2.0, 3.0};
    const double four[] = {0.0, 1.0, 2.0, 3.0};
    // Stored by columns as (1, 2) and (2, 4), where the second is twice the first. Elimination
    // leaves exactly 0 for the second pivot, which is why the message names step 2.
    const double singular[] = {1.0, 2.0, 2.0, 4.0};
    double out[4] = {};
    int ierror = 0;
    double eps = 0.0;
    struct row {
        const char* expected;
        // Tells whether the call was refused in its own way: NaN for a number, null for an array,
        // false for a success flag, a negative code, or a nonzero ierror. The lambdas use the
        // arrays above by reference, so they must run while those are alive.
        std::function<bool()> refused;
    } rows[] = {
        {"BEZ_VAL - Null interval, A = B = 2.000000",
         [&] { return std::isnan(bez_val(2, 1.0, 2.0, 2.0, y)); }},
        {"BPAB - A = B = 1.500000", [&] { return owned(bpab(2, 1.5, 1.5, 0.0)) == nullptr; }},
        {"BPAB - A = B = 0.000000", [&] { return std::isnan(bpab_approx(2, 0.0, 0.0, y, 0.0)); }},
        {"CHFEV - Number of evaluation points is less than 1.",
         [&] {
             int nx[2];
             return chfev(0, 1, 0, 1, 0, 0, 0, four, out, nx) == -1;
         }},
        {"CHFEV - The interval [X1,X2] is of zero length.",
         [&] {
             int nx[2];
             return chfev(1, 1, 0, 1, 0, 0, 1, four, out, nx) == -2;
         }},
        {"DATA_TO_DIF - Two entries of XTAB are equal!", [&] { return !data_to_dif(3, same, y, out); }},
        {"LEAST_SET_OLD - NDEG < 1.",
         [&] {
             least_set_old(4, four, four, 0, out, out, &eps, &ierror);
             return ierror != 0;
         }},
        {"LEAST_SET_OLD - NTAB <= NDEG.",
         [&] {
             // A fit of degree 2 needs more than two points, so two points with degree 2 is the
             // nearest case that has to fail.
             least_set_old(2, four, four, 2, out, out, &eps, &ierror);
             return ierror != 0;
         }},
        {"R8GE_FS_NEW - Zero pivot on step 2", [&] { return owned(r8ge_fs_new(2, singular, y)) == nullptr; }},
        {"R8VEC_BRACKET3 - N must be at least 2.",
         [&] {
             int l = 1;
             return !r8vec_bracket3(1, four, 0.5, &l);
         }},
        {"R8VEC_UNIFORM_NEW - Input value of SEED = 0.",
         [&] {
             int s = 0;
             return owned(r8vec_uniform_new(3, 0.0, 1.0, &s)) == nullptr;
         }},
        {"SPLINE_CUBIC_SET - The number of data points N must be at least 2.",
         [&] { return owned(spline_cubic_set(1, four, y, 0, 0, 0, 0)) == nullptr; }},
        {"SPLINE_CUBIC_SET - IBCBEG must be 0, 1 or 2.",
         [&] { return owned(spline_cubic_set(4, four, four, 7, 0, 0, 0)) == nullptr; }},
        {"SPLINE_CUBIC_SET - IBCEND must be 0, 1 or 2.",
         [&] { return owned(spline_cubic_set(4, four, four, 0, 0, -1, 0)) == nullptr; }},
        {"SPLINE_CUBIC_SET - The knots must be strictly increasing.",
         [&] { return owned(spline_cubic_set(3, same, y, 0, 0, 0, 0)) == nullptr; }},
        {"SPLINE_OVERHAUSER_NONUNI_VAL - NDATA < 3.",
         [&] { return std::isnan(spline_overhauser_nonuni_val(2, four, y, 0.5)); }},
        {"SPLINE_OVERHAUSER_VAL - NDATA < 3.",
         [&] { return !spline_overhauser_val(1, 2, four, y, 0.5, out); }},
        {"SPLINE_OVERHAUSER_VAL - The data abscissas are not strictly ascending.",
         [&] { return !spline_overhauser_val(1, 3, same, y, 0.5, out); }},
        {"PARABOLA_VAL2 - LEFT < 1 or LEFT > NDATA-2.",
         [&] { return !parabola_val2(1, 4, four, four, 3, 0.5, out); }},
        {"SPLINE_PCHIP_SET - Number of data points less than 2.",
         [&] { return spline_pchip_set(1, four, y, out) == -1; }},
        {"SPLINE_PCHIP_SET - X array not strictly increasing.",
         [&] { return spline_pchip_set(3, same, y, out) == -3; }},
        {"SPLINE_PCHIP_VAL - Number of evaluation points less than 1.",
         [&] { return spline_pchip_val(4, four, four, four, 0, four, out) == -4; }},
        {"SPLINE_QUADRATIC_VAL - NDATA must be odd.",
         [&] {
             double v, s;
             return !spline_quadratic_val(4, four, four, 0.5, &v, &s);
         }},
        {"SPLINE_QUADRATIC_VAL - T2 <= T1 or T3 <= T2.",
         [&] {
             double v, s;
             return !spline_quadratic_val(3, same, y, 0.5, &v, &s);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        // The capture covers just the one call and is closed before the checks, so each row sees
        // only its own message. A routine that ended the process would stop the whole test program
        // here.
        testing::internal::CaptureStderr();
        const bool refused = r.refused();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(refused);
        // A search instead of a comparison, so that further text around the message does not
        // matter.
        EXPECT_NE(err.find(r.expected), std::string::npos) << err;
    }
}
