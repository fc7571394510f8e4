// The set without GL: its transport buttons, its own receiver (patches counted
// from 0) and the five indexed receivers (IO load index), OSC numbers (counted
// from 1), names, "clear" and the "info" reply read by a loopback peer,
// reordering by drag and drop, and making patches through the name and
// replace questions. Patches here hold no tracks, so playing one only reaches
// the track manager's loadPatch, which makes it the set's last activated one.
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Fixture shared by all the tests below. Rows usually bring the set to a known state, act through
// a widget value, an OSC message or a direct call, and then compare order(), a journal or the
// registry's widget count with the expected result.
class Set : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry comes first because the widgets made below are looked up and counted in it.
        // The set pointer stays null until the set exists.
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr).set(kvl_widget::st, nullptr);
        // Written before the manager is created, so that it has two tracks. The transport test
        // depends on this number when it expects the active track to be plays % 2.
        cfg->setLong("/windows/misc/", "track_count", 2);
        manager = std::make_unique<kvl_trackmanager>();
        set = std::make_unique<kvl_set>();
        services.set(kvl_widget::st, set.get());
        kvl_test::set_frame_clock(1000.0);
    }

    void TearDown() override
    {
        // These hooks are static or global and hold lambdas that capture locals of a test by
        // reference, so they must not outlast the test body.
        kvl_set::ask_name = nullptr;
        kvl_set::ask_replace = nullptr;
        kvl_set::show_saved_hook = nullptr;
        kvl_messagebox_hook = nullptr;
        // The set goes before the manager, and the registry is deleted last, after one more pass
        // over the widgets still marked for deletion. Deleting it earlier would leave those
        // widgets and the destructors without the registry they belong to.
        set.reset();
        manager.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
    }

    // A patch made as the set's file reader makes them, appended.
    kvl_patch& add(const wxString& name, int io_index = 0)
    {
        // Once appended, the patch belongs to the set: clearPatches and deletePatch delete it. A
        // patch merely pushed onto the patches vector is not owned this way.
        auto* p = new kvl_patch;
        // The index first: setting it adds "/<index>" to the name.
        p->io_load_index.setIntValue(io_index);
        p->setName(name);
        set->appendPatch(p);
        // This numbers the patches and also renames those whose name is a plain number or empty,
        // so the name passed in is not always the one read back.
        set->updatePatchPositions();
        return *p;
    }
    void add_all(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            add(wxString::FromUTF8(n));
    }

    // Joins the names in set order with commas, so three patches give "a,b,c" and an empty set
    // gives an empty string.
    std::string order() const
    {
        std::string s;
        for (const kvl_wptr<kvl_patch>& p : set->patches)
            s += (s.empty() ? "" : ",") + p->getName().utf8_string();
        return s;
    }

    // What reaching the patches did: the one played (-1 none), those stopped
    // and those paused, as indexes.
    struct journal {
        // Derived from last_activated through indexOf, which returns -1 for an empty handle.
        int played = -1;
        std::vector<int> stopped, paused;
        // Comparing all members lets a row expect {} to mean that nothing was played, stopped or
        // paused, so an unwanted side effect fails the row too.
        bool operator==(const journal&) const = default;
    };
    // Clears just the traces that read_journal looks at. The current index and io_select_index
    // survive, so a selection made in one row is still there in the next.
    void reset_journal()
    {
        set->last_activated.release();
        for (const kvl_wptr<kvl_patch>& p : set->patches) {
            p->stop_button.toggled = 0;
            p->paused = false;
        }
    }
    // Works from the state left behind rather than from recorded calls: a toggled stop button
    // counts as stopped, the paused flag as paused.
    journal read_journal() const
    {
        journal j;
        j.played = set->indexOf(set->last_activated.get());
        for (int i = 0; i < set->count(); ++i) {
            if (set->patches[size_t(i)]->stop_button.toggled)
                j.stopped.push_back(i);
            if (set->patches[size_t(i)]->paused)
                j.paused.push_back(i);
        }
        return j;
    }

    // A raw input value through one receiver, delivered once it has settled.
    void deliver(kvl_widget& receiver, float raw)
    {
        // Value and raw are set alike, as for an input that no range mapping has changed.
        t_event e;
        e.value = raw;
        e.raw = raw;
        e.kind = t_event::kind_set;
        receiver.setValue(e);
        // Moves well past the settle time before the frame callback runs, since a receiver acts in
        // before_render_frame and not in setValue. The clock only goes forward, so deliveries in
        // one test follow each other in time.
        now += 500;
        kvl_test::set_frame_clock(now);
        receiver.before_render_frame();
    }
    // The result is dereferenced unchecked, so the name must be that of an existing child.
    kvl_widget& child(const char* name) { return *set->getChild(name); }

    // Returns whether the set took the message as a command. When an id is passed, args must also
    // write it as the first argument of the message, as the handler expects the command behind it.
    bool handle(const std::function<void(osc::OutboundPacketStream&)>& args, const wxString& id = wxString())
    {
        return set->osc_handler(wire.send(args), id);
    }

    // Declared before the configuration reference because members are constructed in this order
    // and destroyed in reverse: the temporary home is in place before the configuration is first
    // reached and outlives the reference.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_set> set;
    kvl_oscwire::osc_wire wire{"/kvl/set"};
    // Must equal the clock value given in SetUp, because deliver and the settle test count on from
    // here.
    double now = 1000.0;
};

