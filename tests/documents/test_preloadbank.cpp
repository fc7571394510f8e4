// The preload bank as a widget and as a queue: its grid from the zoom, the
// places it makes (fixture mode limiting them), the lookups others use, the
// open place, the free-place search, the import of media files with its start
// place and policy, drops, and serving the queue one entry per frame with
// Cancel All apart from other failures.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <tinyxml.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "documents/kvl_preload_resetdialogs.h"
#include "documents/kvl_preloadbank.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Drives one kvl_preloadbank per test, both as a widget and as a queue. Imports and drops put
// entries into loadmap, keyed by place and holding a path or an XML element; check_loadmap or
// before_render_frame then takes off one entry per call, or the whole queue on Cancel All. Static
// askers and runners stand in for the operator; they outlive a test, so TearDown clears them. The
// registry is set before the bank is built, and the bank is destroyed before the registry and
// services go.
class PreloadBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr);
        conf->setBool("/io/", "translate_active_to_fixture_mode", false);
        // If this fails, bank stays null: gtest leaves out the test body but still runs TearDown,
        // where resetting a null pointer does nothing.
        ASSERT_TRUE(media.openVerifyInit(&media_name));
        bank = std::make_unique<kvl_preloadbank>();
    }
    void TearDown() override
    {
        // The bank goes first, while the registry and services it was built with still stand. The
        // registry is cleared after both resets, so that it also handles widgets marked during
        // them.
        bank.reset();
        tracks.reset();
        kvl_preloadbank::number_asker = nullptr;
        kvl_preloadbank::media_file_asker = nullptr;
        kvl_dialog_preload_reset_all::runner = nullptr;
        kvl_dialog_preload_reset_this::runner = nullptr;
        registry->clear_widgets_marked_for_deletion();
        services.restore();
    }

    // A bank of n places in the default zoom.
    void places(unsigned n)
    {
        // init drops the places the bank had, which resize_preloads cannot do as it only grows. So
        // places(10) gives 10 again after a table row that ended with 13.
        bank->init(wxSize(0, 0));
        bank->resize_preloads(n);
    }
    kvl_preloadclip& clip(unsigned i) { return *bank->getPreload(i); }
    // The queued places in order, with their behaviours.
    std::vector<std::pair<int, int>> queued() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& [place, item] : bank->loadmap)
            out.emplace_back(place, int(item.behaviour));
        return out;
    }
    // The set sorts by text, and the files are queued in that order: f0.png, then f1.png. Text and
    // number order agree up to n = 10; beyond that f10.png would come before f2.png.
    static std::set<wxString> files(int n)
    {
        std::set<wxString> out;
        for (int i = 0; i < n; ++i)
            out.insert(wxString::Format("/media/f%d.png", i));
        return out;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::solid_media media{8, 8, 100, 10}; // outlives every clip
    wxString media_name{"/shows/a/solid.mov"};
    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_preloadbank> bank;
};

} // namespace

TEST_F(PreloadBank, ZoomSetsTheColumnsAndFullRowsCount)
{
    places(15);
    // Columns are 20 x (1 - zoom) cut to a whole number, but at least 1; rows are the 15 places
    // divided by that, the rest dropped. Zoom 0.02 gives 19.6, so 19 columns and no full row; 0.96
    // gives 0.8, which becomes 1 column with 15 rows.
    const struct {
        float zoom;
        int columns;
        int rows;
    } rows[] = {
        {0.5f, 10, 1},
        {0.0f, 20, 0},
        {0.96f, 1, 15},
        {0.02f, 19, 0},
        {1.0f, 1, 15},
        {0.75f, 5, 3},
        // 20 x (1 - 0.8) in single precision is just below 4.
        {0.8f, 3, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zoom);
        // The slider reports its change to the bank, which recomputes the grid.
        bank->zoom_slider.setValue(row.zoom);
        EXPECT_EQ(bank->columns, row.columns);
        EXPECT_EQ(bank->rows, row.rows);
    }
}

