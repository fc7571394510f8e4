#pragma once
// Curves through a fixed list of 3D points, for the curve editor and for the
// warp meshes of the mapping elements, with a few small numeric helpers.
#include <cstdint>
#include <vector>

#include "utils/kvl_xml.h"

// How Eval reads the points: control points of a parametric curve over t in
// [0, 1] (Bezier, Overhauser), or samples of y(x) with ascending x, t being the
// x at which y is wanted (Akima, linear, step).
enum t_kvl_splinetype : unsigned {
    splinetype_bezier = 0,     // one Bezier curve of degree n - 1 over all points
    splinetype_overhauser = 1, // uniform Catmull-Rom through all points, knots 0 .. n-1
    splinetype_akima = 2,      // Akima interpolation of y over x
    splinetype_linear = 3,     // piecewise linear y over x
    splinetype_step = 4,       // y of the last point whose x is at most t
};

class kvl_splineinterpolator {
public:
    // Copies count points; point i is data[i * stride], data[i * stride + 1],
    // data[i * stride + 2]. A null data pointer gives no points.
    kvl_splineinterpolator(uint64_t stride, uint64_t count, const float* data);

    // Writes the curve point for t. Whatever the type, (n - 1) t <= 0 gives the
    // first point and (n - 1) t >= n the last one. The linear type leaves z alone,
    // an unknown type (and an interpolator without points) leaves out alone.
    void Eval(float t, kvl_vertex3D& out, t_kvl_splinetype type) const;

    const uint64_t count;
    // x, y, z of point i at 3i, 3i + 1, 3i + 2.
    const std::vector<float> points;
};

// Akima interpolation of the n samples (xs, ys), xs ascending, at *x into *y.
// Within 2^-52 of 0 the result is 0 and within 2^-52 of 1 it is ys[n - 1];
// otherwise y is written only for xs[0] <= x < xs[n - 1]. Two samples give the
// straight line between them.
void Interpol_Akima(int n, const double* x, double* y, const double* xs, const double* ys);

// Bezier curve of degree order - 1 in dim dimensions (control points one after
// the other in cp) at t, by the Horner scheme, into out[0 .. dim - 1]. With an
// order below 2 out is the first control point.
void math_horner_bezier_curve(const float* cp, float* out, float t, uint32_t dim, uint32_t order);

// Smallest power of two that is at least n; 0 for n = 0 and for n above 2^31.
uint32_t pot(uint32_t n);
float potf(uint32_t n);

// True when the value is not a number.
bool kvl_isnan(double value);
