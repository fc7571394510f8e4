#pragma once
// Interpolation and approximation over arrays of doubles: splines, polynomial
// fits, Bernstein polynomials, with the small vector and banded-matrix helpers
// they need. Written from the mathematical definitions.
//
// Conventions:
// - counts and indices are int, values double; arrays come as pointer + count;
// - a routine that returns an array allocates it with new[]; the caller frees it
//   with delete[]. A null result means failure;
// - matrices are stored by columns: entry (i, j) of an n x n matrix is element
//   i + j * n. A tridiagonal n x n matrix is stored as 3 x n: element 3j holds the
//   entry above the diagonal in column j, 3j + 1 the diagonal, 3j + 2 the entry
//   below it;
// - an interval index "left" is one-based: left = k is the interval from
//   abscissa k - 1 to abscissa k of the zero-based array;
// - basis matrices multiply the power vector (a^(n-1), ..., a, 1) from the left
//   and the n data values of the stretch from the right: row i holds the
//   coefficients of a^(n-1-i), column j belongs to data value j.
//
// Bad input never ends the process: the routine reports it through KVL_ERROR,
// names itself ("SPLINE_CUBIC_SET - ..."), and returns a failure value: null for
// arrays, false for the boolean routines, a negative status where the routine has
// one, NaN for values.

// --- routines the spline interpolator uses ---------------------------------

// One-based bracket of xval in the ascending x[0..n-1] (n >= 2): for i = 2 .. n-1
// the first i with xval < x[i-1] gives left = i - 1; without one left = n - 1.
// right = left + 1. An xval equal to an abscissa starts the interval to its right.
void r8vec_bracket(int n, const double x[], double xval, int* left, int* right);

// Uniform Overhauser (Catmull-Rom) 4 x 4 basis matrix.
double* basis_matrix_overhauser_uni();
// 3 x 3 end matrices of the uniform Overhauser spline (the quadratic through
// three values over a parameter running 0 .. 1 across them); both are equal.
double* basis_matrix_overhauser_uni_l();
double* basis_matrix_overhauser_uni_r();

// Value at tval of the order-n stretch selected by left (1 <= left <= ndata - 1)
// with basis matrix mbasis, for knots spaced 1 apart. NaN when left or the
// stretch lies outside the data.
double basis_matrix_tmp(int left, int n, const double mbasis[], int ndata, const double tdata[],
                        const double ydata[], double tval);

// Uniform Overhauser spline through ydata at tval for knots tdata spaced 1
// apart: 0 for ndata <= 1, ydata[1] for ndata = 2.
double spline_overhauser_uni_val(int ndata, const double tdata[], const double ydata[], double tval);

// --- basis functions and matrices --------------------------------------------

// Uniform cubic B-spline basis function over the five knots tdata[0..4], at tval
// (0 outside [tdata[0], tdata[4]]).
double basis_function_b_val(const double tdata[5], double tval);
// Beta-spline basis function (bias beta1, tension beta2) over five knots.
double basis_function_beta_val(double beta1, double beta2, const double tdata[5], double tval);

// 4 x 4 basis matrices: uniform cubic B-spline, uniform beta-spline, cubic
// Bezier (data: the four control points) and cubic Hermite (data: y0, y0', y1, y1').
double* basis_matrix_b_uni();
double* basis_matrix_beta_uni(double beta1, double beta2);
double* basis_matrix_bezier();
double* basis_matrix_hermite();

// Nonuniform Overhauser 4 x 4 matrix for the segment from P1 to P2 of the points
// P0 .. P3, with alpha = |P1-P0| / (|P1-P0| + |P2-P1|) in (0, 1] and
// beta = |P2-P1| / (|P2-P1| + |P3-P2|) in [0, 1); null otherwise. Parameter
// 0 .. 1 on the segment.
double* basis_matrix_overhauser_nonuni(double alpha, double beta);
// 3 x 3 end matrices of it: the quadratic through three points over a parameter
// running 0 .. 1 across them. Left end: alpha = |P1-P0| / (|P1-P0| + |P2-P1|),
// P1 at parameter alpha. Right end: beta = |P2-P1| / (|P1-P0| + |P2-P1|), P1 at
// parameter 1 - beta. Null unless the ratio lies in (0, 1).
double* basis_matrix_overhauser_nul(double alpha);
double* basis_matrix_overhauser_nur(double beta);

// --- Bezier and Bernstein ----------------------------------------------------

// Point of the Bezier curve of degree n with the n + 1 control points
// (xcon[i], ycon[i]) at t.
void bc_val(int n, double t, const double xcon[], const double ycon[], double* xval, double* yval);
// Bezier function of degree n on [a, b] with the n + 1 coefficients y, at x. NaN
// for a = b.
double bez_val(int n, double x, double a, double b, const double y[]);
// Bernstein approximant of degree n on [a, b] from the values ydata[0..n] at the
// n + 1 evenly spaced points, at xval. NaN for a = b.
double bpab_approx(int n, double a, double b, const double ydata[], double xval);
// The n + 1 Bernstein polynomials of degree n on [0, 1] at x.
double* bp01(int n, double x);
// The n + 1 Bernstein polynomials of degree n on [a, b] at x; null for a = b.
double* bpab(int n, double a, double b, double x);

