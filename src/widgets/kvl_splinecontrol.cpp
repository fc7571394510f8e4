// The curve editor's model: key points, evaluation, the line, notices and XML.
// The pointer, the menu, the value dialog and the drawing are in
// kvl_splinecontrol_draw.cpp.
#include "widgets/kvl_splinecontrol.h"

#include <tinyxml.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "utils/kvl_log.h"
#include "utils/kvl_splineinterpolator.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Five evenly spaced key points with y = x, so an untouched curve maps a value to itself.
const double default_points[5][2] = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};

foreach_vector<wxRealPoint> diagonal()
{
    foreach_vector<wxRealPoint> p;
    for (const auto& d : default_points)
        p.push_back(wxRealPoint(d[0], d[1]));
    return p;
}

} // namespace

// ------------------------------------------------------------ construction

kvl_splinecontrol::kvl_splinecontrol()
{
    init_widget();
    init_curve(diagonal(), repetition_keep);
}

kvl_splinecontrol::kvl_splinecontrol(foreach_vector<wxRealPoint>& points)
{
    init_widget();
    init_curve(points, repetition_keep);
}

kvl_splinecontrol::~kvl_splinecontrol()
{
    clear();
}

// Both constructors run this before init_curve. It connects the child widgets to this control
// under the ids that callback() switches on.
void kvl_splinecontrol::init_widget()
{
    const kvl_wptr<kvl_widget> self(static_cast<kvl_widget*>(this));
    chooser_combo.set_w(5);
    chooser_combo.set_callback(self, chooser_id);
    // The order of these three entries matters: callback() turns entry s into kvl_curvetype(s +
    // 2), so Catmull is 2, Linear 3 and Flat 4. Adding or moving an entry means changing that
    // mapping and its range check too.
    chooser_items.Add(wxGetTranslation("Catmull"));
    chooser_items.Add(wxGetTranslation("Linear"));
    chooser_items.Add(wxGetTranslation("Flat"));
    chooser_combo.setItemArray(&chooser_items);
    chooser_combo.setPositions(int(chooser_items.GetCount()));

    catmull_button.set_callback(self, catmull_button_id);
    linear_button.set_callback(self, linear_button_id);
    flat_button.set_callback(self, flat_button_id);

    chooser_y = float(double(get_h()) - 0.1);
    zoompan.set_callback(self, zoompan_id);
}

// init_points, insert_between_neighbours and load all get their pivots here, so their key points
// share one size and report to this control under key_point_id. The caller must put the handle in
// a list, as release_key_point is the way a key point is given up.
kvl_wptr<kvl_pivot> kvl_splinecontrol::create_pivot()
{
    auto* p = new kvl_pivot(0);
    p->set_w(0.04f);
    p->set_h(0.04f);
    p->clamp_to_unit = 1;
    p->set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(this)), key_point_id);
    return kvl_wptr<kvl_pivot>(p);
}

// Appends to key_points without emptying it; init_curve calls clear() beforehand.
void kvl_splinecontrol::init_points(const foreach_vector<wxRealPoint>& points)
{
    for (const wxRealPoint& pt : points) {
        kvl_wptr<kvl_pivot> p = create_pivot();
        key_points.push_back(p);
        p->set_initial_translation_xy(pt);
    }
}

// Replaces the whole curve and always goes back to the Catmull type. The restore point is taken
// after init_points so that it records the new positions, not the released ones.
void kvl_splinecontrol::init_curve(foreach_vector<wxRealPoint> points, kvl_repetitiontype r)
{
    clear();
    current_repetition = r;
    current_x = -33;
    init_points(points);
    current_curvetype = curve_catmull;
    set_restore_point();
    invalidate();
    // The same zoom is kept as a fraction and as a whole percentage, 0.8 and 80, so both must
    // change together.
    zoompan.zoom_x = zoompan.zoom_y = 0.8;
    zoompan.reset_zoom_x = zoompan.reset_zoom_y = 0.8;
    zoompan.zoom_percent.setIntValue(80);
}

// An empty handle is ignored. The pivot is not deleted here but handed to the registry, so a
// caller must also drop its own handle from whatever list holds it.
void kvl_splinecontrol::release_key_point(const kvl_wptr<kvl_pivot>& h)
{
    kvl_pivot* p = h.get();
    if (!p)
        return;
    // Out of the move set at once: until the registry deletes it, a group
    // move must not drag a key point that no longer belongs to a curve.
    p->insert_in_moveset(0);
    if (mr)
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(h));
}

