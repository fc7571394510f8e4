// The curve editor's operator side: pointer handling on its area, the right-
// click menu and its handlers, the value dialog, the axis labels and drawing.
#include <GL/glew.h>

#include <wx/menu.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Side length of a key point's square marker; render_full also takes half of it, 3.5, to centre
// the marker on its point.
constexpr float key_point_pixels = 7;
// Fixed distances of the menu position from the editor's lower left corner,
// whatever labels and zoom show.
constexpr float menu_margin_x = 24;
constexpr float menu_margin_y = 12;
// Pixels taken from the plot on the left for y labels and at the bottom for x labels; a hidden
// axis takes none.
constexpr float label_margin = 24;

// A limit as a whole number of milliseconds; limits beyond the range of a
// 64-bit count (or no number at all) show as 0.
int64_t whole_millis(double v)
{
    // The range test must come before the cast, because converting a double that int64_t cannot
    // hold is undefined behaviour. 9.2e18 lies just below the type's limit of about 9.22e18.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return 0;
    // Cuts towards zero: 1999.9 gives 1999 and -0.5 gives 0.
    return int64_t(v);
}

// The text as a double, when it is one and finite.
bool finite_number(const wxString& text, double& out)
{
    // Parsing goes into a local, so out keeps its value when the text is refused. ToCDouble must
    // consume the whole text and expects a point as the decimal separator in every locale; empty
    // text is refused.
    double v = 0;
    if (!text.Strip(wxString::both).ToCDouble(&v) || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Each sample is five floats: x, y, r, g, b. The stride of five floats steps from sample to
// sample, so positions start at float 0 and colours at float 2. Without with_colours the r, g, b
// are skipped and the strip takes GL's current colour.
void draw_strip(const std::vector<float>& v, bool with_colours)
{
    const GLsizei stride = GLsizei(5 * sizeof(float));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, stride, v.data());
    if (with_colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, stride, v.data() + 2);
    }
    // The count is in vertices, not floats: 500 floats draw 100 vertices.
    glDrawArrays(GL_LINE_STRIP, 0, GLsizei(v.size() / 5));
    if (with_colours) {
        glDisableClientState(GL_COLOR_ARRAY);
        // GL's current colour is now the last vertex's.
        glcolor::invalidate_lastcolor();
    }
}

} // namespace

// ------------------------------------------------------------ display settings

void kvl_splinecontrol::setLimitX(wxRealPoint l)
{
    // Holds the lower limit in x and the upper one in y. The curve itself stays in unit
    // coordinates, so only the label texts go stale; the cached values and the line remain valid.
    limit_x = l;
    labels_dirty = 1;
}

void kvl_splinecontrol::setLimitY(wxRealPoint l)
{
    limit_y = l;
    labels_dirty = 1;
}

// The texts do not depend on these flags, so nothing is marked for a rebuild. The next drawing
// reads them and sizes the plot to match.
void kvl_splinecontrol::setAxesVisibility(unsigned char x_labels, unsigned char y_labels)
{
    show_x_labels = x_labels;
    show_y_labels = y_labels;
}

// y names the upper edge of the chooser: render_full subtracts the control's height before drawing
// it.
void kvl_splinecontrol::setCurveTypePos(float x, float y)
{
    chooser_x = x;
    chooser_y = y;
}

// ------------------------------------------------------------------- pointer