TEST_F(Set, StartsWithItsAddressChildrenAndNothingActive)
{
    EXPECT_EQ(reg->getStaticWidget("/kvl/set").get(), static_cast<kvl_widget*>(set.get()));
    EXPECT_EQ(set->getType(), kvl_wt::set);
    EXPECT_EQ(set->current_index, kvl_set::unset_index);
    EXPECT_FLOAT_EQ(set->scrollbar.getValue(), 1.0f);
    const char* names[] = {"first",
                           "play",
                           "prev",
                           "next",
                           "play_patch_indexed",
                           "stop_patch_indexed",
                           "pause_patch_indexed",
                           "active_patch_indexed",
                           "active_patch_action_indexed"};
    for (const char* n : names)
        EXPECT_TRUE(set->getChild(n)) << n;
    ASSERT_EQ(set->buttons.size(), 4u);
    EXPECT_EQ(set->buttons[1].get(), static_cast<kvl_button*>(&set->play_button));
    EXPECT_TRUE(set->play_button.arrow_only);
}

// The four buttons, pressed as the operator or a remote value presses them.
TEST_F(Set, TransportStepsWithoutWrapping)
{
    // The order must match the button array in the loop, which is indexed by these values.
    enum op { first, play, prev, next };
    struct row {
        const char* what;
        int patches;
        std::vector<op> ops;
        int index_after;
        int activated; // -1 none
        int plays;     // loads seen (the active track advances with each)
    };
    // Stepping clamps at both ends. With three patches, four plays go 0, 1, 2 and 2 again, so the
    // index ends at 2 after 4 loads. "first" sets the index to -1 yet marks patch 0 as last
    // activated, so the following play or next lands on 0. Next and prev also move last_activated,
    // but load nothing.
    const row rows[] = {
        {"a new set: play plays the first", 3, {play}, 0, 0, 1},
        {"a new set: next selects the first without playing", 3, {next}, 0, 0, 0},
        {"first goes before the first patch and selects it", 3, {next, next, first}, -1, 0, 0},
        {"after first, play plays patch 1", 3, {next, next, first, play}, 0, 0, 1},
        {"play at the end replays the last", 3, {play, play, play, play}, 2, 2, 4},
        {"next stops at the last", 3, {next, next, next, next, next}, 2, 2, 0},
        {"prev stops at the first", 3, {next, next, prev, prev, prev}, 0, 0, 0},
        {"prev from before the first", 3, {first, prev}, 0, 0, 0},
        {"an empty set plays nothing", 0, {play, next, prev}, 0, -1, 0},
        {"first of an empty set", 0, {first}, -1, -1, 0},
    };
    for (const row& r : rows) {
        set->clearPatches();
        // clearPatches keeps the index, so a row that is to start like a new set has to put it
        // back by hand.
        set->current_index = kvl_set::unset_index;
        set->last_activated.release();
        for (int i = 0; i < r.patches; ++i)
            add(wxString::Format("p%d", i));
        // From track 0 with two tracks, each play moves to the other one: one play ends on 1, four
        // plays end on 0 again.
        manager->setActiveTrack(0);
        int plays = 0;
        for (op o : r.ops) {
            // Playing raises this flag while next, prev and first leave it down. Lowering it
            // before each press and adding it afterwards therefore counts the loads.
            kvl_set::autoscroll_flag = false;
            kvl_button* b[] = {&set->first_button, &set->play_button, &set->prev_button, &set->next_button};
            b[o]->setValue(0.0f); // a release
            plays += kvl_set::autoscroll_flag;
        }
        EXPECT_EQ(set->current_index, r.index_after) << r.what;
        EXPECT_EQ(set->indexOf(set->last_activated.get()), r.activated) << r.what;
        EXPECT_EQ(plays, r.plays) << r.what;
        // Keep running is off: each play moves on to the next track first.
        EXPECT_EQ(manager->getActiveTrackIndex(), r.plays % 2) << r.what;
    }
}

TEST_F(Set, PlayKeepsTheTrackWhenThePatchKeepsRunning)
{
    add("a").keep_running.setValue(1.0f);
    // Starting on track 1 makes the difference visible: moving on would wrap to track 0, whereas a
    // patch that keeps running leaves the active track at 1.
    manager->setActiveTrack(1);
    set->play_func();
    EXPECT_EQ(manager->getActiveTrackIndex(), 1);
    EXPECT_EQ(set->last_activated.get(), set->getPatch(0).get());
}