TEST_F(PreloadBank, InitMakesTheConfiguredPlacesAndTakesTheStoredZoom)
{
    // Stored before init, which reads it. The size only sets the number of places, 3 x 5 = 15; the
    // grid follows the zoom, with 20 x (1 - 0.75) = 5 columns and 15 / 5 = 3 rows.
    conf->setDouble("/windows/misc/preload", "slider_ui_preloadbank", 0.75);
    bank->init(wxSize(3, 5));
    EXPECT_EQ(bank->getPreloadCount(), 15u);
    EXPECT_EQ(bank->columns, 5);
    EXPECT_EQ(bank->rows, 3);
    for (unsigned i = 0; i < 15; ++i)
        EXPECT_EQ(clip(i).place_index, i);

    // The destructor keeps the zoom for the next start.
    bank->zoom_slider.setValue(0.25f);
    bank.reset();
    // 0.25 is exact as a float, so nothing is lost between the float slider and the stored double.
    EXPECT_DOUBLE_EQ(conf->getDouble("/windows/misc/preload", "slider_ui_preloadbank", 0), 0.25);
}

TEST_F(PreloadBank, FixtureModeLimitsThePlacesToTheTracksSlots)
{
    conf->setLong("/windows/misc/", "track_count", 3);
    tracks = std::make_unique<kvl_trackmanager>();
    services.set(kvl_widget::tr, tracks.get());
    const int slots = kvl_layermanager::getCurrentSessionLayerCount() * 3;
    conf->setBool("/io/", "translate_active_to_fixture_mode", true);
    const struct {
        int cols, rows;
        bool limited;
    } rows[] = {{5, 1, true}, {3, 1, false}, {4, slots / 4 + 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cols);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        bank->init(wxSize(row.cols, row.rows));
        // Whatever size a row asks for, it ends with whole groups of 4 within the slots: 15 slots
        // would give 12 places. The limited flag only tells whether the message is logged as well.
        EXPECT_EQ(bank->getPreloadCount(), size_t(slots / 4 * 4));
        size_t limited = 0;
        for (const wxString& t : log.take_texts())
            limited += t.Contains("C0001:Preload size limited because fixture mode active");
        EXPECT_EQ(limited, row.limited ? 1u : 0u);
    }
    conf->setBool("/io/", "translate_active_to_fixture_mode", false);
}

TEST_F(PreloadBank, GetPreloadIsEmptyOutsideThePlacesAndThrowsForAHole)
{
    places(3);
    // As int the last two indexes would be negative and pass a signed check against 3, so the
    // bound has to be compared unsigned.
    const struct {
        unsigned index;
        bool found;
    } rows[] = {{0, true}, {2, true}, {3, false}, {unsigned(-1), false}, {0x80000000u, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        const kvl_wptr<kvl_preloadclip> p = bank->getPreload(row.index);
        EXPECT_EQ(bool(p), row.found);
        if (row.found) {
            EXPECT_EQ(p->place_index, row.index);
        }
    }
    // A hole lies inside the bounds. It throws, unlike an index outside them, because it means the
    // bank itself is broken and not that the caller asked too far.
    bank->places[1].reset();
    EXPECT_THROW(bank->getPreload(1), std::runtime_error);
}

TEST_F(PreloadBank, CommentsNameOrNumberThePlacesAndStayCachedUntilANameChanges)
{
    places(3);
    clip(0).setName("A");
    clip(2).setName("C");
    // An unnamed place shows its number counted from 1, so index 1 gives "2".
    const wxString first[] = {"A", "2", "C"};
    EXPECT_EQ(bank->getPreloadComments(), wxArrayString(3, first));
    bank->append_preload_place();
    // Appending does not drop the cached list, so it can be shorter than the bank: 3 comments for
    // 4 places. The next setName makes it be built again, with all four.
    EXPECT_EQ(bank->getPreloadComments().GetCount(), 3u);
    clip(1).setName("B");
    const wxString expected[] = {"A", "B", "C", "4"};
    EXPECT_EQ(bank->getPreloadComments(), wxArrayString(4, expected));
}

TEST_F(PreloadBank, AddingPlacesAsksForANumberAndAppendsThatMany)
{
    places(15);
    // The counts run on from row to row: 15 + 3 = 18, then 0 and -1 add nothing, then 18 + 1 = 19.
    // -1 is what wxWidgets' number prompt returns when it is cancelled.
    const struct {
        long answer;
        size_t count;
    } rows[] = {{3, 18}, {0, 18}, {-1, 18}, {1, 19}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        wxString message, prompt, caption;
        long def = 0, lo = 0, hi = 0;
        kvl_preloadbank::number_asker = [&](const wxString& m, const wxString& p, const wxString& c, long d,
                                            long min, long max) {
            message = m, prompt = p, caption = c, def = d, lo = min, hi = max;
            return row.answer;
        };
        bank->add_preload_places_interactive();
        EXPECT_EQ(bank->getPreloadCount(), row.count);
        EXPECT_EQ(message, wxString("Add preload places"));
        EXPECT_EQ(prompt, wxString("Preload places"));
        EXPECT_EQ(caption, wxString("Preload places"));
        EXPECT_EQ(def, 5);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 500);
    }
    // Growing never removes.
    bank->resize_preloads(4);
    EXPECT_EQ(bank->getPreloadCount(), 19u);
}

