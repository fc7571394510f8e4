/*
 * Evaluates curves over a private copy of 3D points, repacked to three floats per point. Eval
 * settles the ends first through T = (n - 1) * t, then branches on the type: Bezier works on t and
 * Overhauser on T, one coordinate at a time, while Akima, linear and step take t as an x and look
 * up y. The Akima branch goes through Interpol_Akima, which may return without writing. The free
 * functions keep no state, and math_horner_bezier_curve runs the Bezier branch's recurrence for
 * any dimension.
 */
#include "utils/kvl_splineinterpolator.h"

#include <cmath>
#include <vector>

#include "utils/kvl_spline.h"

namespace {

std::vector<float> copy_points(uint64_t stride, uint64_t count, const float* data)
{
    std::vector<float> p;
    if (data == nullptr) {
        return p;
    }
    p.resize(count * 3);
    for (uint64_t i = 0; i < count; ++i) {
        for (uint64_t c = 0; c < 3; ++c) {
            p[i * 3 + c] = data[i * stride + c];
        }
    }
    return p;
}

const double akima_eps = 2.220446049250313e-16;

} // namespace

// The same null test zeroes count and leaves points empty, so points.size() is 3 * count and Eval
// can index by count alone.
kvl_splineinterpolator::kvl_splineinterpolator(uint64_t stride, uint64_t n, const float* data)
    : count(data != nullptr ? n : 0), points(copy_points(stride, n, data))
{
}

void kvl_splineinterpolator::Eval(float t, kvl_vertex3D& out, t_kvl_splinetype type) const
{
    const uint64_t n = count;
    if (n == 0) {
        return;
    }
    const float* p = points.data();
    auto set_point = [&](uint64_t i) {
        out.x = p[3 * i];
        out.y = p[3 * i + 1];
        out.z = p[3 * i + 2];
    };
    const float T = static_cast<float>(n - 1) * t;
    // One point is the whole curve; also for a t that is not a number.
    if (T <= 0.0f || n == 1) {
        set_point(0);
        return;
    }
    if (T >= static_cast<float>(n)) {
        set_point(n - 1);
        return;
    }
    auto x_of = [&](uint64_t i) { return p[3 * i]; };
    auto y_of = [&](uint64_t i) { return p[3 * i + 1]; };

    switch (type) {
    case splinetype_bezier: {
        float b = static_cast<float>(n - 1);
        const float s = 1.0f - t;
        float r[3];
        for (int c = 0; c < 3; ++c) {
            r[c] = s * p[c] + b * t * p[3 + c];
        }
        float tpow = t * t;
        for (uint64_t i = 2; i <= n - 1; ++i) {
            // b steps through the binomial coefficients without factorials: for n = 4 it goes 3,
            // 3, 1. Multiplying r by s on each pass gives the earlier terms their missing powers
            // of 1 - t.
            b = (1.0f / static_cast<float>(i)) * (static_cast<float>(n - i) * b);
            for (int c = 0; c < 3; ++c) {
                r[c] = s * r[c] + (tpow * b) * p[3 * i + c];
            }
            tpow *= t;
        }
        out.x = r[0];
        out.y = r[1];
        out.z = r[2];
        return;
    }
    case splinetype_overhauser: {
        if (n < 3) {
            Eval(t, out, splinetype_linear);
            return;
        }
        std::vector<double> knots(n);
        std::vector<double> values(n);
        for (uint64_t i = 0; i < n; ++i) {
            knots[i] = static_cast<double>(i);
        }
        float r[3];
        for (int c = 0; c < 3; ++c) {
            for (uint64_t i = 0; i < n; ++i) {
                values[i] = p[3 * i + c];
            }
            r[c] = static_cast<float>(spline_overhauser_uni_val(static_cast<int>(n), knots.data(),
                                                                values.data(), static_cast<double>(T)));
        }
        out.x = r[0];
        out.y = r[1];
        out.z = r[2];
        return;
    }
    case splinetype_akima: {
        std::vector<double> xs(n);
        std::vector<double> ys(n);
        for (uint64_t i = 0; i < n; ++i) {
            xs[i] = x_of(i);
            ys[i] = y_of(i);
        }
        const double x = t;
        // Stays 0 when Interpol_Akima returns without writing, as for a t outside the x range.
        double y = 0.0;
        Interpol_Akima(static_cast<int>(n), &x, &y, xs.data(), ys.data());
        out.x = t;
        out.y = static_cast<float>(y);
        out.z = 0.0f;
        return;
    }
    case splinetype_linear: {
        out.x = t;
        if (t <= x_of(0)) {
            out.y = y_of(0);
        } else if (t >= x_of(n - 1)) {
            out.y = y_of(n - 1);
        } else {
            uint64_t k = n - 2;
            // Searching from the end finds the last segment starting at or before t, so with
            // ascending x the divisor below is above zero even where two points share an x. For x
            // 0, 0.5, 1 and y 0, 10, 20, t = 0.75 stops at k = 1 and gives y = 15.
            while (k > 0 && !(t >= x_of(k))) {
                --k;
            }
            const double f0 =
                (static_cast<double>(t) - x_of(k)) / (static_cast<double>(x_of(k + 1)) - x_of(k));
            const float f = static_cast<float>(f0);
            out.y = static_cast<float>(static_cast<double>(f) * (static_cast<double>(y_of(k + 1)) - y_of(k)) +
                                       y_of(k));
        }
        return;
    }
    case splinetype_step: {
        out.x = t;
        if (t <= x_of(0)) {
            out.y = y_of(0);
        } else {
            uint64_t k = n - 1;
            while (k > 0 && !(t >= x_of(k))) {
                --k;
            }
            out.y = y_of(k);
        }
        out.z = 0.0f;
        return;
    }
    }
}

