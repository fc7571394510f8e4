/*
 * Reads an SVG document into shapes made of cubic segments, then flattens the closed ones and cuts
 * them into triangles. The parser walks the element tree with the transforms accumulated so far,
 * and a path builder turns lines, arcs, quadratics and basic shapes into one form: a start point
 * followed by three points per segment. Flattening and bounds both step through the points by that
 * rule. Meshing runs second, on the parsed image: it derives one scale from the bounds of all
 * shapes and handles each path separately, so a bad path costs only itself.
 */
#include "mapping/kvl_svg_mesh.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "utils/kvl_xml_document.h"

namespace {

// Pixels per inch; the absolute units in length_value() derive from it, so 25.4mm and 72pt both
// give 96 pixels.
constexpr double dpi = 96.0;
// Control point distance of a quarter circle as a cubic.
constexpr double kappa = 0.5522847498307936;

// Affine transform (a b c d e f) as SVG writes it: x' = a x + c y + e.
struct affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // The sum is done in doubles and narrowed at the end. A result too large for a float is not
    // caught here but in reader::add_shape().
    Vector2d apply(double x, double y) const
    {
        return Vector2d(float(a * x + c * y + e), float(b * x + d * y + f));
    }
    // this * o: o first, then this.
    affine operator*(const affine& o) const
    {
        affine r;
        r.a = a * o.a + c * o.b;
        r.b = b * o.a + d * o.b;
        r.c = a * o.c + c * o.d;
        r.d = b * o.c + d * o.d;
        r.e = a * o.e + c * o.f + e;
        r.f = b * o.e + d * o.f + f;
        return r;
    }
};

// A cursor over number lists ("10,20 -3.5e2.5"), as paths and point lists write them.
class number_reader {
public:
    // Null text reads as empty. The reader only points into the text, so the caller must keep it
    // alive while reading.
    explicit number_reader(const char* text) : p(text ? text : ""), end(p + std::strlen(p)) {}

    void skip_separators()
    {
        while (p < end && (std::isspace((unsigned char)*p) || *p == ','))
            ++p;
    }
    bool at_end()
    {
        skip_separators();
        return p >= end;
    }
    // Looks at the first character only: a lone "-" passes here and then fails in number().
    bool at_number()
    {
        skip_separators();
        return p < end && (std::isdigit((unsigned char)*p) || *p == '-' || *p == '+' || *p == '.');
    }
    char peek()
    {
        skip_separators();
        return p < end ? *p : '\0';
    }
    // Does not skip separators, so peek() has to come first to put the cursor on the character.
    char take() { return p < end ? *p++ : '\0'; }

    // A finite number, or false (and the cursor stays).
    bool number(double& out)
    {
        skip_separators();
        const char* s = p;
        // from_chars takes a leading minus but no leading plus, so the plus is stepped over here.
        if (s < end && *s == '+')
            ++s;
        double v = 0;
        // Parsing stops at the first character that cannot continue the number, so no separator is
        // needed: "10-5" gives 10 and then -5, and "1.5.5" gives 1.5 and then .5.
        const auto r = std::from_chars(s, end, v, std::chars_format::general);
        if (r.ec != std::errc() || !std::isfinite(v))
            return false;
        // "inf" and "nan" are no numbers here.
        if (!std::isdigit((unsigned char)*s) && *s != '.' && *s != '-')
            return false;
        out = v;
        p = r.ptr;
        return true;
    }
    // An arc flag: one character 0 or 1, which may stand right before the next number.
    bool flag(bool& out)
    {
        // Reading flags with number() would swallow what follows. In "0110,10" this takes 0, then
        // 1, and leaves 10 as the next number.
        skip_separators();
        if (p < end && (*p == '0' || *p == '1')) {
            out = *p == '1';
            ++p;
            return true;
        }
        return false;
    }

    const char* p;
    const char* end;
};

// A length attribute in pixels; `reference` is what 100% means. Unreadable: fallback.
double length_value(const char* text, double reference, double fallback)
{
    if (!text)
        return fallback;
    number_reader r(text);
    double v = 0;
    if (!r.number(v))
        return fallback;
    // Whatever follows the number is the unit, with spaces removed: "2 in" gives 192, and "50%" of
    // a reference of 200 gives 100. A unit not listed below, such as "em", gives the fallback.
    std::string unit(r.p, r.end);
    unit.erase(std::remove_if(unit.begin(), unit.end(), [](char ch) { return std::isspace((unsigned char)ch); }),
               unit.end());
    double k = 1;
    if (unit.empty() || unit == "px")
        k = 1;
    else if (unit == "pt")
        k = dpi / 72.0;
    else if (unit == "pc")
        k = dpi / 6.0;
    else if (unit == "mm")
        k = dpi / 25.4;
    else if (unit == "cm")
        k = dpi / 2.54;
    else if (unit == "in")
        k = dpi;
    else if (unit == "%")
        k = reference / 100.0;
    else
        return fallback;
    const double out = v * k;
    return std::isfinite(out) ? out : fallback;
}