TEST_F(PreloadBank, PlacesOpenOnAReleaseAndCloseOnTheirCloseButton)
{
    places(2);
    kvl_preloadspacebase& p = *bank->places[0];
    EXPECT_EQ(p.getType(), 42);
    EXPECT_EQ(p.preload_button.getType(), 14);
    EXPECT_FALSE(p.isAnimated());
    EXPECT_FLOAT_EQ(p.getDesiredXDist(), 0.1f * p.getCurrentXSize());
    EXPECT_FLOAT_EQ(p.getDesiredYDist(), p.getDesiredXDist());
    // Without this the two distances above could match as 0 = 0.1 x 0.
    EXPECT_GT(p.getCurrentXSize(), 0);

    // The rows share one place, so each starts from the state the row before left. Only releases
    // act: the close id closes, and the other ids tried, even 7, open. The clip's own active flag
    // has to follow the place in each step.
    const struct {
        int id, kind;
        bool open_after;
    } rows[] = {
        {kvl_preloadspacebase::id_button, kvl_zs::press, false},
        {kvl_preloadspacebase::id_button, kvl_zs::release, true},
        {kvl_preloadspacebase::id_close_preview, kvl_zs::press, true},
        {kvl_preloadspacebase::id_close_preview, kvl_zs::release, false},
        {kvl_preloadspacebase::id_clip, kvl_zs::release, true},
        {7, kvl_zs::release, true},
        {kvl_preloadspacebase::id_close_preview, kvl_zs::release, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.id << "/" << row.kind);
        p.callback(KVL_CALLBACK{float(row.id), 0, 0, float(row.kind)});
        EXPECT_EQ(p.is_active(), row.open_after);
        EXPECT_EQ(p.preload_clip.active != 0, row.open_after);
    }
}

TEST_F(PreloadBank, ClosingAPlaceOpenedForThePlaylistGoesBackToIt)
{
    places(4);
    int back_to_playlist = 0;
    bank->show_playlist_tab = [&] { ++back_to_playlist; };
    // active_place is still empty here, and closing with no open place throws instead of doing
    // nothing.
    EXPECT_THROW(bank->handle_button_close_active(), std::runtime_error);

    bank->places[1]->on_activate();
    // setActivePreload closes place 1, opens place 2 and remembers that the playlist asked for it.
    // on_activate alone leaves no such mark, which is what the two later closings depend on.
    bank->setActivePreload(2);
    EXPECT_FALSE(bank->places[1]->is_active());
    ASSERT_TRUE(bank->places[2]->is_active());
    // The next drawing takes the open place up.
    bank->active_place = kvl_wptr<kvl_preloadspacebase>(bank->places[2].get());
    bank->callback(KVL_CALLBACK{float(kvl_preloadbank::id_close), 0, 0, float(kvl_zs::release)});
    EXPECT_FALSE(bank->places[2]->is_active());
    EXPECT_FALSE(bank->active_place);
    EXPECT_EQ(back_to_playlist, 1);

    // Opened by the operator in the grid: the tab stays.
    bank->places[3]->callback(KVL_CALLBACK{0, 0, 0, float(kvl_zs::release)});
    bank->active_place = kvl_wptr<kvl_preloadspacebase>(bank->places[3].get());
    bank->handle_button_close_active();
    // Still 1: the first close used up the way back, and opening a place through its own callback
    // sets no new one.
    EXPECT_EQ(back_to_playlist, 1);

    // An index beyond the places only closes.
    bank->places[0]->on_activate();
    bank->setActivePreload(40);
    for (const auto& p : bank->places)
        EXPECT_FALSE(p->is_active());
}

