// The editor's tabs and controls as the operator, remote control and the
// start-up meet them: the tab chosen at start-up from the stored tab and the
// kiosk flag, tabs chosen by value and by their buttons, each tab's activation
// step, the dialogs that hide and come back with their tab, the Capture tab
// shown only while the compressor has work, the kiosk button, the double click
// that opens the media dialog, the preload commands of the three receivers, the
// "Show active track only" toggle and the minimise positions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "documents/kvl_preloadplace.h"
#include "documents/kvl_set.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using ed_t = kvl_editor;

// Id and kind travel as floats beside the value. The default kind is a release because the tab and
// kiosk buttons act on releases; a test that wants another kind has to name it.
KVL_CALLBACK press(int id, int kind = kvl_zs::release, float value = 0)
{
    return KVL_CALLBACK{float(id), value, 0, float(kind)};
}

// A child that journals what it was set to.
class probe : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::button; }
    // Overriding one overload would hide the base class's others, so the using line below brings
    // them back for callers that pass an event.
    void setValue(float v) override { sets.push_back(v); }
    using kvl_widget::setValue;
    std::vector<float> sets;
};

// Members are destroyed in reverse order, so the editor must stay declared after the registry and
// the services it works with, and the config after the temporary home.
class EditorTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The set slot starts out null, so a set found there later can only have been made by the
        // editor.
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::st, nullptr)
            .set(kvl_widget::lu, nullptr);
    }
    void TearDown() override
    {
        // The editor goes first, while the registry slot still points at this fixture's registry.
        // The registry then drops the widgets that were marked for deletion, and only after that
        // do the slots get their former values back.
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
    }
    // Settings read at start-up have to be in the config before this call. A second call would
    // build the new editor before destroying the old one, so a test that needs several resets the
    // editor in between.
    ed_t& make_editor()
    {
        editor = std::make_unique<ed_t>();
        return *editor;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::unique_ptr<ed_t> editor;
};

