#include "widgets/kvl_beatcircle.h"
#include "utils/kvl_log.h"

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include <wx/intl.h>
#include <wx/log.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widgetregistry.h"

const glcolor kvl_beatcircle::background_colour(0.45f, 0.45f, 0.45f, 1.0f);
const glcolor kvl_beatcircle::sector_colour(1.0f, 0.6314f, 0.0f, 1.0f);

namespace {

constexpr int kTriangles = 120; // 3 degrees each
constexpr int kVertices = kTriangles * 3;

void log_refused(const char* what)
{
    KVL_DEBUG("kvl_beatcircle", "kvl_beatcircle: %s input refused", what);
}

// Triangles from the centre to the rim, starting at the top and running
// clockwise; x, y, r, g, b per vertex.
std::vector<float> circle_vertices(const glcolor& c)
{
    std::vector<float> v;
    v.reserve(kVertices * 5);
    auto put = [&](double x, double y) {
        v.push_back(float(x));
        v.push_back(float(y));
        v.push_back(c.r);
        v.push_back(c.g);
        v.push_back(c.b);
    };
    const double deg = M_PI / 180.0;
    for (int i = 0; i < kTriangles; ++i) {
        const double a0 = i * 3 * deg, a1 = (i + 1) * 3 * deg;
        put(0, 0);
        put(std::sin(a0), std::cos(a0));
        put(std::sin(a1), std::cos(a1));
    }
    return v;
}

} // namespace

kvl_beatcircle::kvl_beatcircle()
{
    setLimit(wxRealPoint(0, 1));
    menu.AppendRadioItem(id_bounce, _("Bounce"), _("Let the value bounce"));
    menu.AppendRadioItem(id_slope, _("Slope"), _("Let the value slope"));
    menu.AppendRadioItem(id_stop, _("Stop"), _("Stop motion"));
    menu.AppendSeparator();
    menu.AppendRadioItem(id_speed_quarter, _("Quarter Speed"), _("Quarter Speed"));
    menu.AppendRadioItem(id_speed_half, _("Half Speed"), _("Half Speed"));
    menu.AppendRadioItem(id_speed_normal, _("Normal Speed"), _("Normal Speed"));
    menu.AppendRadioItem(id_speed_double, _("Double Speed"), _("Double Speed"));
}

kvl_beatcircle::~kvl_beatcircle() = default;

void kvl_beatcircle::setValue(float v)
{
    // A NaN would poison the accumulated phase for good; an infinity is no
    // phase either.
    if (!std::isfinite(v)) {
        log_refused(std::isnan(v) ? "NaN" : "infinite");
        return;
    }
    // An input at or below the last one wrapped (an unchanged one is a whole beat).
    double step = v > last_input ? double(v) - last_input : double(v) + 1.0 - last_input;
    last_input = v;
    switch (speed) {
    case speed_quarter:
        step *= 0.25;
        break;
    case speed_half:
        step *= 0.5;
        break;
    case speed_double:
        step *= 2.0;
        break;
    default:
        break;
    }

    // Kept reduced to 0..1 in double, so the phase stays exact however long
    // the show runs; the whole beats only matter for the bounce direction,
    // which turns once for every beat crossed.
    accumulated_phase += step;
    const double beats = std::floor(accumulated_phase);
    accumulated_phase -= beats;
    const bool odd_beats = std::fmod(std::fabs(beats), 2.0) == 1.0;
    float phase = float(accumulated_phase);
    if (phase >= 1.0f) // a hair below 1 in double may round up in float
        phase = std::nextafter(1.0f, 0.0f);

    switch (motion) {
    case motion_bounce:
        if (odd_beats)
            rising = rising ? 0 : 1;
        kvl_widget::setValue(rising ? phase : 1.0f - phase);
        break;
    case motion_slope:
        kvl_widget::setValue(phase);
        break;
    default:
        break;
    }
}

bool kvl_beatcircle::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    if (osc_value_is_nonfinite(m, idstring)) {
        log_refused("non-finite OSC");
        return true;
    }
    return kvl_widget::osccallback(m, idstring);
}

void kvl_beatcircle::render()
{
    zorderhelper z;
    background_colour.set_color();
    z.lift();
    kvl_widget::render();
    z.lift();

    if (circle_vao == 0) {
        if (glGenVertexArrays == nullptr)
            return;
        const std::vector<float> v = circle_vertices(sector_colour);
        glGenVertexArrays(1, &circle_vao);
        glBindVertexArray(circle_vao);
        glGenBuffers(1, &circle_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, circle_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), nullptr);
        glColorPointer(3, GL_FLOAT, 5 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return; // the sector shows from the next frame on
    }

    const double vertices = std::trunc(double(getValue()) * kVertices);
    if (!(vertices > 0))
        return;
    const float h = box.y2 - box.y1;
    {
        glmodelmatrixpusher push;
        kvl_glTranslated(box.x1 + 0.5f * h, box.y1 + 0.5f * h, 0);
        kvl_glScaled(0.5f * h, 0.5f * h, 1);
        glBindVertexArray(circle_vao);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(std::min(vertices, double(kVertices))));
        glBindVertexArray(0);
    }
    // The colour array leaves GL's current colour undefined.
    glcolor::invalidate_lastcolor();
}

void kvl_beatcircle::release_gl_resources()
{
    if (circle_vao != 0 && glDeleteVertexArrays)
        glDeleteVertexArrays(1, &circle_vao);
    if (circle_vbo != 0 && glDeleteBuffers)
        glDeleteBuffers(1, &circle_vbo);
    circle_vao = 0;
    circle_vbo = 0;
}

void kvl_beatcircle::check_menu_items()
{
    if (motion >= 0 && motion <= motion_stop)
        menu.FindItemByPosition(size_t(motion))->Check(true);
    if (speed >= 0 && speed <= speed_double)
        menu.FindItemByPosition(size_t(speed) + 4)->Check(true);
}

void kvl_beatcircle::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    tell_target(getValue(), float(zs.state));

    if (zs.state == kvl_zs::release) {
        if (kvl_widget* p = dropped_on()) {
            if (p->getType() == kvl_wt::slider && kvl_slider::is_shift_held())
                store_w(kvl_wptr<kvl_widget>(p));
            else
                map_facet_input_to_this(p);
        }
    } else if (zs.state == kvl_zs::right_release) {
        check_menu_items();
        kvl_show_rightclick_popupmenu(this, menu);
    }
}

void kvl_beatcircle::OnMotion(wxCommandEvent& e)
{
    motion = e.GetId() - id_bounce;
}

void kvl_beatcircle::OnSpeed(wxCommandEvent& e)
{
    speed = e.GetId() - id_speed_quarter;
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_beatcircle, wxEvtHandler)
    EVT_MENU_RANGE(kvl_beatcircle::id_bounce, kvl_beatcircle::id_stop, kvl_beatcircle::OnMotion)
    EVT_MENU_RANGE(kvl_beatcircle::id_speed_quarter, kvl_beatcircle::id_speed_double, kvl_beatcircle::OnSpeed)
wxEND_EVENT_TABLE()