TEST_F(PreloadBank, AFreePlaceHasNoMediaAndNothingQueued)
{
    places(5);
    // Each place tests one reason: 0 has media, 1 a queued element, 2 a queued path. Place 3 has
    // an entry holding neither, so it counts as free, and place 4 has no entry at all.
    clip(0).setMedia(&media, 1);
    bank->loadmap[1].element = std::make_unique<TiXmlElement>("clipdescription");
    bank->loadmap[2].path = "/media/queued.png";
    bank->loadmap[3]; // what an earlier search left: holds nothing

    EXPECT_EQ(bank->get_first_free_preeload_or_append_free_place()->place_index, 3u);
    // The search alone reserves nothing, so this call gets place 3 again. Queuing the path is what
    // takes the place, and the next file therefore goes to 4.
    EXPECT_EQ(bank->load_preload_at_free_index("/media/a.png"), 3);
    EXPECT_EQ(bank->load_preload_at_free_index("/media/b.png"), 4);
    EXPECT_EQ(bank->getPreloadCount(), 5u);
    // None free: a place is appended for each.
    EXPECT_EQ(bank->load_preload_at_free_index("/media/c.png"), 5);
    EXPECT_EQ(bank->getPreloadCount(), 6u);
    EXPECT_EQ(bank->loadmap.at(5).path, wxString("/media/c.png"));
    EXPECT_EQ(int(bank->loadmap.at(5).behaviour), int(setmedia_reset));
}

// A place whose medium could not be opened (a drive not mounted yet) keeps
// it for the next save and opening: it is no free place.
TEST_F(PreloadBank, APlaceWhoseMediumIsMissingIsNoFreePlace)
{
    places(3);
    clip(0).setMedia(&media, 1);
    clip(1).missing_medium = kvl_preloadclip::t_missing_medium{"/drive/gone.png", nullptr};
    EXPECT_EQ(bank->get_first_free_preeload_or_append_free_place()->place_index, 2u);
    EXPECT_EQ(bank->load_preload_at_free_index("/media/a.png"), 2);
    // An entry here would replace the remembered medium once the queue is served.
    EXPECT_EQ(bank->loadmap.count(1), 0u);
}

TEST_F(PreloadBank, ImportAsksForStartAndPolicyWhenSeveralFilesGoIntoThePlaces)
{
    // start counts places from 0, the spin control from 1: start 4 is shown as 5, and spin 5
    // queues from place 4. Spin 0 means no place. The question comes only for several files
    // starting inside the bank; without it each entry is queued as setmedia_ask. A bank that is
    // too small grows to one place more than the files need: spin 10 with three files fills 9 to
    // 11, needs 12 places and gets 13.
    const struct {
        const char* what;
        unsigned places;
        int files;
        long start;
        bool dialog;
        int answer, spin, policy; // what the operator gives
        std::vector<std::pair<int, int>> queued;
        size_t count_after;
    } rows[] = {
        {"three on place 4, kept",
         10,
         3,
         4,
         true,
         wxID_OK,
         5,
         reset_all::policy_keep,
         {{4, setmedia_keep}, {5, setmedia_keep}, {6, setmedia_keep}},
         10},
        {"start moved to 10 grows the bank",
         10,
         3,
         4,
         true,
         wxID_OK,
         10,
         reset_all::policy_reset,
         {{9, setmedia_reset}, {10, setmedia_reset}, {11, setmedia_reset}},
         13},
        {"ask per preload",
         10,
         2,
         0,
         true,
         wxID_OK,
         1,
         reset_all::policy_ask,
         {{0, setmedia_ask}, {1, setmedia_ask}},
         10},
        {"cancelled", 10, 3, 4, true, wxID_CANCEL, 5, reset_all::policy_keep, {}, 10},
        {"spin 0 queues nothing", 10, 3, 4, true, wxID_OK, 0, reset_all::policy_keep, {}, 10},
        {"one file: no question", 10, 1, 4, false, 0, 0, 0, {{4, setmedia_ask}}, 10},
        {"after the last place: no question",
         15,
         2,
         15,
         false,
         0,
         0,
         0,
         {{15, setmedia_ask}, {16, setmedia_ask}},
         18},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.dialog && !kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        places(row.places);
        bank->loadmap.clear();
        int asked = 0;
        kvl_dialog_preload_reset_all::runner = [&](kvl_dialog_preload_reset_all& d) {
            ++asked;
            EXPECT_EQ(d.spin_start->GetMin(), 0);
            // One more than the number of places, so the operator can choose to start right after
            // the last one: 11 stands for index 10 in a bank of 10.
            EXPECT_EQ(d.spin_start->GetMax(), int(row.places) + 1);
            EXPECT_EQ(d.start_value(), int(row.start) + 1);
            EXPECT_EQ(d.policy(), reset_all::policy_reset);
            d.spin_start->SetValue(row.spin);
            d.radio_policy->SetSelection(row.policy);
            return row.answer;
        };
        bank->openmanyfiles(files(row.files), row.start);
        EXPECT_EQ(asked, row.dialog ? 1 : 0);
        EXPECT_EQ(queued(), row.queued);
        EXPECT_EQ(bank->getPreloadCount(), row.count_after);
    }
}

