// The clip trigger on a real track manager with solid-colour media behind its
// preload places: its start (at once or after its delay, on the frame clock
// the test moves), the end conditions it arms, what a later row does to its
// clip, "manual, end clip", pausing, rehearsal points, loading, a refused
// layer, and the clip stop of its column.
#include "playlistitem_fixture.h"

#include <optional>
#include <string>
#include <vector>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_globalmediacache.h"
#include "playlist/kvl_playlistitem_clear.h"
#include "playlist/kvl_playlistitem_cond_base.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_valuegenerator.h"

namespace {

using trigger = kvl_playlistitem_trigger;

// Fixture that stands in for the program around a trigger: the services a playlist calls are
// replaced by lambdas working on three preload places, the movie, the still and one without media.
// PreloadIndex counts from 1 while the services count from 0, so PreloadIndex 2 asks for
// places[1].
class Trigger : public plcell_test::cells {
protected:
    void SetUp() override
    {
        plcell_test::cells::SetUp();
        // The frame clock is static and shared with other tests, so both forms of it are saved
        // here and restored in TearDown.
        saved_millis = kvl_frameclock::millis;
        saved_millis_double = kvl_frameclock::millis_double;
        kvl_frameclock::millis = 100000;
        kvl_frameclock::millis_double = 100000;
        (*conf)->setLong("/windows/misc/", "track_count", 2);
        // The manager names itself; what was there before comes back at the end.
        services.set(kvl_widget::tr, nullptr);
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
        const wxString movie_name = "movie", still_name = "still";
        ASSERT_TRUE(movie.openVerifyInit(const_cast<wxString*>(&movie_name)));
        ASSERT_TRUE(still.openVerifyInit(const_cast<wxString*>(&still_name)));
        for (kvl_cached_media* m : {static_cast<kvl_cached_media*>(&movie), static_cast<kvl_cached_media*>(&still)}) {
            places.push_back(std::make_unique<kvl_clip>());
            places.back()->setMedia(m, 1);
        }
        places.push_back(std::make_unique<kvl_clip>()); // a place without media
        kvl_playlist_services& s = kvl_playlist::services;
        // An index outside the places gives an empty pointer, which is how a trigger learns that
        // its place does not exist.
        s.preload_place = [this](long i) {
            return i >= 0 && i < long(places.size()) ? kvl_wptr<kvl_clip>(places[size_t(i)].get()) : kvl_wptr<kvl_clip>();
        };
        // Each start gets a clip of its own that shares the place's media, so two starts of the
        // same place carry separate conditions. The clips are owned by copies and must outlive
        // their layers. An empty result means that the layer was refused.
        s.add_preload = [this](long i) -> kvl_wptr<kvl_layer> {
            if (refuse_layers || i < 0 || i >= long(places.size()))
                return {};
            copies.push_back(std::make_unique<kvl_clip>());
            copies.back()->setMedia(places[size_t(i)]->getMedia(), 1);
            return manager->addLayer(kvl_wptr<kvl_clip>(copies.back().get()), kvl_trackmanager::none,
                                     kvl_trackmanager::none);
        };
        // Below 1 on purpose: it lets a test tell the place's template opacity from the full
        // opacity a text clip fades to.
        s.preload_template_opacity = [](long) -> std::optional<float> { return 0.8f; };
        // Index 0 to 2 exist, even the place without media. Anything else gives no placement, and
        // an undo must then push nothing.
        s.preload_placement = [](long i) -> std::optional<kvl_playlist_services::placement> {
            if (i < 0 || i > 2)
                return std::nullopt;
            return kvl_playlist_services::placement{};
        };
        s.set_preload_placement = [this](long i, kvl_playlist_services::placement p) {
            pushed.push_back({i, p.track, p.layer});
        };
    }
    void TearDown() override
    {
        // The lambdas capture this fixture, so they are replaced before anything they use goes.
        // Next come the cells, the manager with its layers and the widgets marked for deletion,
        // and last the clips those layers showed.
        kvl_playlist::services = kvl_playlist_services();
        list.reset();
        manager.reset();
        registry->clear_widgets_marked_for_deletion();
        copies.clear();
        places.clear();
        kvl_frameclock::millis = saved_millis;
        kvl_frameclock::millis_double = saved_millis_double;
        plcell_test::cells::TearDown();
    }