// --- cubic Hermite and PCHIP -------------------------------------------------

// Cubic Hermite function on [x1, x2] with values f1, f2 and derivatives d1, d2,
// evaluated at the ne points xe into fe; next[0] counts the points left of the
// interval, next[1] those right of it. 0 on success, -1 for ne < 1, -2 for
// x1 = x2.
int chfev(double x1, double x2, double f1, double f2, double d1, double d2, int ne, const double xe[],
          double fe[], int next[2]);
// Sign test: -1, 0 or 1, the sign of arg1 * arg2 (0 when either is 0).
double pchst(double arg1, double arg2);
// Derivatives d[0..n-1] at the strictly ascending x that keep monotone data f
// monotone (Fritsch-Carlson with Brodlie's weights). 0 on success, -1 for n < 2,
// -3 for x not strictly ascending.
int spline_pchip_set(int n, const double x[], const double f[], double d[]);
// Piecewise cubic Hermite function of x, f, d at the ne points xe into fe
// (extrapolated by the end pieces). 0 on success, -1 for n < 2, -3 for x not
// strictly ascending, -4 for ne < 1, -5 when an interval cannot be evaluated.
int spline_pchip_val(int n, const double x[], const double f[], const double d[], int ne, const double xe[],
                     double fe[]);

// --- tridiagonal, pentadiagonal and general systems --------------------------

// Tridiagonal matrix (3 x n storage) times x.
double* d3_mxv(int n, const double a[], const double x[]);
// Solution of the tridiagonal system a x = b by elimination without pivoting;
// null when a pivot is 0. a is not changed.
double* d3_np_fs(int n, const double a[], const double b[]);
// Prints the matrix (or rows ilo..ihi, columns jlo..jhi, one-based) to standard
// output, five columns per block; entries off the three bands are left blank.
void d3_print(int n, const double a[], const char* title);
void d3_print_some(int n, const double a[], int ilo, int jlo, int ihi, int jhi);
// Random tridiagonal matrix with entries in [0, 1) from the seed (updated); the
// two storage places outside the matrix are 0.
double* d3_uniform(int n, int* seed);
// Solution of the pentadiagonal system by elimination without pivoting. Row i
// holds a1[i] at column i-2, a2[i] at i-1, a3[i] at i, a4[i] at i+1, a5[i] at
// i+2 (the places outside the matrix are ignored). Null when a pivot is 0.
double* penta(int n, const double a1[], const double a2[], const double a3[], const double a4[],
              const double a5[], const double b[]);
// Solution of the general system a x = b (column-major) by Gaussian elimination
// with partial pivoting; null on a zero pivot.
double* r8ge_fs_new(int n, const double a[], const double b[]);

// --- divided differences and least squares -----------------------------------

// Divided-difference table of (xtab, ytab) into diftab (ntab entries); false
// when two abscissas are equal.
bool data_to_dif(int ntab, const double xtab[], const double ytab[], double diftab[]);
// Value at xval of the Newton polynomial with the table made by data_to_dif.
double dif_val(int ntab, const double xtab[], const double diftab[], double xval);

// Weighted least-squares fit of degree ndeg by orthogonal polynomials
// P0 = 1, P1 = x - b[0], P(k+1) = (x - b[k]) Pk - c[k] P(k-1); the fit is
// sum d[k] Pk, k = 0 .. ndeg. b and c hold ndeg entries (c[0] = 0), d ndeg + 1.
// ptab receives the fit at xtab, eps its root mean square error. ierror: 0, 1
// when there are fewer than ndeg + 1 distinct abscissas, 2 when a weight is <= 0
// (nothing else is written then).
void least_set(int ntab, const double xtab[], const double ytab[], const double wtab[], int ndeg,
               double ptab[], double b[], double c[], double d[], double* eps, int* ierror);
// Value (and first derivative) of that fit at x, with the coefficients of
// least_set for degree ndeg.
double least_val(int ndeg, const double b[], const double c[], const double d[], double x);
void least_val2(int ndeg, const double b[], const double c[], const double d[], double x, double* px,
                double* pxp);
// Unweighted fit of degree ndeg (1 <= ndeg < ntab) over increasing abscissas.
// array receives 3 * (ndeg + 1) numbers: b[0..ndeg], c[0..ndeg], d[0..ndeg] as
// in least_set (the last b and c unused). ierror 0, or 1 on bad input (nothing
// written then).
void least_set_old(int ntab, const double xtab[], const double ytab[], int ndeg, double ptab[],
                   double array[], double* eps, int* ierror);
// Value of that fit at x.
void least_val_old(double x, int ndeg, const double array[], double* value);

// --- small scalar and vector helpers -----------------------------------------

int i4_max(int i1, int i2);
int i4_min(int i1, int i2);
double r8_abs(double x);
double r8_max(double x, double y);
double r8_min(double x, double y);
// Park-Miller minimal standard generator; the seed is updated. A seed of 0 stays 0.
double r8_uniform_01(int* seed);