// The set's own receiver counts patches from 0; the indexed ones compare the
// value with the IO load index, first match in set order; an index of 0 is
// none and is never matched.
TEST_F(Set, ReceiversReachPatchesByNumberAndIOLoadIndex)
{
    // A and B share an index to show that the first match wins. D has index 0 to show that a value
    // of 0 finds no patch even though one holds that number.
    add("A", 5);
    add("B", 5);
    add("C", 7);
    add("D", 0);
    struct row {
        const char* what;
        std::vector<std::pair<const char*, float>> inputs; // receiver ("" the set's own), raw value
        journal expect;
    };
    // The play receiver compares 5.5 as it is and finds nothing, while the select receiver drops
    // the fraction, so 7.9 selects index 7, which is C at position 2. Selecting has no effect by
    // itself; the action value then decides: 0 stops, 1 plays, 2 pauses, and 3 does nothing.
    const row rows[] = {
        {"own: 1 loads the second", {{"", 1}}, {1, {}, {}}},
        {"own: the fraction is dropped", {{"", 3.7f}}, {3, {}, {}}},
        {"own: the count names none", {{"", 4}}, {}},
        {"own: below 0 names none", {{"", -1}}, {}},
        {"play 5: the first of two", {{"play_patch_indexed", 5}}, {0, {}, {}}},
        {"play 7", {{"play_patch_indexed", 7}}, {2, {}, {}}},
        {"play 6: no match", {{"play_patch_indexed", 6}}, {}},
        {"play 0: no index is none", {{"play_patch_indexed", 0}}, {}},
        {"play 5.5: compared exactly", {{"play_patch_indexed", 5.5f}}, {}},
        {"stop 5", {{"stop_patch_indexed", 5}}, {-1, {0}, {}}},
        {"pause 7", {{"pause_patch_indexed", 7}}, {-1, {}, {2}}},
        {"select 7, play", {{"active_patch_indexed", 7}, {"active_patch_action_indexed", 1}}, {2, {}, {}}},
        {"select 7, stop",
         {{"active_patch_indexed", 7.9f}, {"active_patch_action_indexed", 0}},
         {-1, {2}, {}}},
        {"select 5, pause", {{"active_patch_indexed", 5}, {"active_patch_action_indexed", 2}}, {-1, {}, {0}}},
        {"select 5, action 3 does nothing",
         {{"active_patch_indexed", 5}, {"active_patch_action_indexed", 3}},
         {}},
        {"select 9: no match", {{"active_patch_indexed", 9}, {"active_patch_action_indexed", 1}}, {}},
    };
    for (const row& r : rows) {
        reset_journal();
        // Inputs are delivered one after the other, each settled before the next, because an
        // action applies to the index selected before it.
        for (const auto& [name, value] : r.inputs)
            deliver(*name ? child(name) : static_cast<kvl_widget&>(*set), value);
        EXPECT_EQ(read_journal(), r.expect) << r.what;
    }
    // The last row's selection is stored although no patch has index 9; the lookup happens when
    // the action arrives.
    EXPECT_EQ(set->io_select_index, 9);
}

TEST_F(Set, ReceiversWaitForTheirSettleTime)
{
    add("A", 5);
    t_event e;
    e.raw = e.value = 5;
    child("play_patch_indexed").setValue(e);
    // Exactly the settle time is still too early. The receiver acts only when more than
    // receiver_settle_ms has passed, hence the extra millisecond below.
    kvl_test::set_frame_clock(now + kvl_set::receiver_settle_ms);
    child("play_patch_indexed").before_render_frame();
    EXPECT_FALSE(set->last_activated);
    kvl_test::set_frame_clock(now + kvl_set::receiver_settle_ms + 1);
    child("play_patch_indexed").before_render_frame();
    EXPECT_TRUE(set->last_activated);
}