    // The default place 1 is the movie; 2 is the still, 3 has no media, and higher numbers or 0
    // name no place.
    trigger& make_trigger(int col, int row, long place = 1)
    {
        auto& t = dynamic_cast<trigger&>(*list->grid_create_item_at(wxPoint(col, row), kvl_plitem_trigger));
        t.PreloadIndex = place;
        return t;
    }
    // A Go on that row of the test's list.
    void go(int row)
    {
        // active_cue is the row about to be fired; a Go that gets through moves it on to the next
        // one.
        list->active_cue = row;
        list->play_func(1);
    }
    // One frame, ms after the last, through the registry's per-frame set.
    void frame(int64_t ms = 20)
    {
        // Both clocks move together, as code may read either. With the default of 20 ms a frame is
        // half a frame of the 40 ms movie.
        kvl_frameclock::millis = kvl_frameclock::millis + ms;
        kvl_frameclock::millis_double = double(kvl_frameclock::millis);
        // The set is copied before the calls, because a cell may add or remove entries while it
        // runs and that would spoil the iteration. The copies are weak pointers, so a widget
        // deleted during the walk is skipped.
        std::vector<kvl_wptr<kvl_widget>> walk;
        for (const auto& [id, h] : registry->before_render_set)
            walk.push_back(h);
        for (const auto& h : walk)
            if (h)
                h->before_render_frame();
    }
    // Gives the conditions in the order they were armed, each with its callback id. A widget that
    // never had one has no list at all and gives an empty result.
    static std::vector<std::pair<wxString, int>> conditions_of(kvl_widget& w)
    {
        std::vector<std::pair<wxString, int>> out;
        if (w.conditional_callbacks)
            for (const kvl_widget::t_cond_cb& cb : *w.conditional_callbacks)
                out.push_back({cb.condition, int(cb.id)});
        return out;
    }
    // A callback id holds the kind of event and the number of the start that armed it. The result
    // changes with each start, so a test that needs the id of an earlier start must keep it before
    // firing again.
    static int id_of(int kind, const trigger& t) { return kind + trigger::start_id_step * int(t.start_number); }
    static KVL_CALLBACK cb_with(int id)
    {
        KVL_CALLBACK cb;
        cb.id = float(id);
        return cb;
    }
    // The generator that moves the layer's opacity: amount is the target, 0 for a fade-out, and
    // duration its length in ms.
    static const kvl_valuegenerator& fade_of(kvl_wptr<kvl_layer> l) { return *l->slider_opacity.getValueGenerator(); }
    int layers_on_track() { return manager->getAllLayerCount(); }

    struct push {
        long index;
        int track, layer;
    };
    std::unique_ptr<kvl_trackmanager> manager;
    kvl_test::solid_media movie{16, 16, 250, 40};                    // 10 s
    kvl_test::solid_media still{16, 16, 1, 40, mediatype_picture};
    std::vector<std::unique_ptr<kvl_clip>> places, copies;
    std::vector<push> pushed;
    bool refuse_layers = false;
    int64_t saved_millis = 0;
    double saved_millis_double = 0;
};

// ------------------------------------------------------------ end conditions

TEST_F(Trigger, TheEndConditionsByModeRowBelowMediaAndRepeats)
{
    // below says whether another row follows the trigger's own, which decides if the manual modes
    // end by themselves.
    struct row {
        const char* mode;
        bool below;
        int kind;
        int64_t repeats, fade;
        const char* fadeout;
        const char* remove;
    };
    // Auto and default play repeats + 1 times, so 2 repeats give end_as_ms*3. Both manual modes
    // ignore the repeats, and have no condition while a row follows. Moving media end two frames
    // early, stills and texts exactly at the end. The fade-out condition is the removal condition
    // less the fade time, and a fade time of 0 still writes "-0".
    const row rows[] = {
        {"default", true, mediatype_ffmpeg, 0, 1000, "(progress_as_ms)>=(end_as_ms*1- one_frame_in_ms*2)-1000",
         "(progress_as_ms)>=(end_as_ms*1- one_frame_in_ms*2)"},
        {"auto", false, mediatype_ffmpeg, 2, 1000, "(progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)-1000",
         "(progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)"},
        {"auto", true, mediatype_text, 0, 250, "(progress_as_ms)>=(end_as_ms*1)-250", "(progress_as_ms)>=(end_as_ms*1)"},
        {"manual", true, mediatype_ffmpeg, 2, 1000, "", ""},
        {"manual, end clip", true, mediatype_picture, 0, 1000, "", ""},
        {"manual", false, mediatype_picture, 2, 500, "(progress_as_ms)>=(end_as_ms)-500", "(progress_as_ms)>=(end_as_ms)"},
        {"manual, end clip", false, mediatype_hap, 3, 0, "(progress_as_ms)>=(end_as_ms- one_frame_in_ms*2)-0",
         "(progress_as_ms)>=(end_as_ms- one_frame_in_ms*2)"},
    };
    trigger& t = make_trigger(0, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.mode) + (r.below ? " below" : " last") + " kind " + std::to_string(r.kind));
        t.ClipTriggerMode = r.mode;
        t.RepeatPlayback = r.repeats;
        t.FadeOutTime = r.fade;
        // Compared as text, so a change of spacing or brackets in the formula fails here even if
        // its meaning stays the same.
        EXPECT_EQ(t.fadeout_condition(r.kind, r.below), r.fadeout);
        EXPECT_EQ(t.remove_condition(r.kind, r.below), r.remove);
    }
}