// Leaves the cached values and the line as they are; init_curve and load call invalidate() once
// the new key points are in place.
void kvl_splinecontrol::clear()
{
    single_selection = 0;
    for (const kvl_wptr<kvl_pivot>& h : key_points)
        release_key_point(h);
    key_points.clear();
}

// Cached values depend on the key points, the curve type and the repetition, so a change to one of
// these has to end up here, or evaluate() goes on returning old results.
void kvl_splinecontrol::invalidate()
{
    value_cache.clear();
    line_dirty = 1;
    labels_dirty = 1;
}

void kvl_splinecontrol::setCurveType(kvl_curvetype t)
{
    current_curvetype = t;
    invalidate();
}

void kvl_splinecontrol::setRepetitionType(kvl_repetitiontype r)
{
    current_repetition = r;
    invalidate();
}

// Only marks the line as out of date; the sampling is done by create_line_internal.
void kvl_splinecontrol::create_line()
{
    invalidate();
}

// Records the positions and the repetition, but not the curve type. Each call replaces the restore
// point before it.
void kvl_splinecontrol::set_restore_point()
{
    restore_points.clear();
    for (const kvl_wptr<kvl_pivot>& p : key_points)
        restore_points.push_back(p->get_translation_xy());
    restore_repetition = current_repetition;
}

// ---------------------------------------------------------------- key frames

bool kvl_splinecontrol::insert_between_neighbours(float x, double px, double py)
{
    // One key point has no segment to insert into.
    if (key_points.size() < 2)
        return false;
    for (size_t k = 0; k + 1 < key_points.size(); ++k) {
        const float a = key_points[k]->translation_x;
        const float b = key_points[k + 1]->translation_x;
        // Both ends count, and the second half accepts a segment whose key points are in
        // descending order. With the default points, x = 0.3 fails for 0 to 0.25 and fits 0.25 to
        // 0.5 (k = 1), so the new point goes in at index 2. An x equal to a shared key point
        // belongs to the earlier segment. An x outside all segments inserts nothing.
        if ((a <= x && x <= b) || (b <= x && x <= a)) {
            kvl_wptr<kvl_pivot> p = create_pivot();
            p->set_translation_xy(float(px), float(py));
            key_points.insert(key_points.begin() + long(k) + 1, p);
            invalidate();
            return true;
        }
    }
    return false;
}

void kvl_splinecontrol::KeyFrame(float x, float y)
{
    // Key frames come from receivers' values: a NaN or infinity would become a
    // key point position and spoil every later evaluation.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // The move set is settled for all key points before one is moved, because
    // updatePivotsForFlatCurves reads it to tell which end leads. With the default points, x =
    // 0.255 is 0.005 from 0.25, so that key point moves to the new position; x = 0.3 hits none and
    // leads to an insertion.
    std::vector<kvl_pivot*> hit;
    key_points.for_each([&](kvl_wptr<kvl_pivot>& h) {
        kvl_pivot* p = &*h;
        p->insert_in_moveset(0);
        if (std::fabs(x - p->translation_x) < 0.01f) {
            p->insert_in_moveset(1);
            hit.push_back(p);
        }
    });

    if (!hit.empty()) {
        for (kvl_pivot* p : hit) {
            p->set_translation_x(x);
            p->set_translation_y(y);
        }
        updatePivotsForFlatCurves();
        invalidate();
    } else {
        insert_between_neighbours(x, x, y);
    }
    // Sent in either case, even when x lies outside the key points and nothing was inserted.
    on_change_trigger_callback(splinecontrol_cb_changed);
}

void kvl_splinecontrol::updatePivotsForFlatCurves()
{
    // Only this curve type has its ends levelled. With repeat, the first and last key points share
    // one y; with bounce, the last two do. If both or neither of a pair are in the move set, there
    // is no leader and nothing changes.
    if (current_curvetype != curve_point || key_points.size() < 2)
        return;
    auto level = [](kvl_pivot& a, kvl_pivot& b) {
        // The end that is being moved sets the other one.
        if (a.is_in_moveset() && !b.is_in_moveset())
            b.set_translation_y(a.translation_y);
        else if (b.is_in_moveset() && !a.is_in_moveset())
            a.set_translation_y(b.translation_y);
    };
    kvl_pivot& last = *key_points.back();
    if (current_repetition == repetition_repeat)
        level(*key_points.front(), last);
    else if (current_repetition == repetition_bounce)
        level(*key_points[key_points.size() - 2], last);
}