// OSC numbers count from 1; names compare exactly; commands ignore case.
TEST_F(Set, OscCommandsPlayByNumberAndName)
{
    // Two names that differ only in case, so that a lookup ignoring case would play the first one
    // where "intro" is expected to give the second.
    add_all({"Intro", "intro", "Finale"});
    using args = std::function<void(osc::OutboundPacketStream&)>;
    struct row {
        const char* what;
        args message;
        bool handled;
        int played;
    };
    // A number is shifted down by one and then truncated: 2.9 becomes 1.9 and plays position 1.
    // The range is judged with the fraction still on, so 3.5 with three patches names none instead
    // of falling back to the last. A number or name that matches no patch still counts as handled;
    // false is returned just for messages that are no command.
    const row rows[] = {
        {"2 plays the second", [](auto& p) { p << osc::int32(2); }, true, 1},
        {"a float is truncated after the shift", [](auto& p) { p << 2.9f; }, true, 1},
        {"beyond the last by a fraction names none", [](auto& p) { p << 3.5f; }, true, -1},
        {"a double", [](auto& p) { p << 1.0; }, true, 0},
        {"0 names none", [](auto& p) { p << osc::int32(0); }, true, -1},
        {"count + 1 names none", [](auto& p) { p << osc::int32(4); }, true, -1},
        {"PLAY and a name",
         [](auto& p) {
             p << "PLAY"
               << "intro";
         },
         true, 1},
        {"names are case-sensitive",
         [](auto& p) {
             p << "play"
               << "FINALE";
         },
         true, -1},
        {"a name as it stands",
         [](auto& p) {
             p << "play"
               << "Finale";
         },
         true, 2},
        {"play without a name is no command", [](auto& p) { p << "play"; }, false, -1},
        {"an unknown word", [](auto& p) { p << "bogus"; }, false, -1},
        {"nothing", [](auto&) {}, false, -1},
    };
    for (const row& r : rows) {
        reset_journal();
        EXPECT_EQ(handle(r.message), r.handled) << r.what;
        EXPECT_EQ(read_journal().played, r.played) << r.what;
    }
    // With a message id the command follows it.
    reset_journal();
    // The id is given twice, in the message and as the handler's argument. The 3 behind it is read
    // as the patch number and gives position 2.
    EXPECT_TRUE(handle([](auto& p) { p << "ID7" << osc::int32(3); }, "ID7"));
    EXPECT_EQ(read_journal().played, 2);

    EXPECT_TRUE(handle([](auto& p) { p << "Clear"; }));
    EXPECT_EQ(set->count(), 0);
    // A number sent to an empty set is still a command, it simply plays nothing.
    EXPECT_TRUE(handle([](auto& p) { p << osc::int32(1); }));
}

TEST_F(Set, ClearDeletesThePatchesAndKeepsTheIndex)
{
    // Runs a pass before counting, so that widgets left from construction do not distort the
    // baseline.
    reg->clear_widgets_marked_for_deletion();
    const size_t before = reg->widget_count();
    add_all({"a", "b"});
    // Two steps from a new set: the first selects patch 0, the second patch 1. That is the index
    // expected to survive the clear.
    set->next_button.setValue(0.0f);
    set->next_button.setValue(0.0f);
    EXPECT_GT(reg->widget_count(), before);
    set->clearPatches();
    reg->clear_widgets_marked_for_deletion(); // what the controls handed over
    EXPECT_EQ(set->count(), 0);
    EXPECT_EQ(reg->widget_count(), before);
    EXPECT_FALSE(set->last_activated);
    EXPECT_EQ(set->current_index, 1);

    // A patch another owner lists in the set stays that owner's.
    auto listed = std::make_unique<kvl_patch>();
    // This handle empties when the patch is destroyed, which makes it the witness that the set
    // left the patch to its unique_ptr.
    const kvl_wptr<kvl_patch> handle(listed.get());
    // Both ways of removing a patch are tried, since either could delete what the set does not
    // own. The registry pass follows each time, so that a deferred deletion would show as well.
    for (bool clear : {true, false}) {
        set->patches.push_back(handle);
        if (clear)
            set->clearPatches();
        else
            set->deletePatch(handle);
        reg->clear_widgets_marked_for_deletion();
        EXPECT_EQ(set->count(), 0) << clear;
        EXPECT_TRUE(handle) << clear;
    }
}