// The value of one property, from the attribute or the "style" text.
std::string property(const TiXmlElement& e, const char* name)
{
    // The attribute wins over the style text, even when it is empty.
    if (const char* a = e.Attribute(name))
        return a;
    const char* style = e.Attribute("style");
    if (!style)
        return {};
    const std::string s(style);
    const std::string key(name);
    size_t at = 0;
    while (at < s.size()) {
        size_t semi = s.find(';', at);
        if (semi == std::string::npos)
            semi = s.size();
        // Items are split at semicolons and each at its first colon. With "fill:red; display :
        // none" the second item yields the key "display" and the value "none". The first matching
        // item is returned.
        const std::string item = s.substr(at, semi - at);
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            std::string k = item.substr(0, colon);
            k.erase(std::remove_if(k.begin(), k.end(), [](char ch) { return std::isspace((unsigned char)ch); }),
                    k.end());
            if (k == key) {
                std::string v = item.substr(colon + 1);
                v.erase(std::remove_if(v.begin(), v.end(), [](char ch) { return std::isspace((unsigned char)ch); }),
                        v.end());
                return v;
            }
        }
        // Without a further semicolon this lands past the end of the text, which ends the loop.
        at = semi + 1;
    }
    return {};
}

// The "transform" list; an unreadable item ends the list (what came before holds).
affine parse_transform(const char* text)
{
    // Starts as the identity, which is also the result for a missing attribute.
    affine t;
    if (!text)
        return t;
    const char* p = text;
    const char* end = p + std::strlen(p);
    while (p < end) {
        while (p < end && (std::isspace((unsigned char)*p) || *p == ','))
            ++p;
        const char* name = p;
        while (p < end && std::isalpha((unsigned char)*p))
            ++p;
        const std::string fn(name, p);
        while (p < end && std::isspace((unsigned char)*p))
            ++p;
        if (fn.empty() || p >= end || *p != '(')
            break;
        const char* close = std::find(p, end, ')');
        if (close == end)
            break;
        // A copy that ends at the closing bracket, so the reader cannot run on into the next item.
        // It must outlive the reader, which points into it.
        const std::string args(p + 1, close);
        p = close + 1;
        number_reader r(args.c_str());
        std::vector<double> v;
        double x = 0;
        // At most six numbers are kept. "matrix" needs all six; the other functions need one and
        // have defaults for the rest.
        while (v.size() < 6 && r.number(x))
            v.push_back(x);
        affine m;
        constexpr double rad = 3.14159265358979323846 / 180.0;
        if (fn == "matrix" && v.size() == 6) {
            m.a = v[0], m.b = v[1], m.c = v[2], m.d = v[3], m.e = v[4], m.f = v[5];
        } else if (fn == "translate" && !v.empty()) {
            m.e = v[0];
            m.f = v.size() > 1 ? v[1] : 0;
        } else if (fn == "scale" && !v.empty()) {
            m.a = v[0];
            m.d = v.size() > 1 ? v[1] : v[0];
        } else if (fn == "rotate" && !v.empty()) {
            const double cs = std::cos(v[0] * rad), sn = std::sin(v[0] * rad);
            affine r0;
            r0.a = cs, r0.b = sn, r0.c = -sn, r0.d = cs;
            // Rotation about a given centre: move the centre to the origin, turn, move back. With
            // rotate(90,10,0) the point (10,5) becomes (0,5), then (-5,0), then (5,0).
            if (v.size() >= 3) {
                affine to, back;
                to.e = v[1], to.f = v[2];
                back.e = -v[1], back.f = -v[2];
                m = to * r0 * back;
            } else {
                m = r0;
            }
        } else if (fn == "skewX" && !v.empty()) {
            m.c = std::tan(v[0] * rad);
        } else if (fn == "skewY" && !v.empty()) {
            m.b = std::tan(v[0] * rad);
        } else {
            break;
        }
        // Each new item goes on the right, so the last one written acts on the point first:
        // "translate(10) scale(2)" takes x = 3 to 6 and then to 16.
        t = t * m;
    }
    return t;
}