void kvl_splinecontrol::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    {
        // Sent for each pointer state and ahead of the switch, so the target hears of the event
        // before the switch moves the play-head, empties the move set or opens the menu.
        tell_target(getValue(), float(zs.state));
    }

    switch (zs.state) {
    // The move set belongs to kvl_pivot, not to one editor, so a release here ends the selection
    // as a whole.
    case kvl_zs::release:
        kvl_pivot::reset_moveset();
        break;
    case kvl_zs::double_click:
        zoompan.reset(kvl_zoompanctrl::reset_all);
        break;
    case kvl_zs::right_release: {
        // The position is a fraction of the editor's extents less the margin. With x1 = 100 and x2
        // = 324, w is 200, and a pointer at 224 gives (224 - 100 - 24) / 200 = 0.5.
        const float w = (extents.x2 - extents.x1) - menu_margin_x;
        const float h = (extents.y2 - extents.y1) - menu_margin_y;
        float mx = (float(zs.x) - extents.x1 - menu_margin_x) / w;
        float my = (float(zs.y) - extents.y1 - menu_margin_y) / h;
        // An editor narrower than the margins puts the menu at its corner.
        if (!std::isfinite(mx))
            mx = 0;
        if (!std::isfinite(my))
            my = 0;
        // Stored before the menu opens, because the insert handler receives only a command event
        // and reads the place from here, possibly while show_popupmenu is still running.
        menu_position = wxRealPoint(kvl_clamp01(mx), kvl_clamp01(my));
        show_popupmenu();
        break;
    }
    case kvl_zs::drag: {
        // The plot area is drawn under the zoom and pan, so its extents, not the editor's, map the
        // pointer to a curve x. For a plot from 50 to 250, a pointer at 150 gives 0.5, and one at
        // 300 gives 1.25, which is clamped to 1.
        const BBOX p = plot_area.getExtents();
        const float w = p.x2 - p.x1;
        // A plot that was never drawn has no width to map the pointer onto.
        if (fp_eq(w, 0.0f))
            break;
        const double x = (float(zs.x) - p.x1) / w;
        // The clamp lets NaN through, so the finite test has to come first.
        if (std::isfinite(x))
            current_x = float(kvl_clamp01(x));
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------- menu

kvl_splinecontrol::t_popup_runner& kvl_splinecontrol::popup_runner()
{
    // Created on first use and returned by reference, so assigning to the result replaces the
    // runner for all editors. The menu passed in lives on show_popupmenu's stack; a runner must be
    // done with it when it returns.
    static t_popup_runner runner = [](kvl_splinecontrol& editor, wxMenu& menu) {
        kvl_show_rightclick_popupmenu(&editor, menu);
    };
    return runner;
}

kvl_splinecontrol::t_dialog_runner& kvl_splinecontrol::dialog_runner()
{
    // Starts as an empty std::function, and calling that would throw; callers test it first.
    static t_dialog_runner runner;
    return runner;
}

void kvl_splinecontrol::show_popupmenu()
{
    wxMenu menu;
    menu.Append(id_insert_pivot, wxGetTranslation("Insert pivot here"),
                wxGetTranslation("Use this to insert a pivot"));
    menu.Append(id_remove_pivots, wxGetTranslation("Remove selected pivots"),
                wxGetTranslation("Use this to remove selected pivots"));
    menu.Append(id_set_pivot_values, wxGetTranslation("Set pivot values"),
                wxGetTranslation("Use this to set pivot values"));
    menu.Append(id_reset_curve, wxGetTranslation("Reset curve"),
                wxGetTranslation("Reset curve to original state"));

    // Both arrays, the menu ids from id_set_akima on and the values of kvl_curvetype must keep the
    // same order. For i = 2 the entry is "Set catmull", its id is 20005 (id_set_catmull), and it
    // is ticked when the type is curve_catmull, which is 2.
    static const char* const names[5] = {"Set akima", "Set bezier", "Set catmull", "Set linear", "Set flat"};
    static const char* const short_names[5] = {"akima", "bezier", "catmull", "linear", "flat"};
    // Allocated with new because AppendSubMenu gives it to the outer menu, which deletes it.
    auto* types = new wxMenu;
    for (int i = 0; i < 5; ++i) {
        const int id = id_set_akima + i;
        types->AppendCheckItem(id, wxGetTranslation(names[i]),
                               wxGetTranslation("Use this for the curve type") +
                                   wxGetTranslation(short_names[i]));
        // The menu is built afresh each time it opens, so a tick from an earlier type never has to
        // be removed.
        types->Check(id, i == int(current_curvetype));
    }
    menu.AppendSubMenu(types, wxGetTranslation("Curve type"),
                       wxGetTranslation("Select different curve types"));

    const t_popup_runner& run = popup_runner();
    if (run)
        run(*this, menu);
}

void kvl_splinecontrol::OnInsertCurvePivot(wxCommandEvent&)
{
    // The menu position already is in curve coordinates, 0..1 on both axes. The notice below goes
    // out whether or not two neighbours enclosed that x.
    insert_between_neighbours(float(menu_position.x), menu_position.x, menu_position.y);
    on_change_trigger_callback(splinecontrol_cb_changed);
}

void kvl_splinecontrol::OnRemoveCurvePivot(wxCommandEvent&)
{
    // The first and last key points stay even when selected, since render_full needs two: with
    // five selected points, the three inner ones go. A single key point must not enter this
    // branch, as front and back would both add it to the new list.
    if (key_points.size() >= 2) {
        foreach_vector<kvl_wptr<kvl_pivot>> kept;
        kept.push_back(key_points.front());
        for (size_t i = 1; i + 1 < key_points.size(); ++i) {
            kvl_wptr<kvl_pivot> h = key_points[i];
            if (h->is_in_moveset())
                release_key_point(h);
            else
                kept.push_back(h);
        }
        kept.push_back(key_points.back());
        // The released key points await deletion, so the list must drop them here, before anything
        // evaluates or draws the curve again.
        key_points = kept;
        invalidate();
    }
    on_change_trigger_callback(splinecontrol_cb_changed);
}

void kvl_splinecontrol::OnResetCurve(wxCommandEvent&)
{
    // Copies: init_curve replaces the restore point from the new key points.
    const foreach_vector<wxRealPoint> points = restore_points;
    // The restore point holds key points and a repetition type but no curve type, so the type in
    // use before the reset is not brought back from it.
    init_curve(points, restore_repetition);
    on_change_trigger_callback(splinecontrol_cb_changed);
}

// The type is stored and the cache emptied before the notice, so an owner that evaluates the curve
// in its callback gets the new shape. Owners receive the curve type kind here, not the general
// changed kind.
void kvl_splinecontrol::set_curvetype_from_menu(kvl_curvetype t)
{
    current_curvetype = t;
    invalidate();
    on_change_trigger_callback(splinecontrol_cb_curvetype);
}

void kvl_splinecontrol::OnSetAkimaCurveType(wxCommandEvent&)
{
    set_curvetype_from_menu(curve_akima);
}
void kvl_splinecontrol::OnSetBezierCurveType(wxCommandEvent&)
{
    set_curvetype_from_menu(curve_bezier);
}
void kvl_splinecontrol::OnSetCatmullCurveType(wxCommandEvent&)
{
    set_curvetype_from_menu(curve_catmull);
}
void kvl_splinecontrol::OnSetLinearCurveType(wxCommandEvent&)
{
    set_curvetype_from_menu(curve_linear);
}
void kvl_splinecontrol::OnSetPointCurveType(wxCommandEvent&)
{
    set_curvetype_from_menu(curve_point);
}

// The pointers are borrowed from key_points and follow the order of that list. The filter runs
// over this curve's own points, because the move set can also hold points of other curves.
std::vector<kvl_pivot*> kvl_splinecontrol::selected_points()
{
    std::vector<kvl_pivot*> s;
    for (const kvl_wptr<kvl_pivot>& h : key_points)
        if (h->is_in_moveset())
            s.push_back(h.get());
    return s;
}

// -------------------------------------------------------------- value dialog

void kvl_splinecontrol::OnSetPivotValues(wxCommandEvent&)
{
    if (key_points.empty())
        return;
    const std::vector<kvl_pivot*> sel = selected_points();
    float sx = 0, sy = 0;
    // The dialog edits the mean of the selection. What is typed becomes a new mean, and each
    // selected key point moves by the difference.
    for (kvl_pivot* p : sel) {
        sx += p->translation_x;
        sy += p->translation_y;
    }
    // Without a selection the dialog shows the lower limits, and OK moves nothing.
    const float n = float(sel.size());
    const float mx = sel.empty() ? 0.0f : sx / n;
    const float my = sel.empty() ? 0.0f : sy / n;

    const double x_min = limit_x.x, x_max = limit_x.y;
    const double y_min = limit_y.x, y_max = limit_y.y;
    // Maps a unit position to axis units: 0.25 with limits 1000..5000 shows 2000.
    const double shown_x = double(mx) * (x_max - x_min) + x_min;
    const double shown_y = double(my) * (y_max - y_min) + y_min;

    t_realvalue_pair pair;
    pair.text_x = wxString::Format("%f", shown_x);
    pair.text_y = wxString::Format("%f", shown_y);
    pair.label_x = wxString::Format("X [%g..%g]:", x_min, x_max);
    pair.label_y = wxString::Format("Y [%g..%g]:", y_min, y_max);

    const t_dialog_runner& run = dialog_runner();
    if (run && run(pair)) {
        // Starting from the shown values means that a text which is no finite number leaves its
        // axis in place: dx or dy then comes out as the old mean, apart from rounding.
        double tx = shown_x, ty = shown_y;
        double v = 0;
        if (finite_number(pair.text_x, v))
            tx = v;
        if (finite_number(pair.text_y, v))
            ty = v;
        const float typed_x = float(tx), typed_y = float(ty);

        // An axis whose limits span nothing has no unit position for a
        // typed value; that coordinate of the selection stays.
        const float dx = float((double(typed_x) - x_min) / (x_max - x_min));
        const float dy = float((double(typed_y) - y_min) / (y_max - y_min));
        // The same test stops a typed number too large for a float, such as 1e300, which has
        // become infinite by now.
        const bool move_x = std::isfinite(dx);
        const bool move_y = std::isfinite(dy);
        // With key points at 0.2 and 0.4 the mean is 0.3; typing 500 with limits 0..1000 gives dx
        // = 0.5 and moves them to 0.4 and 0.6. Each point is clamped on its own, so a group pushed
        // against an edge loses its spacing.
        for (kvl_pivot* p : sel) {
            if (move_x)
                p->set_translation_x(float(kvl_clamp01(double(p->translation_x) - mx + dx)));
            if (move_y)
                p->set_translation_y(float(kvl_clamp01(double(p->translation_y) - my + dy)));
        }
        // Levelling the ends can change key points again, so the cache is emptied after it;
        // nothing evaluated from the half-finished state survives.
        updatePivotsForFlatCurves();
        invalidate();
    }
    on_change_trigger_callback(splinecontrol_cb_changed);
}

// -------------------------------------------------------------------- labels

void kvl_splinecontrol::update_position()
{
    // The loop overwrites the selected position at each hit, so the count decides whether it means
    // anything. Only a count of one converts it to axis units: 0.75 with limits -10..10 becomes 5.
    // Otherwise single_selection is 0 and render_full leaves the selection's labels out.
    size_t count = 0;
    for (const kvl_wptr<kvl_pivot>& h : key_points) {
        if (!h->is_in_moveset())
            continue;
        ++count;
        selected_y = h->translation_y;
        selected_x = h->translation_x;
    }
    if (count == 1) {
        selected_y = limit_y.x + (limit_y.y - limit_y.x) * selected_y;
        selected_x = limit_x.x + (limit_x.y - limit_x.x) * selected_x;
        single_selection = 1;
    } else {
        single_selection = 0;
    }
}

// Fewer decimals as the number grows keep the text short: 0.5 gives " 0.50", 12.34 gives " 12.3"
// and 1234.6 gives " 1235". The leading space holds the place of a minus sign. The format is
// chosen before rounding, so 9.996 gives " 10.00".
wxString kvl_splinecontrol::float2string(float v)
{
    const bool negative = v < 0;
    const float m = negative ? -v : v;
    const char* format = m >= 1000.0f ? "%4.0f" : m >= 100.0f ? "%3.0f" : m >= 10.0f ? "%2.1f" : "%1.2f";
    // The largest float has 39 digits before the point, so the buffer holds each finite value.
    char text[64];
    std::snprintf(text, sizeof text, format, double(m));
    return wxString(negative ? "-" : " ") + wxString::FromAscii(text);
}

// Cuts to whole seconds without rounding: 3723999 ms gives "01:02:03". The sign is taken off
// first, so -500 gives "-00:00:00".
wxString kvl_splinecontrol::time2string(float ms)
{
    const bool negative = ms < 0;
    double t = std::fabs(double(ms));
    if (!std::isfinite(t) || t >= 9.2e18)
        t = 0;
    const long total_seconds = long(t / 1000.0);
    const long h = total_seconds / 3600;
    const long m = (total_seconds / 60) % 60;
    const long s = total_seconds % 60;
    return wxString(negative ? "-" : "") + wxString::Format("%02li:%02li:%02li", h, m, s);
}

// render_full picks the texts by index: 0 to 2 are the y minimum, selection and maximum, 3 to 5
// the same for x. The selection's texts are made in any case and shown only for a single
// selection.
void kvl_splinecontrol::calculate_labels()
{
    labels_dirty = 0;
    label_texts[0] = float2string(float(limit_y.x));
    label_texts[1] = float2string(float(selected_y));
    label_texts[2] = float2string(float(limit_y.y));
    label_texts[3] = convert_long_to_string(whole_millis(limit_x.x), KVL_TIMEFORMAT_SMPTE);
    label_texts[4] = convert_long_to_string(whole_millis(selected_x), KVL_TIMEFORMAT_SMPTE);
    label_texts[5] = convert_long_to_string(whole_millis(limit_x.y), KVL_TIMEFORMAT_SMPTE);
}

double kvl_splinecontrol::selected_label_fraction() const
{
    // Measured from the y minimum, so that limits on one side of 0 place the
    // label where the value lies.
    const double frac = (selected_y - limit_y.x) / (limit_y.y - limit_y.x);
    // Equal limits divide by zero; the label then goes to the middle. Otherwise limits 100..300
    // with 150 selected give 0.25.
    if (!std::isfinite(frac))
        return 0.5;
    // Keeps the selection's label off the minimum and maximum labels at the ends of the axis.
    return std::clamp(frac, 0.1, 0.9);
}

// ------------------------------------------------------------------- drawing

void kvl_splinecontrol::render()
{
    render_full(1, {});
}

// Works in two nested coordinate systems. The inner block fits the plot beside the label strips,
// clips it, applies zoom and pan, and scales so that curve coordinates 0..1 can be drawn directly.
// Strips, labels, zoom control and chooser follow outside it and are not zoomed. The guard objects
// undo matrix, scissor and smoothing changes at the end of their scope, and also at the early
// returns.
void kvl_splinecontrol::render_full(unsigned char draw_controls,
                                    const std::vector<std::vector<float>>& extra_lines)
{
    if (key_points.size() < 2)
        return;
    set_modelview_matrix();
    glmodelmatrixpusher outer;
    zorderhelper z;

    z.lift();
    kvl_widget::render();

    const float left = show_y_labels ? label_margin : 0.0f;
    const float bottom = show_x_labels ? label_margin : 0.0f;
    const float ext_w = std::fabs(extents.x2 - extents.x1);
    const float ext_h = std::fabs(extents.y2 - extents.y1);
    const float box_w = box.x2 - box.x1;
    const float box_h = box.y2 - box.y1;

    bool complete = true;
    {
        glmodelmatrixpusher plot;
        zorderhelper pz;
        // The plot gets what the strips leave: 400 by 300 pixels with both axes shown becomes 376
        // by 276, shifted by 24 each way.
        translate_scale_pixelsize(wxRealPoint(left, bottom), wxRealPoint(ext_w - left, ext_h - bottom), box);
        glscissorrestorer scissor;
        scissor_stack_extents();
        // Moving the origin to the centre and back around the zoom makes it scale about the middle
        // of the plot instead of its lower left corner.
        kvl_glTranslated(box_w * 0.5f, box_h * 0.5f, 0);
        zoompan.do_translations(0);
        kvl_glTranslated(-box_w * 0.5f, -box_h * 0.5f, 0);

        // Below the editor's own drawing, so the pointer over the plot reaches
        // the editor and its key points.
        kvl_glTranslated(0, 0, -zorderhelper::step);
        // The matrix was just moved back by one step, so the helper's own offset must follow. Of
        // the two lifts after the plot area, the first makes up for this step and the second puts
        // the outline in front.
        pz.offset -= zorderhelper::step;
        transparent_colour.set_color();
        // Drawn in a transparent colour: it shows nothing, but the drag branch of pointer_callback
        // needs its extents.
        plot_area.box = box;
        plot_area.render();

        pz.lift();
        pz.lift();
        outline_colour.set_color();
        box.do_gl_outline();

        // Insets the curve by five pixels on each side of the outline. After the scaling, 0..1
        // spans the area that remains.
        const float w5 = 5 * one_pixel_in_gl_units();
        kvl_glTranslated(w5, w5, 0);
        kvl_glScaled(box_w - 2 * w5, box_h - 2 * w5, 1);

        kvl_pivot& first = *key_points.front();
        kvl_pivot& last = *key_points.back();
        // Done before the line is rebuilt, so that the samples come from end points inside the
        // unit square.
        first.set_translation_x(float(kvl_clamp01(first.translation_x)));
        last.set_translation_x(float(kvl_clamp01(last.translation_x)));

        // Edits only mark the line, so several of them between two drawings cost one rebuild.
        if (line_dirty)
            create_line_internal();
        if (line_vertices.empty())
            return;

        {
            glautorestorer smooth(GL_LINE_SMOOTH, 1);
            for (const std::vector<float>& line : extra_lines) {
                // An empty entry ends the drawing of the whole editor: the extra lines before it
                // are on screen, but the curve, key points, labels and chooser are not drawn.
                if (line.empty()) {
                    complete = false;
                    break;
                }
                pz.lift();
                extra_line_colour.set_color();
                // Other curves appear in one flat grey; the colours in their samples are ignored.
                draw_strip(line, false);
            }
            if (complete) {
                pz.lift();
                draw_strip(line_vertices, true);
            }
        }
        if (!complete)
            return;

        if (draw_controls) {
            pz.lift();
            const float pw = ext_w, ph = ext_h;
            for (const kvl_wptr<kvl_pivot>& h : key_points) {
                kvl_pivot& p = *h;
                marker_colour.set_color();
                // Centred on the point, pushed inside at the plot's edges.
                auto offset = [](float pos, float size) {
                    // With a size of 400, position 0.5 gives -3.5 and centres the marker. Position
                    // 0 would start at -3.5, so the offset becomes 0; position 1 would end at
                    // 403.5, so it becomes -7.
                    float o = -key_point_pixels * 0.5f;
                    if (pos * size - key_point_pixels * 0.5f < 0)
                        o = 0;
                    if (pos * size + o + key_point_pixels > size)
                        o = -key_point_pixels;
                    return o;
                };
                glmodelmatrixpusher one;
                translate_pixelsize(wxRealPoint(offset(p.translation_x, pw), offset(p.translation_y, ph)));
                p.render_fixed_size_with_outline(key_point_pixels, key_point_pixels, 0);
            }
            pz.lift();
            // setCurveCurrentXPosition stores x unclamped; a play-head outside the curve, or a
            // NaN, is left out here.
            if (current_x >= 0 && current_x <= 1) {
                glautorestorer smooth(GL_LINE_SMOOTH, 1);
                marker_colour.set_color();
                glBegin(GL_LINES);
                glVertex2f(current_x, 0);
                glVertex2f(current_x, 1);
                glEnd();
            }
        }
    }

    z.lift();
    z.lift();
    if (draw_controls) {
        if (zoompan_visible) {
            glmodelmatrixpusher zp;
            kvl_glTranslated(box_w - zoompan.get_w(), box_h - zoompan.get_h(), 0);
            zoompan_colour.set_color();
            zoompan.render();
        }

        label_strip_colour.set_color();
        if (show_y_labels) {
            glmodelmatrixpusher strip;
            const BBOX unit(0, 0, 1, 1);
            translate_scale_pixelsize(wxRealPoint(0, 0), wxRealPoint(left, ext_h), unit);
            unit.do_gl_rect();
        }
        if (show_x_labels) {
            glmodelmatrixpusher strip;
            const BBOX unit(0, 0, 1, 1);
            // Starts to the right of the y strip, so the two half-transparent strips do not
            // overlap in the corner.
            translate_scale_pixelsize(wxRealPoint(left, 0), wxRealPoint(ext_w - left, bottom), unit);
            unit.do_gl_rect();
        }

        label_colour.set_color();
        if (labels_dirty)
            calculate_labels();
        const float fs = kvl_textcache::get_ui_small_font_size();
        const unsigned size = unsigned(fs);
        auto text = [size](const wxString& s) {
            if (tc)
                tc->render(s, size, 1);
        };
        const double frac = selected_label_fraction();
        if (show_y_labels) {
            glmodelmatrixpusher labels;
            // The moves add up, each starting where the last one ended. With ext_h = 300, a font
            // size of 12, x labels shown and frac = 0.25, the minimum sits at 36, the selection at
            // 36 + 60 = 96 and the maximum at 96 + 180 = 276.
            translate_pixelsize(wxRealPoint(0, 1.5 * bottom));
            text(label_texts[0]);
            const double hh = show_x_labels ? ext_h - 48 : ext_h;
            translate_pixelsize(wxRealPoint(0, frac * (hh - fs)));
            if (single_selection)
                text(label_texts[1]);
            // The two moves always sum to hh - fs, so the maximum label stays put wherever the
            // selection is, shown or not.
            translate_pixelsize(wxRealPoint(0, (1 - frac) * (hh - fs)));
            text(label_texts[2]);
        }
        if (show_x_labels) {
            glmodelmatrixpusher labels;
            // The width of a time text is taken as six font sizes. For ext_w = 400, left = 24 and
            // fs = 12 that is 72, the step is 152, and the texts start at 24, 176 and 328, the
            // last ending at the right edge. Unlike the y label, the selection's x label keeps to
            // the middle.
            const double tw = fs * 12 * 0.5;
            translate_pixelsize(wxRealPoint(left, 0));
            text(label_texts[3]);
            const double step = (ext_w - left - tw) * 0.5;
            translate_pixelsize(wxRealPoint(step, 0));
            if (single_selection)
                text(label_texts[4]);
            translate_pixelsize(wxRealPoint(step, 0));
            text(label_texts[5]);
        }
    }

    z.lift();
    if (draw_controls && chooser_visible) {
        glmodelmatrixpusher chooser;
        if (chooser_as_buttons) {
            kvl_glTranslated(chooser_x, chooser_y - catmull_button.get_h(), 0);
            // Set again for each button, since the skin's icon drawn in between can leave another
            // colour current. Without a skin the buttons appear without icons.
            chooser_colour.set_color();
            catmull_button.render();
            if (sk)
                sk->draw_curvetype_catmull();
            kvl_glTranslated(catmull_button.get_w(), 0, 0);
            chooser_colour.set_color();
            linear_button.render();
            if (sk)
                sk->draw_curvetype_linear();
            kvl_glTranslated(linear_button.get_w(), 0, 0);
            chooser_colour.set_color();
            flat_button.render();
            if (sk)
                sk->draw_curvetype_point();
        } else {
            kvl_glTranslated(chooser_x, chooser_y - chooser_combo.get_h(), 0);
            chooser_colour.set_color();
            chooser_combo.render();
        }
    }
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_splinecontrol, wxEvtHandler)
    EVT_MENU(kvl_splinecontrol::id_remove_pivots, kvl_splinecontrol::OnRemoveCurvePivot)
    EVT_MENU(kvl_splinecontrol::id_reset_curve, kvl_splinecontrol::OnResetCurve)
    EVT_MENU(kvl_splinecontrol::id_set_pivot_values, kvl_splinecontrol::OnSetPivotValues)
    EVT_MENU(kvl_splinecontrol::id_set_akima, kvl_splinecontrol::OnSetAkimaCurveType)
    EVT_MENU(kvl_splinecontrol::id_set_bezier, kvl_splinecontrol::OnSetBezierCurveType)
    EVT_MENU(kvl_splinecontrol::id_set_catmull, kvl_splinecontrol::OnSetCatmullCurveType)
    EVT_MENU(kvl_splinecontrol::id_set_linear, kvl_splinecontrol::OnSetLinearCurveType)
    EVT_MENU(kvl_splinecontrol::id_set_point, kvl_splinecontrol::OnSetPointCurveType)
    EVT_MENU(kvl_splinecontrol::id_insert_pivot, kvl_splinecontrol::OnInsertCurvePivot)
wxEND_EVENT_TABLE()
