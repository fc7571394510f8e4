/*
 * Builds and evaluates curves through or near tabulated data: basis matrices, small linear
 * solvers, Bernstein polynomials, least-squares fits and several kinds of spline. Much of the work
 * is split in two, with a set function that checks the data and computes coefficients and a val
 * function that reads those coefficients together with the same knots. The matrix-based evaluators
 * first bracket the value between two knots, turn it into a local parameter and then weigh
 * neighbouring data by the matrix columns. Interval numbers from the bracketing routines are
 * one-based while the arrays are zero-based, so index shifts by one recur. Arrays returned by
 * pointer come from new[] and the caller must release them with delete[]. No state survives
 * between calls here: a random seed or an interval hint lives in the caller's variable.
 */
#include "utils/kvl_spline.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "utils/kvl_log.h"

namespace {

// Marks a failed evaluation where a double result leaves no room for an error code. It compares
// unequal even to itself, so a caller has to test with std::isnan.
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// "ROUTINE - text" through the error log. Nothing here ends the process: the
// caller returns its failure value.
void report(const char* routine, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void report(const char* routine, const char* fmt, ...)
{
    // vsnprintf never writes past the size it is given, so a longer message is cut to 255
    // characters and its terminator.
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    const std::string line = std::string(routine) + " - " + text;
    KVL_ERROR(line.c_str());
}

// The trailing parentheses set the elements to 0.0, which callers rely on for slots they never
// write. A negative n counts as 0 and still gives a pointer that needs delete[].
double* new_zeroed(int n)
{
    return new double[static_cast<size_t>(std::max(n, 0))]();
}

// With zero or one entry the loop does not run and the answer is true, so callers check the number
// of points separately.
bool strictly_ascending(int n, const double x[])
{
    for (int i = 1; i < n; ++i) {
        // The negated form rejects a NaN knot as well as a repeated one: 1, 2, 2 fails at the
        // second pair. A plain >= test would let NaN through.
        if (!(x[i - 1] < x[i])) {
            return false;
        }
    }
    return true;
}

// sum_j y[j] * sum_i p[i] * m(i, j), p = (a^(n-1), ..., a, 1).
double apply_basis(int n, const double m[], const double y[], double a)
{
    // n must be at least 1, because the last power is written without a check.
    std::vector<double> p(static_cast<size_t>(n));
    p[n - 1] = 1.0;
    // Each power comes from the one after it, so the loop runs downward. For n = 4 and a = 0.5 the
    // result is 0.125, 0.25, 0.5, 1.
    for (int i = n - 2; i >= 0; --i) {
        p[i] = a * p[i + 1];
    }
    double value = 0.0;
    for (int j = 0; j < n; ++j) {
        double weight = 0.0;
        for (int i = 0; i < n; ++i) {
            // Column j holds the polynomial that weighs y[j], highest power in row 0. Storage is
            // by columns, hence i + j * n.
            weight += p[i] * m[i + j * n];
        }
        value += y[j] * weight;
    }
    return value;
}

// Weight of control j (0 .. 3) of a 4 x 4 basis matrix at local parameter u.
double basis_weight(const double m[16], int j, double u)
{
    // Horner's scheme down column j. For the uniform B-spline, column 1 ends in 4/6, so at u = 0
    // that control point gets a weight of 4/6.
    return ((m[0 + 4 * j] * u + m[1 + 4 * j]) * u + m[2 + 4 * j]) * u + m[3 + 4 * j];
}

// A 4 x 4 basis function over five knots is, on its k-th interval (1 .. 4),
// the weight that a segment gives to its (4 - k)-th control point.
double basis_function_from_matrix(const double m[16], const double tdata[5], double tval)
{
    // The function is zero outside its five knots. Written as negations, the tests also send a NaN
    // argument here.
    if (!(tval >= tdata[0]) || !(tval <= tdata[4])) {
        return 0.0;
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(5, tdata, tval, &left, &right);
    const double h = tdata[left] - tdata[left - 1];
    // Two equal knots leave an interval without length, and the division below would have no
    // meaning.
    if (!(h > 0.0)) {
        return 0.0;
    }
    const double u = (tval - tdata[left - 1]) / h;
    // Later intervals use earlier columns. With knots 0, 1, 2, 3, 4 and tval = 2, left is 3 and u
    // is 0, so column 1 is read; for the B-spline that gives the peak value 4/6.
    return basis_weight(m, 4 - left, u);
}

// A uniform 4 x 4 approximating spline (B- or beta-spline) through the data,
// the control values extended linearly past both ends.
double approximant_from_matrix(const double m[16], int ndata, const double tdata[], const double ydata[],
                               double tval)
{
    if (ndata < 1) {
        return nan_value;
    }
    // A single value has no neighbour for the linear extension below, so it is treated as a
    // constant.
    if (ndata == 1) {
        return ydata[0];
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    // The two knots must differ, as their distance is the divisor. A tval beyond the data gives u
    // below 0 or above 1 and continues the end segment.
    const double u = (tval - tdata[left - 1]) / (tdata[left] - tdata[left - 1]);
    auto control = [&](int k) {
        if (k < 0) {
            // Continues the line through the first two values one step back: values 1 and 3 give a
            // control of -1. The other end mirrors this.
            return 2.0 * ydata[0] - ydata[1];
        }
        if (k > ndata - 1) {
            return 2.0 * ydata[ndata - 1] - ydata[ndata - 2];
        }
        return ydata[k];
    };
    double value = 0.0;
    for (int j = 0; j < 4; ++j) {
        // The controls run from left - 2 to left + 1. On the first interval that is -1 to 2 and on
        // the last it ends at ndata, so the index leaves the data by at most one step at either
        // end.
        value += basis_weight(m, j, u) * control(left - 2 + j);
    }
    return value;
}

// Polynomials in s as coefficients of s^0, s^1, ..., used to build the
// nonuniform Overhauser matrices from their Lagrange forms.
using poly = std::vector<double>;

// Both operands need at least one coefficient, or the size computed below wraps around. As an
// example, s times (s - 1) is {0, 1} by {-1, 1} and gives {0, -1, 1}.
poly poly_mul(const poly& a, const poly& b)
{
    poly r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            r[i + j] += a[i] * b[j];
        }
    }
    return r;
}

// The polynomial is taken by value, so scaling it leaves the caller's copy alone.
poly poly_scale(poly a, double f)
{
    for (double& c : a) {
        c *= f;
    }
    return a;
}

poly poly_add(const poly& a, const poly& b)
{
    // The longer operand sets the size; the shorter one counts as having zeros for its missing
    // powers.
    poly r(std::max(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
        r[i] += a[i];
    }
    for (size_t i = 0; i < b.size(); ++i) {
        r[i] += b[i];
    }
    return r;
}

// Column j of an n x n basis matrix from the polynomial weighting data j.
void store_column(double* m, int n, int j, const poly& w)
{
    for (int i = 0; i < n; ++i) {
        // Polynomials start at the constant term but matrix rows start at the highest power, so
        // the order is reversed here. With n = 3, {0, -1, 1} becomes the column 1, -1, 0.
        const size_t power = static_cast<size_t>(n - 1 - i);
        m[i + j * n] = power < w.size() ? w[power] : 0.0;
    }
}

// Quadratic Lagrange weights through the parameters 0, mid, 1.
double* quadratic_through(double mid)
{
    // mid has to lie strictly between 0 and 1, which the callers check, because each weight
    // divides by a distance between the parameters. With mid = 0.5 the first column is 2, -3, 1,
    // the same as in the uniform end matrix.
    double* m = new_zeroed(9);
    // (s - mid)(s - 1) / mid, s(s - 1) / (mid (mid - 1)), s(s - mid) / (1 - mid)
    store_column(m, 3, 0, poly_scale(poly_mul({-mid, 1.0}, {-1.0, 1.0}), 1.0 / mid));
    store_column(m, 3, 1, poly_scale(poly_mul({0.0, 1.0}, {-1.0, 1.0}), 1.0 / (mid * (mid - 1.0))));
    store_column(m, 3, 2, poly_scale(poly_mul({0.0, 1.0}, {-mid, 1.0}), 1.0 / (1.0 - mid)));
    return m;
}

// Value of the quadratic through (t[k], y[k]), k = 0, 1, 2, at tval, and its
// derivative.
void quadratic_newton(const double t[3], const double y[3], double tval, double* value, double* slope)
{
    // Newton's divided differences. For t = 0, 1, 2 and y = 0, 1, 4 both come out as 1; at tval =
    // 3 the value is 3 * (1 + 2 * 1) = 9 and the slope is 1 + (6 - 1) = 6.
    const double dif1 = (y[1] - y[0]) / (t[1] - t[0]);
    const double dif2 = ((y[2] - y[0]) / (t[2] - t[0]) - dif1) / (t[2] - t[1]);
    *value = y[0] + (tval - t[0]) * (dif1 + (tval - t[1]) * dif2);
    *slope = dif1 + dif2 * (2.0 * tval - t[0] - t[1]);
}

// Zero-based interval i (0 .. n-2) for tval by bisection: the last i with
// x[i] <= tval, 0 below x[0].
int interval_of(int n, const double x[], double tval)
{
    // During the search x[lo] <= tval holds, and tval < x[hi] holds unless hi is still the last
    // index. So a value at or past the last knot ends in interval n - 2.
    int lo = 0;
    int hi = n - 1;
    // Besides values below the first knot this catches NaN, which would otherwise break the
    // search's invariant.
    if (!(tval >= x[0])) {
        return 0;
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (tval >= x[mid]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

} // namespace

// --- routines the spline interpolator uses ---------------------------------

void r8vec_bracket(int n, const double x[], double xval, int* left, int* right)
{
    // Only inner knots are compared, so a value before the first knot falls in interval 1 and one
    // past the last in interval n - 1; that is how evaluators come to extrapolate. A value on an
    // inner knot belongs to the interval at its right. With knots 0, 1, 2, 3 and xval = 1.5, left
    // is 2 and right is 3, meaning x[1] to x[2]. n must be at least 2 for the pair to name real
    // points.
    for (int i = 2; i <= n - 1; ++i) {
        if (xval < x[i - 1]) {
            *left = i - 1;
            *right = i;
            return;
        }
    }
    *left = n - 1;
    *right = n;
}

namespace {

// The library's matrices are stored by columns; the tables below are written
// by rows, as they read. Each entry is divided by `scale`.
template <int N> double* column_major_copy(const double (&rows)[N][N], double scale = 1.0)
{
    // The caller owns this array. In a 4 x 4 table the entry in row 0, column 1 lands at index 4.
    double* m = new double[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            m[i + j * N] = rows[i][j] / scale;
    return m;
}

} // namespace

// Gives the cubic between the middle two of four evenly spaced points. The third row makes the
// starting slope half the difference of the points on either side, and the last row makes the
// curve start at the second point, so neighbouring segments join with equal slopes.
double* basis_matrix_overhauser_uni()
{
    static const double rows[4][4] = {
        {-0.5, 1.5, -1.5, 0.5},
        {1.0, -2.5, 2.0, -0.5},
        {-0.5, 0.0, 0.5, 0.0},
        {0.0, 1.0, 0.0, 0.0},
    };
    return column_major_copy(rows);
}

// The parabola through three points placed at parameters 0, 0.5 and 1. The first interval of the
// data therefore covers only 0 to 0.5, which is why basis_matrix_tmp halves the distance there.
double* basis_matrix_overhauser_uni_l()
{
    static const double rows[3][3] = {
        {2.0, -4.0, 2.0},
        {-3.0, 4.0, -1.0},
        {1.0, 0.0, 0.0},
    };
    return column_major_copy(rows);
}

// The same parabola serves the right end; the difference lies in the parameter, which runs from
// 0.5 to 1 there.
double* basis_matrix_overhauser_uni_r()
{
    return basis_matrix_overhauser_uni_l();
}

// Distances from a knot are used without dividing by the interval length, so the knots have to be
// one unit apart.
double basis_matrix_tmp(int left, int n, const double mbasis[], int ndata, const double tdata[],
                        const double ydata[], double tval)
{
    double a = 0.0;
    int first = 0;
    if (left == 1) {
        a = 0.5 * (tval - tdata[0]);
        first = 1;
    } else if (left > 1 && left < ndata - 1) {
        a = tval - tdata[left - 1];
        first = left - 1;
    } else if (left > 1 && left == ndata - 1) {
        // The last interval is the second half of the end parabola. With knots 0 to 4 and tval =
        // 3.5, left is 4, a is 0.5 * (1 + 0.5) = 0.75, and the stretch is ydata[2] to ydata[4].
        a = 0.5 * (1.0 + tval - tdata[left - 1]);
        first = left - 1;
    } else {
        return nan_value;
    }
    // The stretch ydata[first - 1 .. first + n - 2] must lie inside the data.
    if (n < 1 || first - 1 + n > ndata) {
        return nan_value;
    }
    return apply_basis(n, mbasis, ydata + (first - 1), a);
}

double spline_overhauser_uni_val(int ndata, const double tdata[], const double ydata[], double tval)
{
    if (ndata <= 1) {
        return 0.0;
    }
    if (ndata == 2) {
        return ydata[1];
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    double* m = nullptr;
    int order = 0;
    // basis_matrix_tmp chooses its parameter by the same cases of left, so both sets of branches
    // must change together. With three points both intervals are end intervals and the 4 x 4
    // matrix is not used.
    if (left == 1) {
        m = basis_matrix_overhauser_uni_l();
        order = 3;
    } else if (left < ndata - 1) {
        m = basis_matrix_overhauser_uni();
        order = 4;
    } else {
        m = basis_matrix_overhauser_uni_r();
        order = 3;
    }
    const double value = basis_matrix_tmp(left, order, m, ndata, tdata, ydata, tval);
    delete[] m;
    return value;
}

// --- basis functions and matrices --------------------------------------------

double basis_function_b_val(const double tdata[5], double tval)
{
    double* m = basis_matrix_b_uni();
    const double value = basis_function_from_matrix(m, tdata, tval);
    delete[] m;
    return value;
}

double basis_function_beta_val(double beta1, double beta2, const double tdata[5], double tval)
{
    double* m = basis_matrix_beta_uni(beta1, beta2);
    const double value = basis_function_from_matrix(m, tdata, tval);
    delete[] m;
    return value;
}

// The last row, 1 4 1 over 6, is the value at the start of a segment: a mean of three control
// points, not the middle one itself. The curve therefore passes near its data rather than through
// it.
double* basis_matrix_b_uni()
{
    static const double rows[4][4] = {
        {-1.0, 3.0, -3.0, 1.0},
        {3.0, -6.0, 3.0, 0.0},
        {-3.0, 0.0, 3.0, 0.0},
        {1.0, 4.0, 1.0, 0.0},
    };
    return column_major_copy(rows, 6.0);
}

double* basis_matrix_beta_uni(double beta1, double beta2)
{
    // Barsky's uniform beta-spline segment weights, expanded in powers of u.
    const double b1 = beta1;
    const double b12 = b1 * b1;
    const double b13 = b12 * b1;
    // delta is the sum of the last row, and the other rows sum to zero, so the four weights add up
    // to 1 for each u. With beta1 = 1 and beta2 = 0 it is 12, and the entries reduce to those of
    // basis_matrix_b_uni: -2/12 equals -1/6.
    const double delta = 2.0 * b13 + 4.0 * b12 + 4.0 * b1 + beta2 + 2.0;
    const double rows[4][4] = {
        {-2.0 * b13, 2.0 * b13 + 2.0 * b12 + 2.0 * b1 + 2.0 * beta2,
         -2.0 * b12 - 2.0 * b1 - 2.0 * beta2 - 2.0, 2.0},
        {6.0 * b13, -6.0 * b13 - 6.0 * b12 - 3.0 * beta2, 6.0 * b12 + 3.0 * beta2, 0.0},
        {-6.0 * b13, 6.0 * b13 - 6.0 * b1, 6.0 * b1, 0.0},
        {2.0 * b13, 4.0 * b12 + 4.0 * b1 + beta2, 2.0, 0.0},
    };
    return column_major_copy(rows, delta);
}

// At u = 0 just the first control point has weight, and at u = 1 the columns sum to 0, 0, 0, 1, so
// the curve begins and ends on its outer control points.
double* basis_matrix_bezier()
{
    static const double rows[4][4] = {
        {-1.0, 3.0, -3.0, 1.0},
        {3.0, -6.0, 3.0, 0.0},
        {-3.0, 3.0, 0.0, 0.0},
        {1.0, 0.0, 0.0, 0.0},
    };
    return column_major_copy(rows);
}

// The slopes are taken with respect to the local parameter running from 0 to 1. On an interval of
// another length they have to be multiplied by that length first.
double* basis_matrix_hermite()
{
    // Data order y0, y0', y1, y1'.
    static const double rows[4][4] = {
        {2.0, 1.0, -2.0, 1.0},
        {-3.0, -2.0, 3.0, -1.0},
        {0.0, 1.0, 0.0, 0.0},
        {1.0, 0.0, 0.0, 0.0},
    };
    return column_major_copy(rows);
}

double* basis_matrix_overhauser_nonuni(double alpha, double beta)
{
    // alpha = 0 and beta = 1 would divide by zero below. The negations also refuse NaN, which a
    // ratio of zero chords produces.
    if (!(alpha > 0.0 && alpha <= 1.0) || !(beta >= 0.0 && beta < 1.0)) {
        return nullptr;
    }
    // On the segment P1 (s = 0) .. P2 (s = 1): Q(s) = (1 - s) C(s) + s D(s), C the
    // parabola through P0, P1, P2 and D the one through P1, P2, P3, both in units
    // of the segment. In those units P0 lies at -alpha / (1 - alpha) and P3 at
    // 1 + (1 - beta) / beta.
    const double ra = 1.0 - alpha;
    const poly s = {0.0, 1.0};
    const poly one_minus_s = {1.0, -1.0};
    const poly s_minus_1 = {-1.0, 1.0};
    // C: P0 (1-a)^2 s(s-1)/a, P1 -(s-1)(s(1-a)+a)/a, P2 s(s(1-a)+a)
    const poly c0 = poly_scale(poly_mul(s, s_minus_1), ra * ra / alpha);
    // With alpha = 0.5 this is 1 - s^2: it is 1 at P1 and 0 at both P0 (s = -1) and P2 (s = 1).
    const poly c1 = poly_scale(poly_mul(s_minus_1, {alpha, ra}), -1.0 / alpha);
    const poly c2 = poly_mul(s, {alpha, ra});
    // D: P1 (s-1)(s b-1), P2 -s(s b-1)/(1-b), P3 s(s-1) b^2/(1-b)
    const poly d1 = poly_mul(s_minus_1, {-1.0, beta});
    const poly d2 = poly_scale(poly_mul(s, {-1.0, beta}), -1.0 / (1.0 - beta));
    const poly d3 = poly_scale(poly_mul(s, s_minus_1), beta * beta / (1.0 - beta));

    double* m = new_zeroed(16);
    // The linear blend raises the parabolas to cubics. P0 occurs only in C and P3 only in D, while
    // the two middle points take a share from each. At alpha = beta = 0.5 the first column becomes
    // -0.5, 1, -0.5, 0, as in the uniform matrix.
    store_column(m, 4, 0, poly_mul(one_minus_s, c0));
    store_column(m, 4, 1, poly_add(poly_mul(one_minus_s, c1), poly_mul(s, d1)));
    store_column(m, 4, 2, poly_add(poly_mul(one_minus_s, c2), poly_mul(s, d2)));
    store_column(m, 4, 3, poly_mul(s, d3));
    return m;
}

// alpha is the parameter of the middle point, with the outer two at 0 and 1. At either limit two
// points would share a parameter and the weights would divide by zero, so nullptr is returned.
double* basis_matrix_overhauser_nul(double alpha)
{
    if (!(alpha > 0.0 && alpha < 1.0)) {
        return nullptr;
    }
    return quadratic_through(alpha);
}

double* basis_matrix_overhauser_nur(double beta)
{
    if (!(beta > 0.0 && beta < 1.0)) {
        return nullptr;
    }
    // beta measures the last stretch from the right end, so the middle point sits at 1 - beta.
    return quadratic_through(1.0 - beta);
}

// --- Bezier and Bernstein ----------------------------------------------------

double* bp01(int n, double x)
{
    if (n < 0) {
        return nullptr;
    }
    double* b = new_zeroed(n + 1);
    // Degree raised one step at a time: B(i, k) = (1 - x) B(i, k-1) + x B(i-1, k-1).
    b[0] = 1.0;
    for (int k = 1; k <= n; ++k) {
        // The new top entry needs the old b[k - 1], so it is written before the loop changes that
        // element.
        b[k] = x * b[k - 1];
        // Going downward keeps b[i - 1] at the previous degree until it has been used; an upward
        // loop would mix degrees. For n = 2 and x = 0.5 the array goes from {1} to {0.5, 0.5} to
        // {0.25, 0.5, 0.25}.
        for (int i = k - 1; i >= 1; --i) {
            b[i] = (1.0 - x) * b[i] + x * b[i - 1];
        }
        b[0] = (1.0 - x) * b[0];
    }
    return b;
}

double* bpab(int n, double a, double b, double x)
{
    if (a == b) {
        report("BPAB", "A = B = %f", a);
        return nullptr;
    }
    // Maps [a, b] to [0, 1]. An x outside the interval is not refused; the polynomials are simply
    // evaluated there. A negative n comes back as nullptr from bp01.
    return bp01(n, (x - a) / (b - a));
}

// Both coordinate arrays need n + 1 control points. The curve starts at the first for t = 0 and
// ends at the last for t = 1.
void bc_val(int n, double t, const double xcon[], const double ycon[], double* xval, double* yval)
{
    double* b = bp01(n, t);
    if (b == nullptr) {
        *xval = nan_value;
        *yval = nan_value;
        return;
    }
    double x = 0.0;
    double y = 0.0;
    for (int i = 0; i <= n; ++i) {
        x += b[i] * xcon[i];
        y += b[i] * ycon[i];
    }
    delete[] b;
    *xval = x;
    *yval = y;
}

// y holds n + 1 coefficients. With n = 2, the interval 0 to 4, x = 2 and y = 1, 3, 1 the weights
// 0.25, 0.5, 0.25 give 2.
double bez_val(int n, double x, double a, double b, const double y[])
{
    if (a == b) {
        report("BEZ_VAL", "Null interval, A = B = %f", a);
        return nan_value;
    }
    double* w = bp01(n, (x - a) / (b - a));
    if (w == nullptr) {
        return nan_value;
    }
    double value = 0.0;
    for (int i = 0; i <= n; ++i) {
        value += w[i] * y[i];
    }
    delete[] w;
    return value;
}

double bpab_approx(int n, double a, double b, const double ydata[], double xval)
{
    // bpab already reports an empty interval, so nothing more is logged here. NaN is also the
    // result for a negative n.
    double* w = bpab(n, a, b, xval);
    if (w == nullptr) {
        return nan_value;
    }
    double value = 0.0;
    for (int i = 0; i <= n; ++i) {
        value += w[i] * ydata[i];
    }
    delete[] w;
    return value;
}

// --- cubic Hermite and PCHIP -------------------------------------------------

int chfev(double x1, double x2, double f1, double f2, double d1, double d2, int ne, const double xe[],
          double fe[], int next[2])
{
    if (ne < 1) {
        report("CHFEV", "Number of evaluation points is less than 1.");
        return -1;
    }
    const double h = x2 - x1;
    if (h == 0.0) {
        report("CHFEV", "The interval [X1,X2] is of zero length.");
        return -2;
    }
    next[0] = 0;
    next[1] = 0;
    // x2 may lie below x1, so the bounds are ordered here. For x1 = 5 and x2 = 3 the offsets
    // inside the interval run from -2 to 0.
    const double xmi = std::min(0.0, h);
    const double xma = std::max(0.0, h);
    // f1 + d1 x + c2 x^2 + c3 x^3 with the end values and slopes given.
    const double delta = (f2 - f1) / h;
    // Rising from 0 to 1 over a unit interval with flat ends gives delta = 1 and del1 = del2 = -1,
    // hence c2 = 3 and c3 = -2, the curve 3x^2 - 2x^3.
    const double del1 = (d1 - delta) / h;
    const double del2 = (d2 - delta) / h;
    const double c2 = -(del1 + del1 + del2);
    const double c3 = (del1 + del2) / h;
    for (int i = 0; i < ne; ++i) {
        const double x = xe[i] - x1;
        // Points outside the interval are evaluated with the same cubic. They are counted below in
        // next, before and after the interval separately, but the return value stays 0.
        fe[i] = f1 + x * (d1 + x * (c2 + x * c3));
        if (x < xmi) {
            ++next[0];
        }
        if (x > xma) {
            ++next[1];
        }
    }
    return 0;
}

// Gives the sign of the product without forming it, so very large or very small arguments cannot
// overflow or underflow.
double pchst(double arg1, double arg2)
{
    if (arg1 == 0.0 || arg2 == 0.0) {
        return 0.0;
    }
    return (arg1 < 0.0) == (arg2 < 0.0) ? 1.0 : -1.0;
}

int spline_pchip_set(int n, const double x[], const double f[], double d[])
{
    if (n < 2) {
        report("SPLINE_PCHIP_SET", "Number of data points less than 2.");
        return -1;
    }
    if (!strictly_ascending(n, x)) {
        report("SPLINE_PCHIP_SET", "X array not strictly increasing.");
        return -3;
    }
    std::vector<double> h(static_cast<size_t>(n - 1));
    std::vector<double> slope(static_cast<size_t>(n - 1));
    for (int k = 0; k < n - 1; ++k) {
        h[k] = x[k + 1] - x[k];
        slope[k] = (f[k + 1] - f[k]) / h[k];
    }
    // Two points give a single slope and no neighbour for the end formula, so the result is a
    // straight line.
    if (n == 2) {
        d[0] = slope[0];
        d[1] = slope[0];
        return 0;
    }
    // Ends: the three-point formula, kept from overshooting so that the shape
    // of the data is kept.
    auto end_slope = [&](double h_near, double h_far, double s_near, double s_far) {
        double value = ((2.0 * h_near + h_far) * s_near - h_near * s_far) / (h_near + h_far);
        // A slope that points against the nearest chord would make the curve turn where the data
        // does not. With equal spacing and chord slopes 1 and 4 the formula gives 1.5 - 2 = -0.5,
        // which becomes 0.
        if (pchst(value, s_near) <= 0.0) {
            value = 0.0;
        } else if (pchst(s_near, s_far) < 0.0 && std::fabs(value) > std::fabs(3.0 * s_near)) {
            // Where the data turns at the next point, the end slope may be at most three times the
            // nearest chord slope. Equal spacing with slopes 1 and -5 gives 4, cut to 3.
            value = 3.0 * s_near;
        }
        return value;
    };
    d[0] = end_slope(h[0], h[1], slope[0], slope[1]);
    // The arguments go from the end inward, so the last interval comes first.
    d[n - 1] = end_slope(h[n - 2], h[n - 3], slope[n - 2], slope[n - 3]);
    // Inside: 0 at a local extremum, else the weighted harmonic mean of the two
    // neighbouring slopes.
    for (int k = 1; k < n - 1; ++k) {
        // Zero and negative both go to the other branch, so a flat neighbour also forces a flat
        // slope. This keeps the divisor below from being a sum of opposite signs.
        if (pchst(slope[k - 1], slope[k]) > 0.0) {
            const double hsum = h[k - 1] + h[k];
            const double w_left = (h[k - 1] + 2.0 * h[k]) / (3.0 * hsum);
            const double w_right = (2.0 * h[k - 1] + h[k]) / (3.0 * hsum);
            // The harmonic mean leans towards the smaller slope. With equal spacing both weights
            // are 0.5, and slopes 1 and 3 give 3 / 2 = 1.5 instead of 2.
            d[k] = slope[k - 1] * slope[k] / (w_left * slope[k] + w_right * slope[k - 1]);
        } else {
            d[k] = 0.0;
        }
    }
    return 0;
}

int spline_pchip_val(int n, const double x[], const double f[], const double d[], int ne, const double xe[],
                     double fe[])
{
    if (n < 2) {
        report("SPLINE_PCHIP_VAL", "Number of data points less than 2.");
        return -1;
    }
    if (!strictly_ascending(n, x)) {
        report("SPLINE_PCHIP_VAL", "X array not strictly increasing.");
        return -3;
    }
    if (ne < 1) {
        report("SPLINE_PCHIP_VAL", "Number of evaluation points less than 1.");
        return -4;
    }
    // Runs of consecutive points in one interval go to chfev together.
    int start = 0;
    // chfev works out its coefficients once per call, so grouping saves work when xe is sorted.
    // Unsorted points still give the right values, only in shorter runs.
    while (start < ne) {
        const int ir = interval_of(n, x, xe[start]);
        int stop = start + 1;
        while (stop < ne && interval_of(n, x, xe[stop]) == ir) {
            ++stop;
        }
        // The counts from chfev are not passed on: points outside the knots are extrapolated from
        // the end cubic and the function still returns 0.
        int next[2] = {0, 0};
        if (chfev(x[ir], x[ir + 1], f[ir], f[ir + 1], d[ir], d[ir + 1], stop - start, xe + start, fe + start,
                  next) != 0) {
            report("SPLINE_PCHIP_VAL", "Error return from CHFEV.");
            return -5;
        }
        start = stop;
    }
    return 0;
}

// --- tridiagonal, pentadiagonal and general systems --------------------------

double* d3_mxv(int n, const double a[], const double x[])
{
    if (n < 1) {
        return nullptr;
    }
    double* b = new_zeroed(n);
    for (int i = 0; i < n; ++i) {
        // Column j occupies a[3j] to a[3j + 2]: the entry above the diagonal, the diagonal, the
        // entry below. The first and last slots of the array lie outside the matrix and are not
        // read.
        b[i] = a[3 * i + 1] * x[i];
        if (i > 0) {
            b[i] += a[3 * (i - 1) + 2] * x[i - 1];
        }
        if (i < n - 1) {
            b[i] += a[3 * (i + 1)] * x[i + 1];
        }
    }
    return b;
}

double* d3_np_fs(int n, const double a[], const double b[])
{
    if (n < 1) {
        return nullptr;
    }
    // Elimination changes the diagonal and the right-hand side alone, so those two are copied and
    // the caller's matrix stays as it was.
    std::vector<double> diag(static_cast<size_t>(n));
    double* x = new_zeroed(n);
    for (int i = 0; i < n; ++i) {
        diag[i] = a[3 * i + 1];
        x[i] = b[i];
    }
    for (int i = 1; i < n; ++i) {
        // There are no row exchanges, so a zero pivot ends the solve even for a matrix that has an
        // inverse, such as one with zeros on the diagonal and ones beside it.
        if (diag[i - 1] == 0.0) {
            delete[] x;
            return nullptr;
        }
        const double factor = a[3 * (i - 1) + 2] / diag[i - 1];
        diag[i] -= factor * a[3 * i];
        x[i] -= factor * x[i - 1];
    }
    if (diag[n - 1] == 0.0) {
        delete[] x;
        return nullptr;
    }
    x[n - 1] /= diag[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        // The entries above the diagonal were untouched by the elimination and can still be read
        // from a.
        x[i] = (x[i] - a[3 * (i + 1)] * x[i + 1]) / diag[i];
    }
    return x;
}

void d3_print(int n, const double a[], const char* title)
{
    if (title != nullptr && *title != '\0') {
        std::printf("\n%s\n", title);
    }
    d3_print_some(n, a, 1, 1, n, n);
}

// Rows and columns are one-based and inclusive. Limits outside the matrix are pulled back to 1 and
// n.
void d3_print_some(int n, const double a[], int ilo, int jlo, int ihi, int jhi)
{
    const int incx = 5;
    ilo = std::max(ilo, 1);
    jlo = std::max(jlo, 1);
    ihi = std::min(ihi, n);
    jhi = std::min(jhi, n);
    // Columns are printed in blocks of five, so twelve columns appear as 1 to 5, 6 to 10 and 11 to
    // 12, each with its own heading.
    for (int j2lo = jlo; j2lo <= jhi; j2lo += incx) {
        const int j2hi = std::min(j2lo + incx - 1, jhi);
        std::printf("\n  Col: ");
        for (int j = j2lo; j <= j2hi; ++j) {
            std::printf("%7d       ", j);
        }
        std::printf("\n  Row\n  ---\n");
        // Only rows that meet the bands of these columns hold entries.
        const int i2lo = std::max(ilo, j2lo - 1);
        const int i2hi = std::min(ihi, j2hi + 1);
        for (int i = i2lo; i <= i2hi; ++i) {
            std::printf("%5d: ", i);
            for (int j = j2lo; j <= j2hi; ++j) {
                const int offset = i - j; // -1 above, 0 on, 1 below the diagonal
                if (offset < -1 || offset > 1) {
                    std::printf("              ");
                } else {
                    // Column j starts at 3 * (j - 1), and offset moves from the entry above the
                    // diagonal to the one below. Row 2, column 1 has offset 1 and reads a[2].
                    std::printf("%14f", a[3 * (j - 1) + 1 + offset]);
                }
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

// Draws 3n - 2 numbers column by column, and the two slots outside the matrix stay 0. Changing the
// order of the draws would change the matrix that a given seed yields.
double* d3_uniform(int n, int* seed)
{
    if (n < 1) {
        return nullptr;
    }
    double* a = new_zeroed(3 * n);
    for (int j = 0; j < n; ++j) {
        if (j > 0) {
            a[3 * j] = r8_uniform_01(seed);
        }
        a[3 * j + 1] = r8_uniform_01(seed);
        if (j < n - 1) {
            a[3 * j + 2] = r8_uniform_01(seed);
        }
    }
    return a;
}

// The five bands are indexed by row: a1[i] and a2[i] stand two and one places left of the
// diagonal, a4[i] and a5[i] one and two places right. The inputs are copied, so the solve leaves
// them unchanged.
double* penta(int n, const double a1[], const double a2[], const double a3[], const double a4[],
              const double a5[], const double b[])
{
    if (n < 1) {
        return nullptr;
    }
    const size_t un = static_cast<size_t>(n);
    std::vector<double> l2(un, 0.0), l1(un, 0.0), dg(un), u1(un, 0.0), u2(un, 0.0);
    double* x = new_zeroed(n);
    for (int i = 0; i < n; ++i) {
        // Band entries that would fall outside the matrix are never read, so the caller may leave
        // anything in them.
        if (i >= 2) {
            l2[i] = a1[i];
        }
        if (i >= 1) {
            l1[i] = a2[i];
        }
        dg[i] = a3[i];
        if (i + 1 < n) {
            u1[i] = a4[i];
        }
        if (i + 2 < n) {
            u2[i] = a5[i];
        }
        x[i] = b[i];
    }
    for (int i = 0; i < n; ++i) {
        // As in d3_np_fs, rows are not exchanged and an exact zero pivot gives nullptr.
        if (dg[i] == 0.0) {
            delete[] x;
            return nullptr;
        }
        if (i + 1 < n) {
            const double f = l1[i + 1] / dg[i];
            dg[i + 1] -= f * u1[i];
            u1[i + 1] -= f * u2[i];
            x[i + 1] -= f * x[i];
        }
        // The row two below loses its leftmost entry, which alters l1[i + 2]. The next step reads
        // that updated value, so both eliminations must finish before i advances. u2 never
        // changes.
        if (i + 2 < n) {
            const double f = l2[i + 2] / dg[i];
            l1[i + 2] -= f * u1[i];
            dg[i + 2] -= f * u2[i];
            x[i + 2] -= f * x[i];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = x[i];
        if (i + 1 < n) {
            v -= u1[i] * x[i + 1];
        }
        if (i + 2 < n) {
            v -= u2[i] * x[i + 2];
        }
        x[i] = v / dg[i];
    }
    return x;
}

double* r8ge_fs_new(int n, const double a[], const double b[])
{
    if (n < 1) {
        return nullptr;
    }
    const size_t un = static_cast<size_t>(n);
    // The matrix is expected by columns. Elimination works on this copy, so a and b keep their
    // values.
    std::vector<double> m(a, a + un * un);
    double* x = new_zeroed(n);
    std::copy(b, b + n, x);
    for (int j = 0; j < n; ++j) {
        // Taking the largest entry in the column as pivot keeps the factors at or below 1 in size,
        // which limits the growth of rounding errors.
        int piv = j;
        for (int i = j + 1; i < n; ++i) {
            if (std::fabs(m[i + j * n]) > std::fabs(m[piv + j * n])) {
                piv = i;
            }
        }
        // If even the largest candidate is zero the column has no usable pivot and the matrix is
        // singular. Just an exact zero counts; nearly singular systems go on.
        if (m[piv + j * n] == 0.0) {
            report("R8GE_FS_NEW", "Zero pivot on step %d", j + 1);
            delete[] x;
            return nullptr;
        }
        if (piv != j) {
            for (int k = 0; k < n; ++k) {
                std::swap(m[j + k * n], m[piv + k * n]);
            }
            // The right-hand side must follow the row exchange, or its entries would belong to
            // other equations.
            std::swap(x[j], x[piv]);
        }
        for (int i = j + 1; i < n; ++i) {
            const double f = m[i + j * n] / m[j + j * n];
            if (f == 0.0) {
                continue;
            }
            for (int k = j; k < n; ++k) {
                m[i + k * n] -= f * m[j + k * n];
            }
            x[i] -= f * x[j];
        }
    }
    for (int j = n - 1; j >= 0; --j) {
        double v = x[j];
        for (int k = j + 1; k < n; ++k) {
            v -= m[j + k * n] * x[k];
        }
        x[j] = v / m[j + j * n];
    }
    return x;
}

// --- divided differences and least squares -----------------------------------

bool data_to_dif(int ntab, const double xtab[], const double ytab[], double diftab[])
{
    // The abscissas need not be sorted, so each pair is compared; any two of them can meet as a
    // divisor below. On failure diftab has not been written.
    for (int i = 0; i < ntab; ++i) {
        for (int j = i + 1; j < ntab; ++j) {
            if (xtab[i] == xtab[j]) {
                report("DATA_TO_DIF", "Two entries of XTAB are equal!");
                return false;
            }
        }
    }
    for (int i = 0; i < ntab; ++i) {
        diftab[i] = ytab[i];
    }
    for (int k = 1; k < ntab; ++k) {
        // Going downward keeps diftab[j - 1] at the previous order until it is used. For x = 0, 1,
        // 2 and y = 0, 1, 4 the table becomes 0, 1, 3 and then 0, 1, 1.
        for (int j = ntab - 1; j >= k; --j) {
            diftab[j] = (diftab[j] - diftab[j - 1]) / (xtab[j] - xtab[j - k]);
        }
    }
    return true;
}

double dif_val(int ntab, const double xtab[], const double diftab[], double xval)
{
    if (ntab < 1) {
        return 0.0;
    }
    // Nested form of Newton's polynomial, from the highest coefficient inward. The table 0, 1, 1
    // over x = 0, 1, 2 at xval = 3 goes 1, 3, 9. The xtab must be the one data_to_dif was given.
    double value = diftab[ntab - 1];
    for (int i = ntab - 2; i >= 0; --i) {
        value = diftab[i] + (xval - xtab[i]) * value;
    }
    return value;
}

// Fits by polynomials that are orthogonal over the weighted points, built with P(j+1) = (x - b[j])
// P(j) - c[j] P(j-1). b and c receive ndeg entries, d receives ndeg + 1, and ptab the fitted
// values. least_val needs b, c and d as they stand.
void least_set(int ntab, const double xtab[], const double ytab[], const double wtab[], int ndeg,
               double ptab[], double b[], double c[], double d[], double* eps, int* ierror)
{
    *ierror = 0;
    // Repeated abscissas are allowed as long as ndeg + 1 different ones remain. With fewer, some
    // P(j) would vanish at each point and its norm s would be a zero divisor.
    if (ndeg < 0 || ntab < 1 || r8vec_unique_count(ntab, xtab, 0.0) < ndeg + 1) {
        report("LEAST_SET", "Fewer distinct abscissas than NDEG + 1.");
        *ierror = 1;
        return;
    }
    for (int i = 0; i < ntab; ++i) {
        if (!(wtab[i] > 0.0)) {
            report("LEAST_SET", "A weight is not positive.");
            *ierror = 2;
            return;
        }
    }
    const size_t un = static_cast<size_t>(ntab);
    std::vector<double> p_prev(un, 0.0); // P(j-1) at the abscissas
    std::vector<double> p_cur(un, 1.0);  // P(j)
    double s_prev = 0.0;
    for (int i = 0; i < ntab; ++i) {
        ptab[i] = 0.0;
    }
    for (int j = 0; j <= ndeg; ++j) {
        if (j > 0) {
            std::vector<double> p_next(un);
            for (int i = 0; i < ntab; ++i) {
                p_next[i] = (xtab[i] - b[j - 1]) * p_cur[i] - c[j - 1] * p_prev[i];
            }
            // The two swaps shift the window by one degree without copying: the old P(j) becomes
            // the previous one and p_next becomes the current one.
            p_prev.swap(p_cur);
            p_cur.swap(p_next);
        }
        double s = 0.0;
        double r = 0.0;
        double sx = 0.0;
        for (int i = 0; i < ntab; ++i) {
            const double wp = wtab[i] * p_cur[i];
            s += wp * p_cur[i];
            // Against the residual: orthogonality makes this the same
            // coefficient, with less cancellation.
            r += wp * (ytab[i] - ptab[i]);
            sx += wp * xtab[i] * p_cur[i];
        }
        // For x = 0, 1, 2 with y = 1, 3, 5, unit weights and degree 1, the first pass gives d[0] =
        // 9/3 = 3 and b[0] = 1. The second has P = -1, 0, 1 and d[1] = 4/2 = 2, so the fit is 3 +
        // 2(x - 1).
        d[j] = r / s;
        // The fit is updated only after the sums are complete, because r is taken against the fit
        // of the lower degree.
        for (int i = 0; i < ntab; ++i) {
            ptab[i] += d[j] * p_cur[i];
        }
        if (j < ndeg) {
            b[j] = sx / s;
            c[j] = j == 0 ? 0.0 : s / s_prev;
        }
        s_prev = s;
    }
    // The reported error is the root mean square of the plain residuals; the weights do not enter
    // it.
    double sum = 0.0;
    for (int i = 0; i < ntab; ++i) {
        sum += (ptab[i] - ytab[i]) * (ptab[i] - ytab[i]);
    }
    *eps = std::sqrt(sum / ntab);
}

double least_val(int ndeg, const double b[], const double c[], const double d[], double x)
{
    double value = 0.0;
    double derivative = 0.0;
    least_val2(ndeg, b, c, d, x, &value, &derivative);
    return value;
}

void least_val2(int ndeg, const double b[], const double c[], const double d[], double x, double* px,
                double* pxp)
{
    double p_prev = 0.0;
    double p_cur = 1.0;
    double dp_prev = 0.0;
    double dp_cur = 0.0;
    // P(0) is 1, so d[0] is the whole value for degree 0. A negative degree gives 0.
    double value = ndeg >= 0 ? d[0] : 0.0;
    double slope = 0.0;
    for (int j = 1; j <= ndeg; ++j) {
        const double p_next = (x - b[j - 1]) * p_cur - c[j - 1] * p_prev;
        // The derivative follows from the product rule on the line above and needs the old p_cur,
        // so both new terms are computed before the window shifts.
        const double dp_next = p_cur + (x - b[j - 1]) * dp_cur - c[j - 1] * dp_prev;
        p_prev = p_cur;
        p_cur = p_next;
        dp_prev = dp_cur;
        dp_cur = dp_next;
        value += d[j] * p_cur;
        slope += d[j] * dp_cur;
    }
    *px = value;
    *pxp = slope;
}

void least_set_old(int ntab, const double xtab[], const double ytab[], int ndeg, double ptab[],
                   double array[], double* eps, int* ierror)
{
    *ierror = 0;
    if (ndeg < 1) {
        report("LEAST_SET_OLD", "NDEG < 1.");
        *ierror = 1;
        return;
    }
    if (ntab <= ndeg) {
        report("LEAST_SET_OLD", "NTAB <= NDEG.");
        *ierror = 1;
        return;
    }
    // Stricter than least_set, which accepts unsorted and repeated abscissas.
    if (!strictly_ascending(ntab, xtab)) {
        report("LEAST_SET_OLD", "The abscissas are not strictly increasing.");
        *ierror = 1;
        return;
    }
    const std::vector<double> w(static_cast<size_t>(ntab), 1.0);
    // array must hold 3 * (ndeg + 1) values, in three equal blocks. For degree 2, b starts at 0, c
    // at 3 and d at 6.
    double* b = array;
    double* c = array + (ndeg + 1);
    double* d = array + 2 * (ndeg + 1);
    // least_set fills just ndeg entries of b and c, so the spare slot of each block is set here
    // and the whole array has defined contents.
    b[ndeg] = 0.0;
    c[ndeg] = 0.0;
    least_set(ntab, xtab, ytab, w.data(), ndeg, ptab, b, c, d, eps, ierror);
}

// The block offsets depend on ndeg, so it must be the degree that was given to least_set_old.
void least_val_old(double x, int ndeg, const double array[], double* value)
{
    *value = least_val(ndeg, array, array + (ndeg + 1), array + 2 * (ndeg + 1), x);
}

// --- small scalar and vector helpers -----------------------------------------

int i4_max(int i1, int i2)
{
    return i1 > i2 ? i1 : i2;
}

int i4_min(int i1, int i2)
{
    return i1 < i2 ? i1 : i2;
}

double r8_abs(double x)
{
    return x < 0.0 ? -x : x;
}

// If either argument is NaN the comparison is false and x is returned; r8_min behaves the same
// way.
double r8_max(double x, double y)
{
    return x < y ? y : x;
}

double r8_min(double x, double y)
{
    return y < x ? y : x;
}

double r8_uniform_01(int* seed)
{
    // seed = 16807 seed mod (2^31 - 1), without overflow (Schrage).
    const int k = *seed / 127773;
    // 127773 and 2836 are the quotient and remainder of 2^31 - 1 divided by 16807, which keeps
    // both products within 32 bits. Seed 127773 gives k = 1 and s = -2836, and adding the modulus
    // yields 2147480811. A seed of 0 would stay 0 for good.
    int s = 16807 * (*seed - k * 127773) - k * 2836;
    if (s < 0) {
        s += 2147483647;
    }
    *seed = s;
    // Scales by about 1 / (2^31 - 1), so a seed from 1 to 2^31 - 2 gives a number between 0 and 1.
    return static_cast<double>(s) * 4.656612875e-10;
}

bool r8vec_bracket3(int n, const double t[], double tval, int* left)
{
    if (n < 2) {
        report("R8VEC_BRACKET3", "N must be at least 2.");
        return false;
    }
    // The caller's last interval serves as the starting guess; clamping makes any value usable,
    // even an unset count of 0.
    int l = std::clamp(*left, 1, n - 1);
    // Walking from the guess costs little when successive values lie close together. The result
    // follows the same rule as r8vec_bracket: with knots 0, 1, 2, 3, a guess of 3 and tval = 0.5
    // it steps down to 2 and then 1.
    while (l < n - 1 && tval >= t[l]) {
        ++l;
    }
    while (l > 1 && tval < t[l - 1]) {
        --l;
    }
    *left = l;
    return true;
}

double* r8vec_even_new(int n, double alo, double ahi)
{
    if (n < 1) {
        return nullptr;
    }
    double* a = new_zeroed(n);
    // The general formula divides by n - 1, so a single point is handled apart and placed in the
    // middle.
    if (n == 1) {
        a[0] = 0.5 * (alo + ahi);
        return a;
    }
    for (int i = 0; i < n; ++i) {
        // Each point is computed from both ends instead of by adding a step repeatedly, so
        // rounding errors do not build up along the array.
        a[i] = (static_cast<double>(n - 1 - i) * alo + static_cast<double>(i) * ahi) / (n - 1);
    }
    return a;
}

double* r8vec_indicator_new(int n)
{
    if (n < 1) {
        return nullptr;
    }
    double* a = new_zeroed(n);
    for (int i = 0; i < n; ++i) {
        a[i] = i + 1;
    }
    return a;
}

// The result is 0 if the entries are equal, 1 or 2 for ascending with or without ties, 3 or 4 for
// descending with or without ties, and -1 if there is no order. So 1, 1, 2 gives 1 and 3, 2, 1
// gives 4.
int r8vec_order_type(int n, const double a[])
{
    if (n < 1) {
        return -1;
    }
    int i = 1;
    while (i < n && a[i] == a[0]) {
        ++i;
    }
    if (i == n) {
        return 0;
    }
    // The first entry that differs from a[0] decides the direction for the rest.
    const bool up = a[i] > a[0];
    if (!up && !(a[i] < a[0])) {
        return -1; // NaN
    }
    // Entries skipped at the start were ties, so the order can be strict only if the second entry
    // already differed.
    bool strict = i == 1;
    for (int j = i + 1; j < n; ++j) {
        if (up ? a[j] > a[j - 1] : a[j] < a[j - 1]) {
            continue;
        }
        if (a[j] == a[j - 1]) {
            strict = false;
            continue;
        }
        // Reached on a step against the direction, and also for a NaN, which fails the comparisons
        // above.
        return -1;
    }
    if (up) {
        return strict ? 2 : 1;
    }
    return strict ? 4 : 3;
}

void r8vec_print(int n, const double a[], const char* title)
{
    std::printf("\n%s\n\n", title != nullptr ? title : "");
    for (int i = 0; i < n; ++i) {
        std::printf("  %8d: %14f\n", i, a[i]);
    }
    std::fflush(stdout);
}

void r8vec_sort_bubble_a(int n, double a[])
{
    // After pass i, a[i] holds the smallest of the entries from i on. The number of comparisons
    // grows with the square of n, so this suits short arrays.
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (a[j] < a[i]) {
                std::swap(a[i], a[j]);
            }
        }
    }
}

double* r8vec_uniform_new(int n, double a, double b, int* seed)
{
    // The generator cannot leave 0, so a zero seed would fill the array with a alone.
    if (*seed == 0) {
        report("R8VEC_UNIFORM_NEW", "Input value of SEED = 0.");
        return nullptr;
    }
    if (n < 1) {
        return nullptr;
    }
    double* r = new_zeroed(n);
    for (int i = 0; i < n; ++i) {
        r[i] = a + (b - a) * r8_uniform_01(seed);
    }
    return r;
}

// Counts an entry if it is farther than tol from each earlier one, including those that were not
// counted. With tol = 0.5 the values 0, 0.4, 0.8 count as one, since 0.8 is close to 0.4. With tol
// = 0 only exact repeats are dropped.
int r8vec_unique_count(int n, const double a[], double tol)
{
    int count = 0;
    for (int i = 0; i < n; ++i) {
        bool unique = true;
        for (int j = 0; j < i; ++j) {
            if (!(std::fabs(a[i] - a[j]) > tol)) {
                unique = false;
                break;
            }
        }
        if (unique) {
            ++count;
        }
    }
    return count;
}

void r8vec_zero(int n, double a[])
{
    for (int i = 0; i < n; ++i) {
        a[i] = 0.0;
    }
}

// --- spline evaluation -------------------------------------------------------

double spline_b_val(int ndata, const double tdata[], const double ydata[], double tval)
{
    // The curve is smoothed: for values 0, 6, 0 it reaches (0 + 24 + 0) / 6 = 4 at the middle
    // knot. At the first and last knot the linear extension makes it meet the data exactly.
    double* m = basis_matrix_b_uni();
    const double value = approximant_from_matrix(m, ndata, tdata, ydata, tval);
    delete[] m;
    return value;
}

double spline_beta_val(double beta1, double beta2, int ndata, const double tdata[], const double ydata[],
                       double tval)
{
    // beta1 = 1 with beta2 = 0 gives the same curve as spline_b_val.
    double* m = basis_matrix_beta_uni(beta1, beta2);
    const double value = approximant_from_matrix(m, ndata, tdata, ydata, tval);
    delete[] m;
    return value;
}

double spline_constant_val(int ndata, const double tdata[], const double ydata[], double tval)
{
    if (ndata < 1) {
        return nan_value;
    }
    for (int i = 0; i < ndata - 1; ++i) {
        // A breakpoint belongs to the piece on its left. With breakpoints 1, 2 and values 10, 20,
        // 30, tval = 1 gives 10, 1.5 gives 20 and 5 gives 30. The last value needs no breakpoint,
        // so tdata is read only up to index ndata - 2.
        if (tval <= tdata[i]) {
            return ydata[i];
        }
    }
    return ydata[ndata - 1];
}

// Solves for the second derivatives at the knots and returns them as an array of n values for
// spline_cubic_val. Each end has its own condition code: 0 for a constant second derivative on the
// end interval, 1 for a given slope, 2 for a given second derivative, 3 for not-a-knot.
double* spline_cubic_set(int n, const double t[], const double y[], int ibcbeg, double ybcbeg, int ibcend,
                         double ybcend)
{
    if (n < 2) {
        report("SPLINE_CUBIC_SET", "The number of data points N must be at least 2.");
        return nullptr;
    }
    if (!strictly_ascending(n, t)) {
        report("SPLINE_CUBIC_SET", "The knots must be strictly increasing.");
        return nullptr;
    }
    if (ibcbeg < 0 || ibcbeg > 3) {
        report("SPLINE_CUBIC_SET", "IBCBEG must be 0, 1 or 2.");
        return nullptr;
    }
    if (ibcend < 0 || ibcend > 3) {
        report("SPLINE_CUBIC_SET", "IBCEND must be 0, 1 or 2.");
        return nullptr;
    }
    // Not-a-knot needs an inner knot; with two points it means the same as 0.
    if (n == 2) {
        ibcbeg = ibcbeg == 3 ? 0 : ibcbeg;
        ibcend = ibcend == 3 ? 0 : ibcend;
        // Both end rows would state the same equation, ypp0 = ypp1, and the system would have no
        // unique solution.
        if (ibcbeg == 0 && ibcend == 0) {
            return new_zeroed(2); // the straight line
        }
    }
    const size_t un = static_cast<size_t>(n);
    std::vector<double> a1(un, 0.0), a2(un, 0.0), a3(un, 0.0), a4(un, 0.0), a5(un, 0.0), b(un, 0.0);
    auto h = [&](int i) { return t[i + 1] - t[i]; };
    auto s = [&](int i) { return (y[i + 1] - y[i]) / h(i); };

    switch (ibcbeg) {
    case 0: // ypp0 = ypp1
        a3[0] = 1.0;
        a4[0] = -1.0;
        break;
    case 1:
        // The slope of the first piece at t[0], written with the unknown second derivatives and
        // set equal to ybcbeg.
        a3[0] = h(0) / 3.0;
        a4[0] = h(0) / 6.0;
        b[0] = s(0) - ybcbeg;
        break;
    case 2:
        a3[0] = 1.0;
        b[0] = ybcbeg;
        break;
    default: // third derivative continuous at t1
        // Equal third derivatives mean (ypp1 - ypp0) / h(0) = (ypp2 - ypp1) / h(1), multiplied out
        // here. It needs the third unknown, which is why the system is pentadiagonal.
        a3[0] = h(1);
        a4[0] = -(h(0) + h(1));
        a5[0] = h(0);
        break;
    }
    for (int i = 1; i < n - 1; ++i) {
        // An inner row makes the slopes of the two pieces agree at the knot. For t = 0, 1, 2 and y
        // = 0, 1, 4 it reads ypp0/6 + 2 ypp1/3 + ypp2/6 = 2, which second derivatives of 2
        // satisfy.
        a2[i] = h(i - 1) / 6.0;
        a3[i] = (h(i - 1) + h(i)) / 3.0;
        a4[i] = h(i) / 6.0;
        b[i] = s(i) - s(i - 1);
    }
    const int l = n - 1;
    switch (ibcend) {
    case 0:
        a2[l] = -1.0;
        a3[l] = 1.0;
        break;
    case 1:
        a2[l] = h(l - 1) / 6.0;
        a3[l] = h(l - 1) / 3.0;
        // The sign is opposite to the other end, since here the piece arrives at the knot instead
        // of leaving it.
        b[l] = ybcend - s(l - 1);
        break;
    case 2:
        a3[l] = 1.0;
        b[l] = ybcend;
        break;
    default:
        if (n == 3 && ibcbeg == 3) {
            // Both conditions would be one equation: the parabola, ypp1 = ypp2.
            a2[l] = -1.0;
            a3[l] = 1.0;
        } else {
            a1[l] = h(l - 1);
            a2[l] = -(h(l - 2) + h(l - 1));
            a3[l] = h(l - 2);
        }
        break;
    }
    // A zero pivot in penta reaches the caller as nullptr.
    return penta(n, a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), b.data());
}

namespace {

double cubic_piece(const double t[], const double y[], const double ypp[], int left, double tval,
                   double* ypval, double* yppval)
{
    const int i = left - 1;
    const double dt = tval - t[i];
    const double h = t[i + 1] - t[i];
    // Slope at the left knot, recovered from the chord and the second derivatives. With h = 1, y =
    // 0, 1 and ypp = 2, 2 it is 1 - (1/3 + 2/3) = 0, and the piece is dt^2.
    const double slope = (y[i + 1] - y[i]) / h - (ypp[i + 1] / 6.0 + ypp[i] / 3.0) * h;
    const double value = y[i] + dt * (slope + dt * (0.5 * ypp[i] + dt * (ypp[i + 1] - ypp[i]) / (6.0 * h)));
    if (ypval != nullptr) {
        *ypval = slope + dt * (ypp[i] + dt * 0.5 * (ypp[i + 1] - ypp[i]) / h);
    }
    if (yppval != nullptr) {
        *yppval = ypp[i] + dt * (ypp[i + 1] - ypp[i]) / h;
    }
    return value;
}

} // namespace

// ypp must come from the same t and y. ypval and yppval may be null when not wanted; with fewer
// than two points they are left unwritten. Outside the knots the end cubic is continued.
double spline_cubic_val(int n, const double t[], const double y[], const double ypp[], double tval,
                        double* ypval, double* yppval)
{
    if (n < 2) {
        return nan_value;
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(n, t, tval, &left, &right);
    return cubic_piece(t, y, ypp, left, tval, ypval, yppval);
}

double spline_cubic_val2(int n, const double t[], const double y[], const double ypp[], int* left,
                         double tval, double* ypval, double* yppval)
{
    // left is both the starting guess and the result. Keeping it between calls makes a sweep over
    // neighbouring values cheaper than the scan in spline_cubic_val.
    if (!r8vec_bracket3(n, t, tval, left)) {
        return nan_value;
    }
    return cubic_piece(t, y, ypp, *left, tval, ypval, yppval);
}

double* spline_hermite_set(int ndata, const double tdata[], const double ydata[], const double ypdata[])
{
    if (ndata < 2 || !strictly_ascending(ndata, tdata)) {
        return nullptr;
    }
    // Four coefficients per point, constant term first, in powers of the distance from that knot.
    // No interval follows the last point, so its upper two stay 0.
    double* c = new_zeroed(4 * ndata);
    for (int i = 0; i < ndata; ++i) {
        c[4 * i] = ydata[i];
        c[4 * i + 1] = ypdata[i];
    }
    for (int i = 0; i < ndata - 1; ++i) {
        const double h = tdata[i + 1] - tdata[i];
        const double divdif1 = (ydata[i + 1] - ydata[i]) / h;
        // Rising from 0 to 1 over h = 1 with zero slopes gives divdif1 = 1 and divdif3 = -2, so
        // the upper coefficients are 3 and -2.
        const double divdif3 = ypdata[i] + ypdata[i + 1] - 2.0 * divdif1;
        c[4 * i + 2] = (divdif1 - ypdata[i] - divdif3) / h;
        c[4 * i + 3] = divdif3 / (h * h);
    }
    return c;
}

void spline_hermite_val(int ndata, const double tdata[], const double c[], double tval, double* sval,
                        double* spval)
{
    if (ndata < 2) {
        *sval = nan_value;
        *spval = nan_value;
        return;
    }
    int left = 0;
    int right = 0;
    // The bracket must be made with the knots that spline_hermite_set was given, because the
    // coefficients are powers of the distance from them.
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    const int i = left - 1;
    const double d = tval - tdata[i];
    const double* k = c + 4 * i;
    *sval = k[0] + d * (k[1] + d * (k[2] + d * k[3]));
    *spval = k[1] + d * (2.0 * k[2] + d * 3.0 * k[3]);
}

double spline_linear_int(int ndata, const double tdata[], const double ydata[], double a, double b)
{
    if (ndata < 1) {
        return nan_value;
    }
    if (a > b) {
        // Swapping reversed limits and the sign lets the loop below count on a <= b.
        return -spline_linear_int(ndata, tdata, ydata, b, a);
    }
    if (ndata == 1) {
        return (b - a) * ydata[0];
    }
    // The pieces meet at the inner knots; on each piece the integral is the
    // length times the value at the middle.
    double total = 0.0;
    double from = a;
    // The outer knots are no breaks, as the end lines continue past them. For knots 0, 1, 2 with
    // values 0, 1, 0 and limits 0.5 to 1.5, each half gives 0.5 * 0.75, together 0.75.
    for (int k = 1; k <= ndata - 2 && from < b; ++k) {
        if (tdata[k] <= from) {
            continue;
        }
        const double to = std::min(tdata[k], b);
        double yv = 0.0;
        double yp = 0.0;
        spline_linear_val(ndata, tdata, ydata, 0.5 * (from + to), &yv, &yp);
        total += (to - from) * yv;
        from = to;
    }
    // What is left after the last inner knot lies on one line, however far b reaches beyond the
    // data.
    if (from < b) {
        double yv = 0.0;
        double yp = 0.0;
        spline_linear_val(ndata, tdata, ydata, 0.5 * (from + b), &yv, &yp);
        total += (b - from) * yv;
    }
    return total;
}

// Finds a piecewise linear curve whose integral over each interval equals the given value. int_x
// holds int_n + 1 limits; the knots are the interval midpoints, and their heights solve a
// tridiagonal system.
bool spline_linear_intset(int int_n, const double int_x[], const double int_v[], double data_x[],
                          double data_y[])
{
    if (int_n < 1 || !strictly_ascending(int_n + 1, int_x)) {
        return false;
    }
    for (int i = 0; i < int_n; ++i) {
        data_x[i] = 0.5 * (int_x[i] + int_x[i + 1]);
    }
    // One knot defines no line, so the curve is the constant with the required integral.
    if (int_n == 1) {
        data_y[0] = int_v[0] / (int_x[1] - int_x[0]);
        return true;
    }
    std::vector<double> a(static_cast<size_t>(3 * int_n), 0.0);
    auto add = [&](int row, int col, double v) {
        // (row, col) in the 3 x n storage: below, on or above the diagonal.
        if (col == row - 1) {
            a[3 * col + 2] += v;
        } else if (col == row) {
            a[3 * col + 1] += v;
        } else {
            a[3 * col] += v;
        }
    };
    // Integral over [u, v] of the line through knots p and q: the length times
    // the line's value at the middle.
    auto piece = [&](int row, int p, int q, double u, double v) {
        const double mid = 0.5 * (u + v);
        const double span = data_x[q] - data_x[p];
        add(row, p, (v - u) * (data_x[q] - mid) / span);
        add(row, q, (v - u) * (mid - data_x[p]) / span);
    };
    for (int i = 0; i < int_n; ++i) {
        // The left half of a cell lies on the line from the previous knot, the right half on the
        // line to the next. The outermost halves have no such neighbour and borrow the adjoining
        // line.
        const int lp = i > 0 ? i - 1 : 0;
        piece(i, lp, lp + 1, int_x[i], data_x[i]);
        const int rp = i < int_n - 1 ? i : int_n - 2;
        piece(i, rp, rp + 1, data_x[i], int_x[i + 1]);
    }
    // data_x is already filled at this point, so after a failed solve it is set while data_y is
    // not.
    double* y = d3_np_fs(int_n, a.data(), int_v);
    if (y == nullptr) {
        return false;
    }
    std::copy(y, y + int_n, data_y);
    delete[] y;
    return true;
}

void spline_linear_val(int ndata, const double tdata[], const double ydata[], double tval, double* yval,
                       double* ypval)
{
    if (ndata < 1) {
        *yval = nan_value;
        *ypval = nan_value;
        return;
    }
    if (ndata == 1) {
        *yval = ydata[0];
        *ypval = 0.0;
        return;
    }
    int left = 0;
    int right = 0;
    // Values beyond the knots continue the first or last line.
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    const int i = left - 1;
    *ypval = (ydata[i + 1] - ydata[i]) / (tdata[i + 1] - tdata[i]);
    *yval = ydata[i] + (tval - tdata[i]) * *ypval;
}

double spline_overhauser_nonuni_val(int ndata, const double tdata[], const double ydata[], double tval)
{
    if (ndata < 3) {
        report("SPLINE_OVERHAUSER_NONUNI_VAL", "NDATA < 3.");
        return nan_value;
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    if (left < 1 || left > ndata - 1) {
        report("SPLINE_OVERHAUSER_NONUNI_VAL", "Nonsensical value of LEFT = %d", left);
        return nan_value;
    }
    // Chord from point k - 1 to point k.
    auto chord = [&](int k) { return std::hypot(tdata[k] - tdata[k - 1], ydata[k] - ydata[k - 1]); };
    // Fraction of the way through the interval that starts at point i.
    auto local = [&](int i) { return (tval - tdata[i]) / (tdata[i + 1] - tdata[i]); };
    double* m = nullptr;
    int order = 0;
    int first = 0;
    double a = 0.0;
    if (left == 1) {
        // The middle point is placed by distance along the data. Points (0, 0), (3, 4), (6, 8)
        // have chords of 5 and 5, so alpha is 0.5. Lengths mix abscissas and values, so rescaling
        // ydata can alter the shape of the curve.
        const double alpha = chord(1) / (chord(1) + chord(2));
        m = basis_matrix_overhauser_nul(alpha);
        order = 3;
        first = 0;
        // The first interval covers the parameters from 0 to alpha of the end parabola.
        a = alpha * local(0);
    } else if (left < ndata - 1) {
        const double alpha = chord(left - 1) / (chord(left - 1) + chord(left));
        const double beta = chord(left) / (chord(left) + chord(left + 1));
        m = basis_matrix_overhauser_nonuni(alpha, beta);
        order = 4;
        // The four points are the two ends of the interval and one neighbour on each side.
        first = left - 2;
        a = local(left - 1);
    } else {
        const double beta = chord(ndata - 1) / (chord(ndata - 2) + chord(ndata - 1));
        m = basis_matrix_overhauser_nur(beta);
        order = 3;
        first = ndata - 3;
        // The last interval covers the parameters from 1 - beta to 1.
        a = (1.0 - beta) + beta * local(ndata - 2);
    }
    if (m == nullptr) {
        return nan_value; // coinciding points: no ratio
    }
    const double value = apply_basis(order, m, ydata + first, a);
    delete[] m;
    return value;
}

bool parabola_val2(int ndim, int ndata, const double tdata[], const double ydata[], int left, double tval,
                   double yval[])
{
    // left is the one-based number of the first of three points, so the third must still exist:
    // with five points the largest value is 3.
    if (left < 1 || left > ndata - 2) {
        report("PARABOLA_VAL2", "LEFT < 1 or LEFT > NDATA-2.");
        return false;
    }
    if (ndim < 1) {
        report("PARABOLA_VAL2", "NDIM < 1.");
        return false;
    }
    const double t1 = tdata[left - 1];
    const double t2 = tdata[left];
    const double t3 = tdata[left + 1];
    if (!(t1 < t2) || !(t2 < t3)) {
        report("PARABOLA_VAL2", "T2 <= T1 or T3 <= T2.");
        return false;
    }
    // Lagrange weights, each 1 at its own knot and 0 at the other two. For knots 0, 1, 2 and tval
    // = 1.5 they are -0.125, 0.75 and 0.375, which sum to 1.
    const double l1 = (tval - t2) * (tval - t3) / ((t1 - t2) * (t1 - t3));
    const double l2 = (tval - t1) * (tval - t3) / ((t2 - t1) * (t2 - t3));
    const double l3 = (tval - t1) * (tval - t2) / ((t3 - t1) * (t3 - t2));
    for (int i = 0; i < ndim; ++i) {
        // The ndim components of a point are stored together, one point after another.
        yval[i] = l1 * ydata[i + (left - 1) * ndim] + l2 * ydata[i + left * ndim] +
                  l3 * ydata[i + (left + 1) * ndim];
    }
    return true;
}

bool spline_overhauser_val(int ndim, int ndata, const double tdata[], const double ydata[], double tval,
                           double yval[])
{
    if (ndata < 3) {
        report("SPLINE_OVERHAUSER_VAL", "NDATA < 3.");
        return false;
    }
    if (!strictly_ascending(ndata, tdata)) {
        report("SPLINE_OVERHAUSER_VAL", "The data abscissas are not strictly ascending.");
        return false;
    }
    if (ndim < 1) {
        report("SPLINE_OVERHAUSER_VAL", "NDIM < 1.");
        return false;
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    const int lo = left - 1; // zero-based ends of the interval
    const int hi = left;
    const size_t un = static_cast<size_t>(ndim);
    std::vector<double> before(un), after(un);
    // The parabola through lo - 1, lo, hi and the one through lo, hi, hi + 1
    // (one-based first points lo and lo + 1).
    const bool have_before = lo >= 1 && parabola_val2(ndim, ndata, tdata, ydata, lo, tval, before.data());
    const bool have_after =
        hi + 1 <= ndata - 1 && parabola_val2(ndim, ndata, tdata, ydata, lo + 1, tval, after.data());
    for (int i = 0; i < ndim; ++i) {
        // The blend is the first parabola alone at the left knot and the second alone at the right
        // one. The next interval starts with that same second parabola, so value and slope carry
        // over the knot.
        if (have_before && have_after) {
            yval[i] =
                ((tdata[hi] - tval) * before[i] + (tval - tdata[lo]) * after[i]) / (tdata[hi] - tdata[lo]);
        } else {
            // The first interval has no point before it and the last none after. Since there are
            // at least three points, one of the two parabolas exists.
            yval[i] = have_before ? before[i] : after[i];
        }
    }
    return true;
}

bool spline_quadratic_val(int ndata, const double tdata[], const double ydata[], double tval, double* yval,
                          double* ypval)
{
    if (ndata < 3) {
        report("SPLINE_QUADRATIC_VAL", "NDATA < 3.");
        return false;
    }
    // Neighbouring parabolas share an end point, so p of them use 2p + 1 points. An even count
    // would leave the last one a point short.
    if (ndata % 2 == 0) {
        report("SPLINE_QUADRATIC_VAL", "NDATA must be odd.");
        return false;
    }
    int left = 0;
    int right = 0;
    r8vec_bracket(ndata, tdata, tval, &left, &right);
    // The parabolas start at the even points 0, 2, 4, ...
    const int first = 2 * ((left - 1) / 2);
    // Intervals 1 and 2 both use points 0 to 2, and intervals 3 and 4 use points 2 to 4. The
    // pieces meet in value at the shared points, but their slopes may differ there.
    const double* t = tdata + first;
    if (!(t[0] < t[1]) || !(t[1] < t[2])) {
        report("SPLINE_QUADRATIC_VAL", "T2 <= T1 or T3 <= T2.");
        return false;
    }
    quadratic_newton(t, ydata + first, tval, yval, ypval);
    return true;
}

void timestamp()
{
    char text[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into the caller's struct, unlike localtime, which may share a static one
    // between threads.
    localtime_r(&now, &local);
    if (std::strftime(text, sizeof(text), "%d %B %Y %I:%M:%S %p", &local) == 0) {
        // When strftime returns 0 the buffer contents are unspecified, so it is emptied before
        // printing.
        text[0] = '\0';
    }
    std::printf("%s\n", text);
    std::fflush(stdout);
}