// Builds paths of cubic segments in the element's own units, then transforms them.
class path_builder {
public:
    explicit path_builder(const affine& t_) : t(t_) {}

    void move_to(double x, double y)
    {
        // A path still being built ends here as an open one, so every subpath becomes an entry of
        // its own.
        finish(false);
        cx = sx = x;
        cy = sy = y;
        current.points.clear();
        current.points.push_back(t.apply(x, y));
        open = true;
    }
    void line_to(double x, double y)
    {
        ensure_open();
        // A line is stored as a cubic with its control points at one and two thirds: from 0 to 9
        // they are 3 and 6. This keeps the three points per segment that the later steps count on.
        cubic_to(cx + (x - cx) / 3.0, cy + (y - cy) / 3.0, x + (cx - x) / 3.0, y + (cy - y) / 3.0, x, y);
    }
    void cubic_to(double x1, double y1, double x2, double y2, double x, double y)
    {
        ensure_open();
        // Only the stored points are transformed. cx and cy stay in the element's units, because
        // relative commands and arcs are worked out there.
        current.points.push_back(t.apply(x1, y1));
        current.points.push_back(t.apply(x2, y2));
        current.points.push_back(t.apply(x, y));
        cx = x, cy = y;
    }
    void close()
    {
        if (!open)
            return;
        // The closing edge is added only when the path is not back at its start already, so no
        // zero-length segment arises.
        if (cx != sx || cy != sy)
            line_to(sx, sy);
        finish(true);
        // The current point returns to the start, and a drawing command that follows without a
        // move opens a new path from there.
        cx = sx, cy = sy;
    }
    // The arc of an SVG "A" command as cubics of at most a quarter turn each.
    void arc_to(double rx, double ry, double angle_deg, bool large, bool sweep, double x, double y)
    {
        ensure_open();
        const double x1 = cx, y1 = cy;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        // An arc that ends where it starts adds nothing, and a zero radius below makes it a
        // straight line. Both cases must leave before the divisions by the radii.
        if ((x1 == x && y1 == y))
            return;
        if (rx == 0 || ry == 0) {
            line_to(x, y);
            return;
        }
        const double phi = angle_deg * 3.14159265358979323846 / 180.0;
        const double cp = std::cos(phi), sp = std::sin(phi);
        // Half the chord, turned into the ellipse's own axes; the centre is solved there and
        // turned back afterwards.
        const double dx2 = (x1 - x) / 2.0, dy2 = (y1 - y) / 2.0;
        const double x1p = cp * dx2 + sp * dy2;
        const double y1p = -sp * dx2 + cp * dy2;
        const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
        // Above 1 the radii are too small to span the chord, so both grow until they just do. For
        // a chord of 10 and radii of 2, lambda is 6.25, the factor 2.5 and the radii become 5.
        if (lambda > 1) {
            const double s = std::sqrt(lambda);
            rx *= s;
            ry *= s;
        }
        const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        // After that growth the true value is zero and rounding can push it just below; the clamp
        // keeps the square root real.
        double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        // Two ellipses of these radii pass through both end points. The sign picks the centre that
        // fits the two flags.
        if (large == sweep)
            coef = -coef;
        const double cxp = coef * rx * y1p / ry;
        const double cyp = -coef * ry * x1p / rx;
        const double ccx = cp * cxp - sp * cyp + (x1 + x) / 2.0;
        const double ccy = sp * cxp + cp * cyp + (y1 + y) / 2.0;
        // Signed angle from the first vector to the second, between minus and plus half a turn.
        auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const double th1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
        double dth = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
        constexpr double two_pi = 2 * 3.14159265358979323846;
        // The angle is shifted by a full turn when its sign disagrees with the sweep flag: -90
        // degrees with sweep set becomes 270.
        if (!sweep && dth > 0)
            dth -= two_pi;
        else if (sweep && dth < 0)
            dth += two_pi;
        // Coordinates near the double's limit overflow the centre's terms to
        // NaN: one cubic then, whose points the shape check drops.
        const double quarters = std::fabs(dth) / (two_pi / 4);
        // The small subtraction absorbs rounding: a half turn measured as 2.0000000001 quarters
        // still gives two pieces, not three.
        const int n = std::isfinite(quarters) ? std::max(1, int(std::ceil(quarters - 1e-9))) : 1;
        const double step = dth / n;
        // Control distance for a piece of this angle on the unit circle. For a quarter turn it
        // equals kappa, about 0.5523, and it takes the sign of the step.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        double th = th1;
        for (int i = 0; i < n; ++i) {
            const double c1 = std::cos(th), s1 = std::sin(th);
            const double c2 = std::cos(th + step), s2 = std::sin(th + step);
            auto point = [&](double ex, double ey) {
                return std::array<double, 2>{ccx + cp * rx * ex - sp * ry * ey, ccy + sp * rx * ex + cp * ry * ey};
            };
            const auto q1 = point(c1 - k * s1, s1 + k * c1);
            const auto q2 = point(c2 + k * s2, s2 - k * c2);
            // The last piece ends exactly on the requested point, so rounding in the angles leaves
            // no gap before the next segment.
            const auto q3 = i + 1 == n ? std::array<double, 2>{x, y} : point(c2, s2);
            cubic_to(q1[0], q1[1], q2[0], q2[1], q3[0], q3[1]);
            th += step;
        }
    }
    // Ends the current path (as open unless closed was called).
    void finish(bool closed)
    {
        // Fewer than four points means a start without any segment, as after a lone move; such a
        // path is dropped.
        if (open && current.points.size() >= 4) {
            current.closed = closed;
            paths.push_back(current);
        }
        current.points.clear();
        open = false;
    }

