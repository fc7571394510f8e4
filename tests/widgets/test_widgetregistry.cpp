// The widget registry with a small recording widget class of the tests' own.
#include "widgets/kvl_widgetregistry.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widget.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives a registry through its lists and calls, and checks what reached the widgets by comparing
// a shared journal of strings. A probe writes an entry for a render, before-frame call, pointer
// event or deletion, then runs an optional hook through which a test queues, deletes, creates or
// throws in the middle of a walk. The fixture puts a fresh registry into the service slot before a
// probe is made, because probes register themselves on construction. Probes are plain pointers: a
// test or the registry may delete them, and TearDown deletes those still in the live set.
std::vector<std::string> journal;

class probe : public kvl_widget {
public:
    explicit probe(std::string n) : name(std::move(n)) { live().insert(this); }
    ~probe() override
    {
        // Leaves the live set before the hook runs, so the set never offers a widget that is
        // already being destroyed. The entry is written before the hook too, which puts deletions
        // caused by the hook after this one in the journal.
        live().erase(this);
        journal.push_back("delete " + name);
        if (on_delete)
            on_delete();
    }

    static std::set<probe*>& live()
    {
        static std::set<probe*> s;
        return s;
    }

    kvl_wtype getType() override { return static_cast<kvl_wtype>(99); }
    void before_render_frame() override
    {
        journal.push_back("before " + name);
        if (on_before)
            on_before();
    }
    void render() override
    {
        // Written before the hook, so a hook that throws still leaves its entry; the test of
        // throwing widgets counts on that.
        journal.push_back("render " + name);
        if (on_render)
            on_render();
    }
    void pointer_callback(ZEIGERSTATUS& zs) override
    {
        journal.push_back(name + " " + std::to_string(zs.state));
        if (on_pointer)
            on_pointer(zs);
    }

    uint32_t id() const { return runtime_id; }

    std::string name;
    // An empty hook is skipped. on_delete can also run from TearDown, when the test body's locals
    // are gone, so a hook that holds locals by reference suits only a probe that is deleted within
    // the body.
    std::function<void()> on_delete, on_before, on_render;
    std::function<void(ZEIGERSTATUS&)> on_pointer;
};

ZEIGERSTATUS zs_of(int state)
{
    ZEIGERSTATUS zs{};
    zs.x = 10;
    zs.y = 20;
    zs.state = state;
    zs.button = 0;
    return zs;
}

class WidgetRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal.clear();
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
    }

    // Probes go before the registry, since their destructors unregister with it, and the service
    // slot is put back last. Each delete takes its probe out of the live set, which is what ends
    // the loop.
    void TearDown() override
    {
        // The registry deletes only what is on its lists; the rest is ours.
        while (!probe::live().empty())
            delete *probe::live().begin();
        delete reg;
        services.restore();
    }

    probe* make(const std::string& name) { return new probe(name); }

    std::vector<std::string> render_list_names() const
    {
        std::vector<std::string> r;
        for (const auto& h : reg->render_list)
            r.push_back(h ? static_cast<probe*>(h.get())->name : "<empty>");
        return r;
    }

    kvl_test::temp_home home;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
};

using names = std::vector<std::string>;

} // namespace

// Freed ids form a stack: 1 and then 3 are given back, so the next widgets get 3 and then 1. With
// the stack empty, numbering goes on at 5.
TEST_F(WidgetRegistry, IdsFreedLastAreReusedFirst)
{
    std::vector<probe*> w;
    for (int i = 0; i < 5; ++i) {
        w.push_back(make("w" + std::to_string(i)));
        EXPECT_EQ(w.back()->id(), static_cast<uint32_t>(i));
    }
    delete w[1];
    delete w[3];
    EXPECT_EQ(make("a")->id(), 3u);
    EXPECT_EQ(make("b")->id(), 1u);
    EXPECT_EQ(make("c")->id(), 5u);
}