TEST_F(Set, InfoReplyOnALoopbackPeer)
{
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    struct row {
        const char* what;
        std::function<void()> prepare;
        int number;
        const char* name;
        int count;
        const char* names;
    };
    // The rows build on each other: each prepare changes the set left by the row before, so their
    // order matters. The reported number is the current index plus one, 0 when the index names no
    // patch, and every name in the list is followed by a comma.
    const row rows[] = {
        {"an empty set", [] {}, 0, "", 0, ""},
        {"patches, none selected",
         [&] {
             // The literal is split because a hex escape takes in all hex digits that follow, and
             // the "e" would otherwise become part of it.
             add_all({"Intro",
                      "Gr\xc3\xbc\xc3\x9f"
                      "e",
                      "End"});
         },
         0, "", 3,
         "Intro,Gr\xc3\xbc\xc3\x9f"
         "e,End,"},
        {"the second selected", [&] { set->current_index = 1; }, 2,
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         3,
         "Intro,Gr\xc3\xbc\xc3\x9f"
         "e,End,"},
        {"before the first", [&] { set->gofirst_func(); }, 0, "", 3,
         "Intro,Gr\xc3\xbc\xc3\x9f"
         "e,End,"},
        {"selected beyond the last after deleting",
         [&] {
             // Deleting leaves the index at 2 while only positions 0 and 1 remain, so the reply
             // reports number 0 and an empty name.
             set->current_index = 2;
             set->deletePatch(set->getPatch(2));
         },
         0, "", 2,
         "Intro,Gr\xc3\xbc\xc3\x9f"
         "e,"},
    };
    for (const row& r : rows) {
        r.prepare();
        // Each state is queried without and with a message id; with one, the reply must repeat it
        // in front of everything else.
        for (const wxString& id : {wxString(), wxString("Q1")}) {
            EXPECT_TRUE(handle(
                [&](auto& p) {
                    if (!id.empty())
                        p << id.utf8_str().data();
                    p << "info";
                },
                id))
                << r.what;
            // An assertion and not an expectation, because reading the message below makes sense
            // only after one has arrived.
            ASSERT_TRUE(reply.receive(channel.peer)) << r.what;
            const osc::ReceivedMessage& m = reply.message();
            EXPECT_STREQ(m.AddressPattern(), "/kvl/reply");
            auto it = m.ArgumentsBegin();
            if (!id.empty()) {
                EXPECT_STREQ((it++)->AsString(), "Q1");
            }
            EXPECT_STREQ((it++)->AsString(), "/kvl/set");
            ++it; // the frame clock
            EXPECT_EQ((it++)->AsInt32(), r.number) << r.what;
            EXPECT_STREQ((it++)->AsString(), r.name) << r.what;
            EXPECT_EQ((it++)->AsInt32(), r.count) << r.what;
            EXPECT_STREQ((it++)->AsString(), r.names) << r.what;
            // Reaching the end here shows that the reply carries no further arguments.
            EXPECT_TRUE(it == m.ArgumentsEnd()) << r.what;
        }
    }
}

TEST_F(Set, DropInPatchReorders)
{
    struct row {
        const char* what;
        int dragged, target; // -1: an empty handle
        const char* order;
    };
    // The dragged patch takes the position of the target. Moving 0 onto 2 removes a, leaving
    // b,c,d,e, and inserts it at 2, behind the old target c. Moving 3 onto 1 inserts d at 1, in
    // front of b. An empty handle on either side changes nothing.
    const row rows[] = {
        {"forward lands after the target", 0, 2, "b,c,a,d,e"},
        {"backward lands before it", 3, 1, "a,d,b,c,e"},
        {"to the end", 0, 4, "b,c,d,e,a"},
        {"to the front", 4, 0, "e,a,b,c,d"},
        {"onto itself", 2, 2, "a,b,c,d,e"},
        {"no target", 1, -1, "a,b,c,d,e"},
        {"nothing dragged", -1, 1, "a,b,c,d,e"},
    };
    for (const row& r : rows) {
        set->clearPatches();
        add_all({"a", "b", "c", "d", "e"});
        set->dropInPatch(set->getPatch(r.dragged), set->getPatch(r.target));
        EXPECT_EQ(order(), r.order) << r.what;
        // The stored positions must follow the new order, not just the vector.
        for (int i = 0; i < set->count(); ++i)
            EXPECT_EQ(set->getPatch(i)->getPositionInSet(), i) << r.what;
    }
}

TEST_F(Set, PositionsRenumberPlainNumberNamesAndMarkTheShowChanged)
{
    std::vector<bool> marks;
    kvl_set::show_saved_hook = [&](bool saved) { marks.push_back(saved); };
    // Plain numbers and empty names are replaced by the position counted from 1: "7" becomes 1,
    // the empty name 3 and "-2" 5. "#7" and "Intro" are kept.
    add_all({"7", "#7", "", "Intro", "-2"});
    EXPECT_EQ(order(), "1,#7,3,Intro,5");
    // The patch now called 5 moves to the front and every plain number is assigned again:
    // 5,1,#7,3,Intro becomes 1,2,#7,4,Intro.
    set->dropInPatch(set->getPatch(4), set->getPatch(0));
    EXPECT_EQ(order(), "1,2,#7,4,Intro");
    ASSERT_FALSE(marks.empty());
    // The hook receives false for unsaved changes, and no call may report the show as saved.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), true), 0);
}

TEST_F(Set, DeletePatchLeavesTheIndexAndDeletesAtTheNextFrame)
{
    add_all({"a", "b", "c"});
    // This also selects the patch, which is where the index of 1 below comes from.
    set->setLastActivatedPatch(set->getPatch(1));
    // A copy of the handle, kept to watch the patch after the set has dropped it.
    kvl_wptr<kvl_patch> b = set->getPatch(1);
    set->deletePatch(b);
    EXPECT_EQ(order(), "a,c");
    EXPECT_EQ(set->current_index, 1);
    EXPECT_TRUE(b); // until the registry's next pass
    reg->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(b);
    EXPECT_FALSE(set->last_activated);
    // A patch of no set changes nothing but the positions.
    kvl_patch stranger;
    // The patch lives on the stack, so the set must not mark it for deletion.
    set->deletePatch(kvl_wptr<kvl_patch>(&stranger));
    EXPECT_EQ(order(), "a,c");
}