    double cx = 0, cy = 0;
    std::vector<kvl_svg_path> paths;

private:
    void ensure_open()
    {
        // Covers drawing right after a close, or with no move at all, where the path starts at the
        // current point, at first (0,0).
        if (!open) {
            const double x = cx, y = cy;
            move_to(x, y);
        }
    }
    affine t;
    double sx = 0, sy = 0;
    bool open = false;
    kvl_svg_path current;
};

void parse_path_data(const char* d, path_builder& b)
{
    // The command letter is kept between rounds, so further groups of numbers repeat it. Each
    // early return below keeps the segments built so far; the caller then finishes the pending
    // path as open.
    number_reader r(d);
    char cmd = 0;
    double lcx = 0, lcy = 0; // the last control point, for S and T
    char last = 0;
    while (!r.at_end()) {
        if (std::isalpha((unsigned char)r.peek()))
            cmd = r.take();
        else if (cmd == 0 || !r.at_number())
            return; // neither a command nor its next numbers: the data ends here
        const bool rel = std::islower((unsigned char)cmd);
        const char up = char(std::toupper((unsigned char)cmd));
        // Taken once per command, before the current point moves, so all control points of a
        // relative curve are offset from the same start.
        const double ox = rel ? b.cx : 0, oy = rel ? b.cy : 0;
        double v[7];
        auto numbers = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (!r.number(v[i]))
                    return false;
            return true;
        };
        switch (up) {
        case 'M':
            if (!numbers(2))
                return;
            b.move_to(ox + v[0], oy + v[1]);
            cmd = rel ? 'l' : 'L'; // further pairs are lines
            break;
        case 'L':
            if (!numbers(2))
                return;
            b.line_to(ox + v[0], oy + v[1]);
            break;
        case 'H':
            if (!numbers(1))
                return;
            b.line_to(ox + v[0], b.cy);
            break;
        case 'V':
            if (!numbers(1))
                return;
            b.line_to(b.cx, oy + v[0]);
            break;
        case 'C':
            if (!numbers(6))
                return;
            b.cubic_to(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
            lcx = ox + v[2], lcy = oy + v[3];
            break;
        case 'S': {
            if (!numbers(4))
                return;
            // After another cubic the first control point mirrors the previous one about the
            // current point: with the current point (10,10) and the last control (8,6) it is
            // (12,14). After other commands it is the current point itself, since lcx and lcy are
            // then out of date.
            const bool smooth = last == 'C' || last == 'S';
            const double x1 = smooth ? 2 * b.cx - lcx : b.cx, y1 = smooth ? 2 * b.cy - lcy : b.cy;
            b.cubic_to(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            lcx = ox + v[0], lcy = oy + v[1];
            break;
        }
        case 'Q': {
            if (!numbers(4))
                return;
            const double qx = ox + v[0], qy = oy + v[1], x = ox + v[2], y = oy + v[3];
            // A quadratic becomes a cubic whose controls lie two thirds of the way from each end
            // to the single control. On one axis, ends 0 and 6 with control 3 give 2 and 4.
            b.cubic_to(b.cx + 2.0 / 3.0 * (qx - b.cx), b.cy + 2.0 / 3.0 * (qy - b.cy), x + 2.0 / 3.0 * (qx - x),
                       y + 2.0 / 3.0 * (qy - y), x, y);
            lcx = qx, lcy = qy;
            break;
        }
        case 'T': {
            if (!numbers(2))
                return;
            const bool smooth = last == 'Q' || last == 'T';
            const double qx = smooth ? 2 * b.cx - lcx : b.cx, qy = smooth ? 2 * b.cy - lcy : b.cy;
            const double x = ox + v[0], y = oy + v[1];
            b.cubic_to(b.cx + 2.0 / 3.0 * (qx - b.cx), b.cy + 2.0 / 3.0 * (qy - b.cy), x + 2.0 / 3.0 * (qx - x),
                       y + 2.0 / 3.0 * (qy - y), x, y);
            // The mirrored control is stored, although it was never written in the data, so that a
            // following T can mirror it in turn.
            lcx = qx, lcy = qy;
            break;
        }
        case 'A': {
            bool large = false, sweep = false;
            if (!numbers(3) || !r.flag(large) || !r.flag(sweep) || !r.number(v[3]) || !r.number(v[4]))
                return;
            b.arc_to(v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
            break;
        }
        case 'Z':
            // Z reads no numbers, so if it stayed the command with a number next, the loop would
            // repeat it without moving on.
            b.close();
            // A number right after Z continues with an implied line from the start.
            if (r.at_number())
                cmd = rel ? 'l' : 'L';
            break;
        default:
            return;
        }
        // Holds the upper-case letter of the command just run, which is how S and T know whether
        // lcx and lcy suit them.
        last = up;
    }
}

// The points of "polygon"/"polyline".
void parse_points(const char* text, path_builder& b, bool closed)
{
    number_reader r(text);
    double x = 0, y = 0;
    bool first = true;
    // Both coordinates are needed, so an odd one at the end is dropped: "0,0 10,0 10" gives two
    // points. With no points at all nothing is opened and the calls below add no path.
    while (r.number(x) && r.number(y)) {
        if (first)
            b.move_to(x, y);
        else
            b.line_to(x, y);
        first = false;
    }
    if (closed)
        b.close();
    else
        b.finish(false);
}

// An ellipse as four quarter cubics, closed.
void ellipse(path_builder& b, double cx, double cy, double rx, double ry)
{
    // Distance of the control points from the quarter points; a radius of 10 gives about 5.52.
    const double kx = rx * kappa, ky = ry * kappa;
    b.move_to(cx + rx, cy);
    b.cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    b.cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    b.cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    b.cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    b.close();
}

// Tight bounds of one cubic on one axis.
void cubic_extent(double p0, double p1, double p2, double p3, double& lo, double& hi)
{
    // Only widens lo and hi, so the caller must set them up before the first segment.
    lo = std::min(lo, std::min(p0, p3));
    hi = std::max(hi, std::max(p0, p3));
    // Coefficients of the curve's derivative, divided by three; its roots are where the curve can
    // turn back.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    double roots[2];
    int n = 0;
    // Without a quadratic term the root is that of a line. The values 0, 4, 4, 0 give a = 0, b =
    // -8, c = 4 and a root at 0.5, where the curve reaches 3, not the 4 of its control points.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12)
            roots[n++] = -c / b;
    } else {
        const double disc = b * b - 4 * a * c;
        if (disc >= 0) {
            const double s = std::sqrt(disc);
            roots[n++] = (-b + s) / (2 * a);
            roots[n++] = (-b - s) / (2 * a);
        }
    }
    for (int i = 0; i < n; ++i) {
        const double t = roots[i];
        if (t > 0 && t < 1) {
            const double u = 1 - t;
            const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
}

// Walks the elements and appends the shapes to the caller's image, which must outlive it. One
// element gives at most one shape, which holds all its subpaths.
struct reader {
    kvl_svg_image& image;
    double ref_w = 0, ref_h = 0; // what 100% means

    // The caller leaves before visiting children, so a skipped element takes its whole subtree
    // with it.
    bool skipped(const TiXmlElement& e) const
    {
        static const char* const skip[] = {"defs",  "symbol", "clipPath", "mask",  "pattern", "marker",
                                           "style", "title",  "desc",     "metadata", "text", "image",
                                           "use",   "linearGradient", "radialGradient", "filter", "switch"};
        const char* name = e.Value();
        for (const char* s : skip)
            if (std::strcmp(name, s) == 0)
                return true;
        return property(e, "display") == "none";
    }

    // Missing or unreadable lengths count as 0, which the size checks of the basic shapes then
    // reject.
    double len(const TiXmlElement& e, const char* name, double reference)
    {
        return length_value(e.Attribute(name), reference, 0.0);
    }

    void element(const TiXmlElement& e, const affine& parent)
    {
        if (skipped(e))
            return;
        // The parent's transform stands on the left, so the element's own acts first.
        const affine t = parent * parse_transform(e.Attribute("transform"));
        const std::string name = e.Value();
        path_builder b(t);
        if (name == "g" || name == "a") {
            children(e, t);
            return;
        }
        if (name == "svg") {
            affine shift;
            shift.e = len(e, "x", ref_w);
            shift.f = len(e, "y", ref_h);
            children(e, t * shift);
            return;
        }
        if (name == "path") {
            parse_path_data(e.Attribute("d"), b);
            b.finish(false);
        } else if (name == "rect") {
            const double x = len(e, "x", ref_w), y = len(e, "y", ref_h);
            const double w = len(e, "width", ref_w), h = len(e, "height", ref_h);
            double rx = len(e, "rx", ref_w), ry = len(e, "ry", ref_h);
            // A single given radius serves both axes.
            if (!e.Attribute("rx"))
                rx = ry;
            if (!e.Attribute("ry"))
                ry = rx;
            rx = std::clamp(rx, 0.0, w / 2);
            ry = std::clamp(ry, 0.0, h / 2);
            if (w > 0 && h > 0) {
                if (rx <= 0 || ry <= 0) {
                    b.move_to(x, y);
                    b.line_to(x + w, y);
                    b.line_to(x + w, y + h);
                    b.line_to(x, y + h);
                    b.close();
                } else {
                    // Measured from the corner rather than from the arc's end, hence the
                    // complement of kappa: a radius of 10 gives about 4.48.
                    const double kx = rx * (1 - kappa), ky = ry * (1 - kappa);
                    b.move_to(x + rx, y);
                    b.line_to(x + w - rx, y);
                    b.cubic_to(x + w - kx, y, x + w, y + ky, x + w, y + ry);
                    b.line_to(x + w, y + h - ry);
                    b.cubic_to(x + w, y + h - ky, x + w - kx, y + h, x + w - rx, y + h);
                    b.line_to(x + rx, y + h);
                    b.cubic_to(x + kx, y + h, x, y + h - ky, x, y + h - ry);
                    b.line_to(x, y + ry);
                    b.cubic_to(x, y + ky, x + kx, y, x + rx, y);
                    b.close();
                }
            }
        } else if (name == "circle") {
            // A percentage radius refers to the diagonal divided by the root of two: for 300 by
            // 400 that is 500 / 1.414, about 353.6.
            const double r = len(e, "r", std::hypot(ref_w, ref_h) / std::sqrt(2.0));
            if (r > 0)
                ellipse(b, len(e, "cx", ref_w), len(e, "cy", ref_h), r, r);
        } else if (name == "ellipse") {
            const double rx = len(e, "rx", ref_w), ry = len(e, "ry", ref_h);
            if (rx > 0 && ry > 0)
                ellipse(b, len(e, "cx", ref_w), len(e, "cy", ref_h), rx, ry);
        } else if (name == "line") {
            b.move_to(len(e, "x1", ref_w), len(e, "y1", ref_h));
            b.line_to(len(e, "x2", ref_w), len(e, "y2", ref_h));
            // Stays open, so it counts towards the bounds but is turned away when the mesh is
            // made.
            b.finish(false);
        } else if (name == "polygon") {
            parse_points(e.Attribute("points"), b, true);
        } else if (name == "polyline") {
            parse_points(e.Attribute("points"), b, false);
        } else {
            return;
        }
        add_shape(std::move(b.paths));
    }

    void children(const TiXmlElement& e, const affine& t)
    {
        for (const TiXmlElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement())
            element(*c, t);
    }

    void add_shape(std::vector<kvl_svg_path> paths)
    {
        // A transform with huge factors can still overflow the floats.
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const kvl_svg_path& p) {
                                       // One non-finite point drops its whole path; the element's
                                       // other paths stay.
                                       return std::any_of(p.points.begin(), p.points.end(), [](const Vector2d& v) {
                                           return !std::isfinite(v.x) || !std::isfinite(v.y);
                                       });
                                   }),
                    paths.end());
        if (paths.empty())
            return;
        kvl_svg_shape s;
        // Starts inside out, so the first segment sets all four bounds. Each path has at least one
        // segment, as finish() keeps no shorter one.
        double lx = std::numeric_limits<double>::max(), ly = lx;
        double hx = -lx, hy = -lx;
        for (const kvl_svg_path& p : paths) {
            const std::vector<Vector2d>& q = p.points;
            // Neighbouring segments share an end point, hence steps of three: seven points are two
            // segments, starting at 0 and 3.
            for (size_t i = 0; i + 3 < q.size(); i += 3) {
                cubic_extent(q[i].x, q[i + 1].x, q[i + 2].x, q[i + 3].x, lx, hx);
                cubic_extent(q[i].y, q[i + 1].y, q[i + 2].y, q[i + 3].y, ly, hy);
            }
        }
        s.bounds[0] = float(lx), s.bounds[1] = float(ly), s.bounds[2] = float(hx), s.bounds[3] = float(hy);
        s.paths = std::move(paths);
        image.shapes.push_back(std::move(s));
    }
};

} // namespace