// Makes and deletes widgets at random and checks after each step that free and used ids together
// are exactly 0 to n-1. The fixed seed repeats the same sequence on each run, so a failing step
// can be reproduced.
TEST_F(WidgetRegistry, IdsInUseAndFreeIdsStayAContiguousRange)
{
    std::vector<probe*> w;
    std::mt19937 rng(77);
    for (int step = 0; step < 600; ++step) {
        if (w.empty() || rng() % 3) {
            w.push_back(make("r"));
        } else {
            size_t i = rng() % w.size();
            delete w[i];
            w.erase(w.begin() + static_cast<long>(i));
        }
        std::vector<uint32_t> all(reg->free_ids);
        for (probe* p : w)
            all.push_back(p->id());
        std::sort(all.begin(), all.end());
        // With the ids sorted, id i at place i rules out both gaps and duplicates: live 0, 2, 3
        // with 1 free gives 0, 1, 2, 3, while an id both live and free would appear twice.
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i], i) << "step " << step;
        ASSERT_EQ(reg->widget_count(), w.size());
    }
}

TEST_F(WidgetRegistry, LookupByRuntimeIdNeverThrowsAndReportsNothing)
{
    probe* a = make("a");
    probe* b = make("b");
    const int freed = static_cast<int>(b->id());
    delete b;

    kvl_test::log_capture rec;
    kvl_test::log_capture::scope active(rec);
    testing::internal::CaptureStderr();
    kvl_wptr<kvl_widget> found = reg->getWidget(static_cast<int>(a->id()));
    kvl_wptr<kvl_widget> minus_one = reg->getWidget(-1);
    kvl_wptr<kvl_widget> gone = reg->getWidget(freed);
    kvl_wptr<kvl_widget> never = reg->getWidget(12345);
    std::string err = testing::internal::GetCapturedStderr();
    active.restore();

    EXPECT_EQ(found.get(), a);
    EXPECT_EQ(minus_one.get(), nullptr);
    EXPECT_EQ(gone.get(), nullptr);
    EXPECT_EQ(never.get(), nullptr);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(rec.records().empty());
}

// Every handle the registry and others keep reads empty after unregistration,
// and no table hands out the deleted widget again.
TEST_F(WidgetRegistry, HandlesReadEmptyAfterUnregistration)
{
    probe* w = make("w");
    probe* other = make("other");
    kvl_wptr<kvl_widget> mine(w);
    reg->storeStaticWidget(w, "/kvl/test");
    reg->reg_widget_loadtimeid(w, 12, 0);
    reg->insert_into_call_before_render_frame(w);
    reg->render_trav_last(w);
    reg->render_trav_last(other);
    reg->pressed_widget = w;
    reg->copied_widget = w;
    reg->drop_target = w;
    reg->active_widget = w;
    reg->delete_orphaned_widget(w);
    const int id = static_cast<int>(w->id());

    kvl_test::log_capture rec;
    kvl_test::log_capture::scope active(rec, wxLOG_Max);
    testing::internal::CaptureStderr();
    delete w;
    std::string err = testing::internal::GetCapturedStderr();
    active.restore();

    EXPECT_EQ(mine.get(), nullptr);
    EXPECT_EQ(reg->getStaticWidget("/kvl/test").get(), nullptr);
    EXPECT_EQ(reg->getWidget(12u, 0).get(), nullptr);
    EXPECT_EQ(reg->getWidget(id).get(), nullptr);
    for (auto* h : {&reg->pressed_widget, &reg->copied_widget, &reg->drop_target, &reg->active_widget})
        EXPECT_EQ(h->get(), nullptr);
    EXPECT_TRUE(reg->before_render_set.empty());
    EXPECT_EQ(render_list_names(), names{"other"});
    // The render list loses its entry, but the deletion queue keeps an emptied one until the next
    // pass.
    ASSERT_EQ(reg->deletion_queue.size(), 1u);
    EXPECT_EQ(reg->deletion_queue[0].get(), nullptr);
    EXPECT_EQ(reg->widget_count(), 1u);

    // The active widget's warning goes to the toolkit's debug level only.
    ASSERT_EQ(rec.records().size(), 1u);
    EXPECT_EQ(rec.records()[0].level, wxLOG_Debug);
    EXPECT_EQ(rec.records()[0].text, "WARN DELETE WIDGET WHILE WIDGET ACTIVE");
    EXPECT_EQ(err.find("WARN DELETE"), std::string::npos);

    reg->render(); // the emptied queue entry is dropped, nothing else happens
    EXPECT_TRUE(reg->deletion_queue.empty());
    EXPECT_EQ(journal.back(), "render other");
}