// Bracket of tval by t (n >= 2) searching from the interval given in left
// (one-based, as r8vec_bracket, updated). False for n < 2.
bool r8vec_bracket3(int n, const double t[], double tval, int* left);
// n evenly spaced values from alo to ahi (the midpoint for n = 1).
double* r8vec_even_new(int n, double alo, double ahi);
// The values 1, 2, ..., n.
double* r8vec_indicator_new(int n);
// -1 unordered, 0 all equal, 1 ascending, 2 strictly ascending, 3 descending,
// 4 strictly descending.
int r8vec_order_type(int n, const double a[]);
// Prints the title and then "  %8d: %14f" per entry to standard output.
void r8vec_print(int n, const double a[], const char* title);
void r8vec_sort_bubble_a(int n, double a[]);
// n values uniform in [a, b] from the generator above; null when *seed is 0.
double* r8vec_uniform_new(int n, double a, double b, int* seed);
// Number of values that differ by more than tol from every earlier one.
int r8vec_unique_count(int n, const double a[], double tol);
void r8vec_zero(int n, double a[]);

// --- spline evaluation -------------------------------------------------------

// Uniform cubic B-spline approximant of the data at tval; the control values are
// extended at both ends linearly. ydata[0] for ndata = 1.
double spline_b_val(int ndata, const double tdata[], const double ydata[], double tval);
// Beta-spline approximant (beta1, beta2) of the data at tval, ends as above.
double spline_beta_val(double beta1, double beta2, int ndata, const double tdata[], const double ydata[],
                       double tval);
// Piecewise constant spline: ydata[i] of the first interval i whose right end
// tdata[i] is at or beyond tval; ydata[ndata-1] beyond the last. tdata holds the
// ndata - 1 breakpoints.
double spline_constant_val(int ndata, const double tdata[], const double ydata[], double tval);

// Second derivatives of the cubic spline through (t, y) (t strictly ascending).
// End conditions (ibcbeg, ibcend): 0 quadratic over the end interval, 1 first
// derivative ybc given, 2 second derivative ybc given, 3 not-a-knot. Null on bad
// input.
double* spline_cubic_set(int n, const double t[], const double y[], int ibcbeg, double ybcbeg, int ibcend,
                         double ybcend);
// Value, first and second derivative of that spline at tval (extrapolated by the
// end pieces). _val2 keeps the interval in left (see r8vec_bracket3).
double spline_cubic_val(int n, const double t[], const double y[], const double ypp[], double tval,
                        double* ypval, double* yppval);
double spline_cubic_val2(int n, const double t[], const double y[], const double ypp[], int* left,
                         double tval, double* ypval, double* yppval);

// Piecewise cubic Hermite coefficients from values and derivatives: a new 4 x
// ndata array, column i = (y, y', c2, c3) of the piece y + y' d + c2 d^2 + c3 d^3,
// d = t - tdata[i]; the last column has c2 = c3 = 0. Null for ndata < 2.
double* spline_hermite_set(int ndata, const double tdata[], const double ydata[], const double ypdata[]);
// Value and derivative at tval from those coefficients.
void spline_hermite_val(int ndata, const double tdata[], const double c[], double tval, double* sval,
                        double* spval);

// Integral from a to b of the piecewise linear spline (extended by its end
// pieces); negative when a > b.
double spline_linear_int(int ndata, const double tdata[], const double ydata[], double a, double b);
// Knots data_x (the midpoints of the int_n intervals [int_x[i], int_x[i+1]]) and
// values data_y of the linear spline whose integral over interval i is int_v[i].
// False on a singular system or non-ascending int_x.
bool spline_linear_intset(int int_n, const double int_x[], const double int_v[], double data_x[],
                          double data_y[]);
// Value and derivative at tval of the piecewise linear spline (extended by its
// end pieces).
void spline_linear_val(int ndata, const double tdata[], const double ydata[], double tval, double* yval,
                       double* ypval);

// Nonuniform Overhauser spline at tval; the distance ratios come from the chord
// lengths between the points (tdata[i], ydata[i]). NaN on bad input.
double spline_overhauser_nonuni_val(int ndata, const double tdata[], const double ydata[], double tval);
// Overhauser spline in ndim dimensions (ydata: ndim values per point): on each
// interval the linear blend of the parabolas through the neighbouring points.
bool spline_overhauser_val(int ndim, int ndata, const double tdata[], const double ydata[], double tval,
                           double yval[]);
// Parabola through three consecutive points in ndim dimensions, at tval; left is
// the one-based index of the first of them (1 <= left <= ndata - 2), so the
// zero-based points left - 1, left, left + 1. ydata holds ndim values per point.
bool parabola_val2(int ndim, int ndata, const double tdata[], const double ydata[], int left, double tval,
                   double yval[]);
// Piecewise quadratic spline through an odd number of points (a parabola over
// each pair of intervals): value and derivative at tval.
bool spline_quadratic_val(int ndata, const double tdata[], const double ydata[], double tval, double* yval,
                          double* ypval);

// Prints the local time to standard output as "%d %B %Y %I:%M:%S %p".
void timestamp();