TEST_F(Trigger, AStartArmsItsConditionsOnItsClipUnderItsStartNumber)
{
    // The second row turns ClearOnEnd off: the clip still fades out at its end, but no removal is
    // armed and the layer stays.
    struct row {
        int cue;
        const char* mode;
        long place;
        unsigned char clear;
        std::vector<std::string> conditions;
    };
    const row rows[] = {
        {cues - 1, "manual", 1, 1, {"(progress_as_ms)>=(end_as_ms- one_frame_in_ms*2)-1000", "(progress_as_ms)>=(end_as_ms- one_frame_in_ms*2)"}},
        {cues - 1, "manual", 2, 0, {"(progress_as_ms)>=(end_as_ms)-1000"}},
        {0, "manual", 1, 1, {}},
        {0, "default", 2, 1, {"(progress_as_ms)>=(end_as_ms*1)-1000", "(progress_as_ms)>=(end_as_ms*1)"}},
    };
    int col = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(col);
        trigger& t = make_trigger(col % columns, r.cue, r.place);
        ++col;
        t.ClipTriggerMode = r.mode;
        t.ClearOnEnd = r.clear;
        t.action();
        ASSERT_TRUE(t.get_triggered_clip());
        std::vector<std::pair<wxString, int>> expected;
        // The order counts: the fade-out condition comes first and the removal second, and each
        // carries the id its callback is recognised by.
        for (size_t i = 0; i < r.conditions.size(); ++i)
            expected.push_back({r.conditions[i], id_of(i == 0 ? trigger::fadeout_id : trigger::remove_id, t)});
        EXPECT_EQ(conditions_of(*t.get_triggered_clip()), expected);
        // Removes the layer and its clip's conditions from the running state before the next
        // start.
        t.clear_running_stuff();
    }
}

// ------------------------------------------------------------ start

TEST_F(Trigger, AStartPlacesTheClipFadedInWithItsPlayModeAndAStopClipStillFades)
{
    // The fade belongs to the layer's opacity, not to the clip's playback. That is why a clip in
    // stop mode, whose speed is 0, must still fade in.
    for (const char* mode : {"oneshot", "stop"}) {
        SCOPED_TRACE(mode);
        trigger& t = make_trigger(0, 1);
        t.ClipPlayMode = mode;
        t.FadeInTime = 600;
        const int before = layers_on_track();
        t.action();
        ASSERT_TRUE(t.get_triggered_layer());
        EXPECT_EQ(layers_on_track(), before + 1);
        const kvl_valuegenerator& g = fade_of(t.get_triggered_layer());
        EXPECT_EQ(g.behaviour, vg_go_to);
        EXPECT_DOUBLE_EQ(g.start_value, 0);
        EXPECT_DOUBLE_EQ(g.duration, 600);
        EXPECT_NEAR(g.amount, 0.8, 1e-6) << "to the place's template opacity";
        EXPECT_EQ(t.get_triggered_clip()->getModeAsString(), wxString(mode));
        if (std::string(mode) == "stop") {
            EXPECT_DOUBLE_EQ(t.get_triggered_clip()->getCurrentspeed(), 0);
        }
        // The list keeps a set of the cells with a running layer for each column; a clip stop and
        // a refused layer rely on it.
        EXPECT_EQ(list->get_items_with_layers_triggered_on_column(0).count(kvl_wptr<kvl_playlistitem>(&t)), 1u);
        t.clear_running_stuff();
    }
}

TEST_F(Trigger, AStartDelayStartsInTheFirstFramePastIt)
{
    trigger& t = make_trigger(0, 1);
    t.StartDelay = 2000;
    t.action();
    EXPECT_FALSE(t.get_triggered_layer());
    // The two frames bring the clock to exactly 2000 ms after the Go. The comparison is strict, so
    // it takes the one extra millisecond to start.
    frame(1000);
    frame(1000);
    EXPECT_FALSE(t.get_triggered_layer()) << "exactly the delay is not past it";
    frame(1);
    EXPECT_TRUE(t.get_triggered_layer());
    // Without a delay the start is inside the Go.
    trigger& u = make_trigger(1, 1);
    u.action();
    EXPECT_TRUE(u.get_triggered_layer());
}

