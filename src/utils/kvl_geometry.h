#pragma once
// Small value types of every drawing and layout path: the axis-aligned box BBOX
// and the RGBA colour glcolor, which issues itself to GL's current colour and
// skips calls that would not change it. Main thread (GL context owner) only.
#include <GL/glew.h>
#include <algorithm>

#include <cmath>
#include <limits>
#include <type_traits>

#include <wx/gdicmn.h>
#include <wx/string.h>

class TiXmlElement;

// Tolerant equality: the difference is strictly below the machine epsilon of
// the wider of the two types (float unless a double takes part).
template <class A, class B>
requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B>
inline bool fp_eq(A a, B b)
{
    using T = std::common_type_t<A, B, float>;
    return std::fabs(T(a) - T(b)) < std::numeric_limits<T>::epsilon();
}

// Four floats: a box by its corners (x1, y1) and (x2, y2), y upwards, or an
// (x, y, width, height) rectangle; which one is up to the variable.
struct BBOX {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    BBOX() = default;
    BBOX(float ax1, float ay1, float ax2, float ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

    // Filled, as a triangle fan over a client vertex array (the array state
    // must be enabled), in the order (x1,y1) (x1,y2) (x2,y2) (x2,y1).
    void do_gl_rect() const;
    // The same corners as a line loop.
    void do_gl_outline() const;
    // The same corners with any primitive mode.
    void do_draw_internal(GLenum mode) const;

    // The box with x1 <= x2 and y1 <= y2 (extents drawn under a mirroring
    // matrix come inverted).
    BBOX ordered() const
    {
        return BBOX(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    }

    // Touching boxes intersect; both are taken as not inverted.
    bool intersect(const BBOX& other) const;
    // Intersection; the zero box when they do not intersect.
    BBOX operator&(const BBOX& other) const;
    // Union.
    BBOX operator+(const BBOX& other) const;
    BBOX& operator+=(const BBOX& other);
    // Grows the box to hold the point.
    BBOX& operator+=(const wxRealPoint& p);
    // Coordinate-wise product.
    BBOX& operator*=(const BBOX& o);
    // All four within float epsilon.
    bool operator==(const BBOX& other) const;
    bool operator!=(const BBOX& other) const { return !(*this == other); }

    // Both width and height below float epsilon.
    bool is_empty() const;
    bool is_inverted() const { return x1 > x2 || y1 > y2; }
    // Every coordinate lies in the other box's range on its axis (inclusive,
    // either order of the other's bounds).
    bool is_inside(const BBOX& other) const;
    // Inclusive, either order of bounds.
    bool has_inside(const wxPoint& p) const;
    bool has_inside(float x, float y) const;

    wxRealPoint get_center() const;
    // Moves by half the size down and left: a box at the origin ends centred on it.
    void center();
    // center(), then moves by p.
    void center_to(const wxRealPoint& p);
    void grow(float d);
    void shrink(float d);
    void shrink(const wxRealPoint& p);
    // Puts the minimum corner at the origin, keeping the orientation.
    void normalize();
    void zero() { x1 = y1 = x2 = y2 = 0; }
    // (x1, y1, width, height).
    BBOX as_xywh() const;
    // Collapses a negative extent to its middle, so nothing is drawn inverted.
    void sanitize_for_drawing();
    // Keeps (x1, y1) and takes the largest size of this aspect ratio that fits
    // the other box's size.
    void fit_inside_keep_aspect(const BBOX& other);
};

// RGBA colour, nominally 0..1 per component.
struct glcolor {
    float r = 0, g = 0, b = 0, a = 0;

    glcolor() = default;
    glcolor(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}

    // glColor4f, unless the colour last issued equals this one.
    void set_color() const;
    // Issues the colour with red, green and blue offset by a sawtooth of the
    // frame clock (period 1 s, -0.15 .. +0.15); alpha unchanged.
    void set_color_blinking() const;
    // This colour becomes the one last issued (no GL query).
    void read_current();

    // "r g b a", each "%f" with a decimal point.
    wxString& to_string(wxString& s) const; // appends, returns s
    wxString to_string() const;
    operator wxString() const { return to_string(); }
    // Tokens 0..3 set r, g, b, a when they are whole finite numbers; other
    // components keep their value.
    void from_string(const wxString& text);
    glcolor& operator=(const wxString& text)
    {
        from_string(text);
        return *this;
    }

    // Appends a child "color" with attributes "r", "g", "b", "a".
    void save(TiXmlElement& parent) const;
    // Reads "r", "g", "b", "a" of e itself; a missing or unreadable one keeps
    // its component. The load offset is not used by colours.
    void load(const TiXmlElement& e, long offset = 0);

    // The colour last issued to GL through set_color / set_color_blinking.
    static glcolor lastcolor;
    // Whether lastcolor is what GL holds. False at start (a fresh context holds
    // white, not lastcolor) and after the GL colour changed behind our back;
    // the next set_color then always issues.
    static bool lastcolor_valid;
    static void invalidate_lastcolor() { lastcolor_valid = false; }
};

// Hue in degrees [0, 360), saturation 0..1, value = max(r, g, b).
void rgb2hsv(double* h, double* s, double* v, double r, double g, double b);
// Inverse of rgb2hsv for hue in [0, 360].
void hsv2rgb(double h, double s, double v, double* r, double* g, double* b);
