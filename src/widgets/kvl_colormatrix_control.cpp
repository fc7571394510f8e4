/*
 * Scales RGBA bytes by curve gains and moves one stored level per byte toward the result at a
 * limited speed. init sizes the level array, put_rgba advances it by the time since the previous
 * call, and get_rgba turns it into bytes, so a frame needs them in that order. Gains are computed
 * when an input byte value first occurs, and a curve edit or a load marks them all as unfilled.
 * The remaining code lays out, draws, saves and loads the chooser and its editors.
 */
#include "widgets/kvl_colormatrix_control.h"

#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_zorderhelper.h"

namespace {

const char* const curve_elements[4] = {"rgb_spline", "r_spline", "g_spline", "b_spline"};

// A level of exactly d / 256 reached by adding up frame steps can land a few
// ulps below it; this keeps such a level on byte d instead of d - 1. It is far
// below the smallest step a frame can make (1 ms of 50000 ms is 0.005 bytes).
constexpr double byte_rounding_slack = 1e-7;

} // namespace

kvl_colormatrix_control::kvl_colormatrix_control()
{
    for (kvl_intcontrol* f : {&damp_up, &damp_down}) {
        f->setRange(damp_min_ms, damp_max_ms, 100);
        f->setIntValue(1000);
    }
    // The list is static, so only the first instance fills it; without the test each further
    // instance would append the six entries again.
    if (choices.IsEmpty()) {
        choices.Add(_("Damp Up"));
        choices.Add(_("Damp Down"));
        choices.Add(_("Brightness"));
        choices.Add(_("Red Curve"));
        choices.Add(_("Green Curve"));
        choices.Add(_("Blue Curve"));
    }
    chooser.setItemArray(&choices);
    chooser.setPositions(3);
    for (int k = 0; k < 4; ++k) {
        foreach_vector<wxRealPoint> flat;
        flat.push_back(wxRealPoint(0, 0.5));
        flat.push_back(wxRealPoint(0.5, 0.5));
        flat.push_back(wxRealPoint(0.95, 0.5));
        curve(k).init_curve(flat, kvl_repetitiontype(0));
    }
    // All four curves report with id 0, the id that callback() tests before it empties the tables.
    for (int k = 0; k < 4; ++k)
        curve(k).set_callback(kvl_wptr<kvl_widget>(this), 0);
    clear_caches();
}

kvl_colormatrix_control::~kvl_colormatrix_control() = default;

kvl_splinecontrol& kvl_colormatrix_control::curve(int k)
{
    switch (k) {
    case gain_red:
        return r_spline;
    case gain_green:
        return g_spline;
    case gain_blue:
        return b_spline;
    // Brightness lands here, and so does an index outside 1..3.
    default:
        return rgb_spline;
    }
}

void kvl_colormatrix_control::set_w(float w)
{
    box.x2 = w;
    // A width of 20.1 gives (20.1 - 0.1) * 0.5 = 10 for the chooser and 10 for the editor.
    const float half = float((double(w) - 0.1) * 0.5);
    chooser.set_w(half);
    for (int k = 0; k < 4; ++k)
        curve(k).box.x2 = half;
    damp_up.box.x2 = half - 2;
    damp_down.box.x2 = half - 2;
}

void kvl_colormatrix_control::set_h(float h)
{
    box.y2 = h;
    for (int k = 0; k < 4; ++k)
        curve(k).box.y2 = h;
}

void kvl_colormatrix_control::pointer_callback(ZEIGERSTATUS&) {}

void kvl_colormatrix_control::callback(KVL_CALLBACK cb)
{
    const int kind = cb.kind_number();
    if (cb.id_number() == 0 && (kind == kvl_cb::curve_dragging || kind == kvl_cb::curve_changed))
        clear_caches();
}

void kvl_colormatrix_control::clear_caches()
{
    for (auto& table : gaintables)
        std::fill(std::begin(table), std::end(table), 0.0);
    // Clearing these bits is what forces the refill; the zeros alone would be taken as gain 0 and
    // turn the colours black.
    filled.reset();
}

size_t kvl_colormatrix_control::image_bytes() const
{
    // Tested before the conversion to size_t, which would turn a negative side into a huge count.
    if (grabsize.x <= 0 || grabsize.y <= 0)
        return 0;
    return size_t(grabsize.x) * size_t(grabsize.y) * 4;
}

double kvl_colormatrix_control::level(size_t i) const
{
    return i < image_bytes() && levels ? levels[i] : 0.0;
}

void kvl_colormatrix_control::init(wxSize size)
{
    levels.reset();
    grabsize = size;
    // The first put_rgba measures its time step from here, not from the last frame of the previous
    // image.
    last_put_millis = millis;
    mismatch_reported = 0;
    const size_t n = image_bytes();
    if (n != 0)
        levels = std::make_unique<double[]>(n); // value-initialised: all 0
}

void kvl_colormatrix_control::fill_gains(unsigned char d)
{
    // Byte 255 looks up 0.99609375, so position 1 of a curve is never asked for.
    const double x = d * 0.00390625;
    for (int k = 0; k < 4; ++k)
        gaintables[k][d] = 2.0 * curve(k).getCurveValue(x).y;
    filled.set(d);
}

double kvl_colormatrix_control::gain(int k, unsigned char d)
{
    if (!filled[d])
        fill_gains(d);
    return gaintables[std::clamp(k, 0, 3)][d];
}

void kvl_colormatrix_control::report_size_mismatch(const char* what, unsigned long given) const
{
    // put_rgba and get_rgba share this flag: once one of them has reported, the other stays silent
    // too until init.
    if (mismatch_reported)
        return;
    mismatch_reported = 1;
    const wxString text = wxString::Format(
        "IO040: Colour correction skipped a frame: %s %lu bytes for an image of %d x %d pixels (%lu bytes)",
        what, given, grabsize.x, grabsize.y, (unsigned long)image_bytes());
    KVL_ERROR(text.utf8_str().data());
}