TEST_F(PreloadBank, DropsGoAfterTheLastPlaceAndTheMenuAsksForFiles)
{
    places(15);
    int tab_shown = 0;
    bank->show_preload_tab = [&] { ++tab_shown; };
    EXPECT_TRUE(bank->on_drop_files(files(2)));
    EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{15, setmedia_ask}, {16, setmedia_ask}}));
    EXPECT_EQ(bank->loadmap.at(15).path, wxString("/media/f0.png"));
    EXPECT_EQ(bank->loadmap.at(16).path, wxString("/media/f1.png"));
    EXPECT_EQ(bank->getPreloadCount(), 18u);

    // The menu's import: nothing chosen, nothing queued.
    bank->loadmap.clear();
    kvl_preloadbank::media_file_asker = [] { return wxArrayString(); };
    // An empty set makes openmanyfiles ask for the files itself.
    bank->openmanyfiles({}, 0);
    EXPECT_TRUE(bank->loadmap.empty());
    kvl_preloadbank::media_file_asker = [] {
        wxArrayString a;
        a.Add("/media/only.png");
        return a;
    };
    bank->openmanyfiles({}, 0);
    EXPECT_EQ(queued(), (std::vector<std::pair<int, int>>{{0, setmedia_ask}}));
    // Three calls, three times shown: the tab comes up even when the operator chose no file.
    EXPECT_EQ(tab_shown, 3);
}

TEST_F(PreloadBank, TheQueueServesOnePlacePerFrameInPlaceOrder)
{
    places(6);
    std::vector<wxString> asked;
    kvl_dialog_preload_reset_this::runner = nullptr;
    // Replaces the bank's own hook, which would build the dialog, so this test needs no display.
    // It is set after places() so that the setup cannot put the other one back.
    kvl_preloadclip::ask_reset_question = [&](const wxString& q) {
        asked.push_back(q);
        return int(kvl_preloadclip::reset_answer_skip);
    };
    // Queued out of order on purpose. With the two entries below the keys are 1, 2, 3, 4 and 9,
    // and they are served in that order: 1 asks about "Preload 2", 2 holds nothing, 3 and 4 ask,
    // and 9 is dropped without a question.
    for (int i : {4, 1, 3}) {
        clip(unsigned(i)).modified = 1;
        bank->loadmap[i].path = "/media/x.png";
        bank->loadmap[i].behaviour = setmedia_ask;
    }
    bank->loadmap[9].path = "/media/beyond.png"; // beyond the places: dropped
    bank->loadmap[2];                            // left by a search: nothing to do

    const std::vector<std::vector<wxString>> after_each = {
        {"Preload 2: Reset clip?"},
        {"Preload 2: Reset clip?"},
        {"Preload 2: Reset clip?", "Preload 4: Reset clip?"},
        {"Preload 2: Reset clip?", "Preload 4: Reset clip?", "Preload 5: Reset clip?"},
        {"Preload 2: Reset clip?", "Preload 4: Reset clip?", "Preload 5: Reset clip?"},
    };
    size_t left = bank->loadmap.size();
    for (const auto& expected : after_each) {
        bank->before_render_frame();
        EXPECT_EQ(asked, expected);
        // Every frame takes exactly one entry, also the empty one and the one beyond the places: 5
        // entries go down to 0 in five frames.
        EXPECT_EQ(bank->loadmap.size(), --left);
    }
    bank->before_render_frame();
    EXPECT_TRUE(bank->loadmap.empty());
}