// ---------------------------------------------------------------- evaluation

double kvl_splinecontrol::getRepetitiveValue(double x)
{
    const double xc = kvl_clamp01(x);
    if (key_points.empty())
        return xc;
    const double a = key_points.front()->translation_x;
    const double b = key_points.back()->translation_x;
    if (b <= a) {
        double sum = 0;
        for (const kvl_wptr<kvl_pivot>& p : key_points)
            sum += p->translation_y;
        return sum / double(key_points.size());
    }
    const double r = b - a;
    // The offset of a million spans keeps l positive left of the span.
    const double l = (xc - a) + 1000000.0 * r;
    // How far x lies into its span, from 0 to below r. For a = 0.25, b = 0.75 and x = 0.9, r is
    // 0.5 and c is 0.15: repeat gives 0.4. Bounce finds l / r at about 1000001.3, an odd span, and
    // runs backwards to 0.6. The million is even, so it leaves the parity alone.
    const double c = std::fmod(l, r);
    switch (current_repetition) {
    case repetition_repeat:
        return a + c;
    case repetition_bounce: {
        // Parity in doubles: a tiny span makes l / r too large for an integer.
        const bool odd = std::fmod(std::floor(l / r), 2.0) != 0;
        return odd ? a + (r - c) : a + c;
    }
    default:
        return xc;
    }
}

kvl_splineinterpolator kvl_splinecontrol::make_interpolator()
{
    // Three floats per key point in list order: x, y and a z of 0.
    std::vector<float> input;
    input.reserve(key_points.size() * 3);
    for (const kvl_wptr<kvl_pivot>& p : key_points) {
        input.push_back(p->translation_x);
        input.push_back(p->translation_y);
        input.push_back(0);
    }
    return kvl_splineinterpolator(3, key_points.size(), input.data());
}

double kvl_splinecontrol::spline_value(const kvl_splineinterpolator& spline, double xf) const
{
    // The interpolator's type for each curve type, in kvl_curvetype order.
    static constexpr t_kvl_splinetype types[] = {splinetype_akima, splinetype_bezier, splinetype_overhauser,
                                                 splinetype_linear, splinetype_step};
    const int32_t t = current_curvetype;
    // load casts whatever integer the file holds to a curve type, so an index outside the table is
    // caught here and gives 0.
    if (t < 0 || size_t(t) >= std::size(types))
        return 0.0;
    kvl_vertex3D out{};
    spline.Eval(float(xf), out, types[t]);
    const double y = double(out.y);
    // The NaN test keeps a broken evaluation out of the owners' tables.
    return std::isnan(y) ? 0.0 : kvl_clamp01(y);
}

wxRealPoint kvl_splinecontrol::getCurveValue(double x)
{
    return evaluate(x, nullptr);
}

// The returned x is the one asked for, not the folded one. A shared interpolator must have been
// built from the present key points, since its results go into the same cache that getCurveValue
// reads.
wxRealPoint kvl_splinecontrol::evaluate(double x, const kvl_splineinterpolator* shared)
{
    if (key_points.empty())
        return wxRealPoint(0, 0);
    // A NaN is no usable key of the ordered cache; it is evaluated as 0.
    const bool cacheable = !std::isnan(x);
    const double xe = cacheable ? x : 0.0;

    if (cacheable) {
        auto found = value_cache.find(x);
        if (found != value_cache.end())
            return found->second;
    }
    const double xf = getRepetitiveValue(xe);

    double y = 0;
    bool at_end = false;
    if (current_repetition == repetition_keep) {
        // The end key points' own y, unclamped.
        if (xe <= key_points.front()->translation_x) {
            y = key_points.front()->translation_y;
            at_end = true;
        } else if (xe >= key_points.back()->translation_x) {
            y = key_points.back()->translation_y;
            at_end = true;
        }
    }

    // Without a shared interpolator, one is built for each value that is neither cached nor at an
    // end, which is why create_line_internal passes its own.
    if (!at_end)
        y = shared ? spline_value(*shared, xf) : spline_value(make_interpolator(), xf);

    const wxRealPoint result(x, y);
    if (cacheable) {
        // Owners that evaluate at a new x every frame would grow the cache
        // without end; start it again instead.
        if (value_cache.size() >= value_cache_limit)
            value_cache.clear();
        value_cache.emplace(x, result);
    }
    return result;
}

