#include "playlist/kvl_playlistitem_timeline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>

#include <wx/intl.h>

#include "io/kvl_iotimer.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {
constexpr const char* receiver_element = "TimelineReceiverElement";
constexpr const char* spline_element = "TimelineSpline";
constexpr const char* receiver_attribute = "TimelineReceiver";
constexpr const char* config_section = "/windows/misc/playlistgrid";

int64_t now_ms()
{
    return int64_t(kvl_frameclock::millis.load());
}

// A warp factor that time can be scaled by: positive and finite, else 1.
double warp_factor()
{
    const double f = kvl_iotimer::get_warped_or_normal_factor();
    return std::isfinite(f) && f > 0 ? f : 1.0;
}

// A whole number of ms from a product that may be out of range.
int32_t to_ms32(double v)
{
    if (!std::isfinite(v))
        return 0;
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return int32_t(v); // toward zero
}

// The curve's value at x, as the widget takes it.
float curve_at(const kvl_wptr<kvl_splinecontrol>& curve, double x)
{
    return curve ? float(curve->getCurveValue(x).y) : 0.0f;
}
} // namespace

const kvl_playlistitem_shape kvl_playlistitem_timeline::shape_row{
    kvl_plitem_timeline, "Timeline", "This Item will run a Timeline-based Widget Animation", true, load_error_text,
    true, true};

// ----------------------------------------------------------------- receivers

kvl_timeline_curve_hold::~kvl_timeline_curve_hold()
{
    if (curve && kvl_widget::mr)
        kvl_widget::mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(curve));
}

void t_receiver_element::save(TiXmlElement& parent) const
{
    TiXmlElement e(receiver_element);
    if (spline) {
        TiXmlElement s(spline_element);
        spline->save(s);
        e.InsertEndChild(s);
    }
    kvl_playlistitem::write_text_attribute(e, receiver_attribute, receiver_path);
    parent.InsertEndChild(e);
}

void t_receiver_element::load(const TiXmlElement& e, long)
{
    kvl_playlistitem::read_text_attribute(e, receiver_attribute, receiver_path);
}

void t_receiver_element::timeline_spline_load_from_xml(TiXmlElement& e, long load_offset)
{
    if (!spline)
        return;
    spline->load(e, load_offset);
    spline->set_restore_point();
}

void kvl_playlistitem_timeline::on_first_instance()
{
    // Once per run: the tables outlive the cells.
    if (!timeline_stop_behaviors.empty())
        return;
    for (const char* s : {"stop at last value", "jump to end", "continue to end", "go fast to end"})
        timeline_stop_behaviors.Add(s);
    for (const char* s : {"keep", "repeat", "bounce"})
        timeline_curve_behaviors.Add(s);
}

kvl_wptr<kvl_splinecontrol> kvl_playlistitem_timeline::timeline_create_spline(float level)
{
    foreach_vector<wxRealPoint> points;
    points.push_back(wxRealPoint(0, level));
    points.push_back(wxRealPoint(0.5, level));
    points.push_back(wxRealPoint(1, level));
    // The registry owns the curve from its construction on.
    auto* curve = new kvl_splinecontrol(points);
    kvl_wptr<kvl_splinecontrol> h(curve);
    curve->set_w(5);
    curve->set_tooltip(wxGetTranslation("Spline for the timeline"));
    curve->setShowZoompan(0);
    curve->setAxesVisibility(1, 1);
    return h;
}

kvl_wptr<kvl_widget> kvl_playlistitem_timeline::widget_at(const wxString& path)
{
    if (path.empty())
        return {};
    try {
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        return resolver->lookup(path);
    } catch (const std::exception&) {
        // An address below a missing object names nothing for the cell.
        return {};
    }
}

t_receiver_element kvl_playlistitem_timeline::timeline_create_receiver(const wxString& path)
{
    const kvl_wptr<kvl_widget> w = widget_at(path);
    t_receiver_element r;
    r.spline = timeline_create_spline(w ? w->getResetValue() : 0.5f);
    r.curve_hold = std::make_shared<kvl_timeline_curve_hold>(r.spline);
    r.receiver_path = path;
    return r;
}

kvl_wptr<kvl_splinecontrol> kvl_playlistitem_timeline::get_timeline_active_spline()
{
    if (receivers.empty())
        return {};
    if (active_receiver < 0 || size_t(active_receiver) >= receivers.size())
        active_receiver = 0;
    return receivers[size_t(active_receiver)].spline;
}

