#pragma once
// A playlist whose grid holds recording cells, with the flow cells' real
// kinds in their rows (3, 7, 8, 20); a frame loop on a hand-moved clock (the
// frame clock, the wall clock through the clock seam, the timer input
// evaluating it each frame) in a pinned time zone; and a warp switch. The
// frames walk the registry's per-frame set as the canvas does. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "io/kvl_iotimer.h"
#include "io/kvl_test_timezone.h"
#include "playlist/kvl_playlistitem_advance.h"
#include "playlist/kvl_playlistitem_cond_date.h"
#include "playlist/kvl_playlistitem_cond_time.h"
#include "playlist/kvl_playlistitem_goto_start.h"
#include "playlist_fixture.h"
#include "utils/kvl_clockseam.h"

namespace kvl_playlist_test {

template <class T> kvl_playlistitem_kind_scope flow_kind(int type)
{
    return kvl_playlistitem_kind_scope(type, [](kvl_playlistcontainer* c, wxPoint p) { return std::make_shared<T>(c, p); });
}

class FlowFixture : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        saved_millis = kvl_frameclock::millis;
        saved_millis_double = kvl_frameclock::millis_double;
        saved_counter = kvl_frameclock::framecounter;
        timer = std::make_unique<kvl_iotimer>();
        services.set(kvl_widget::io_timer, timer.get());
        kvl_iotimer::lastcall_valid = false;
        sync_clocks();
    }
    void TearDown() override
    {
        kvl_iotimer::stepcount = 0;
        kvl_iotimer::warpspeed = 1.0;
        kvl_iotimer::lastcall_valid = false;
        PlaylistFixture::TearDown();
        timer.reset();
        kvl_frameclock::millis = saved_millis;
        kvl_frameclock::millis_double = saved_millis_double;
        kvl_frameclock::framecounter = saved_counter;
    }

    // The wall clock at a local reading, the frame clock where it stands.
    void set_wall(int64_t ms)
    {
        clock.set_now(ms);
        timer->evaluate();
    }
    void sync_clocks()
    {
        kvl_frameclock::millis = clock.frame_ms();
        kvl_frameclock::millis_double = double(clock.frame_ms());
    }
    // One frame dt ms after the last: clocks, the timer, every per-frame step.
    void frame(int64_t dt = 20)
    {
        clock.advance(dt);
        sync_clocks();
        ++kvl_frameclock::framecounter;
        timer->evaluate();
        std::vector<kvl_wptr<kvl_widget>> walk;
        for (const auto& [id, h] : registry->before_render_set)
            walk.push_back(h);
        for (const auto& h : walk)
            if (h)
                h->before_render_frame();
    }
    // Frames of dt until the time has passed.
    void run_for(int64_t ms, int64_t dt = 20)
    {
        for (int64_t t = 0; t < ms; t += dt)
            frame(dt);
    }
    void warp(double speed)
    {
        kvl_iotimer::warpspeed = speed;
        kvl_iotimer::stepcount = 1000000;
    }

    template <class T> T& make_at(kvl_playlistcontainer& l, int col, int cue, int type)
    {
        return dynamic_cast<T&>(*l.grid_create_item_at(wxPoint(col, cue), t_playlist_item_type(type)));
    }
    // Fires a row by a Go with that row active.
    void fire(kvl_playlistcontainer& l, int cue)
    {
        l.active_cue = cue;
        playlist->play_func();
    }

    kvl_test::pinned_tz tz{"Europe/Berlin"};
    kvl_manual_clock clock{kvl_test::local_ms(2027, 6, 15, 12, 0, 0), 1000000};
    std::unique_ptr<kvl_iotimer> timer;
    kvl_playlistitem_kind_scope advance_kind = flow_kind<kvl_playlistitem_advance>(kvl_plitem_advance);
    kvl_playlistitem_kind_scope time_kind = flow_kind<kvl_playlistitem_cond_time>(kvl_plitem_cond_time);
    kvl_playlistitem_kind_scope date_kind = flow_kind<kvl_playlistitem_cond_date>(kvl_plitem_cond_date);
    kvl_playlistitem_kind_scope goto_kind = flow_kind<kvl_playlistitem_goto_start>(kvl_plitem_goto_start);

private:
    int64_t saved_millis = 0;
    double saved_millis_double = 0;
    int64_t saved_counter = 100;
};

} // namespace kvl_playlist_test