TEST_F(Trigger, NoPlaceOrNoMediaStartsNothingAndARefusedLayerClearsTheColumn)
{
    // Two ways to have nothing to play: place 9 lies beyond the list, while place 3 exists but its
    // clip has no media. Neither may create a layer.
    trigger& none = make_trigger(0, 0, 9);
    none.action();
    trigger& empty = make_trigger(0, 1, 3);
    empty.action();
    EXPECT_FALSE(none.get_triggered_layer());
    EXPECT_FALSE(empty.get_triggered_layer());

    trigger& running = make_trigger(0, 2);
    running.action();
    trigger& other_column = make_trigger(1, 2);
    other_column.action();
    ASSERT_TRUE(running.get_triggered_layer());
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // From here add_preload gives back an empty layer. The trigger logs one error and clears its
    // own column, whose cell in row 2 was still running.
    refuse_layers = true;
    trigger& refused = make_trigger(0, 3);
    refused.action();
    // A removed layer is only marked at first. Its weak pointers become empty when the marked
    // widgets are destroyed, so this has to run before they are tested.
    registry->clear_widgets_marked_for_deletion();
    EXPECT_EQ(log.errors(), std::vector<wxString>{trigger::no_layer_text});
    EXPECT_FALSE(running.get_triggered_layer()) << "the column's running layers go";
    EXPECT_TRUE(other_column.get_triggered_layer());
}

// ------------------------------------------------------------ running and end

TEST_F(Trigger, FiredAgainTheEarlierLayerFadesAndGoesByItsOwnConditions)
{
    trigger& t = make_trigger(0, cues - 1); // last row: end conditions armed
    t.FadeOutTime = 500;
    t.action();
    const kvl_wptr<kvl_layer> first = t.get_triggered_layer();
    // Taken before the second start, since id_of() reads the current start number and would then
    // give the newer layer's ids.
    const int first_fadeout = id_of(trigger::fadeout_id, t);
    const int first_remove = id_of(trigger::remove_id, t);
    t.action();
    const kvl_wptr<kvl_layer> second = t.get_triggered_layer();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_NE(first.get(), second.get());
    EXPECT_DOUBLE_EQ(fade_of(first).amount, 0) << "the earlier layer fades out";
    EXPECT_NEAR(fade_of(second).amount, 0.8, 1e-6);

    // The earlier clip's conditions reach the earlier layer only.
    t.callback(cb_with(first_fadeout));
    EXPECT_NEAR(fade_of(second).amount, 0.8, 1e-6);
    t.callback(cb_with(first_remove));
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(t.get_triggered_layer().get(), second.get());
    // Its own removal, once its fade has run, also goes when nothing else fired.
    t.action();
    const kvl_wptr<kvl_layer> third = t.get_triggered_layer();
    // 30 frames of 20 ms are 600 ms, enough for the 500 ms fade-out. The clips are not advanced
    // here, so the second layer's removal has to come from the clock and not from its clip
    // reaching the end.
    for (int i = 0; i < 30 && second; ++i) {
        frame(20);
        registry->clear_widgets_marked_for_deletion();
    }
    EXPECT_FALSE(second) << "removed after its fade-out";
    EXPECT_TRUE(third);
}

TEST_F(Trigger, AClipPlayingToItsEndFadesOutThenGoesByItsOwnConditions)
{
    // The 10 s movie at 25 fps on the last row, played frame by frame as the
    // track's drawing advances it: the fade-out starts its FadeOutTime before
    // the end less two frames' margin, the layer goes at that end; with a
    // repeat, after both passes.
    struct row {
        const char* mode;
        const char* play;
        int64_t repeats;
        double fade_from_ms, gone_at_ms;
    };
    // The 80 ms are two movie frames of 40 ms. Played once, the fade starts at 10000 - 80 - 1000 =
    // 8920 and the layer goes at 9920. One repeat doubles the length, giving 18920 and 19920.
    const row rows[] = {
        {"manual", "oneshot", 0, 10000 - 80 - 1000, 10000 - 80},
        {"default", "loop", 1, 20000 - 80 - 1000, 20000 - 80},
    };
    constexpr int64_t step_ms = 20;
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        trigger& t = make_trigger(0, cues - 1);
        t.ClipTriggerMode = r.mode;
        t.ClipPlayMode = r.play;
        t.RepeatPlayback = r.repeats;
        t.FadeOutTime = 1000;
        const int64_t start = kvl_frameclock::millis;
        t.action();
        const kvl_wptr<kvl_layer> layer = t.get_triggered_layer();
        ASSERT_TRUE(layer);
        std::optional<int64_t> fading, gone;
        // The limit of 25000 ms lies well past the later end at 19920, so a layer that never goes
        // ends the loop and fails below instead of hanging the test.
        for (int64_t ms = 0; ms < 25000 && !gone; ms += step_ms) {
            // Nothing is drawn in this test, so the clip is advanced by hand, before the frame
            // that looks at its progress.
            if (const kvl_wptr<kvl_clip> clip = t.get_triggered_clip())
                clip->advance();
            frame(step_ms);
            registry->clear_widgets_marked_for_deletion();
            const int64_t at = int64_t(kvl_frameclock::millis) - start;
            // Target 0 together with the 1000 ms duration is the trigger's fade-out; the fade-in
            // before it has a target of 0.8. Only the first frame that shows it is kept.
            if (!fading && layer && fade_of(layer).amount == 0 && fade_of(layer).duration == 1000)
                fading = at;
            if (!layer)
                gone = at;
        }
        ASSERT_TRUE(fading.has_value()) << "the fade-out never started";
        ASSERT_TRUE(gone.has_value()) << "the layer was never removed";
        // Two steps of tolerance, 40 ms, cover one movie frame, the finest step in which the
        // clip's progress can change.
        EXPECT_NEAR(double(*fading), r.fade_from_ms, 2 * step_ms);
        EXPECT_NEAR(double(*gone), r.gone_at_ms, 2 * step_ms);
        EXPECT_FALSE(t.get_triggered_layer());
        EXPECT_TRUE(list->get_items_with_layers_triggered_on_column(0).empty());
    }
}