void Interpol_Akima(int n, const double* x, double* y, const double* xs, const double* ys)
{
    const double xv = *x;
    if (n < 1 || std::isnan(xv)) {
        return;
    }
    if (std::fabs(xv) < akima_eps) {
        *y = 0.0;
        return;
    }
    // Tested ahead of the range check, which would turn away x = 1 when the samples end there.
    if (std::fabs(xv - 1.0) < akima_eps) {
        *y = ys[n - 1];
        return;
    }
    if (xv < xs[0] || xv >= xs[n - 1]) {
        return;
    }
    // From here n >= 2. Points numbered from 1: X[k] = xs[k-1], Y[k] = ys[k-1].
    auto X = [&](int k) { return xs[k - 1]; };
    auto Y = [&](int k) { return ys[k - 1]; };
    // The real slopes fill M[3] to M[n+1]; the two places on either side let the tangent loop
    // treat the end points like the others.
    std::vector<double> M(static_cast<size_t>(n) + 4, 0.0); // M[1] .. M[n+3]
    std::vector<double> Z(static_cast<size_t>(n) + 1, 0.0); // Z[1] .. Z[n]
    for (int k = 1; k <= n - 1; ++k) {
        M[k + 2] = (Y(k + 1) - Y(k)) / (X(k + 1) - X(k));
    }
    if (n == 2) {
        // One segment has one slope; extending it as below would read slopes
        // that are not there yet. Every slope equal gives the straight line.
        M[1] = M[2] = M[4] = M[5] = M[3];
    } else {
        // Continues the slopes linearly, the inner one first because the outer one builds on it:
        // slopes 1, 2 give 3, 4 after them and 0, -1 before.
        M[n + 2] = 2.0 * M[n + 1] - M[n];
        M[n + 3] = 2.0 * M[n + 2] - M[n + 1];
        M[2] = 2.0 * M[3] - M[4];
        M[1] = 2.0 * M[2] - M[3];
    }
    for (int k = 1; k <= n; ++k) {
        const double a = std::fabs(M[k + 3] - M[k + 2]);
        const double b = std::fabs(M[k + 1] - M[k]);
        if (a + b < akima_eps) {
            Z[k] = (M[k + 2] + M[k + 1]) / 2.0;
        } else {
            // The slope on one side is weighted by the change on the other, so the steadier side
            // wins: slopes 0, 0, 1, 3 around a point give a = 2, b = 0 and a tangent of 0.
            Z[k] = (a * M[k + 1] + b * M[k + 2]) / (a + b);
        }
    }
    if (xv == X(1)) {
        *y = Y(1);
        return;
    }
    int i = 2;
    while (i <= n && !(xv <= X(i))) {
        ++i;
    }
    if (i > n) {
        return; // abscissas out of order
    }
    const double d = xv - X(i - 1);
    const double h = X(i) - X(i - 1);
    // Slope of the segment itself. The cubic gives Y(i-1) at d = 0 and Y(i-1) + m * h = Y(i) at d
    // = h, with Z[i-1] and Z[i] as its end tangents.
    const double m = M[i + 1];
    *y = (Z[i - 1] + Z[i] - 2.0 * m) * d * d * d / (h * h) +
         (Z[i - 1] * d + Y(i - 1) + (3.0 * m - 2.0 * Z[i - 1] - Z[i]) * d * d / h);
}

void math_horner_bezier_curve(const float* cp, float* out, float t, uint32_t dim, uint32_t order)
{
    if (order < 2) {
        for (uint32_t j = 0; j < dim; ++j) {
            out[j] = cp[j];
        }
        return;
    }
    float b = static_cast<float>(order - 1);
    const float s = 1.0f - t;
    for (uint32_t j = 0; j < dim; ++j) {
        out[j] = s * cp[j] + b * t * cp[dim + j];
    }
    float tpow = t * t;
    for (uint32_t i = 2; i <= order - 1; ++i) {
        b = b * static_cast<float>(order - i) * (1.0f / static_cast<float>(i));
        for (uint32_t j = 0; j < dim; ++j) {
            out[j] = s * out[j] + b * tpow * cp[static_cast<size_t>(i) * dim + j];
        }
        tpow *= t;
    }
}

uint32_t pot(uint32_t n)
{
    // Subtracting first keeps exact powers: 8 becomes 7 and returns as 8, while 5 becomes 4, fills
    // to 7 and also gives 8. For 0 both the subtraction and the final add wrap.
    uint32_t v = n - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1u;
}

float potf(uint32_t n)
{
    return static_cast<float>(pot(n));
}

bool kvl_isnan(double value)
{
    return value != value;
}