bool kvl_colormatrix_control::put_rgba(const unsigned char* rgba, unsigned long length)
{
    const int64_t now = millis;
    // A clock that went back counts as no time passed, not as a step backwards.
    const double dt = std::max(0.0, double(now - last_put_millis));
    // Advanced before the checks below, so the time of a skipped frame is dropped and does not
    // make the next step larger.
    last_put_millis = now;

    const size_t n = image_bytes();
    if (n == 0 || !levels)
        return false;
    if (rgba == nullptr || length != n) {
        report_size_mismatch("given", rgba ? length : 0);
        return false;
    }

    // The fields hold their range only while enabled; never divide by less.
    const double up = std::clamp(double(damp_up.getIntValue()), double(damp_min_ms), double(damp_max_ms));
    const double down = std::clamp(double(damp_down.getIntValue()), double(damp_min_ms), double(damp_max_ms));
    // The part of the range 0..1 a level may move in this frame: 20 ms at a damping time of 1000
    // ms gives 0.02, so a full fade takes 1000 ms.
    const double rise = dt / up;
    const double fall = dt / down;

    double* s = levels.get();
    for (size_t i = 0; i < n; i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            const unsigned char d = rgba[i + c];
            double x = d * 0.00390625;
            if (!filled[d])
                fill_gains(d);
            // Alpha takes no gain but is damped like the colours. A red byte of 128 with
            // brightness gain 1 and red gain 1.5 aims at 0.5 * 1 * 1.5 = 0.75.
            if (c < 3)
                x *= gaintables[gain_brightness][d] * gaintables[1 + c][d];
            const double t = x > 1.0 ? 1.0 : std::max(x, 0.0);
            double v = s[i + c];
            if (t > v) {
                v += rise;
                // Stops at the target: v = 0.50, t = 0.51 and a rise of 0.02 give 0.51, not 0.52.
                // As v then never exceeds t, the falling branch is not entered in the same frame.
                v = v > t ? t : std::max(v, 0.0);
            }
            if (v > t) {
                const double lowered = v - fall;
                v = lowered > 1.0 ? 1.0 : std::max(t, lowered);
            }
            s[i + c] = v;
        }
    }
    return true;
}

bool kvl_colormatrix_control::get_rgba(unsigned char* out, unsigned long capacity) const
{
    const size_t n = image_bytes();
    if (n == 0 || !levels)
        return false;
    if (out == nullptr || capacity < n) {
        report_size_mismatch("room for", out ? capacity : 0);
        return false;
    }
    const double* s = levels.get();
    for (size_t i = 0; i < n; ++i) {
        // The factor 256 undoes the 1/256 of put_rgba: byte 128 at gain 1 settles at level 0.5 and
        // comes out as 128 again. Levels from 255/256 up to 1 all give 255, since 256 would not
        // fit a byte.
        const double b = s[i] * 256.0 + byte_rounding_slack;
        out[i] = b >= 255.0 ? 255 : static_cast<unsigned char>(b > 0 ? b : 0);
    }
    return true;
}

void kvl_colormatrix_control::render()
{
    glmodelmatrixpusher matrix;
    zorderhelper z;
    z.lift();
    kvl_widget::render();
    z.lift();
    panelcolour.set_color();
    chooser.render();
    kvl_glTranslated(chooser.get_w() + 0.1f, 0, 0);
    panelcolour.set_color();
    const int selection = chooser.getSelectionInt();
    switch (selection) {
    case 0:
        damp_up.render();
        break;
    case 1:
        damp_down.render();
        break;
    case 2:
    case 3:
    case 4:
    case 5: {
        // Entries 2..5 become curve indexes 0..3, so the order of the choices and that of t_gain
        // must stay in step.
        kvl_splinecontrol& editor = curve(selection - 2);
        z.lift();
        // Shifts a tall editor down so that its top lines up with a row of height 1; one that is 5
        // high moves down by 4.
        kvl_glTranslated(0, 1.0f - editor.get_h(), 0);
        panelcolour.set_color();
        editor.render();
        break;
    }
    default:
        break;
    }
}

void kvl_colormatrix_control::save(TiXmlElement& parent)
{
    TiXmlElement e("ColorMatrixControl");
    e.SetAttribute("damp_up", damp_up.getIntValue());
    e.SetAttribute("damp_down", damp_down.getIntValue());
    for (int k = 0; k < 4; ++k) {
        TiXmlElement c(curve_elements[k]);
        curve(k).save(c);
        e.InsertEndChild(c);
    }
    parent.InsertEndChild(e);
}

void kvl_colormatrix_control::load(TiXmlElement& e, long offset)
{
    // Read as a double: a number out of int range in a file must not overflow.
    auto read_damp = [&e](const char* name, kvl_intcontrol& field) {
        double v = 0;
        // std::clamp hands a NaN through, and converting that to int is undefined, so non-finite
        // numbers are dropped before it.
        if (e.QueryDoubleAttribute(name, &v) != TIXML_SUCCESS || !std::isfinite(v))
            return;
        field.setIntValue(int(std::clamp(v, double(damp_min_ms), double(damp_max_ms))));
    };
    read_damp("damp_up", damp_up);
    read_damp("damp_down", damp_down);
    for (int k = 0; k < 4; ++k) {
        if (TiXmlElement* c = e.FirstChildElement(curve_elements[k]))
            curve(k).load(*c, offset);
    }
    // The tables may still hold gains of the curves just replaced; clearing here does not depend
    // on a curve's load sending a callback.
    clear_caches();
}