TEST_F(WidgetRegistry, RegistrationEmptiesTheActiveWidget)
{
    probe* a = make("a");
    reg->active_widget = a;
    make("b");
    EXPECT_EQ(reg->active_widget.get(), nullptr);
}

TEST_F(WidgetRegistry, ActiveWidgetRestorerPutsTheActiveWidgetBack)
{
    probe* a = make("a");
    reg->active_widget = a;
    {
        // Takes the active widget now and puts it back when the block ends, so registering b
        // inside clears it only for the length of the block.
        kvl_widgetregistry_active_widget_restorer keep;
        make("b");
        EXPECT_EQ(reg->active_widget.get(), nullptr);
    }
    EXPECT_EQ(reg->active_widget.get(), a);

    {
        // Here a dies inside the block, so what is put back at its end must read empty and not be
        // the old address.
        kvl_widgetregistry_active_widget_restorer keep;
        delete a;
    }
    EXPECT_EQ(reg->active_widget.get(), nullptr);
}

// The key is 1000000 plus the saved id plus the load's offset, summed in 64 bits: 12 and 500 give
// 1000512. Different pairs with the same sum are therefore the same key.
TEST_F(WidgetRegistry, LoadTimeKeys)
{
    struct row {
        uint32_t id;
        int64_t offset;
        int64_t key;
    } rows[] = {
        {12, 0, 1000012},
        {12, 500, 1000512},
        {0xFFFFFFFFu, 0, 1000000 + 4294967295LL}, // the saved id is unsigned
        {12, -1000012, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(kvl_widgetregistry::combine(r.id, r.offset), r.key) << r.id << " " << r.offset;

    probe* a = make("a");
    probe* b = make("b");
    EXPECT_EQ(reg->getWidget(12u, 0).get(), nullptr);
    reg->reg_widget_loadtimeid(a, 12, 500);
    EXPECT_EQ(reg->getWidget(12u, 500).get(), a);
    EXPECT_EQ(reg->getWidget(512u, 0).get(), a); // same key
    EXPECT_EQ(reg->getWidget(12u, 0).get(), nullptr);
    // 512 + 0 and 12 + 500 both lead to 1000512, so b takes a's place. Deleting b then leaves the
    // key empty; a does not come back.
    reg->reg_widget_loadtimeid(b, 512, 0); // replaces
    EXPECT_EQ(reg->getWidget(12u, 500).get(), b);
    delete b;
    EXPECT_EQ(reg->getWidget(12u, 500).get(), nullptr);
}

// Load after load of widgets that are deleted again, as a long show reloads
// its files: the entries of the deleted ones do not pile up, and every live
// widget is still found under its key.
TEST_F(WidgetRegistry, LoadTimeKeysOfDeletedWidgetsDoNotPileUp)
{
    constexpr int loads = 200, widgets_per_load = 50;
    probe* kept = make("kept");
    reg->reg_widget_loadtimeid(kept, 7, 0);
    for (int load = 1; load <= loads; ++load) {
        // Offsets 100000 apart keep the loads' keys distinct: load 1 uses 1100000 to 1100049, load
        // 2 starts at 1200000.
        const int64_t offset = int64_t(load) * 100000;
        std::vector<probe*> made;
        for (int i = 0; i < widgets_per_load; ++i) {
            made.push_back(make("w"));
            reg->reg_widget_loadtimeid(made.back(), uint32_t(i), offset);
        }
        ASSERT_EQ(reg->getWidget(uint32_t(widgets_per_load - 1), offset).get(), made.back());
        for (probe* w : made)
            delete w;
    }
    // 10001 keys are registered in all. Entries of deleted widgets may stay for a while, but the
    // table must end below 2098, which holds only if they are swept during the run.
    EXPECT_LT(reg->widgets_by_loadtime_key.size(), size_t(2 * 1024 + widgets_per_load));
    EXPECT_EQ(reg->getWidget(7u, 0).get(), kept);
    EXPECT_EQ(reg->getWidget(0u, 100000).get(), nullptr);
}

// A name holds one widget, and the latest store wins. After b is deleted the name is empty
// although a, stored earlier, still lives; a has to be stored again.
TEST_F(WidgetRegistry, StaticNames)
{
    probe* a = make("a");
    probe* b = make("b");
    reg->storeStaticWidget(a, "/kvl/set");
    EXPECT_EQ(reg->getStaticWidget("/kvl/set").get(), a);
    EXPECT_EQ(reg->getStaticWidget("/kvl/Set").get(), nullptr); // case-sensitive
    EXPECT_EQ(reg->getStaticWidget("/kvl/render").get(), nullptr);
    reg->storeStaticWidget(b, "/kvl/set");
    EXPECT_EQ(reg->getStaticWidget("/kvl/set").get(), b);
    delete b;
    EXPECT_EQ(reg->getStaticWidget("/kvl/set").get(), nullptr);
    reg->storeStaticWidget(a, "/kvl/set");
    EXPECT_EQ(reg->getStaticWidget("/kvl/set").get(), a);
}

// Done-when: a widget queued twice is deleted once, at the next pass, and is
// drawn until then.
TEST_F(WidgetRegistry, WidgetQueuedTwiceIsDeletedOnceAtTheNextPass)
{
    probe* w = make("w");
    kvl_wptr<kvl_widget> h(w);
    reg->render_trav_last(w);
    bool once = true;
    w->on_render = [&] {
        if (!std::exchange(once, false))
            return;
        reg->delete_orphaned_widget(h);
        reg->delete_orphaned_widget(h);
    };
    reg->render();
    EXPECT_EQ(journal, names{"render w"}); // queued during the pass, still drawn in it
    EXPECT_EQ(h.get(), w);
    // Both entries stay in the queue. The first one handled deletes w, which empties the other's
    // handle, so the second is passed over.
    EXPECT_EQ(reg->deletion_queue.size(), 2u);

    journal.clear();
    reg->render();
    EXPECT_EQ(journal, names{"delete w"});
    EXPECT_EQ(h.get(), nullptr);
    EXPECT_TRUE(reg->deletion_queue.empty());
    EXPECT_TRUE(reg->render_list.empty());
}

// The pass takes from the back: b, then a. a's destructor queues c, which is taken in the same
// pass, so nothing is left over for the next.
TEST_F(WidgetRegistry, DeletionPassIsLastInFirstOutAndTakesWhatDestructorsQueue)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* c = make("c");
    a->on_delete = [&] { reg->delete_orphaned_widget(c); };
    reg->delete_orphaned_widget(a);
    reg->delete_orphaned_widget(b);
    reg->clear_widgets_marked_for_deletion();
    EXPECT_EQ(journal, (names{"delete b", "delete a", "delete c"}));
    EXPECT_EQ(reg->widget_count(), 0u);
}

// c joins the before set twice but is called once, and that set runs by id, so a comes before c.
// The render list keeps the order of joining instead, b before a.
TEST_F(WidgetRegistry, RenderPassRunsBeforeRenderSetThenRenderList)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* c = make("c");
    // Joined in another order than their ids.
    reg->insert_into_call_before_render_frame(c);
    reg->insert_into_call_before_render_frame(a);
    reg->insert_into_call_before_render_frame(c);
    reg->render_trav_last(b);
    reg->render_trav_last(a);
    reg->render_trav_last(kvl_wptr<kvl_widget>()); // an empty entry is skipped
    reg->render();
    EXPECT_EQ(journal, (names{"before a", "before c", "render b", "render a"}));
}