// A sign of 1 looks to the right of x, -1 to the left. A key point exactly at x does not count,
// and with none on the wanted side x itself comes back. With the default points, x = 0.5 and sign
// -1 give 0.25, while x = 0 and sign -1 give 0.
float kvl_splinecontrol::nearest_key(float x, float sign)
{
    float best = 1.1f;
    float result = x;
    for (const kvl_wptr<kvl_pivot>& p : key_points) {
        const float kx = p->translation_x;
        // The distance on the wanted side; exact, as is its sign.
        const float d = sign * (kx - x);
        if (d > 0 && d < best) {
            best = d;
            result = kx;
        }
    }
    return result;
}

float kvl_splinecontrol::GetTheNextKeyOf(float x)
{
    return nearest_key(x, 1.0f);
}

float kvl_splinecontrol::GetThePreviousKeyOf(float x)
{
    return nearest_key(x, -1.0f);
}

void kvl_splinecontrol::create_line_internal()
{
    line_dirty = 0;
    if (key_points.size() < 2)
        return;
    // The corrections below move key points without calling invalidate(), so values cached before
    // them must not survive.
    value_cache.clear();

    const size_t n = key_points.size();
    key_points.set_cursor(0);
    {
        kvl_pivot& first = *key_points[0];
        const float second_x = key_points[1]->translation_x;
        if (first.translation_x > second_x)
            first.set_translation_x(second_x);
        else
            first.set_translation_x(std::max(0.0f, first.translation_x));
    }
    for (size_t i = 1; i < n; ++i) {
        key_points.set_cursor(i);
        kvl_pivot& p = *key_points[i];
        // Only the key point with the focus is pushed back, to at least 0.01 from its neighbours.
        // Between 0.25 and 0.5, one dragged to 0.1 lands on 0.26 and one dragged to 0.6 on 0.49.
        // The last key point has no right-hand limit here.
        if (!p.has_focus())
            continue;
        const float prev_x = key_points[i - 1]->translation_x;
        if (p.translation_x < prev_x + 0.01f)
            p.set_translation_x(prev_x + 0.01f);
        if (i + 1 < n) {
            const float next_x = key_points[i + 1]->translation_x;
            if (p.translation_x >= next_x - 0.01f)
                p.set_translation_x(next_x - 0.01f);
        }
    }
    key_points.set_cursor(n);

    const double d = double(std::fabs(extents.x2 - extents.x1)) * 0.5;
    line_vertices.clear();
    // Written as a negation so that a NaN width also returns before the conversion to long.
    if (!(d >= 5))
        return;
    // Rounded down to a multiple of 15: a d of 200 gives 195 samples, and a d below 15 gives none.
    const long count = 15 * (long(d) / 15);
    if (count <= 0)
        return;
    line_vertices.reserve(size_t(count) * 5);

    const float a = key_points.front()->translation_x;
    const float b = key_points.back()->translation_x;
    const float step = 1.0f / float(count);
    // The key points stay where they are while the line is sampled.
    const kvl_splineinterpolator spline = make_interpolator();
    float x = 0;
    for (long i = 0; i < count; ++i) {
        const wxRealPoint p = evaluate(x, &spline);
        // Five floats per vertex: x, y, then 1, 1 and a last one that is 0 within the span of the
        // key points and 1 outside it.
        line_vertices.push_back(float(p.x));
        line_vertices.push_back(float(p.y));
        const bool inside = (a <= x && x <= b) || (b <= x && x <= a);
        line_vertices.push_back(1);
        line_vertices.push_back(1);
        line_vertices.push_back(inside ? 0.0f : 1.0f);
        x += step;
    }
}

std::vector<float> kvl_splinecontrol::get_draw_vertices()
{
    // The current GL colour is saved and put back around the base drawing, so the caller's colour
    // survives. The line is sampled anew on each call, whatever line_dirty says.
    glcolor previous;
    previous.read_current();
    transparent_colour.set_color();
    kvl_widget::render();
    previous.set_color();
    create_line_internal();
    return line_vertices;
}

// ------------------------------------------------------------------ notices

void kvl_splinecontrol::on_change_trigger_callback(t_splinecontrol_cb kind)
{
    tell_target(0, float(kind));
}