TEST_F(Trigger, TextModeShowsTheSubtitleFromTheMediaCacheOnTheConfiguredLayer)
{
    // Created before the cache and therefore destroyed after it, so the text media has a context
    // for its whole life.
    kvl_test::gl_context gl(32, 32);
    if (!gl.ok())
        KVL_SKIP_OR_FAIL("no GL context on this display");
    auto cache = std::make_unique<kvl_globalmediacache>();
    kvl_test::services more;
    more.set(kvl_widget::mc, cache.get());
    (*conf)->setLong("/media/text/", "text_track_pos", 1);
    (*conf)->setLong("/media/text/", "text_layer_pos", 3);
    // Text clips come through this service and not through a preload place. The fixture owns them
    // in copies like the others.
    kvl_playlist::services.createClip = [this](kvl_cached_media* m) {
        copies.push_back(std::make_unique<kvl_clip>());
        copies.back()->setMedia(m, 1);
        return kvl_wptr<kvl_clip>(copies.back().get());
    };
    trigger& t = make_trigger(0, cues - 1);
    t.PreloadTriggerTextOrMedia = trigger::text_mode;
    t.PreloadTitleTextString = "Zeile eins;Zeile zwei";
    t.FadeOutTime = 500;
    t.action();
    const kvl_wptr<kvl_layer> layer = t.get_triggered_layer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(manager->getTrack(1)->getLayer(3).get(), layer.get()) << "track and layer as configured";
    auto* text = dynamic_cast<kvl_cachedtext*>(t.get_triggered_clip()->getMedia());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->stored_text(), "Zeile eins;Zeile zwei");
    EXPECT_NEAR(fade_of(layer).amount, 1.0, 1e-6) << "a text fades in to full";
    EXPECT_EQ(conditions_of(*t.get_triggered_clip()),
              (std::vector<std::pair<wxString, int>>{{"(progress_as_ms)>=(end_as_ms)-500", id_of(trigger::fadeout_id, t)},
                                                     {"(progress_as_ms)>=(end_as_ms)", id_of(trigger::remove_id, t)}}))
        << "a text is still: no frame margin";
    EXPECT_EQ(t.default_label(), "Zeile eins;Zeile zwei");

    // The cache keeps one text media: a second text trigger's subtitle shows
    // on the first one's clip too.
    trigger& u = make_trigger(1, 0);
    u.PreloadTriggerTextOrMedia = trigger::text_mode;
    u.PreloadTitleTextString = "Zweiter";
    (*conf)->setLong("/media/text/", "text_layer_pos", 4);
    u.action();
    ASSERT_TRUE(u.get_triggered_clip());
    EXPECT_EQ(u.get_triggered_clip()->getMedia(), text);
    EXPECT_EQ(text->stored_text(), "Zweiter");
    // The order matters from here on. The layers go first, then the clips that point to the text
    // media, then the service entry for the cache, and the cache itself last. Dropping the cache
    // earlier would leave clips and the service with dangling pointers.
    t.clear_running_stuff();
    u.clear_running_stuff();
    registry->clear_widgets_marked_for_deletion();
    copies.clear();
    more.restore();
    cache.reset();

    // Without a media cache a text trigger starts nothing.
    trigger& w = make_trigger(2, 0);
    w.PreloadTriggerTextOrMedia = trigger::text_mode;
    w.action();
    EXPECT_FALSE(w.get_triggered_layer());
}