// Both kinds of throw are used: a standard exception and a bare int, which a handler for
// std::exception alone would let through. The second frame calls a again, so a throw does not take
// a widget off its list.
TEST_F(WidgetRegistry, AThrowingWidgetIsSkippedForThisFrameOnly)
{
    probe* a = make("a");
    probe* b = make("b");
    reg->insert_into_call_before_render_frame(a);
    reg->insert_into_call_before_render_frame(b);
    reg->render_trav_last(a);
    reg->render_trav_last(b);
    a->on_before = [] { throw std::runtime_error("broken"); };
    a->on_render = [] { throw 42; };
    reg->render();
    reg->render();
    EXPECT_EQ(journal, (names{"before a", "before b", "render a", "render b", "before a", "before b",
                              "render a", "render b"}));
}

// A widget deleted outright during the walk (not through the queue) is passed
// over without being touched.
TEST_F(WidgetRegistry, WidgetDeletedDuringTheWalkIsPassedOver)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* c = make("c");
    reg->insert_into_call_before_render_frame(a);
    reg->insert_into_call_before_render_frame(b);
    reg->render_trav_last(c);
    reg->render_trav_last(b);
    // b is on both lists, so it has to be passed over twice: later in this walk of the before set
    // and again in the render list.
    a->on_before = [&] { delete b; };
    c->on_render = [&] { make("late"); };
    reg->render();
    EXPECT_EQ(journal, (names{"before a", "delete b", "render c"}));
}