void kvl_splinecontrol::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    auto pass_on = [this](int k) { on_change_trigger_callback(t_splinecontrol_cb(k)); };

    switch (id) {
    case key_point_id:
        if (kind == kvl_zs::right_release) {
            show_popupmenu();
            pass_on(splinecontrol_cb_menu);
        } else if (kind == kvl_zs::drag || kind == kvl_zs::release || kind == kvl_cb::pivot_moved) {
            // The key points are levelled and the cache emptied before the notice goes out, so a
            // target that evaluates the curve in response gets the new values.
            update_position();
            updatePivotsForFlatCurves();
            invalidate();
            pass_on(kind == kvl_zs::drag ? splinecontrol_cb_dragging : splinecontrol_cb_changed);
        } else {
            pass_on(kind);
        }
        return;
    case zoompan_id:
        // Zooming and panning leave the curve's values alone, so only the labels are marked and
        // the cache is kept.
        labels_dirty = 1;
        if (kind == kvl_zs::release)
            update_position();
        pass_on(kind);
        return;
    case chooser_id:
        if (kind == kvl_cb::chosen) {
            update_position();
            const int s = chooser_combo.getSelectionInt();
            // Only the three entries the chooser offers name a curve type.
            if (s >= 0 && s <= 2) {
                current_curvetype = kvl_curvetype(s + 2);
                invalidate();
            }
        }
        pass_on(kind);
        return;
    case catmull_button_id:
    case linear_button_id:
    case flat_button_id:
        if (kind == kvl_zs::release) {
            update_position();
            current_curvetype = id == catmull_button_id  ? curve_catmull
                                : id == linear_button_id ? curve_linear
                                                         : curve_point;
            invalidate();
        }
        pass_on(kind);
        return;
    default:
        if (kind == kvl_zs::release)
            update_position();
        pass_on(kind);
        return;
    }
}

// Reads a key point number and then the name of one of its children. Numbers start at 1, so 3
// means key_points[2]. A missing token, a text that is no number, a number out of range or an
// unknown child gives an empty handle.
kvl_wptr<kvl_widget> kvl_splinecontrol::resolve(wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return {};
    long number = 0;
    if (!tokens.GetNextToken().ToLong(&number, 10))
        return {};
    if (number < 1 || size_t(number) > key_points.size())
        return {};
    if (!tokens.HasMoreTokens())
        return {};
    const wxString child_name = tokens.GetNextToken();
    kvl_wptr<kvl_widget> child = key_points[size_t(number - 1)]->getChild(child_name);
    if (!child)
        return {};
    // The caller can change the key point through the child it receives, without this control
    // being told, so the line is marked in advance.
    line_dirty = 1;
    return child;
}

// ---------------------------------------------------------------------- XML

void kvl_splinecontrol::save(TiXmlElement& parent)
{
    TiXmlElement curve("SplineCurve");
    curve.SetAttribute("Curvetype", int(current_curvetype));
    for (const kvl_wptr<kvl_pivot>& p : key_points)
        p->save(curve);
    // TinyXML inserts a copy, so the local element may go out of scope afterwards.
    parent.InsertEndChild(curve);
}

void kvl_splinecontrol::load(TiXmlElement& e, long offset)
{
    TiXmlElement* curve = e.FirstChildElement("SplineCurve");
    // With no curve element the present curve stays untouched.
    if (!curve)
        return;

    // The new key points are read into a list of their own; the current curve
    // is replaced only once all of them have been read.
    foreach_vector<kvl_wptr<kvl_pivot>> loaded;
    // The pivots read so far are already live widgets, so they are released one by one rather than
    // just dropped from the list.
    auto drop_loaded = [&loaded]() {
        for (const kvl_wptr<kvl_pivot>& h : loaded)
            release_key_point(h);
        loaded.clear();
    };
    try {
        for (TiXmlElement* pe = curve->FirstChildElement("Pivot"); pe; pe = pe->NextSiblingElement()) {
            kvl_wptr<kvl_pivot> p = create_pivot();
            // Listed before it is read, so that drop_loaded also releases the pivot whose own load
            // throws.
            loaded.push_back(p);
            p->load(*pe, offset);
        }
    } catch (const std::exception& ex) {
        drop_loaded();
        KVL_ERROR(ex.what());
        return;
    } catch (...) {
        drop_loaded();
        KVL_ERROR("LS002: Cannot load animation curve. Possibly corrupted file.");
        return;
    }

    clear();
    key_points = std::move(loaded);

    int type = 0;
    // If the attribute is absent, current_curvetype keeps the value it had before loading.
    if (curve->QueryIntAttribute("Curvetype", &type) == TIXML_SUCCESS)
        current_curvetype = kvl_curvetype(type);
    else
        KVL_INFO("V003: Importing curve from previous file format. Curve type was not saved. Using "
                 "default curve type.");
    invalidate();
}