TEST_F(Trigger, ALaterRowFadesTheClipUnlessATriggerBelowWaits)
{
    // When a later row fires, the trigger looks down its column for another trigger from that row
    // on. If one is still to come, the clip keeps playing for it to replace; if none is found, or
    // the waiting one is in the fired row, the clip fades out.
    enum below_kind { nothing, trigger_below, jump_back };
    struct row {
        const char* name;
        below_kind below; // what rows 1 .. 3 of column 0 hold
        int fired;
        bool fades;
    };
    // In the last case row 2 jumps back by 2, so the scan from row 1 ends there and never reaches
    // the trigger in row 3. The clip fades as if that trigger did not exist.
    const row rows[] = {
        {"gap", nothing, 1, true},
        {"trigger further down waits", trigger_below, 1, false},
        {"its own row fires", trigger_below, 2, true},
        {"condition jumping back ends the scan", jump_back, 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        list = std::make_unique<kvl_playlistcontainer>(*playlist);
        trigger& t = make_trigger(0, 0);
        t.FadeOutTime = 400;
        if (r.below == trigger_below)
            make_trigger(0, 2, 2);
        if (r.below == jump_back) {
            auto& cond = dynamic_cast<kvl_playlistitem_cond_base&>(
                *list->grid_create_item_at(wxPoint(0, 2), kvl_plitem_cond_time));
            cond.CondBackforthToken = kvl_flow_display(kvl_playlistitem_advance_base::key_go_back);
            cond.CondJumpAmount = 2;
            make_trigger(0, 3, 2);
        }
        t.action();
        const kvl_wptr<kvl_layer> layer = t.get_triggered_layer();
        // The row is set by hand and only this cell's reaction is called, so the other cells of
        // the list do not act and cannot change the layer.
        list->active_cue = r.fired;
        t.post_action();
        EXPECT_EQ(fade_of(layer).amount == 0 && fade_of(layer).duration == 400, r.fades);
        const auto conds = conditions_of(*t.get_triggered_clip());
        // A manual trigger with rows below arms nothing at its start, so a condition found here
        // comes from the fade just begun.
        EXPECT_EQ(conds.size(), r.fades ? 1u : 0u);
        // The removal waits for the clock, not for the clip. The clock stands at 100000 in this
        // test, so with a fade of 400 the text is "millis > 100400".
        if (r.fades)
            EXPECT_EQ(conds[0], (std::pair<wxString, int>("millis > " + std::to_string(int64_t(kvl_frameclock::millis) + 400),
                                                          id_of(trigger::remove_id, t))));
        t.clear_running_stuff();
    }
}

// A Go on the next row is held back while the clip plays. The first one arms a single condition,
// which comes true FadeOutTime before the clip's end and then schedules the Go that was held.
TEST_F(Trigger, ManualEndClipHoldsGoOnceAndTheClipsEndLetsItThrough)
{
    trigger& t = make_trigger(0, 0);
    t.ClipTriggerMode = trigger::mode_manual_end_clip;
    t.FadeOutTime = 300;
    plcell_test::recording_cell::journal.clear();
    kvl_playlistitem_kind_scope rec(plcell_test::recording_cell::type, [](kvl_playlistcontainer* c, wxPoint p) {
        return std::make_shared<plcell_test::recording_cell>(c, p);
    });
    go(0);
    ASSERT_TRUE(t.get_triggered_layer());
    EXPECT_EQ(list->active_cue, 1);
    // Fired twice to show that a second press while one is pending neither gets through nor adds
    // another condition.
    go(1);
    go(1);
    EXPECT_EQ(list->active_cue, 1) << "held";
    const auto conds = conditions_of(*t.get_triggered_clip());
    ASSERT_EQ(conds.size(), 1u) << "a pending advance arms nothing more";
    // Based on the position in the clip, not on the progress used by the end conditions, and
    // without the two-frame margin.
    EXPECT_EQ(conds[0], (std::pair<wxString, int>("(position_as_ms)>=(end_as_ms - 300)",
                                                  id_of(trigger::clip_end_callback_id, t))));
    // Set to -1, which no scheduled frame has, so that a Go scheduled by the callback can be told
    // from none.
    playlist->scheduled_play_frame = -1;
    t.callback(cb_with(conds[0].second));
    EXPECT_GE(playlist->scheduled_play_frame, 0) << "one Go scheduled";
    EXPECT_DOUBLE_EQ(fade_of(t.get_triggered_layer()).amount, 0);
    // From here the trigger no longer holds, so the Go below reaches row 1 and moves the cue on to
    // 2.
    EXPECT_FALSE(t.holds_go());
    go(1);
    EXPECT_EQ(list->active_cue, 2) << "the held row fired";
    // A stale advance of an earlier start changes nothing.
    playlist->scheduled_play_frame = -1;
    t.callback(cb_with(conds[0].second));
    EXPECT_EQ(playlist->scheduled_play_frame, -1);
}

// The callbacks are called directly, with the ids an armed condition would pass. Both modes fade
// at the first one, but only auto also schedules a Go, at the start of the fade so that the next
// clip overlaps the outgoing one.
TEST_F(Trigger, AutoSchedulesTheNextGoWhenItsFadeOutStarts)
{
    for (const char* mode : {"auto", "default"}) {
        SCOPED_TRACE(mode);
        trigger& t = make_trigger(1, 1);
        t.ClipTriggerMode = mode;
        t.action();
        playlist->scheduled_play_frame = -1;
        t.callback(cb_with(id_of(trigger::fadeout_id, t)));
        EXPECT_DOUBLE_EQ(fade_of(t.get_triggered_layer()).amount, 0);
        EXPECT_EQ(playlist->scheduled_play_frame >= 0, std::string(mode) == "auto");
        t.callback(cb_with(id_of(trigger::remove_id, t)));
        EXPECT_FALSE(t.get_triggered_layer());
    }
}

// Pausing switches the clip to its "stop" mode and resuming sets the trigger's own play mode
// again, "loop" here. After the layer is cleared there is no clip, and pause() must accept that.
TEST_F(Trigger, PauseStopsTheClipAndResumeGivesItsModeBack)
{
    trigger& t = make_trigger(0, 1);
    t.ClipPlayMode = "loop";
    t.action();
    t.pause(1);
    EXPECT_EQ(t.get_triggered_clip()->getModeAsString(), "stop");
    t.pause(0);
    EXPECT_EQ(t.get_triggered_clip()->getModeAsString(), "loop");
    t.clear_running_stuff();
    t.pause(1); // nothing left: harmless
}

TEST_F(Trigger, RehearsalPointsFollowTheClipAndApplyOnlyWhenDrawn)
{
    struct row {
        int64_t in, out;
        int64_t want_in, want_out;
    };
    // The movie lasts 10000 ms.
    for (const row& r : {row{-33, -33, 0, 10000}, row{5000, 20000, 5000, 10000}, row{12000, 3000, 10000, 10000},
                         row{-200, 4000, 0, 4000}}) {
        SCOPED_TRACE(r.in);
        trigger& t = make_trigger(0, 1);
        t.RehearsalInTime = r.in;
        t.RehearsalOutTime = r.out;
        t.on_set_active();
        EXPECT_EQ(t.RehearsalInTime, r.want_in);
        EXPECT_EQ(t.RehearsalOutTime, r.want_out);
    }
    // The points reach the clip's keys only while this switch is on.
    playlist->rehearsal_toggle.setValue(1);
    struct keys {
        int64_t in, out;
        float key_in, key_out;
    };
    // The keys are fractions of the length: 1000 / 10000 = 0.1 and 4000 / 10000 = 0.4. Negative
    // points, or an in point equal to the out point, leave no usable range, and the whole clip
    // from 0 to 1 is played.
    for (const keys& k : {keys{1000, 4000, 0.1f, 0.4f}, keys{-33, -33, 0, 1}, keys{3000, 3000, 0, 1}}) {
        SCOPED_TRACE(k.in);
        trigger& t = make_trigger(1, 1);
        t.RehearsalInTime = k.in;
        t.RehearsalOutTime = k.out;
        t.action();
        EXPECT_NEAR(t.get_triggered_clip()->getKeyInValue(), k.key_in, 1e-4);
        EXPECT_NEAR(t.get_triggered_clip()->getKeyOutValue(), k.key_out, 1e-4);
        t.clear_running_stuff();
    }
}

TEST_F(Trigger, TheRemainingTimeIsTheClipsOrTheDelayAndThePlacesLength)
{
    trigger& t = make_trigger(0, 1);
    t.StartDelay = 500;
    // Before the start this is the delay plus the length of the place's media, 500 + 10000. After
    // it the clip answers for itself, and a place that does not exist counts as 0.
    EXPECT_EQ(t.get_item_action_duration(), 10500);
    t.StartDelay = 0;
    t.action();
    EXPECT_EQ(t.get_item_action_duration(), 10000);
    trigger& nowhere = make_trigger(1, 1, 40);
    EXPECT_EQ(nowhere.get_item_action_duration(), 0);
}

// ------------------------------------------------------------ settings

TEST_F(Trigger, LoadingDrawsTheRangeAndKeepsThePlacementOutOfTheFile)
{
    trigger& t = make_trigger(0, 2);
    EXPECT_EQ(t.PreloadIndex, 1); // set by make_trigger; a new cell has its row + 1
    // Creating the cell in row 3 stored a checkpoint with PreloadIndex 4. make_trigger then
    // overwrites the field with 0, so the history still shows the value a new cell starts with.
    EXPECT_EQ(make_trigger(1, 3, 0).history.back().data.PreloadIndex, 4) << "the first checkpoint holds row + 1";
    // Repeated because the place is drawn at random from "3-5", which also takes precedence over
    // the plain index 1. The mode is absent from the element, so the loaded cell gets "manual".
    for (int i = 0; i < 20; ++i) {
        TiXmlElement e("PlaylistItemTrigger");
        e.SetAttribute("PreloadIndex", "1");
        e.SetAttribute("PreloadIndexString", "3-5");
        e.SetAttribute("ClearOnEnd", "2");
        t.load(e, 0);
        EXPECT_GE(t.PreloadIndex, 3);
        EXPECT_LE(t.PreloadIndex, 5);
        EXPECT_EQ(t.ClearOnEnd, 0) << "only 1 is on";
        EXPECT_EQ(t.ClipTriggerMode, "manual");
    }
    t.TriggerLayer = 3;
    t.TriggerTrack = 2;
    TiXmlElement parent("list");
    t.save(parent);
    // TinyXML gives a null pointer for an attribute that is not there. Track and layer belong to
    // the preload place, so the cell does not store a second copy.
    EXPECT_EQ(parent.FirstChildElement()->Attribute("TriggerLayer"), nullptr);
    EXPECT_EQ(parent.FirstChildElement()->Attribute("TriggerTrack"), nullptr);
}

TEST_F(Trigger, AnUndoPushesBothPlacementsToThePreloadPlace)
{
    trigger& t = make_trigger(0, 1, 2);
    t.TriggerTrack = 2;
    t.TriggerLayer = 5;
    t.post_edit_base_item();
    // Only the track changes between the two checkpoints. The undo goes back to the first, and
    // must push track and layer together in one call.
    t.TriggerTrack = 0;
    t.post_edit_base_item();
    pushed.clear();
    t.widget_undo();
    ASSERT_EQ(pushed.size(), 1u);
    // PreloadIndex 2 counts from 1, the service from 0.
    EXPECT_EQ(pushed[0].index, 1);
    EXPECT_EQ(pushed[0].track, 2);
    EXPECT_EQ(pushed[0].layer, 5);
    // A place that does not exist gets nothing.
    t.PreloadIndex = 30;
    t.post_edit_base_item();
    t.PreloadIndex = 31;
    t.post_edit_base_item();
    pushed.clear();
    // Returns from place 31 to place 30, which is index 29. The placement service knows no such
    // place, so nothing may be pushed.
    t.widget_undo();
    EXPECT_TRUE(pushed.empty());
}

// ------------------------------------------------------------ clip stop

TEST_F(Trigger, AClipStopClearsItsColumnOnly)
{
    trigger& a = make_trigger(0, 0);
    trigger& b = make_trigger(1, 0);
    trigger& delayed = make_trigger(0, 1);
    // Its Go comes before the stop but its start after it, so at the time of the stop it has no
    // layer that could be cleared.
    delayed.StartDelay = 100;
    a.action();
    b.action();
    delayed.action();
    // Put on the track directly through the manager. No cell's column knows it, so a stop that
    // cleared the whole track instead of the column's triggers would be noticed.
    const kvl_wptr<kvl_layer> untracked =
        manager->addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none, kvl_trackmanager::none);
    auto& stop = dynamic_cast<kvl_playlistitem_clear&>(*list->grid_create_item_at(wxPoint(0, 2), kvl_plitem_clear));
    stop.action();
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(a.get_triggered_layer());
    EXPECT_TRUE(b.get_triggered_layer()) << "another column's layer stays";
    EXPECT_TRUE(untracked) << "a layer no trigger started stays";
    EXPECT_TRUE(list->get_items_with_layers_triggered_on_column(0).empty());
    // 200 ms is past the delay of 100. The stop did not cancel the waiting start, so the layer
    // appears now, and the second stop is what removes it.
    frame(200);
    EXPECT_TRUE(delayed.get_triggered_layer()) << "a trigger in its delay starts afterwards";
    // A second stop finds only what started since.
    stop.action();
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(delayed.get_triggered_layer());
    // A third stop with an empty column must pass without effect. The cell has no running time of
    // its own, hence the duration of 0.
    stop.action();
    EXPECT_EQ(stop.get_item_action_duration(), 0);
}

} // namespace