TEST_F(WidgetRegistry, RenderTravLastAndRemove)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* c = make("c");
    probe* d = make("d");
    for (probe* p : {a, b, c})
        reg->render_trav_last(p);
    // The steps build on each other, each starting from the list the last one left. Adding a
    // widget already listed moves it to the end, so the list doesn't hold it twice; removing an
    // empty handle or an absent widget changes nothing.
    struct step {
        std::function<void()> op;
        names expect;
    } steps[] = {
        {[&] { reg->render_trav_last(c); }, {"a", "b", "c"}},
        {[&] { reg->render_trav_last(a); }, {"b", "c", "a"}},
        {[&] { reg->render_trav_last(d); }, {"b", "c", "a", "d"}},
        {[&] { reg->render_trav_remove(kvl_wptr<kvl_widget>()); }, {"b", "c", "a", "d"}},
        {[&] { reg->render_trav_remove(b); }, {"c", "a", "d"}},
        {[&] { reg->render_trav_remove(b); }, {"c", "a", "d"}},
    };
    int i = 0;
    for (auto& s : steps) {
        s.op();
        EXPECT_EQ(render_list_names(), s.expect) << "step " << i++;
    }
}

// For press and right_press the others first get pressed_elsewhere, 5, in id order, and the target
// gets its own state last. The other states in the table go to the target alone.
TEST_F(WidgetRegistry, PressReachesEveryOtherWidgetFirst)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* c = make("c");
    struct row {
        int state;
        names expect;
    } rows[] = {
        {kvl_zs::press, {"a 5", "c 5", "b 0"}},
        {kvl_zs::right_press, {"a 5", "c 5", "b 6"}},
        {kvl_zs::drag, {"b -1"}},
        {kvl_zs::hover, {"b -2"}},
        {kvl_zs::release, {"b 1"}},
        {kvl_zs::double_click, {"b 2"}},
    };
    for (const auto& r : rows) {
        journal.clear();
        reg->castAll(b, zs_of(r.state));
        EXPECT_EQ(journal, r.expect) << "state " << r.state;
    }
    (void)a;
    (void)c;
}

