#pragma once
// Timeline cells on a small cue list: receiver widgets named by static
// addresses, curves that run straight from 0 to 1, the frame clock and the
// warp factor set by the test, and a frame that steps every timeline cell.
#include "playlistitem_fixture.h"

#include <memory>
#include <string>
#include <vector>

#include "io/kvl_iotimer.h"
#include "playlist/kvl_playlistitem_timeline.h"
#include "playlist/kvl_playlistitem_timeline_stop.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_widgetresolver.h"

namespace timeline_test {

// A widget with a value and a reset value, reachable by its address.
class probe_widget : public kvl_widget {
public:
    explicit probe_widget(float reset = 0) : reset(reset) {}
    kvl_wtype getType() override { return kvl_wt::imgui_dummy; }
    float getResetValue() const override { return reset; }
    float reset;
};

// The curve runs straight from `from` at 0 to `to` at 1.
inline void diagonal(const kvl_wptr<kvl_splinecontrol>& curve, float from = 0, float to = 1)
{
    curve->setCurveType(curve_linear);
    curve->KeyFrame(0, from);
    curve->KeyFrame(0.5f, (from + to) / 2);
    curve->KeyFrame(1, to);
}

class timelines : public plcell_test::cells {
protected:
    static constexpr int64_t t0 = 1000000;

    void SetUp() override
    {
        plcell_test::cells::SetUp();
        resolver = std::make_unique<kvl_singleton_ref<kvl_widgetresolver>>();
        saved_millis = kvl_frameclock::millis;
        kvl_frameclock::millis = t0;
        saved_warp_steps = kvl_iotimer::stepcount;
        saved_warp_speed = kvl_iotimer::warpspeed;
        kvl_iotimer::stepcount = 0;
        kvl_iotimer::warpspeed = 1.0;
    }
    void TearDown() override
    {
        kvl_iotimer::stepcount = saved_warp_steps;
        kvl_iotimer::warpspeed = saved_warp_speed;
        kvl_frameclock::millis = saved_millis;
        list.reset();
        kvl_playlistcontainer::created_playlistitems.clear();
        for (const kvl_wptr<kvl_widget>& w : probes)
            if (w)
                registry->delete_orphaned_widget(w);
        registry->clear_widgets_marked_for_deletion();
        resolver.reset();
        plcell_test::cells::TearDown();
    }

    // A widget at the address, with that value.
    probe_widget& probe(const std::string& address, float value = 0, float reset = 0)
    {
        auto* w = new probe_widget(reset);
        kvl_wptr<kvl_widget> h(w);
        registry->storeStaticWidget(h, address);
        w->static_name = address;
        w->setValue(value);
        probes.push_back(h);
        return *w;
    }

    // A timeline with one receiver per address, each curve running straight
    // from 0 to 1.
    kvl_playlistitem_timeline& timeline(int column, int cue, std::vector<std::string> addresses, int64_t duration = 10000)
    {
        auto& t = dynamic_cast<kvl_playlistitem_timeline&>(*list->grid_create_item_at({column, cue}, kvl_plitem_timeline));
        t.TimelineDuration = duration;
        for (const std::string& a : addresses) {
            t.receivers.push_back(kvl_playlistitem_timeline::timeline_create_receiver(a));
            diagonal(t.receivers.back().spline);
        }
        return t;
    }

    // Go on that row at that time.
    void fire(int cue, int64_t at)
    {
        kvl_frameclock::millis = at;
        list->set_active_cue(cue, 0);
        list->play_func(1);
    }

    // One frame at that time: every timeline cell of the list takes its step.
    void frame(int64_t at)
    {
        kvl_frameclock::millis = at;
        const wxPoint size = list->get_elementgrid_size();
        for (int c = 0; c < size.x; ++c)
            for (int r = 0; r < size.y; ++r)
                if (auto* t = dynamic_cast<kvl_playlistitem_timeline*>(list->get_item_at(c, r).get()))
                    t->before_render_frame();
    }

    void warp(double factor)
    {
        kvl_iotimer::stepcount = factor == 1.0 ? 0 : 1;
        kvl_iotimer::warpspeed = factor;
    }

    std::unique_ptr<kvl_singleton_ref<kvl_widgetresolver>> resolver;
    std::vector<kvl_wptr<kvl_widget>> probes;
    int64_t saved_millis = 0;
    int64_t saved_warp_steps = 0;
    double saved_warp_speed = 1;
};

} // namespace timeline_test