kvl_wptr<kvl_splinecontrol> kvl_playlistitem_timeline::editor_spline()
{
    if (!receivers.empty())
        return get_timeline_active_spline();
    if (!placeholder.spline) {
        const kvl_wptr<kvl_widget> w = widget_at(default_receiver_path);
        placeholder.spline = timeline_create_spline(w ? w->getResetValue() : 0.5f);
        placeholder.curve_hold = std::make_shared<kvl_timeline_curve_hold>(placeholder.spline);
    }
    return placeholder.spline;
}

kvl_wptr<kvl_widget> kvl_playlistitem_timeline::timeline_get_resolved_widget(int i)
{
    if (i < 0 || size_t(i) >= receivers.size())
        return {};
    t_receiver_element& r = receivers[size_t(i)];
    if (!r.resolved_widget)
        r.resolved_widget = widget_at(r.receiver_path);
    return r.resolved_widget;
}

void kvl_playlistitem_timeline::timeline_reset_resolved_widget(int i)
{
    if (i >= 0 && size_t(i) < receivers.size())
        receivers[size_t(i)].resolved_widget.release();
}

std::vector<std::vector<float>> kvl_playlistitem_timeline::get_unselected_splines_vertex_values()
{
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < receivers.size(); ++i)
        if (int(i) != active_receiver && receivers[i].spline)
            out.push_back(receivers[i].spline->get_draw_vertices());
    return out;
}

// ----------------------------------------------------------------- the cell