bool kvl_parse_svg_image(const std::string& bytes, kvl_svg_image& image, wxString& why)
{
    // Cleared first, so after a failure the caller holds an empty image, not the previous one.
    image = kvl_svg_image();
    TiXmlDocument doc;
    if (!kvl_parse_xml_document(bytes, doc, "svg", why))
        return false;
    const TiXmlElement& root = *doc.RootElement();

    // The view box: what the drawing's own units span.
    double vb[4] = {0, 0, 0, 0};
    bool have_vb = false;
    if (const char* v = root.Attribute("viewBox")) {
        number_reader r(v);
        // A view box counts only with four readable numbers and a positive size; otherwise it is
        // ignored.
        have_vb = r.number(vb[0]) && r.number(vb[1]) && r.number(vb[2]) && r.number(vb[3]) && vb[2] > 0 &&
                  vb[3] > 0;
    }
    // With a view box its size replaces a missing width and is what a percentage refers to.
    // Without one both are 0.
    const double w = length_value(root.Attribute("width"), have_vb ? vb[2] : 0, have_vb ? vb[2] : 0);
    const double h = length_value(root.Attribute("height"), have_vb ? vb[3] : 0, have_vb ? vb[3] : 0);

    affine base;
    if (have_vb && w > 0 && h > 0) {
        // preserveAspectRatio's default: uniform scale that fits, centred.
        const double s = std::min(w / vb[2], h / vb[3]);
        base.a = base.d = s;
        // The view box corner moves to the origin and the spare room is halved. A box "0 0 100 50"
        // on a canvas of 200 by 200 gets the scale 2, no shift in x and 50 in y.
        base.e = -vb[0] * s + (w - vb[2] * s) / 2;
        base.f = -vb[1] * s + (h - vb[3] * s) / 2;
    }
    // Percentages in shapes refer to the view box when there is one, because its units are those
    // the shapes are written in.
    reader rd{image, have_vb ? vb[2] : w, have_vb ? vb[3] : h};
    rd.children(root, base * parse_transform(root.Attribute("transform")));

    image.width = float(w);
    image.height = float(h);
    if (!(w > 0 && h > 0) && !image.shapes.empty()) {
        // No canvas size given: the drawing's own bounds stand in.
        float hx = 0, hy = 0;
        // Measured from the origin, not from the drawing's near edge: shapes from 20 to 80 give a
        // width of 80. Only the missing dimension is replaced.
        for (const kvl_svg_shape& s : image.shapes) {
            hx = std::max(hx, s.bounds[2]);
            hy = std::max(hy, s.bounds[3]);
        }
        if (!(w > 0))
            image.width = hx;
        if (!(h > 0))
            image.height = hy;
    }
    return true;
}