TEST_F(PreloadBank, CancelAllDropsTheQueueAndOtherFailuresOnlyTheirEntry)
{
    places(6);
    for (int i = 0; i < 6; ++i) {
        clip(unsigned(i)).modified = 1;
        bank->loadmap[i].path = "/media/x.png";
        bank->loadmap[i].behaviour = setmedia_ask;
    }
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    int asked = 0;
    kvl_preloadclip::ask_reset_question = [&](const wxString&) -> int {
        // The first question fails, which stands for any load that throws. Entry 0 is used up and
        // logged as preload 1, while entries 1 to 5 stay for later calls.
        if (++asked == 1)
            throw std::runtime_error("Null pointer");
        return int(kvl_preloadclip::reset_answer_cancel_all);
    };
    bank->check_loadmap();
    EXPECT_EQ(bank->loadmap.size(), 5u) << "a failure consumes its own entry only";
    bool logged = false;
    for (const wxString& t : log.take_texts())
        logged = logged || (t.Contains("Could not load preload 1") && t.Contains("Null pointer"));
    EXPECT_TRUE(logged);

    // A stored preload beyond the six places, to show that Cancel All clears the queue as a whole
    // and not just the media files that would ask.
    bank->loadmap[7].element = std::make_unique<TiXmlElement>("clipdescription");
    bank->check_loadmap();
    EXPECT_TRUE(bank->loadmap.empty()) << "Cancel All drops every pending load, stored preloads too";
    EXPECT_EQ(asked, 2);
}

TEST_F(PreloadBank, TheResetQuestionsAnswersThroughTheDialog)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    places(4);
    // The bank put its dialog behind the preloads' question.
    ASSERT_TRUE(bool(kvl_preloadclip::ask_reset_question));
    // One answer for each expected question. There are three for four entries because the third
    // cancels the rest; a fourth question would call front() on an empty vector.
    std::vector<int> answers = {kvl_dialog_preload_reset_this::answer_keep,
                                kvl_dialog_preload_reset_this::answer_skip,
                                kvl_dialog_preload_reset_this::answer_cancel_all};
    std::vector<wxString> questions;
    kvl_dialog_preload_reset_this::runner = [&](kvl_dialog_preload_reset_this& d) {
        questions.push_back(d.text_question->GetLabel());
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    for (int i = 0; i < 4; ++i) {
        clip(unsigned(i)).modified = 1;
        bank->loadmap[i].path = "/media/x.png";
        bank->loadmap[i].behaviour = setmedia_ask;
    }
    bank->check_loadmap();
    bank->check_loadmap();
    // Keep and skip each use up their own entry, leaving places 2 and 3.
    EXPECT_EQ(bank->loadmap.size(), 2u);
    bank->check_loadmap();
    EXPECT_TRUE(bank->loadmap.empty());
    EXPECT_EQ(questions, (std::vector<wxString>{"Preload 1: Reset clip?", "Preload 2: Reset clip?",
                                                "Preload 3: Reset clip?"}));
}

TEST_F(PreloadBank, TheWheelNeverConsumesAndWaitsForItsTabAndAClosedGrid)
{
    places(15);
    bool tab_showing = false;
    bank->preload_tab_showing = [&] { return tab_showing; };
    bank->scrollbar.setValue(0.5f);
    bank->zoom_slider.setValue(0.5f);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // 120 is one notch of a usual wheel; the other event keeps its default rotation of 0.
    wheel.m_wheelRotation = 120;
    wxMouseEvent still(wxEVT_MOUSEWHEEL);
    // Drawn nowhere the pointer can be.
    bank->extents = BBOX{-1000, -1000, -900, -900};

    // The last row has rotation, the right tab and a closed grid, which leaves only the pointer's
    // position to hold the wheel back.
    const struct {
        const char* what;
        const wxMouseEvent* event;
        bool tab;
        bool open_place;
    } rows[] = {
        {"no rotation", &still, true, false},
        {"another tab", &wheel, false, false},
        {"a place open", &wheel, true, true},
        {"pointer outside the bank", &wheel, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tab_showing = row.tab;
        if (row.open_place)
            bank->active_place = kvl_wptr<kvl_preloadspacebase>(bank->places[0].get());
        else
            bank->active_place.release();
        EXPECT_EQ(bank->event_happened(*row.event), pass_on);
        EXPECT_FLOAT_EQ(bank->scrollbar.getValue(), 0.5f);
        EXPECT_FLOAT_EQ(bank->zoom_slider.getValue(), 0.5f);
    }
    bank->active_place.release();
}