kvl_playlistitem_timeline::kvl_playlistitem_timeline(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_timeline::~kvl_playlistitem_timeline() = default;

int64_t kvl_playlistitem_timeline::max_timeline_time()
{
    static const int64_t longest = [] {
        kvl_singleton_ref<kvl_config> conf;
        return std::max<int64_t>(min_duration, conf->getLong(config_section, "max_timeline_time", default_max_duration));
    }();
    return longest;
}

float kvl_playlistitem_timeline::number_field_width(int64_t duration)
{
    const uint32_t low = uint32_t(uint64_t(duration));
    if (low == 0)
        return 18;
    return 8 * std::floor(std::log10(double(low))) + 18;
}

void kvl_playlistitem_timeline::write_attributes(TiXmlElement& e)
{
    for (const t_receiver_element& r : receivers)
        r.save(e);
    int32_t stop = TimelineStopBehavior;
    int32_t curve = TimelineCurveType;
    txml(e) << tf("TimelineDuration", TimelineDuration) << tf("TimelineLoop", TimelineLoop)
            << tf("TimelineStopBehavior", stop) << tf("TimelineCurveType", curve);
}

void kvl_playlistitem_timeline::read_attributes(const TiXmlElement& e)
{
    if (kvl_playlistitem_shape_read(e, "TimelineDuration", TimelineDuration)) {
        const int64_t kept = std::clamp(TimelineDuration, min_duration, max_timeline_time());
        if (kept != TimelineDuration) {
            KVL_INFO(wxString::Format("%s: %lld ms, used %lld ms", duration_range_text,
                                      static_cast<long long>(TimelineDuration), static_cast<long long>(kept)));
            TimelineDuration = kept;
        }
    }
    kvl_playlistitem_shape_read(e, "TimelineLoop", TimelineLoop);
    int32_t n = 0;
    if (kvl_playlistitem_shape_read(e, "TimelineStopBehavior", n))
        TimelineStopBehavior = t_stop_behavior(n);
    if (kvl_playlistitem_shape_read(e, "TimelineCurveType", n))
        TimelineCurveType = kvl_repetitiontype(n);

    receivers.clear();
    active_receiver = 0;
    // The curve readers take a writable element; the cell's own is not changed.
    TiXmlElement& own = const_cast<TiXmlElement&>(e);
    wxString single;
    if (kvl_playlistitem::read_text_attribute(e, receiver_attribute, single) && !single.empty()) {
        // The older form: one receiver on the cell's own element.
        t_receiver_element r = timeline_create_receiver(single);
        if (TiXmlElement* s = own.FirstChildElement(spline_element))
            r.timeline_spline_load_from_xml(*s, 0);
        receivers.push_back(r);
        return;
    }
    wxString path;
    for (TiXmlElement* child = own.FirstChildElement(receiver_element); child;
         child = child->NextSiblingElement(receiver_element)) {
        // A child without a path keeps the one before it.
        kvl_playlistitem::read_text_attribute(*child, receiver_attribute, path);
        t_receiver_element r = timeline_create_receiver(path);
        if (TiXmlElement* s = child->FirstChildElement(spline_element))
            r.timeline_spline_load_from_xml(*s, 0);
        receivers.push_back(r);
    }
}

// ----------------------------------------------------------------- the run

void kvl_playlistitem_timeline::set_time_action_issued(long t)
{
    time_action_issued = t;
    timeline_running = t != 0 ? 1 : 0;
}

void kvl_playlistitem_timeline::action()
{
    fast_end_start = not_started;
    set_time_action_issued(long(now_ms()));
    timeline_pause_ignore = 0;
    timeline_running = 1;
}

bool kvl_playlistitem_timeline::playlist_paused() const
{
    return container && container->playlist.paused;
}

double kvl_playlistitem_timeline::duration_ms() const
{
    // A duration set below the editor's minimum by other means still divides.
    return double(std::max<int64_t>(TimelineDuration, 1));
}

double kvl_playlistitem_timeline::position_at(double elapsed, double f) const
{
    const double x = elapsed * f / duration_ms();
    return std::isfinite(x) ? x : 0.0;
}

void kvl_playlistitem_timeline::before_render_frame()
{
    kvl_widget::before_render_frame();
    const bool paused = playlist_paused();
    const int64_t now = now_ms();
    if (time_action_issued > 0 && paused)
        // Held in unwarped ms, so that the run resumes at the position reached
        // under any warp factor.
        time_action_issued = now - int64_t(std::llround(double(timeline_position) / warp_factor()));

    const kvl_wptr<kvl_splinecontrol> active = get_timeline_active_spline();
    if (!timeline_running) {
        if (active)
            active->setCurveCurrentXPosition(hidden_play_head);
        return;
    }

    double x = 0;
    if (paused) {
        x = active ? double(active->current_x) : double(timeline_position) / duration_ms();
        if (!std::isfinite(x))
            x = 0;
        if (x >= 1)
            x = 1;
    } else if (fast_end_start >= 0) {
        double x0 = position_at(double(fast_end_start - time_action_issued), warp_factor());
        if (TimelineLoop && !timeline_pause_ignore)
            x0 = std::fmod(x0, 1.0);
        x = x0 + position_at(double(now - fast_end_start), warp_factor()) * duration_ms() / fast_end_curve_ms;
        if (!std::isfinite(x) || x >= 1) {
            x = 1;
            timeline_running = 0;
        }
    } else {
        x = position_at(time_passed_since_action_issued_millis(), warp_factor());
        if (TimelineLoop && !timeline_pause_ignore) {
            x = std::fmod(x, 1.0);
        } else if (x >= 1) {
            x = 1;
            timeline_running = 0;
        }
    }
    if (!paused) {
        if (active)
            active->setCurveCurrentXPosition(x);
        timeline_position = to_ms32(duration_ms() * x);
    }
    const float head = active ? active->current_x : float(x);

    for (size_t i = 0; i < receivers.size(); ++i) {
        const kvl_wptr<kvl_widget> w = timeline_get_resolved_widget(int(i));
        if (!w)
            continue;
        t_receiver_element& r = receivers[i];
        if (!r.spline)
            continue;
        r.spline->setCurveCurrentXPosition(head);
        const wxRealPoint p = r.spline->getCurveValue(x);
        const float v = w->getValue();
        bool value_changed = false;
        bool position_changed = false;
        if (!(float(p.y) == r.last_value)) {
            r.last_value = float(p.y);
            value_changed = true;
        }
        if (!(float(p.x) == r.last_x)) {
            r.last_x = float(p.x);
            value_changed = true;
            position_changed = true;
        }
        if (v != r.last_widget_value) {
            // Moved from elsewhere since the last frame: left alone this frame.
            r.changed_outside = 1;
            if (r.keyframe_now) {
                r.spline->KeyFrame(float(p.x), v);
                r.keyframe_now = 0;
            }
        } else {
            if (r.keyframe_now) {
                r.spline->KeyFrame(float(p.x), v);
                r.keyframe_now = 0;
            }
            if (r.changed_outside) {
                if (r.auto_keyframe)
                    r.spline->KeyFrame(float(p.x), v);
                r.changed_outside = 0;
            }
            if (value_changed) {
                w->setValue(float(p.y));
                if (position_changed)
                    timeline_position = to_ms32(duration_ms() * p.x);
            }
        }
        // The handle may have emptied inside setValue.
        if (w)
            r.last_widget_value = w->getValue();
    }
}

void kvl_playlistitem_timeline::post_action()
{
    switch (TimelineStopBehavior) {
    case stop_behavior_stop_at_last_value: {
        const bool was_running = timeline_running != 0;
        set_time_action_issued(0);
        // A cell that is not running has no last value of its own to set.
        if (!was_running)
            break;
        for (size_t i = 0; i < receivers.size(); ++i) {
            const kvl_wptr<kvl_widget> w = timeline_get_resolved_widget(int(i));
            const t_receiver_element& r = receivers[i];
            if (w && r.spline)
                w->setValue(curve_at(r.spline, r.spline->current_x));
            timeline_reset_resolved_widget(int(i));
        }
        break;
    }
    case stop_behavior_jump_to_end:
        for (t_receiver_element& r : receivers)
            if (r.spline)
                r.spline->setCurveCurrentXPosition(1.0);
        set_time_action_issued(0);
        timeline_position = to_ms32(double(TimelineDuration));
        for (size_t i = 0; i < receivers.size(); ++i) {
            const kvl_wptr<kvl_widget> w = timeline_get_resolved_widget(int(i));
            if (w)
                w->setValue(curve_at(receivers[i].spline, 1.0));
            timeline_reset_resolved_widget(int(i));
        }
        break;
    case stop_behavior_go_fast_to_end:
        fast_end_start = now_ms();
        break;
    default: // continue to end
        break;
    }
}

void kvl_playlistitem_timeline::on_navigate(int cue, std::set<wxString>& shared)
{
    kvl_playlistitem::on_navigate(cue, shared);
    if (shared.count(navigate_key)) {
        timeline_running = 0;
        return;
    }
    // Without a receiver there is nothing to set.
    if (get_timeline_active_spline()) {
        const bool to_come = cue <= pos.y;
        const double x = to_come ? 0.0 : 1.0;
        timeline_position = to_come ? 0 : to_ms32(double(TimelineDuration));
        bool any = false;
        for (size_t i = 0; i < receivers.size(); ++i) {
            const kvl_wptr<kvl_widget> w = timeline_get_resolved_widget(int(i));
            if (!w)
                continue;
            any = true;
            w->setValue(curve_at(receivers[i].spline, x));
        }
        if (!to_come && any)
            shared.insert(navigate_key);
    }
    for (size_t i = 0; i < receivers.size(); ++i)
        timeline_reset_resolved_widget(int(i));
    timeline_running = 0;
}

void kvl_playlistitem_timeline::stop_running_timelines()
{
    if (!container)
        return;
    std::set<kvl_wptr<kvl_playlistitem>> running;
    const wxPoint size = container->get_elementgrid_size();
    for (int c = 0; c < size.x; ++c)
        for (int r = 0; r < size.y; ++r) {
            kvl_wptr<kvl_playlistitem> h = container->get_item_at(c, r);
            auto* t = dynamic_cast<kvl_playlistitem_timeline*>(h.get());
            if (t && t->get_timeline_running())
                running.insert(h);
        }
    const int64_t now = now_ms();
    for (const kvl_wptr<kvl_playlistitem>& h : running) {
        auto* t = dynamic_cast<kvl_playlistitem_timeline*>(h.get());
        if (!t)
            continue;
        // Ends at its end in its next frame, a looping one too; the running
        // flag stays for that frame to set the end values.
        t->set_timeline_pause_ignore();
        t->fast_end_start = not_started;
        t->time_action_issued = now - int64_t(std::ceil(t->duration_ms() / warp_factor())) - 1;
    }
}

void kvl_playlistitem_timeline::render_progressbar(double const& height)
{
    const float fraction = float(double(timeline_position) / duration_ms());
    if (!(fraction > 0))
        return;
    progress_colour.set_color();
    BBOX bar(0, 0, std::min(1.0f, fraction) * (box.x2 - box.x1), float(height));
    bar.do_gl_rect();
}