TEST_F(Set, IOLoadIndexConflictsNameEveryOtherPatch)
{
    add("A", 5);
    add("B", 5);
    add("C", 3);
    add("D", 5);
    struct row {
        int patch, index;
        const char* text;
    };
    // The index is the one being asked about, not necessarily the patch's own: C holds 3 but is
    // checked against 5 and gets A, B and D. The patch itself is left out, so B with 5 lists just
    // A and D. Zero and negative values mean no index and never conflict.
    const row rows[] = {
        {1, 5, "  Patch \"A\" has same IO load index\n  Patch \"D\" has same IO load index\n"},
        {0, 5, "  Patch \"B\" has same IO load index\n  Patch \"D\" has same IO load index\n"},
        {2, 3, ""},
        {2, 5,
         "  Patch \"A\" has same IO load index\n  Patch \"B\" has same IO load index\n"
         "  Patch \"D\" has same IO load index\n"},
        {0, 0, ""},
        {0, -5, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(set->checkPatchIOLoadIndex(set->getPatch(r.patch), r.index).utf8_string(), r.text)
            << r.patch << " " << r.index;

    // The patch shows its warning through the message box.
    std::vector<std::pair<wxString, wxString>> asked;
    // Stands in for the dialog, so the test neither opens a window nor waits for an answer.
    kvl_messagebox_hook = [&](const wxString& message, const wxString& caption, long style) {
        asked.emplace_back(message, caption);
        EXPECT_EQ(style, long(wxOK));
        return int(wxID_OK);
    };
    // Here each patch checks its own current index. B collides on 5 and shows one box, C is alone
    // on 3 and shows none, so exactly one message is expected.
    set->getPatch(1)->io_load_index_check_conflict();
    set->getPatch(2)->io_load_index_check_conflict();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, "Warning");
    EXPECT_EQ(asked[0].first.utf8_string(),
              "Warning, IO load index already taken:\n\n  Patch \"A\" has same IO load index\n"
              "  Patch \"D\" has same IO load index\n\nOnly first match will be loaded");
}

// A new patch of no tracks (mode 0 needs no GL), named through the question.
TEST_F(Set, NewPatchesAreNamedThroughTheQuestion)
{
    struct row {
        const char* what;
        const char* remembered; // last_name before
        std::optional<wxString> answer;
        const char* offered;
        const char* name; // "" when dropped
        const char* remembered_after;
    };
    // Without a remembered name the offer is the number of patches before the new one, here 0. A
    // plain number gets a "#", which keeps it from being renumbered by position later. Taking the
    // offered number is not remembered, but a typed 12 is, without the "#". An empty answer and a
    // cancel both leave nothing behind.
    const row rows[] = {
        {"the offered number gets a #, and is not remembered", "", wxString("0"), "0", "#0", ""},
        {"a typed name is remembered", "", wxString("Intro"), "0", "Intro", "Intro"},
        {"a typed number is remembered as typed", "", wxString("12"), "0", "#12", "12"},
        {"the remembered name is offered", "Verse", wxString("Verse"), "Verse", "Verse", "Verse"},
        {"an empty answer drops the patch", "", wxString(""), "0", "", ""},
        {"cancel drops the patch", "", std::nullopt, "0", "", ""},
    };
    for (const row& r : rows) {
        set->clearPatches();
        // A last activated patch would bring its own name and settings into the offer and hide
        // what last_name does.
        set->last_activated.release();
        set->last_name = r.remembered;
        reg->clear_widgets_marked_for_deletion();
        const size_t widgets = reg->widget_count();
        wxString offered, message, caption;
        kvl_set::ask_name = [&](const wxString& m, const wxString& c, const wxString& text) {
            message = m;
            caption = c;
            offered = text;
            return r.answer;
        };
        const kvl_wptr<kvl_patch> p = set->createPatch(0);
        EXPECT_EQ(offered.utf8_string(), r.offered) << r.what;
        EXPECT_EQ(message, "New Patch Name");
        EXPECT_EQ(caption, "Enter Patch Name");
        EXPECT_EQ(set->last_name.utf8_string(), r.remembered_after) << r.what;
        if (*r.name) {
            ASSERT_TRUE(p) << r.what;
            EXPECT_EQ(set->count(), 1) << r.what;
            EXPECT_EQ(p->getName().utf8_string(), r.name) << r.what;
            EXPECT_FALSE(p->has_tracks());
        } else {
            EXPECT_FALSE(p) << r.what;
            EXPECT_EQ(set->count(), 0) << r.what;
            // The dropped patch is gone only after the registry's pass; then the count must be
            // back at the baseline, which shows that none of its child widgets was left over.
            reg->clear_widgets_marked_for_deletion();
            EXPECT_EQ(reg->widget_count(), widgets) << r.what;
        }
    }
    // The offer counts the patches before the new one.
    set->last_name.clear();
    kvl_set::ask_name = nullptr; // unattended: the offer is taken
    set->createPatch(0);
    set->createPatch(0);
    EXPECT_EQ(order(), "#0,#1");
}

TEST_F(Set, ANewSnapshotReplacesOrJoinsAfterTheQuestion)
{
    struct row {
        const char* what;
        std::optional<kvl_set::t_replace_answer> answer;
        const char* order; // names after; the new patch is "new" when asked for a name
        bool replaced;     // the old one is gone and the new one is last activated
        // Defaults to false, so only the last row needs to name it.
        bool cleared = false; // the set is emptied while the question is open
    };
    // A replacement keeps the name of the old patch, so the order reads the same as before.
    // Positions run from 0 to 2, so the answer 3 is out of range and makes nothing. In the last
    // row the answer was given for a set that no longer exists, and the patch x, added meanwhile,
    // must stay untouched.
    const row rows[] = {
        {"replace the second", kvl_set::t_replace_answer{true, 1}, "a,b,c", true},
        {"replace the first", kvl_set::t_replace_answer{true, 0}, "a,b,c", true},
        {"a new one", kvl_set::t_replace_answer{false, 1}, "a,b,c,new", false},
        {"cancel", std::nullopt, "a,b,c", false},
        {"a number beyond the set", kvl_set::t_replace_answer{true, 3}, "a,b,c", false},
        // A show load empties the set and fills it anew while the question is up.
        {"the set cleared meanwhile", kvl_set::t_replace_answer{true, 1}, "x", false, true},
    };
    for (const row& r : rows) {
        set->clearPatches();
        add("a");
        kvl_patch& b = add("b", 9);
        add("c");
        // Values chosen to be told apart from those of a patch just made, so that the checks below
        // can see them carried over.
        b.fade_in_time.setIntValue(750);
        b.keep_running.setValue(1.0f);
        b.fade_mode_combo.setSelection(1);
        // Copied now because b may be deleted by the replacement and its reference must not be
        // used afterwards.
        const wxString b_fade_mode = b.fade_mode_text();
        set->setLastActivatedPatch(set->getPatch(1));
        set->current_index = 1;
        // Watches the patch the answer points to. For the number 3 there is none and the handle is
        // empty from the start.
        const kvl_wptr<kvl_patch> target = set->getPatch(r.answer ? r.answer->number : 0);
        std::vector<std::pair<int, int>> asked;
        // The set may change inside this call, so createPatch cannot rely on positions or patches
        // it looked up before asking.
        kvl_set::ask_replace = [&](int count, int offered) {
            asked.emplace_back(count, offered);
            if (r.cleared) {
                set->clearPatches();
                add("x");
            }
            return r.answer;
        };
        kvl_set::ask_name = [](const wxString&, const wxString&, const wxString&) {
            return std::optional<wxString>("new");
        };
        reg->clear_widgets_marked_for_deletion();
        // Counted with the old patch still in place. A replacement removes one patch and adds one
        // with as many widgets, so the count comes out equal.
        const size_t widgets = reg->widget_count();
        const kvl_wptr<kvl_patch> made = set->createPatch(0);
        ASSERT_EQ(asked.size(), 1u) << r.what;
        // The question is given the number of patches, 3, and offers the position of the last
        // activated one, 1.
        EXPECT_EQ(asked[0], std::make_pair(3, 1)) << r.what;
        // The replaced patch is only marked until this pass, so the check that target has emptied
        // depends on it.
        reg->clear_widgets_marked_for_deletion();
        EXPECT_EQ(order(), r.order) << r.what;
        if (r.cleared)
            EXPECT_FALSE(made) << r.what;
        if (r.replaced) {
            ASSERT_TRUE(made) << r.what;
            EXPECT_FALSE(target) << r.what;
            const int at = r.answer->number;
            EXPECT_EQ(set->getPatch(at).get(), made.get()) << r.what;
            EXPECT_EQ(set->last_activated.get(), made.get()) << r.what;
            EXPECT_EQ(reg->widget_count(), widgets) << r.what;
            if (at == 1) {
                // What the operator set on the old patch stays.
                EXPECT_EQ(made->getIOLoadIndex(), 9) << r.what;
                EXPECT_EQ(made->fade_time_ms(), 750) << r.what;
                EXPECT_GT(made->keep_running_value(), 0.5f) << r.what;
                EXPECT_EQ(made->fade_mode_text(), b_fade_mode) << r.what;
            }
        } else if (!made && !r.cleared) {
            // Reached when the question was cancelled or its number was out of range: the patch
            // that was not kept must leave no widgets. The cleared row is excluded because its set
            // holds different patches by then.
            EXPECT_EQ(reg->widget_count(), widgets) << r.what;
        }
    }
}

// The last activated patch's settings are offered to the next new one.
TEST_F(Set, NewPatchesTakeTheLastActivatedSettings)
{
    kvl_patch& a = add("Intro/4", 4);
    a.fade_in_time.setIntValue(1250);
    a.keep_running.setValue(1.0f);
    set->setLastActivatedPatch(set->getPatch(0));
    // A last activated patch makes the set ask whether to replace one. Answering no adds a new
    // patch, and the number in the answer is then ignored.
    kvl_set::ask_replace = [](int, int) { return std::optional(kvl_set::t_replace_answer{false, 0}); };
    wxString offered;
    kvl_set::ask_name = [&](const wxString&, const wxString&, const wxString& text) {
        offered = text;
        return std::optional<wxString>(text);
    };
    const kvl_wptr<kvl_patch> p = set->createPatch(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(offered, "Intro/4");
    EXPECT_EQ(p->getName(), "Intro/4");
    EXPECT_EQ(p->fade_time_ms(), 1250);
    EXPECT_GT(p->keep_running_value(), 0.5f);
    EXPECT_EQ(p->getIOLoadIndex(), 0); // the index is no setting to take over
    // The settings taken over are also remembered in the set, from where they reach the
    // configuration.
    EXPECT_EQ(set->last_fade_in_time, 1250);
    EXPECT_TRUE(set->last_keep_running);
}

TEST_F(Set, RememberedValuesLiveInTheConfiguration)
{
    set->last_name = "Verse";
    set->last_fademode = "Blend";
    set->last_fade_in_time = 1500;
    set->last_keep_running = true;
    set->set_box(BBOX(1, 0, 4.5f, 1));
    // The shared pointer is emptied first so that it does not point at a destroyed set.
    services.set(kvl_widget::st, nullptr);
    // Destroying the set is what writes the remembered values, so the configuration is read only
    // after this.
    set.reset();
    EXPECT_EQ(kvl_widget::st, nullptr);
    EXPECT_EQ(cfg->getString(kvl_set::config_section, "last_name", ""), "Verse");
    EXPECT_EQ(cfg->getLong(kvl_set::config_section, "last_fade_in_time", 0), 1500);
    // Just the width of the box is checked: 4.5 - 1 = 3.5.
    EXPECT_DOUBLE_EQ(cfg->getDouble(kvl_set::config_section, "width", 0), 3.5);
    // A second set reads the values back in its constructor, which covers the whole way through
    // the configuration.
    set = std::make_unique<kvl_set>();
    EXPECT_EQ(set->last_name, "Verse");
    EXPECT_EQ(set->last_fademode, "Blend");
    EXPECT_EQ(set->last_fade_in_time, 1500);
    EXPECT_TRUE(set->last_keep_running);
}

// Addresses count patches from 1, below "/kvl/set" as below "/kvl/patch".
TEST_F(Set, AddressesNamePatchesFromOne)
{
    add_all({"a", "b"});
    struct row {
        const char* rest; // behind "set"
        kvl_widget* expect;
    };
    // "patch/1" leads to position 0, and numbers outside the set, words or a missing number give
    // an empty handle. Child names are found regardless of case, as "PLAY" shows. With no tokens
    // left the address means the set itself.
    const row rows[] = {
        {"", set.get()},
        {"patch/1", set->getPatch(0).get()},
        {"patch/2", set->getPatch(1).get()},
        {"patch/3", nullptr},
        {"patch/0", nullptr},
        {"patch/x", nullptr},
        {"patch", nullptr},
        {"PLAY", &set->play_button},
        {"stop_patch_indexed", &set->stop_patch_indexed},
        {"nothing", nullptr},
    };
    for (const row& r : rows) {
        wxStringTokenizer tokens(r.rest, "/");
        EXPECT_EQ(set->resolve_set(tokens).get(), r.expect) << r.rest;
    }
    // resolve_patch expects the tokenizer to stand behind "patch", so the number is the first
    // token it reads.
    wxStringTokenizer tokens("2", "/");
    EXPECT_EQ(set->resolve_patch(tokens).get(), static_cast<kvl_widget*>(set->getPatch(1).get()));
}

TEST_F(Set, ModifierKeysChooseTheTrackCount)
{
    struct row {
        bool shift, ctrl;
        int count;
    };
    // All four key combinations are listed. The counts follow no sum of the keys: ctrl alone gives
    // 0, but together with shift it gives 3.
    for (const row& r : {row{false, false, 1}, row{true, false, 2}, row{false, true, 0}, row{true, true, 3}})
        EXPECT_EQ(kvl_set::patch_count_for_keys(r.shift, r.ctrl), r.count) << r.shift << r.ctrl;
}

} // namespace