TEST_F(EditorTabs, StartUpSelectsTheStoredTabOrCaptureInKioskModeAndStoresTheTabAtTheEnd)
{
    const struct {
        const char* what;
        long stored; // LONG_MIN: no stored tab
        bool kiosk;
        uint32_t tab;
        bool keystone_keys;
        const char* tooltip;
    } rows[] = {
        {"nothing stored", LONG_MIN, false, ed_t::tab_preload, false, "Preloads - click to open"},
        {"Keystone with its step", 3, false, ed_t::tab_keystone, true,
         "Editor - doubleclick to open file dialog"},
        {"beyond the tabs", 7, false, ed_t::tab_capture, false,
         "Capture - lock capturing at the capture progress bars"},
        {"negative", -1, false, ed_t::tab_capture, false,
         "Capture - lock capturing at the capture progress bars"},
        {"kiosk mode wins", 1, true, ed_t::tab_capture, false,
         "Capture - lock capturing at the capture progress bars"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // All rows share one config. The row without a stored tab must stay first, because each
        // editor stores its tab when it ends and every later row has to overwrite that.
        if (r.stored != LONG_MIN)
            cfg->setLong("/windows/misc/editor", "last_active_tab", r.stored);
        cfg->setBool("/windows/misc/", "kiosk_mode", r.kiosk);
        ed_t& e = make_editor();
        EXPECT_EQ(e.active_tab, r.tab);
        EXPECT_EQ(e.is_kiosk(), r.kiosk);
        // The Keystone receiver listens only in the row that starts on Keystone, which shows that
        // start-up runs the tab's activation step as well as choosing the tab.
        EXPECT_EQ(e.keystone.mutual_receiver_is_receiving(), r.keystone_keys);
        EXPECT_EQ(e.get_tooltip(), r.tooltip);
        EXPECT_EQ(e.tab_types.size(), size_t(ed_t::tab_count));
        ASSERT_EQ(e.tab_buttons.size(), size_t(ed_t::tab_count));
        EXPECT_EQ(e.tab_buttons[3]->getText(), "Keystone");
        // Button ids are 100 plus the tab's index, so Keystone at index 3 has 103.
        EXPECT_EQ(e.tab_buttons[3]->callback_id, 103);
        ASSERT_NE(kvl_widget::st, nullptr) << "the editor made the current set";

        // No row starts on the Set tab, so finding it in the config afterwards proves that the
        // editor's end wrote it.
        e.select_tab(ed_t::tab_set);
        // A weak handle, copied out because the button list itself goes with the editor; it turns
        // false once the button is destroyed.
        const kvl_wptr<kvl_textbutton> first = e.tab_buttons.front();
        editor.reset();
        EXPECT_EQ(kvl_widget::st, nullptr) << "the set went with the editor";
        EXPECT_FALSE(first) << "the tab buttons went with the editor";
        // The fallback -5 is no tab, so a missing entry cannot pass for a stored one.
        EXPECT_EQ(cfg->getLong("/windows/misc/editor", "last_active_tab", -5), long(ed_t::tab_set));
    }
}

TEST_F(EditorTabs, AValueSelectsATabByShareOrByIndex)
{
    ed_t& e = make_editor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Below 1 the value is a share of the six tabs: 0.5 * 6 = 3, and 0.99 * 6 = 5.94 is cut to 5.
    // From 1 on it is an index, so 1.0 means tab 1 and 5.9 is cut to 5. A 4 is the Set tab the row
    // began on, meaning that nothing was chosen.
    const struct {
        float value;
        uint32_t tab; // from the Set tab
    } rows[] = {
        {0.5f, 3}, {0.99f, 5}, {0.0f, 0},  {1.0f, 1}, {2.0f, 2},
        {5.9f, 5}, {6.0f, 4},  {-0.1f, 4}, {nan, 4},  {std::numeric_limits<float>::infinity(), 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        e.select_tab(ed_t::tab_set);
        e.value = 0.5;
        e.setValue(r.value);
        EXPECT_EQ(e.active_tab, r.tab);
        // NaN fails this comparison too and so belongs with the negative values. 6.0 and infinity
        // pass it: they choose no tab, yet the editor's value is still reset.
        if (r.value >= 0)
            EXPECT_EQ(e.getValue(), 0.0f) << "the editor's own value becomes 0";
        else
            EXPECT_EQ(e.getValue(), 0.5f) << "below 0 nothing at all";

        // An input event: the raw value chooses, the value is the widget's.
        e.select_tab(ed_t::tab_set);
        e.value = 0.25;
        t_event ev;
        ev.raw = r.value;
        // Taken as a share, 0.75 would give 4.5 and so tab 4 in every row. The rows that expect
        // another tab therefore prove that the raw value chooses.
        ev.value = 0.75f;
        e.setValue(ev);
        EXPECT_EQ(e.active_tab, r.tab);
        if (r.value >= 0)
            EXPECT_FLOAT_EQ(e.getValue(), 0.75f);
        else
            EXPECT_FLOAT_EQ(e.getValue(), 0.25f) << "below 0 not even the value changes";
    }
}

TEST_F(EditorTabs, TabButtonsSelectTheirTabAndEachTabRunsItsActivation)
{
    ed_t& e = make_editor();
    e.select_tab(ed_t::tab_set);
    // Activating the Playlist tab stores one entry in its history, so the count tells whether the
    // step ran. It is compared with a starting count because the history need not begin empty.
    const int before = int(e.playlist.history.size());

    {
        // Stored even while the store lock is held.
        kvl_undo_store_lock lock;
        e.callback(press(ed_t::first_tab_id + ed_t::tab_playlist));
    }
    EXPECT_TRUE(e.playlist_active());
    EXPECT_EQ(int(e.playlist.history.size()), before + 1);
    EXPECT_EQ(e.get_tooltip(), "Playlist - arrange and play preloads sequentially");

    e.callback(press(ed_t::first_tab_id + ed_t::tab_keystone));
    EXPECT_TRUE(e.keystone_active());
    EXPECT_TRUE(e.keystone.mutual_receiver_is_receiving());
    e.callback(press(ed_t::first_tab_id + ed_t::tab_liveeditor));
    EXPECT_TRUE(e.liveeditor_active());
    EXPECT_FALSE(e.keystone.mutual_receiver_is_receiving()) << "leaving the tab gives the keys back";
    EXPECT_EQ(e.get_tooltip(), "Editor - doubleclick to open file dialog");

    // One past the last button, a press rather than a release, and the toggle's id
    // change nothing.
    for (const KVL_CALLBACK& c : {press(ed_t::first_tab_id + ed_t::tab_count),
                                  press(ed_t::first_tab_id + ed_t::tab_set, kvl_zs::press),
                                  press(ed_t::id_active_track_toggle), press(ed_t::first_tab_id - 1)}) {
        // The list also holds the id just below the first button, so both ends of the id range are
        // covered.
        e.callback(c);
        EXPECT_TRUE(e.liveeditor_active());
    }

    // The direct forms skip the activation.
    e.gotoPlaylist();
    EXPECT_TRUE(e.playlist_active());
    EXPECT_EQ(int(e.playlist.history.size()), before + 1);
    // Called by itself, the step works on whichever tab is active now, here Playlist, and the
    // history grows by one more.
    e.call_tab_action();
    EXPECT_EQ(int(e.playlist.history.size()), before + 2);
    e.gotoPreload();
    EXPECT_TRUE(e.preload_active());
}

TEST_F(EditorTabs, DialogsHideWithTheirTabAndComeBackUnlessClosedMeanwhile)
{
    if (!wxTheApp || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ed_t& e = make_editor();
    e.select_tab(ed_t::tab_keystone);
    auto* open = new wxDialog(nullptr, wxID_ANY, "open");
    auto* closed_later = new wxDialog(nullptr, wxID_ANY, "closed later");
    auto* never_shown = new wxDialog(nullptr, wxID_ANY, "never shown");
    auto* other_tab = new wxDialog(nullptr, wxID_ANY, "set");
    // The last argument enters a dialog under a tab with 1 and takes it out again with 0.
    for (wxDialog* d : {open, closed_later, never_shown})
        e.register_in_tabbed_dialog_map(d, ed_t::tab_keystone, 1);
    e.register_in_tabbed_dialog_map(other_tab, ed_t::tab_set, 1);
    open->Show();
    closed_later->Show();

    // The list covers the dialogs of every tab, shown or not: three under Keystone and one under
    // Set.
    const std::vector<wxDialog*> listed = e.get_registered_dialogs();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.front(), other_tab) << "the highest tab's dialogs first";

    e.select_tab(ed_t::tab_liveeditor);
    EXPECT_FALSE(open->IsShown());
    EXPECT_FALSE(closed_later->IsShown());
    e.select_tab(ed_t::tab_keystone);
    EXPECT_TRUE(open->IsShown());
    EXPECT_TRUE(closed_later->IsShown());
    // Only dialogs that were showing when the tab was left come back with it; being registered is
    // not enough.
    EXPECT_FALSE(never_shown->IsShown());

    closed_later->Show(false); // the operator closes it
    e.select_tab(ed_t::tab_set);
    e.select_tab(ed_t::tab_keystone);
    EXPECT_TRUE(open->IsShown());
    EXPECT_FALSE(closed_later->IsShown()) << "a dialog closed meanwhile stays closed";

    // A dialog that goes while hidden is never shown again.
    e.select_tab(ed_t::tab_set);
    // The dialog leaves the map before it is destroyed, so that coming back to the tab finds no
    // pointer to a window that is going away.
    e.register_in_tabbed_dialog_map(open, ed_t::tab_keystone, 0);
    open->Destroy();
    e.select_tab(ed_t::tab_keystone);
    EXPECT_EQ(e.get_registered_dialogs().size(), 3u);

    // Each dialog is taken out under both tabs, so the loop need not know where it was registered.
    for (wxDialog* d : {closed_later, never_shown, other_tab}) {
        e.register_in_tabbed_dialog_map(d, ed_t::tab_keystone, 0);
        e.register_in_tabbed_dialog_map(d, ed_t::tab_set, 0);
        d->Destroy();
    }
    // Destroy only schedules a top-level window for deletion; the idle step carries it out before
    // the test ends.
    wxTheApp->ProcessIdle();
}

TEST_F(EditorTabs, TheCaptureTabShowsOnlyWhileTheCompressorHasWork)
{
    ed_t& e = make_editor();
    e.box = BBOX(0, 1, 6, 10);
    // One tab's width is the box width divided by the tabs shown: 6 / 5 = 1.2 without Capture and
    // 6 / 6 = 1 with it.
    EXPECT_EQ(e.shown_tab_count(), 5);
    EXPECT_FLOAT_EQ(e.getWidth(), 6.0f / 5.0f);
    kvl_compressionprogress::compressiontask row;
    e.compressionprogress.tasks.push_back(&row);
    EXPECT_EQ(e.shown_tab_count(), 6);
    EXPECT_FLOAT_EQ(e.getWidth(), 1.0f);
    // Besides hiding the tab again, this removes the pointer to a local object that the editor
    // outlives.
    e.compressionprogress.tasks.clear();
    // Hidden, but still chosen by index.
    e.setValue(5.0f);
    EXPECT_EQ(e.active_tab, uint32_t(ed_t::tab_capture));
}

TEST_F(EditorTabs, TheKioskButtonEndsKioskModeOnlyWhenTheChooserSaysSo)
{
    cfg->setBool("/windows/misc/", "kiosk_mode", true);
    ed_t& e = make_editor();
    ASSERT_TRUE(e.is_kiosk());
    // The chooser is shared by all editors. The lambda set below refers to this test's locals, so
    // the saved one must be put back before they go out of scope.
    const auto saved = ed_t::kiosk_chooser;
    // Without a chooser the button does nothing.
    ed_t::kiosk_chooser = nullptr;
    e.callback(press(ed_t::id_kiosk));
    EXPECT_TRUE(e.is_kiosk());
    int asked = 0;
    bool ended = false;
    ed_t::kiosk_chooser = [&] {
        ++asked;
        return ended;
    };
    e.callback(press(ed_t::id_kiosk, kvl_zs::press));
    EXPECT_EQ(asked, 0) << "a press opens nothing";
    e.callback(press(ed_t::id_kiosk));
    EXPECT_TRUE(e.is_kiosk()) << "the chooser was left without ending";
    ended = true;
    e.callback(press(ed_t::id_kiosk));
    EXPECT_FALSE(e.is_kiosk());
    // Only the two releases made while a chooser was set count; the press never reached it.
    EXPECT_EQ(asked, 2);
    e.go_kiosk();
    EXPECT_TRUE(e.is_kiosk());
    ed_t::kiosk_chooser = saved;
}

TEST_F(EditorTabs, ADoubleClickOnTheLiveEditorQueuesOpenMovie)
{
    if (!wxTheApp || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    int opened = 0;
    frame->Bind(
        wxEVT_MENU, [&](wxCommandEvent&) { ++opened; }, ed_t::open_movie_command);
    kvl_desktop_set_main_window(frame, nullptr);
    ed_t& e = make_editor();
    const struct {
        int tab;
        int state;
        int opens;
    } rows[] = {
        {ed_t::tab_liveeditor, kvl_zs::double_click, 1},
        {ed_t::tab_liveeditor, kvl_zs::press, 0},
        {ed_t::tab_preload, kvl_zs::double_click, 0},
        {ed_t::tab_keystone, kvl_zs::double_click, 0},
    };
    // Opening takes both the live editor tab and a double click; each other row changes one of the
    // two.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tab);
        opened = 0;
        e.go_to_specific_tab(ed_t::t_tabtype(r.tab));
        ZEIGERSTATUS zs;
        zs.state = r.state;
        e.pointer_callback(zs);
        // The command is queued rather than sent at once, so without this call the count would
        // stay 0 in every row.
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(opened, r.opens);
    }
    // The main window is unset before the frame is destroyed, so the desktop does not keep a
    // pointer to it.
    kvl_desktop_set_main_window(nullptr, nullptr);
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

TEST_F(EditorTabs, ReceiversPressTheNamedChildOfTheLastPlaceSentOnceSettled)
{
    ed_t& e = make_editor();
    std::vector<std::unique_ptr<probe>> adds;
    // Three places whose clips have a probe for their "Add" button.
    e.preload_bank.flush();
    for (unsigned i = 0; i < 3; ++i) {
        kvl_preloadspacebase& place = e.preload_bank.append_preload_place();
        adds.push_back(std::make_unique<probe>());
        // The clip's own children go first, so that the name "Add" can only lead to the probe.
        place.clip().children.reset();
        place.clip().addChild("Add", *adds.back());
    }
    EXPECT_EQ(e.getChild("flipflop").get(), &e.flipflop_receiver);

    // The clock is set by hand, which makes the settle time exact. Places 1, 3 and 2 arrive at
    // 1000, 1020 and 1040 ms, and the last frame in the loop runs at 1060, only 20 ms after the
    // last value.
    kvl_widget::millis = 1000;
    for (float v : {1.0f, 3.0f, 2.0f}) {
        t_event ev;
        ev.raw = v;
        e.add_receiver.setValue(ev);
        kvl_widget::millis += 20;
        e.add_receiver.before_render_frame();
    }
    EXPECT_TRUE(adds[1]->sets.empty()) << "nothing before the settle time";
    kvl_widget::millis += ed_t::receiver_settle_ms + 1;
    e.add_receiver.before_render_frame();
    // A second frame after the settle time must find nothing left to press.
    e.add_receiver.before_render_frame();
    // Places count from 1, so place 2 is the probe at index 1. It is pressed with the value 0.
    EXPECT_EQ(adds[1]->sets, std::vector<float>{0.0f}) << "place 2, pressed once";
    EXPECT_TRUE(adds[0]->sets.empty());
    EXPECT_TRUE(adds[2]->sets.empty());

    // Beyond the bank, below it and not a number: ignored. No such child: said.
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // A callback with the command's id acts at once, without the settle time. With three places
    // only 1 to 3 are valid, so 0 and 4 are the nearest misses.
    for (float v : {0.0f, 4.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()})
        e.callback(press(ed_t::id_add, kvl_cb::value_changed, v));
    for (const auto& a : adds)
        EXPECT_EQ(a->sets.size(), a == adds[1] ? 1u : 0u);
    EXPECT_TRUE(log.take_texts().empty());
    // Place 1 exists, but its clip has no child except "Add", so it is the name that fails to
    // resolve and not the place.
    e.callback(press(ed_t::id_swap, kvl_cb::value_changed, 1));
    bool said = false;
    for (const wxString& t : log.take_texts())
        said = said || t.Contains("Could not resolve command");
    EXPECT_TRUE(said);
    // The probes die with this function while the places live until the editor goes, so the clips
    // must let go of them here.
    for (auto& p : e.preload_bank.places)
        p->clip().children.reset();
}

// Adds two tracks that the editor can look up. The track manager is built before the editor and
// destroyed after it.
class EditorLiveClips : public EditorTabs {
protected:
    void SetUp() override
    {
        EditorTabs::SetUp();
        cfg->setLong("/windows/misc/", "track_count", 2);
        // With the slot emptied first, the check below proves that the new track manager entered
        // itself.
        services.set(kvl_widget::tr, nullptr);
        tracks = std::make_unique<kvl_trackmanager>();
        ASSERT_EQ(kvl_widget::tr, tracks.get());
        tracks->box = BBOX(0, 2, 8, 6);
        make_editor();
        editor->box = BBOX(0, 1, 8.5f, 10);
    }
    void TearDown() override
    {
        // The editor and then the tracks go before the base class clears the registry and restores
        // the slots; its own reset of the editor then finds nothing to do.
        editor.reset();
        tracks.reset();
        EditorTabs::TearDown();
    }
    ed_t& e() { return *editor; }
    std::unique_ptr<kvl_trackmanager> tracks;
};

TEST_F(EditorLiveClips, ShowActiveTrackOnlyHidesClipsThatPlayOnOtherTracksOnly)
{
    kvl_clip none, first, second, both;
    ASSERT_TRUE(tracks->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(&first), 0));
    ASSERT_TRUE(tracks->getTrack(1)->addLayer(kvl_wptr<kvl_clip>(&second), 0));
    // The shared clip uses slot 1 on both tracks, leaving the clips already in slot 0 where they
    // are.
    ASSERT_TRUE(tracks->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(&both), 1));
    ASSERT_TRUE(tracks->getTrack(1)->addLayer(kvl_wptr<kvl_clip>(&both), 1));
    tracks->setActiveTrack(0);
    // A clip is hidden only if it plays somewhere and not on the active track. One that plays
    // nowhere stays visible, as does one that plays on both tracks.
    const struct {
        kvl_clip* clip;
        bool hidden_when_on;
    } rows[] = {{&none, false}, {&first, false}, {&second, true}, {&both, false}};
    for (const auto& r : rows) {
        e().active_track_toggle.value = 0;
        EXPECT_FALSE(e().clip_hidden_by_toggle(*r.clip)) << "everything shows while the toggle is off";
        e().active_track_toggle.value = 1;
        EXPECT_EQ(e().clip_hidden_by_toggle(*r.clip), r.hidden_when_on);
    }
    tracks->setActiveTrack(1);
    EXPECT_TRUE(e().clip_hidden_by_toggle(first));
    EXPECT_FALSE(e().clip_hidden_by_toggle(second));
    // The clips are locals and the tracks outlive them, so the layers are cleared before the
    // function returns.
    for (int t = 0; t < 2; ++t)
        tracks->getTrack(unsigned(t))->clear_layers();
}

TEST_F(EditorLiveClips, MinimisePositionsCascadeInFifteenPlacesOrSitOverTheLayersSlot)
{
    // Five places to a row, 1.3 apart, each row 0.6 lower and the middle one shifted by 0.75.
    // Place 9 is row 1, column 4: x = 1 + 0.75 + 4 * 1.3 = 6.95 and y = 7 - 0.6 = 6.4.
    const struct {
        int n;
        double x, y;
    } cascade[] = {
        {0, 1.0, 7.0},  {1, 2.3, 7.0},  {4, 6.2, 7.0},  {5, 1.75, 6.4},
        {9, 6.95, 6.4}, {10, 1.0, 5.8}, {14, 6.2, 5.8},
    };
    std::vector<wxRealPoint> got;
    for (int i = 0; i < 16; ++i)
        got.push_back(e().getMinimizePosition({}, {}));
    for (const auto& r : cascade) {
        SCOPED_TRACE(r.n);
        EXPECT_NEAR(got[size_t(r.n)].x, r.x, 1e-9);
        EXPECT_NEAR(got[size_t(r.n)].y, r.y, 1e-9);
    }
    EXPECT_EQ(got[15], got[0]) << "the sixteenth place is the first";
    // The counter keeps counting past 15; only the place taken from it wraps round.
    EXPECT_EQ(e().minimize_counter, 16);

    // Over the slot: track height 4 / 2 = 2; odd slots sit higher in the track.
    kvl_clip a, b;
    const kvl_wptr<kvl_layer> even = tracks->getTrack(1)->addLayer(kvl_wptr<kvl_clip>(&a), 2);
    const kvl_wptr<kvl_layer> odd = tracks->getTrack(1)->addLayer(kvl_wptr<kvl_clip>(&b), 3);
    ASSERT_TRUE(even && odd);
    const double slots = double(kvl_layermanager::getCurrentSessionLayerCount());
    const wxRealPoint pe = e().getMinimizePosition(even, tracks->getTrack(1));
    const wxRealPoint po = e().getMinimizePosition(odd, tracks->getTrack(1));
    // Slot 2 lies two slot widths to the right of 0.85, with the 6.8 units shared equally among
    // the session's layer slots.
    EXPECT_NEAR(pe.x, 0.85 + 6.8 / slots * 2, 1e-6);
    // The tracks' box starts at 2 and track 1 lies one track height above that, at 4. The even
    // slot adds 0.2 of the height and gives 4.4; the odd one adds 0.4 and gives 4.8.
    EXPECT_NEAR(pe.y, 2 + 2 + 2 * 0.2, 1e-6);
    EXPECT_NEAR(po.x, 0.85 + 6.8 / slots * 3, 1e-6);
    EXPECT_NEAR(po.y, 2 + 2 + 2 * 0.4, 1e-6);
    EXPECT_EQ(e().minimize_counter, 16) << "the cascade is not used";
    tracks->getTrack(1)->clear_layers();
}

} // namespace