void append_to_vec(std::vector<Vector2d>& list, const Vector2d& p)
{
    // Compares with the last corner only, which keeps zero-length edges between neighbours out of
    // the outline.
    if (!list.empty() && list.back().x == p.x && list.back().y == p.y)
        return;
    list.push_back(p);
}

void cubic_bezier_to_vec(std::vector<Vector2d>& list, Vector2d p1, Vector2d p2, Vector2d p3, Vector2d p4,
                         float tol, int level)
{
    // Deeper than this the segment's end is taken as it is, so the outline
    // still reaches it.
    if (level > kvl_svg_max_flatten_level) {
        append_to_vec(list, p4);
        return;
    }
    auto mid = [](Vector2d a, Vector2d b) { return Vector2d((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); };
    // Halving the control polygon repeatedly gives the two halves of the curve, which meet at
    // p1234. Only end points are appended, so the start must already be in the list, and the first
    // half has to go before the second.
    const Vector2d p12 = mid(p1, p2), p23 = mid(p2, p3), p34 = mid(p3, p4);
    const Vector2d p123 = mid(p12, p23), p234 = mid(p23, p34);
    const Vector2d p1234 = mid(p123, p234);

    const float qx = p4.x - p1.x, qy = p4.y - p1.y;
    const float qq = qx * qx + qy * qy;
    float t = (p1234.x - p1.x) * qx + (p1234.y - p1.y) * qy;
    if (qq > 0)
        t /= qq;
    // The clamp measures the distance to the chord itself, not to its endless line. If both ends
    // coincide, t is 0 and the distance is taken from p1.
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = p1234.x - (p1.x + t * qx), dy = p1234.y - (p1.y + t * qy);
    const float d = dx * dx + dy * dy;
    // Both sides are squared, which saves a root. For (0,0), (0,4), (8,4), (8,0) the middle is
    // (4,3) and d is 9, so a tolerance below 3 splits it. A straight segment's middle lies on its
    // chord, so it adds one corner.
    if (d > tol * tol) {
        cubic_bezier_to_vec(list, p1, p12, p123, p1234, tol, level + 1);
        cubic_bezier_to_vec(list, p1234, p234, p34, p4, tol, level + 1);
    } else {
        append_to_vec(list, p4);
    }
}

bool drawShape(std::vector<Vector2d>& list, const Vector2d* points, size_t count, float tol, size_t max_corners)
{
    if (count == 0)
        return true;
    append_to_vec(list, points[0]);
    for (size_t i = 0; i + 3 < count; i += 3) {
        cubic_bezier_to_vec(list, points[i], points[i + 1], points[i + 2], points[i + 3], tol, 0);
        // Checked after each segment, so the list can pass the limit by what one segment adds. On
        // false it is only partly filled and must not be used.
        if (list.size() > max_corners)
            return false;
    }
    return true;
}

std::vector<std::vector<Vector2d>> kvl_mesh_svg_image(const kvl_svg_image& image, double max_edge,
                                                      kvl_svg_mesh_report& report)
{
    std::vector<std::vector<Vector2d>> lists;
    if (image.shapes.empty())
        return lists;
    // Open paths count here too, so they affect the scale even though they give no triangles.
    float lx = std::numeric_limits<float>::max(), ly = lx, hx = -lx, hy = -lx;
    for (const kvl_svg_shape& s : image.shapes) {
        lx = std::min(lx, s.bounds[0]);
        ly = std::min(ly, s.bounds[1]);
        hx = std::max(hx, s.bounds[2]);
        hy = std::max(hy, s.bounds[3]);
    }
    const double W = double(hx) - double(lx), H = double(hy) - double(ly);
    const double extent = std::max(W, H);
    const float s = float(max_edge / extent);
    // Also catches a drawing whose points all coincide, where the division above has no finite
    // result.
    if (!(extent > 0) || !std::isfinite(s) || s <= 0) {
        report.messages.push_back("M017: SVG drawing has no extent. Nothing can be shaped from it.");
        return lists;
    }

    size_t triangles = 0;
    for (const kvl_svg_shape& shape : image.shapes) {
        for (const kvl_svg_path& path : shape.paths) {
            if (!path.closed) {
                report.messages.push_back("M006: SVG Path is not closed. Only closed paths can be used as shapes.");
                continue;
            }
            std::vector<Vector2d> outline;
            // Flattening comes before scaling, so the tolerance is in the drawing's units and the
            // number of corners does not depend on max_edge.
            if (!drawShape(outline, path.points.data(), path.points.size(), kvl_svg_flatten_tolerance)) {
                report.messages.push_back(wxString::Format(
                    "M016: SVG path cannot be triangulated: more than %zu corners.", kvl_svg_max_path_corners));
                continue;
            }
            for (Vector2d& p : outline) {
                p.x = float((double(p.x) - W / 2) * s);
                // SVG's y grows downwards, so it is flipped about the canvas height: with a height
                // of 100 and a scale of 0.02, y = 100 lands on 0 and y = 0 on 2.
                p.y = float((double(image.height) - double(p.y)) * s);
            }
            std::vector<Vector2d> tris;
            if (!Triangulate::Process(outline, tris)) {
                report.messages.push_back("M016: SVG path cannot be triangulated; it is left out.");
                continue;
            }
            // Tested before the list is added, so the limit is never passed. Unlike the failures
            // above, this one ends the whole drawing, and the lists made so far are returned.
            if (triangles + tris.size() / 3 > kvl_svg_max_triangles) {
                report.messages.push_back("M016: SVG drawing has more triangles than can be picked; the rest is left out.");
                return lists;
            }
            triangles += tris.size() / 3;
            lists.push_back(std::move(tris));
        }
    }
    return lists;
}
