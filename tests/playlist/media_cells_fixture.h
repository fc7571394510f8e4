#pragma once
// The media cells on a real track manager: preload places backed by test
// media (a 250-frame movie whose frames differ, a still, a place without
// media), clip triggers made in the test's cue list, Go on a row, and frames
// on a frame clock the test moves, walked through the registry's per-frame
// set as the application's frame does.
#include "playlistitem_fixture.h"

#include <memory>
#include <optional>
#include <vector>

#include "media/kvl_cached_media.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_rawmedia.h"
#include "utils/kvl_frameclock.h"

namespace plcell_test {

class media_cells : public cells {
protected:
    static constexpr uint32_t movie_frames = 250; // 40 ms each: 10 s

    void SetUp() override
    {
        cells::SetUp();
        saved_millis = kvl_frameclock::millis;
        saved_millis_double = kvl_frameclock::millis_double;
        set_clock(100000);
        (*conf)->setLong("/windows/misc/", "track_count", 2);
        services.set(kvl_widget::tr, nullptr);
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
        const wxString movie_name = wxString((home.path() / "movie" / "img").string()), still_name = "still";
        ASSERT_TRUE(movie.openVerifyInit(const_cast<wxString*>(&movie_name)));
        ASSERT_TRUE(still.openVerifyInit(const_cast<wxString*>(&still_name)));
        for (kvl_cached_media* m : {static_cast<kvl_cached_media*>(&movie), static_cast<kvl_cached_media*>(&still)}) {
            places.push_back(std::make_unique<kvl_clip>());
            places.back()->setMedia(m, 1);
        }
        places.push_back(std::make_unique<kvl_clip>()); // a place without media
        kvl_playlist_services& s = kvl_playlist::services;
        s.preload_place = [this](long i) {
            return i >= 0 && i < long(places.size()) ? kvl_wptr<kvl_clip>(places[size_t(i)].get()) : kvl_wptr<kvl_clip>();
        };
        s.add_preload = [this](long i) -> kvl_wptr<kvl_layer> {
            if (i < 0 || i >= long(places.size()))
                return {};
            copies.push_back(std::make_unique<kvl_clip>());
            copies.back()->setMedia(places[size_t(i)]->getMedia(), 1);
            return manager->addLayer(kvl_wptr<kvl_clip>(copies.back().get()), kvl_trackmanager::none,
                                     kvl_trackmanager::none);
        };
        s.preload_template_opacity = [](long) -> std::optional<float> { return 0.8f; };
    }
    void TearDown() override
    {
        kvl_playlist::services = kvl_playlist_services();
        list.reset();
        manager.reset();
        registry->clear_widgets_marked_for_deletion();
        copies.clear();
        places.clear();
        kvl_frameclock::millis = saved_millis;
        kvl_frameclock::millis_double = saved_millis_double;
        cells::TearDown();
    }

    // A new cue list on a new track manager, with nothing running.
    void fresh()
    {
        list.reset();
        manager.reset();
        registry->clear_widgets_marked_for_deletion();
        copies.clear();
        manager = std::make_unique<kvl_trackmanager>();
        kvl_widget::tr = manager.get();
        list = std::make_unique<kvl_playlistcontainer>(*playlist);
    }
    static void set_clock(int64_t ms)
    {
        kvl_frameclock::millis = ms;
        kvl_frameclock::millis_double = double(ms);
    }
    static int64_t now() { return int64_t(kvl_frameclock::millis); }

    // A trigger in "manual" mode whose clip shows at once at the place's
    // opacity (0.8) after the next frame.
    kvl_playlistitem_trigger& make_trigger(int col, int row, long place = 1)
    {
        auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*list->grid_create_item_at(wxPoint(col, row), kvl_plitem_trigger));
        t.PreloadIndex = place;
        t.FadeInTime = 0;
        t.ClipTriggerMode = kvl_playlistitem_trigger::mode_manual;
        return t;
    }
    template <class T> T& make(int col, int row, t_playlist_item_type kind)
    {
        return dynamic_cast<T&>(*list->grid_create_item_at(wxPoint(col, row), kind));
    }
    // One frame, ms after the last: the per-frame set, then cells and
    // clips that were removed go.
    void frame(int64_t ms = 20)
    {
        set_clock(now() + ms);
        walk_per_frame(*registry);
        registry->clear_widgets_marked_for_deletion();
    }
    void frames_until(int64_t until, int64_t step = 20)
    {
        while (now() < until)
            frame(std::min(step, until - now()));
    }

    std::unique_ptr<kvl_trackmanager> manager;
    kvl_test::raw_media movie{16, 16, movie_frames, 40, false, mediatype_ffmpeg};
    kvl_test::solid_media still{16, 16, 1, 40, mediatype_picture};
    std::vector<std::unique_ptr<kvl_clip>> places, copies;
    int64_t saved_millis = 0;
    double saved_millis_double = 0;
};

} // namespace plcell_test
