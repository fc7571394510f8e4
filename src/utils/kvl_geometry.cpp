/*
 * Does the arithmetic of boxes and colours, draws boxes from client arrays and converts colours to
 * text, XML and HSV. do_gl_rect() first offers its box to the rectangle batch, while the other box
 * draws go straight to GL. The colour setters share one static record of the colour last sent;
 * after a bare glColor call it has to be invalidated, or a later set_color() may skip its call.
 * Text and XML are read component by component, and a component that fails keeps its value.
 */
#include "utils/kvl_geometry.h"

#include <algorithm>
#include <charconv>

#include <tinyxml.h>
#include <wx/tokenzr.h>

#include "utils/kvl_frameclock.h"
#include "utils/kvl_rectbatch.h"
#include "utils/kvl_xml.h"

namespace {

constexpr float feps = std::numeric_limits<float>::epsilon();
constexpr double deps = std::numeric_limits<double>::epsilon();

void draw_corners(const BBOX& b, GLenum mode)
{
    // GL reads this array during glDrawArrays, so it may live on the stack. The pointer is stale
    // after the return: each draw has to set its own.
    const GLfloat v[8] = {b.x1, b.y1, b.x1, b.y2, b.x2, b.y2, b.x2, b.y1};
    glVertexPointer(2, GL_FLOAT, 0, v);
    glDrawArrays(mode, 0, 4);
}

bool between(float v, float a, float b)
{
    return (v >= a && v <= b) || (v >= b && v <= a);
}

void append_component(wxString& s, float v)
{
    // Holds the longest finite float: a sign, 39 digits, the point and six decimals, 47
    // characters. to_chars writes no terminating zero, so the length comes from res.ptr.
    char buf[64];
    // Fixed six decimals with a decimal point, whatever the locale.
    auto res = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, 6);
    s.append(wxString::FromUTF8(buf, size_t(res.ptr - buf)));
}

} // namespace

// ---- BBOX ----

void BBOX::do_gl_rect() const
{
    if (kvl_rectbatch::collect(*this))
        return;
    draw_corners(*this, GL_TRIANGLE_FAN);
}

void BBOX::do_gl_outline() const
{
    draw_corners(*this, GL_LINE_LOOP);
}

void BBOX::do_draw_internal(GLenum mode) const
{
    draw_corners(*this, mode);
}

bool BBOX::intersect(const BBOX& o) const
{
    // Strict comparisons let a shared edge count: (0,0,1,1) and (1,0,2,1) intersect, and operator&
    // then gives the zero-width box (1,0,1,1).
    return !(x1 > o.x2 || o.x1 > x2 || y1 > o.y2 || o.y1 > y2);
}

BBOX BBOX::operator&(const BBOX& o) const
{
    if (!intersect(o))
        return BBOX();
    return BBOX(std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2));
}

BBOX BBOX::operator+(const BBOX& o) const
{
    // A default box is the point (0, 0), not a neutral start: adding (2,2,3,3) to it gives
    // (0,0,3,3). Begin a running union with the first real box.
    return BBOX(std::min(x1, o.x1), std::min(y1, o.y1), std::max(x2, o.x2), std::max(y2, o.y2));
}

BBOX& BBOX::operator+=(const BBOX& o)
{
    *this = *this + o;
    return *this;
}

BBOX& BBOX::operator+=(const wxRealPoint& p)
{
    const float px = float(p.x), py = float(p.y);
    x1 = std::min(px, x1);
    x2 = std::max(px, x2);
    y1 = std::min(py, y1);
    y2 = std::max(py, y2);
    return *this;
}

BBOX& BBOX::operator*=(const BBOX& o)
{
    x1 *= o.x1;
    y1 *= o.y1;
    x2 *= o.x2;
    y2 *= o.y2;
    return *this;
}

bool BBOX::operator==(const BBOX& o) const
{
    return fp_eq(x1, o.x1) && fp_eq(y1, o.y1) && fp_eq(x2, o.x2) && fp_eq(y2, o.y2);
}

bool BBOX::is_empty() const
{
    return std::fabs(x2 - x1) < feps && std::fabs(y2 - y1) < feps;
}

bool BBOX::is_inside(const BBOX& o) const
{
    return between(x1, o.x1, o.x2) && between(x2, o.x1, o.x2) && between(y1, o.y1, o.y2) &&
           between(y2, o.y1, o.y2);
}