TEST_F(WidgetRegistry, CastAllSurvivesThrowsEmptyTargetsAndChangesDuringTheWalk)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* c = make("c");
    probe* d = make("d");
    reg->castAll(a, zs_of(kvl_zs::hover)); // builds the cached list
    journal.clear();

    bool once = true;
    // Three disturbances in one call: a widget is added, one further on dies and the handler
    // throws. The walk must still reach d, skip c and leave the new widget for the next cast.
    b->on_pointer = [&](ZEIGERSTATUS&) {
        if (!std::exchange(once, false))
            return;
        make("new"); // first, so that it cannot take c's freed address
        delete c;
        throw std::runtime_error("broken");
    };
    a->on_pointer = [](ZEIGERSTATUS& zs) { zs.state = 99; }; // must not leak to the others
    reg->castAll(d, zs_of(kvl_zs::press));
    EXPECT_EQ(journal, (names{"a 5", "b 5", "delete c", "d 0"}));

    journal.clear();
    reg->castAll(kvl_wptr<kvl_widget>(), zs_of(kvl_zs::drag));
    EXPECT_TRUE(journal.empty());

    journal.clear();
    reg->castAll(d, zs_of(kvl_zs::press)); // the list now holds the new widget
    EXPECT_EQ(journal, (names{"a 5", "b 5", "new 5", "d 0"}));
}

// The render list is deleted from the back, b before a, and then the queue, which by then holds
// the child that b's destructor put there. loose survives, but active_widget and drop_target are
// emptied all the same.
TEST_F(WidgetRegistry, ResetDeletesTheRenderListAndTheQueue)
{
    probe* a = make("a");
    probe* b = make("b");
    probe* child = make("child");
    probe* loose = make("loose");
    kvl_wptr<kvl_widget> hl(loose);
    reg->render_trav_last(a);
    reg->render_trav_last(kvl_wptr<kvl_widget>());
    reg->render_trav_last(b);
    b->on_delete = [&] { reg->delete_orphaned_widget(child); };
    reg->active_widget = loose;
    reg->drop_target = loose;
    reg->reset();
    EXPECT_EQ(journal, (names{"delete b", "delete a", "delete child"}));
    EXPECT_TRUE(reg->render_list.empty());
    EXPECT_TRUE(reg->deletion_queue.empty());
    EXPECT_EQ(reg->active_widget.get(), nullptr);
    EXPECT_EQ(reg->drop_target.get(), nullptr);
    EXPECT_EQ(hl.get(), loose); // not on a list: not ours to delete
    EXPECT_EQ(reg->widget_count(), 1u);
}

TEST_F(WidgetRegistry, DeletingTheRegistryDeletesItsTopLevelWidgets)
{
    probe* top = make("top");
    probe* loose = make("loose");
    kvl_wptr<kvl_widget> hl(loose);
    reg->render_trav_last(top);
    // Until the new registry is set below, the service slot still points at the deleted one, so no
    // widget may be made or deleted in between.
    delete reg;
    // A fresh registry for the widgets that outlive the old one.
    reg = new kvl_widgetregistry;
    services.set(kvl_widget::mr, reg);
    EXPECT_EQ(journal, names{"delete top"});
    EXPECT_EQ(hl.get(), nullptr); // its strong reference went with the old registry
    // Unregistered for good now: no handle to it can be made. It is still alive,
    // ours to delete, and deleting it leaves the new registry alone.
    ASSERT_EQ(probe::live().count(loose), 1u);
    probe* other = make("other");
    delete loose;
    EXPECT_EQ(journal.back(), "delete loose");
    EXPECT_EQ(reg->widget_count(), 1u);
    EXPECT_EQ(reg->getWidget(other->id()).get(), other);
}