bool BBOX::has_inside(const wxPoint& p) const
{
    return has_inside(float(p.x), float(p.y));
}

bool BBOX::has_inside(float x, float y) const
{
    return between(x, x1, x2) && between(y, y1, y2);
}

wxRealPoint BBOX::get_center() const
{
    return wxRealPoint((x1 + x2) * 0.5f, (y1 + y2) * 0.5f);
}

void BBOX::center()
{
    // The box ends centred on its old (x1, y1): (2,2,6,4) becomes (0,1,4,3). So center_to()
    // centres on p only if that corner was at the origin.
    const float hw = (x2 - x1) / 2, hh = (y2 - y1) / 2;
    x1 -= hw;
    x2 -= hw;
    y1 -= hh;
    y2 -= hh;
}

void BBOX::center_to(const wxRealPoint& p)
{
    center();
    x1 = float(double(x1) + p.x);
    x2 = float(double(x2) + p.x);
    y1 = float(double(y1) + p.y);
    y2 = float(double(y2) + p.y);
}

void BBOX::grow(float d)
{
    x1 = float(double(x1) - d);
    y1 = float(double(y1) - d);
    x2 = float(double(x2) + d);
    y2 = float(double(y2) + d);
}

void BBOX::shrink(float d)
{
    x1 = float(double(x1) + d);
    y1 = float(double(y1) + d);
    x2 = float(double(x2) - d);
    y2 = float(double(y2) - d);
}

void BBOX::shrink(const wxRealPoint& p)
{
    x1 = float(x1 + p.x);
    y1 = float(y1 + p.y);
    x2 = float(x2 - p.x);
    y2 = float(y2 - p.y);
}

void BBOX::normalize()
{
    const float mx = std::min(x1, x2), my = std::min(y1, y2);
    x1 -= mx;
    x2 -= mx;
    y1 -= my;
    y2 -= my;
}

BBOX BBOX::as_xywh() const
{
    return BBOX(x1, y1, x2 - x1, y2 - y1);
}

void BBOX::sanitize_for_drawing()
{
    if (x2 - x1 < 0)
        x1 = x2 = (x1 + x2) * 0.5f;
    if (y2 - y1 < 0)
        y1 = y2 = (y1 + y2) * 0.5f;
}

void BBOX::fit_inside_keep_aspect(const BBOX& o)
{
    const double w = double(x2) - x1, h = double(y2) - y1;
    const double ow = double(o.x2) - o.x1, oh = double(o.y2) - o.y1;
    double nw, nh;
    if (std::fabs(w) < feps) {
        // No width means no aspect ratio to divide by: a zero-size box stays,
        // a vertical line takes the other's height.
        if (std::fabs(h) < feps)
            return;
        nw = 0;
        nh = oh;
    } else {
        // Tries the full width, then shrinks both sides if the height is too large: 16 x 9 into 8
        // x 3 gives 8 x 4.5, ratio 2/3, so 5.33 x 3. With a height of zero the ratio is infinite
        // or NaN and fails the test, so a horizontal line keeps the full width.
        nw = ow;
        nh = nw * h / w;
        const double ratio = oh / nh;
        if (ratio < 1) {
            nw *= ratio;
            nh *= ratio;
        }
    }
    x2 = float(x1 + nw);
    y2 = float(y1 + nh);
}

// ---- glcolor ----

glcolor glcolor::lastcolor;
bool glcolor::lastcolor_valid = false;

void glcolor::set_color() const
{
    const glcolor& l = lastcolor;
    if (lastcolor_valid && fp_eq(r, l.r) && fp_eq(g, l.g) && fp_eq(b, l.b) && fp_eq(a, l.a))
        return;
    glColor4f(r, g, b, a);
    lastcolor = *this;
    lastcolor_valid = true;
}

void glcolor::set_color_blinking() const
{
    const int64_t ms = kvl_frameclock::millis;
    float offset = float((ms % 1000) - 500) * 0.001f;
    offset = float(double(offset) * 0.3);
    // lastcolor has to hold what GL received, offset included; storing *this instead would make
    // the next set_color() of the plain colour skip its call.
    const glcolor issued(r + offset, g + offset, b + offset, a);
    glColor4f(issued.r, issued.g, issued.b, issued.a);
    lastcolor = issued;
    lastcolor_valid = true;
}

void glcolor::read_current()
{
    *this = lastcolor;
}

wxString& glcolor::to_string(wxString& s) const
{
    append_component(s, r);
    s.append(' ');
    append_component(s, g);
    s.append(' ');
    append_component(s, b);
    s.append(' ');
    append_component(s, a);
    return s;
}

wxString glcolor::to_string() const
{
    wxString s;
    return to_string(s);
}

void glcolor::from_string(const wxString& text)
{
    float* comp[4] = {&r, &g, &b, &a};
    wxStringTokenizer tok(text, " \t\r\n", wxTOKEN_STRTOK);
    for (int i = 0; i < 4 && tok.HasMoreTokens(); ++i) {
        // A token that fails still uses up its place: "0.5 x 0.2" sets r and b and leaves g and a.
        const wxString t = tok.GetNextToken();
        double v = 0;
        // A colour from a file never becomes NaN or infinite.
        if (t.ToCDouble(&v) && std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max()))
            *comp[i] = float(v);
    }
}

void glcolor::save(TiXmlElement& parent) const
{
    TiXmlElement e("color");
    kvl_xml_detail::write_attr(e, "r", double(r));
    kvl_xml_detail::write_attr(e, "g", double(g));
    kvl_xml_detail::write_attr(e, "b", double(b));
    kvl_xml_detail::write_attr(e, "a", double(a));
    parent.InsertEndChild(e);
}

void glcolor::load(const TiXmlElement& e, long)
{
    float* comp[4] = {&r, &g, &b, &a};
    const char* names[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        // Starts from the present value, so an attribute that is not read writes the same number
        // back. NaN and infinity both fail the comparison below and are not stored.
        double v = *comp[i];
        kvl_xml_detail::read_attr(e, names[i], v);
        if (std::fabs(v) <= double(std::numeric_limits<float>::max()))
            *comp[i] = float(v);
    }
}

// ---- HSV ----

void rgb2hsv(double* h, double* s, double* v, double r, double g, double b)
{
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double delta = mx - mn;
    double hue = 0;
    if (fp_eq(delta, 0.0))
        hue = 0;
    else if (fp_eq(mx, r)) {
        // With blue above green the angle is negative and is brought back into range: (1, 0, 0.5)
        // gives 60 * -0.5 / 1 = -30, so 330.
        hue = 60 * (g - b) / delta;
        if (g < b)
            hue += 360;
    } else if (fp_eq(mx, g))
        hue = 60 * (b - r) / delta + 120;
    else if (fp_eq(mx, b))
        hue = 60 * (r - g) / delta + 240;
    *h = hue;
    *s = fp_eq(mx, 0.0) ? 0 : 1 - mn / mx;
    *v = mx;
}

// Splits the circle into six sectors of 60 degrees. In each, one component is v, one is p, and the
// third moves between them as q (falling) or t (rising). Hue 330 with s = v = 1 is sector 5 with f
// = 0.5, p = 0 and q = 0.5, giving (1, 0, 0.5).
void hsv2rgb(double h, double s, double v, double* r, double* g, double* b)
{
    const double p = (1 - s) * v;
    // 360 would land in a seventh sector, so it is answered here with the result of hue 0.
    if (std::fabs(h - 360) < deps) {
        *r = v;
        *g = p;
        *b = p;
        return;
    }
    const double hh = h / 60;
    // Outside 0..6 (or NaN) there is no sector; the outputs stay as they were.
    if (!(hh >= 0 && hh < 6))
        return;
    const int i = int(std::floor(hh));
    const double f = hh - i;
    const double q = (1 - s * f) * v;
    const double t = (1 - s * (1 - f)) * v;
    switch (i) {
    case 0:
        *r = v;
        *g = t;
        *b = p;
        break;
    case 1:
        *r = q;
        *g = v;
        *b = p;
        break;
    case 2:
        *r = p;
        *g = v;
        *b = t;
        break;
    case 3:
        *r = p;
        *g = q;
        *b = v;
        break;
    case 4:
        *r = t;
        *g = p;
        *b = v;
        break;
    default:
        *r = v;
        *g = p;
        *b = q;
        break;
    }
}
