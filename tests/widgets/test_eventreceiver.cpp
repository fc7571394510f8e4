// Delivery of canvas events to the exclusive and permanent receivers. The lists
// are process-wide, so every test leaves them empty (checked in TearDown).
#include "widgets/kvl_eventreceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trail = std::vector<std::string>;

// Receiver that writes its name to a shared trail for each event it sees. It answers with a fixed
// value unless `on_event` is set, and then the handler decides and may change the lists, destroy
// the probe or throw.
template <class E> struct probe : kvl_mutual_exclusive_eventreceiver<E> {
    using base = kvl_mutual_exclusive_eventreceiver<E>;
    using handler = std::function<t_eventreceiver_event_result(probe&, E&)>;

    // The trail is kept by reference and must outlive the probe. Without an explicit answer the
    // probe consumes, so the event stops at it.
    probe(std::string n, trail& t, t_eventreceiver_event_result a = consumed)
        : name(std::move(n)), log(t), answer(a)
    {
    }

    t_eventreceiver_event_result event_happened(E event) override
    {
        // Logged before the handler runs, so a visit counts even when the handler throws or
        // destroys this probe.
        log.push_back(name);
        // The event came by value and is saved before the handler gets it, so `last` shows what
        // was delivered and not what the handler made of it.
        last = event;
        // The handler's result is returned without touching a member afterwards, because the
        // handler may have destroyed this probe.
        if (on_event)
            return on_event(*this, event);
        return answer;
    }

    void make_permanent() { base::permanent_receiver.insert(this); }
    void reg() { base::mutual_receiver_register_for_receiving(); }
    void unreg() { base::mutual_receiver_unregister_for_receiving(); }
    bool receiving() const { return base::mutual_receiver_is_receiving(); }

    // The live list, front first.
    static std::vector<probe*> list()
    {
        std::vector<probe*> out;
        // The cast is valid only while the list holds nothing but probes, so this must not be
        // called while a `dual_receiver` is registered for the same event type.
        for (auto* r : base::current_receiver)
            out.push_back(static_cast<probe*>(r));
        return out;
    }

    std::string name;
    trail& log;
    t_eventreceiver_event_result answer;
    handler on_event;
    E last;
};

using mprobe = probe<wxMouseEvent>;
using kprobe = probe<kvl_wxkeyevent>;

// Builds the same vector type that `list()` returns, so contents and order are compared in one
// check.
template <class E> std::vector<probe<E>*> ptrs(std::initializer_list<probe<E>*> ps)
{
    return {ps.begin(), ps.end()};
}

class EventReceiverTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The probes of a test are locals and are gone by now, so an entry still found here would
        // be a pointer to a destroyed receiver that the next test would run into.
        EXPECT_TRUE(mprobe::list().empty());
        EXPECT_TRUE(kprobe::list().empty());
        EXPECT_TRUE(kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::permanent_receiver.empty());
        EXPECT_TRUE(kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::permanent_receiver.empty());
    }

    static void send()
    {
        kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wxMouseEvent(wxEVT_MOTION));
    }
    // A fixture member, so it outlives the probes in the test body that hold a reference to it.
    trail log;
};

TEST_F(EventReceiverTest, EmptyListGoesToEveryPermanentReceiverInAddressOrder)
{
    std::vector<std::unique_ptr<mprobe>> perm;
    for (int i = 0; i < 4; ++i) {
        // The answers alternate: p0 and p2 pass on, p1 and p3 consume. All four must be reached,
        // whatever their order.
        perm.push_back(std::make_unique<mprobe>("p" + std::to_string(i), log, i % 2 ? consumed : pass_on));
        perm.back()->make_permanent();
    }
    send();

    // Heap addresses need not follow the order of creation, so the expected order is worked out
    // from the pointers themselves.
    std::vector<mprobe*> by_address;
    for (auto& p : perm)
        by_address.push_back(p.get());
    std::sort(by_address.begin(), by_address.end());
    trail expected;
    for (auto* p : by_address)
        expected.push_back(p->name);
    // A permanent receiver's answer does not stop the others.
    EXPECT_EQ(log, expected);
}

// Registration order and answers against who sees one event.
struct chain_case {
    // Also becomes the test's name, after the generator below has replaced spaces and punctuation.
    const char* what;
    std::vector<int> registrations; // indexes into {A, B, C}
    std::vector<t_eventreceiver_event_result> answers;
    trail expected;
};
void PrintTo(const chain_case& c, std::ostream* os)
{
    *os << c.what;
}

class EventReceiverChain : public EventReceiverTest, public ::testing::WithParamInterface<chain_case> {};

TEST_P(EventReceiverChain, DeliversFromNewestWhilePassedOn)
{
    const chain_case& c = GetParam();
    // All three probes exist in each case, but only those named in `registrations` join the list.
    // An unused one must stay out of the trail.
    mprobe a("A", log, c.answers[0]), b("B", log, c.answers[1]), cc("C", log, c.answers[2]);
    mprobe perm("P", log);
    perm.make_permanent();
    // Registrations index this array, so {0, 1, 0} registers A, B and A again, which puts the
    // newest A at the front.
    mprobe* all[] = {&a, &b, &cc};
    for (int r : c.registrations)
        all[r]->reg();
    send();
    EXPECT_EQ(log, c.expected);
}

// The list is walked from its front. Registrations {0, 1, 0} give A, B, A, and passing on visits A
// twice. {0, 0, 1} gives only B, A, because A was already the front at its second call. The
// permanent receiver P sees the event only when the whole list passed it on, and any non-zero
// answer, such as 7 or -3, counts as passing on.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventReceiverChain,
    ::testing::Values(
        chain_case{"newest consumes", {0, 1}, {consumed, consumed, consumed}, {"B"}},
        chain_case{"newest passes on", {0, 1}, {consumed, pass_on, consumed}, {"B", "A"}},
        chain_case{"all pass on", {0, 1}, {pass_on, pass_on, consumed}, {"B", "A", "P"}},
        chain_case{"any non-zero passes on", {0, 1}, {7, -3, consumed}, {"B", "A", "P"}},
        chain_case{"front registered twice", {0, 0, 1}, {consumed, pass_on, consumed}, {"B", "A"}},
        chain_case{"duplicate deeper", {0, 1, 0}, {consumed, consumed, consumed}, {"A"}},
        chain_case{"duplicate visited twice", {0, 1, 0}, {pass_on, pass_on, consumed}, {"A", "B", "A", "P"}},
        chain_case{"three deep", {2, 1, 0}, {pass_on, pass_on, pass_on}, {"A", "B", "C", "P"}}),
    [](const ::testing::TestParamInfo<chain_case>& i) {
        std::string n = i.param.what;
        // Names of parameterised tests may hold only letters, digits and underscores, so "newest
        // consumes" becomes "newest_consumes". The cast keeps a negative `char` out of `isalnum`,
        // for which the result would be undefined.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(EventReceiverTest, ExclusiveReceiverGetsEventsOnlyWhileAtFront)
{
    mprobe a("A", log), b("B", log), perm("P", log);
    // The permanent receiver must stay silent as long as an exclusive one consumes; it appears in
    // the trail only for the last event, when the list is empty.
    perm.make_permanent();

    a.reg();
    EXPECT_TRUE(a.receiving());
    send();
    b.reg();
    EXPECT_FALSE(a.receiving());
    EXPECT_TRUE(b.receiving());
    send();
    // Removing the front hands the events back to the receiver registered before it, without A
    // registering again.
    b.unreg();
    EXPECT_TRUE(a.receiving());
    send();
    a.unreg();
    EXPECT_FALSE(a.receiving());
    send();
    EXPECT_EQ(log, (trail{"A", "B", "A", "P"}));
}

TEST_F(EventReceiverTest, RegistrationKeepsDuplicatesAndRemovalTakesEveryOccurrence)
{
    mprobe a("A", log), b("B", log), c("C", log);
    a.reg();
    a.reg(); // already the front: nothing
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&a}));
    b.reg();
    // A is in the list but not at its front, so it gets a second entry. Only a repeated call by
    // the front itself is ignored.
    a.reg();
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&a, &b, &a}));

    // Returns the number of entries removed: both of A's, then 0 when A is no longer there.
    EXPECT_EQ(a.mutual_receiver_remove_from_receivers(), 2u);
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&b}));
    EXPECT_TRUE(b.receiving());
    EXPECT_EQ(a.mutual_receiver_remove_from_receivers(), 0u);

    // Out of the middle: the front stays the front, the rest keeps its order.
    a.reg();
    c.reg();
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&c, &a, &b}));
    // A stands between C and B. Taking it out must not disturb who receives, which is still C.
    a.unreg();
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&c, &b}));
    EXPECT_TRUE(c.receiving());
    b.unreg();
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&c}));
    c.unreg();
    c.unreg(); // absent: nothing
    EXPECT_TRUE(mprobe::list().empty());
}

TEST_F(EventReceiverTest, DestroyingReceiversLeavesBothLists)
{
    mprobe a("A", log), perm("P", log);
    perm.make_permanent();
    a.reg();
    {
        mprobe b("B", log);
        b.reg();
        a.reg(); // A, B, A
        // This receiver is in both lists and at the front when it is destroyed. If its destructor
        // missed either list, the event sent next would reach freed memory.
        auto gone = std::make_unique<mprobe>("G", log);
        gone->make_permanent();
        gone->reg();
        gone.reset();
        send();
        // B is at the front again when its scope ends, so the destructor has to take away a front
        // entry as well as the deeper one.
        b.reg();
    }
    EXPECT_TRUE(a.receiving());
    send();
    a.unreg();
    send();
    // One A from the event inside the scope, one A after B is gone, and P once A has left too.
    EXPECT_EQ(log, (trail{"A", "A", "P"}));
}

TEST_F(EventReceiverTest, CopyOfReceiverIsInNeitherList)
{
    mprobe a("A", log);
    a.reg();
    a.make_permanent();
    {
        // Membership belongs to an object's address, so the copy takes over the probe's fields but
        // neither registration. Its destruction at the end of the scope must leave the original's
        // entries alone.
        mprobe copy(a);
        EXPECT_FALSE(copy.receiving());
        EXPECT_EQ(kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::permanent_receiver.count(&copy), 0u);
    }
    EXPECT_TRUE(a.receiving());
    a.unreg();
    // The probe has no method that undoes `make_permanent`, so the set is changed directly.
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::permanent_receiver.erase(&a);
}

TEST_F(EventReceiverTest, ThrowerLosesOnlyTheVisitedEntryAndStopsTheEvent)
{
    mprobe a("A", log), b("B", log, pass_on), perm("P", log);
    perm.make_permanent();
    int calls = 0;
    a.on_event = [&](mprobe&, wxMouseEvent&) -> t_eventreceiver_event_result {
        // Only the first call throws. The same probe can then show at its remaining entry that it
        // still works.
        if (calls++ == 0)
            throw std::runtime_error("once");
        return consumed;
    };

    // At the front of A, B, A: the front entry goes, the deeper one stays.
    a.reg();
    b.reg();
    a.reg();
    send();
    // The throw ends the event: neither B nor the deeper A nor P sees it. The exception also stays
    // inside the delivery, as this plain `send()` shows.
    EXPECT_EQ(log, (trail{"A"}));
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&b, &a}));
    send();
    // The second event finds B at the front, which passes on, and then the remaining A, which
    // consumes.
    EXPECT_EQ(log, (trail{"A", "B", "A"}));
    a.unreg();
    b.unreg();

    // Thrown on its deeper visit: that entry goes, the front one stays.
    log.clear();
    calls = 0;
    a.on_event = [&](mprobe&, wxMouseEvent&) -> t_eventreceiver_event_result {
        // The count is 1 on the second call, the visit to the deeper A. The thrown value is an
        // `int`, so the delivery has to stop exceptions that are not derived from `std::exception`
        // too.
        if (calls++ == 1)
            throw 42;
        return pass_on;
    };
    a.reg();
    b.reg();
    a.reg();
    send();
    EXPECT_EQ(log, (trail{"A", "B", "A"}));
    // The entry being visited is the one removed, not the first one that matches: the front A
    // stays and the last one is gone.
    EXPECT_EQ(mprobe::list(), ptrs<wxMouseEvent>({&a, &b}));
    a.unreg();
    b.unreg();
}

TEST_F(EventReceiverTest, PermanentReceiverExceptionReachesTheCaller)
{
    mprobe perm("P", log);
    perm.make_permanent();
    perm.on_event = [](mprobe&, wxMouseEvent&) -> t_eventreceiver_event_result {
        throw std::runtime_error("p");
    };
    // Unlike an exclusive receiver, a permanent one that throws is neither caught nor removed: the
    // exception leaves the delivery and the receiver is still in the set.
    EXPECT_THROW(send(), std::runtime_error);
    EXPECT_EQ(kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::permanent_receiver.count(&perm), 1u);
}

// Receivers that change the lists while they are being called, then pass the
// event on (or throw). The walk must neither touch a removed or destroyed
// receiver nor lose its place; ASan reports any stale access.
struct mutation_case {
    // One change to the list made by X while X is being called, with who must still see the event
    // and what the list must look like afterwards.
    const char* what;
    // Acts as the front receiver X; the list before the event is X, Y, Z.
    // Sets a pointer to null when it destroys that receiver.
    std::function<t_eventreceiver_event_result(mprobe*& x, mprobe*& y, mprobe*& z, mprobe& n)> act;
    trail expected;      // who saw the event
    trail expected_list; // front first, after the event; "N" is the newcomer
};
void PrintTo(const mutation_case& c, std::ostream* os)
{
    *os << c.what;
}

class EventReceiverMutation : public EventReceiverTest,
                              public ::testing::WithParamInterface<mutation_case> {};

// Builds the list X, Y, Z with P behind it, lets X carry out the case's change in the middle of an
// event, then checks the trail, the list and one further event.
TEST_P(EventReceiverMutation, WalkSurvivesListChanges)
{
    const mutation_case& c = GetParam();
    mprobe perm("P", log);
    perm.make_permanent();
    // On the heap, since a case may destroy any of the three. The pointers are captured by
    // reference, so one that a case sets to null is null here as well.
    mprobe* z = new mprobe("Z", log, pass_on);
    mprobe* y = new mprobe("Y", log, pass_on);
    mprobe* x = new mprobe("X", log, pass_on);
    mprobe n("N", log, pass_on);
    // Registered from last to first, because each registration goes to the front.
    z->reg();
    y->reg();
    x->reg();
    // Nothing of this closure is touched after act returns, so act may destroy X.
    x->on_event = [&](mprobe&, wxMouseEvent&) { return c.act(x, y, z, n); };

    send();
    EXPECT_EQ(log, c.expected);

    trail now;
    // Reads the name through each entry, so an entry left behind by a destroyed receiver shows up
    // as a stale access.
    for (mprobe* r : mprobe::list())
        now.push_back(r->name);
    EXPECT_EQ(now, c.expected_list);

    // The list is still sound: the next event goes to its front.
    if (!mprobe::list().empty()) {
        log.clear();
        mprobe* front = mprobe::list().front();
        // The front may be X itself, whose handler would carry out the change a second time. With
        // the handler gone and the answer set to consume, the event must stop right there.
        front->on_event = nullptr;
        front->answer = consumed;
        send();
        EXPECT_EQ(log, trail{front->name});
    }

    // Deleting null does nothing, which covers receivers that the case has already destroyed. The
    // others are still registered and leave the list in their destructor.
    delete x;
    delete y;
    delete z;
    n.unreg();
}

INSTANTIATE_TEST_SUITE_P(Cases, EventReceiverMutation,
                         ::testing::Values(mutation_case{"unregisters itself",
                                                         [](mprobe*& x, mprobe*&, mprobe*&, mprobe&) {
                                                             // Y and Z move up one place while X is being called.
                                                             // A walk that simply went on to the next index would
                                                             // miss Y.
                                                             x->unreg();
                                                             return pass_on;
                                                         },
                                                         {"X", "Y", "Z", "P"},
                                                         {"Y", "Z"}},
                                           mutation_case{"unregisters the next",
                                                         [](mprobe*&, mprobe*& y, mprobe*&, mprobe&) {
                                                             // Y is taken out before its turn. It must not see
                                                             // this event, and Z must not be lost with it.
                                                             y->unreg();
                                                             return pass_on;
                                                         },
                                                         {"X", "Z", "P"},
                                                         {"X", "Z"}},
                                           mutation_case{"destroys the next",
                                                         [](mprobe*&, mprobe*& y, mprobe*&, mprobe&) {
                                                             // Same as above, but the object is gone too, so a
                                                             // pointer to the next receiver saved before the call
                                                             // would be stale.
                                                             delete y;
                                                             y = nullptr;
                                                             return pass_on;
                                                         },
                                                         {"X", "Z", "P"},
                                                         {"X", "Z"}},
                                           mutation_case{"destroys the rest",
                                                         [](mprobe*&, mprobe*& y, mprobe*& z, mprobe&) {
                                                             // Nothing is left behind X. Since X passed on, the
                                                             // event still goes to the permanent receiver.
                                                             delete y;
                                                             delete z;
                                                             y = z = nullptr;
                                                             return pass_on;
                                                         },
                                                         {"X", "P"},
                                                         {"X"}},
                                           mutation_case{"registers a newcomer",
                                                         [](mprobe*&, mprobe*&, mprobe*&, mprobe& n) {
                                                             // The newcomer lands in front of the entry being
                                                             // visited and pushes the rest back. It does not see
                                                             // the current event, and X must not be called a
                                                             // second time.
                                                             n.reg();
                                                             return pass_on;
                                                         },
                                                         {"X", "Y", "Z", "P"},
                                                         {"N", "X", "Y", "Z"}},
                                           mutation_case{"moves to the next like a tab chain",
                                                         [](mprobe*& x, mprobe*& y, mprobe*&, mprobe&) {
                                                             // The list goes from X, Y, Z to Y, Z to Z and back
                                                             // to Y, Z. Y's entry is a new one, made during the
                                                             // walk, yet Y is still visited exactly once, after
                                                             // X.
                                                             x->unreg();
                                                             y->unreg();
                                                             y->reg();
                                                             return pass_on;
                                                         },
                                                         {"X", "Y", "Z", "P"},
                                                         {"Y", "Z"}},
                                           mutation_case{"destroys itself",
                                                         [](mprobe*& x, mprobe*&, mprobe*&, mprobe&) {
                                                             // Destroys the receiver whose call is still running,
                                                             // so the walk may not look at X once the answer is
                                                             // back.
                                                             delete x;
                                                             x = nullptr;
                                                             return pass_on;
                                                         },
                                                         {"X", "Y", "Z", "P"},
                                                         {"Y", "Z"}},
                                           mutation_case{"registers a newcomer then throws",
                                                         [](mprobe*&, mprobe*&, mprobe*&,
                                                            mprobe& n) -> t_eventreceiver_event_result {
                                                             // When the throw arrives, N is the front and X has
                                                             // moved back. The entry to remove is X's, not
                                                             // whatever is at the front now. The event ends with
                                                             // X, so not even P sees it.
                                                             n.reg();
                                                             throw std::runtime_error("after change");
                                                         },
                                                         {"X"},
                                                         {"N", "Y", "Z"}},
                                           mutation_case{"unregisters itself then throws",
                                                         [](mprobe*& x, mprobe*&, mprobe*&,
                                                            mprobe&) -> t_eventreceiver_event_result {
                                                             // X's entry is already gone when the throw arrives,
                                                             // so there is nothing more to remove, and Y, which
                                                             // took its place, must stay.
                                                             x->unreg();
                                                             throw std::runtime_error("after change");
                                                         },
                                                         {"X"},
                                                         {"Y", "Z"}}),
                         [](const ::testing::TestParamInfo<mutation_case>& i) {
                             std::string n = i.param.what;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Many registrations from inside a call make the list's storage grow.
TEST_F(EventReceiverTest, MassRegistrationDuringWalk)
{
    mprobe z("Z", log, pass_on), x("X", log);
    std::vector<std::unique_ptr<mprobe>> crowd;
    // Enough registrations to make the storage move while the walk is in it, so a position kept as
    // a pointer or iterator into the old storage would be stale.
    for (int i = 0; i < 2000; ++i)
        crowd.push_back(std::make_unique<mprobe>("c", log));
    z.reg();
    x.reg();
    x.on_event = [&](mprobe&, wxMouseEvent&) {
        for (auto& c : crowd)
            c->reg();
        return pass_on;
    };
    send();
    // None of the 2000 newcomers in front sees the event, and the walk still finds Z behind X.
    EXPECT_EQ(log, (trail{"X", "Z"}));
    EXPECT_TRUE(crowd.back()->receiving());
    // Destroys them in one go. Each takes its own entry out, and X is the front again.
    crowd.clear();
    EXPECT_TRUE(x.receiving());
    x.unreg();
    z.unreg();
}

TEST_F(EventReceiverTest, PermanentReceiverRemovedDuringWalkIsSkipped)
{
    auto p1 = std::make_unique<mprobe>("P1", log);
    auto p2 = std::make_unique<mprobe>("P2", log);
    auto p3 = std::make_unique<mprobe>("P3", log);
    // Raw pointers only fix the order of the calls. The `unique_ptr`s keep the ownership, which is
    // why the handler below has to look up which of them holds the second one.
    std::vector<mprobe*> order{p1.get(), p2.get(), p3.get()};
    std::sort(order.begin(), order.end());
    for (auto* p : order)
        p->make_permanent();
    // The first in address order destroys the second and drops the third from the set.
    mprobe* second = order[1];
    mprobe* third = order[2];
    // Covers both ways to leave the set during a walk: the second receiver is destroyed, the third
    // stays alive but is taken out. Neither may be called, so only the first appears in the trail.
    order[0]->on_event = [&](mprobe&, wxMouseEvent&) {
        for (auto* up : {&p1, &p2, &p3})
            if (up->get() == second)
                up->reset();
        kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::permanent_receiver.erase(third);
        return pass_on;
    };
    send();
    EXPECT_EQ(log, trail{order[0]->name});
}

TEST_F(EventReceiverTest, KeyEventKeepsKindAndKeyStateThroughEveryCopy)
{
    kprobe a("A", log, pass_on), b("B", log);
    a.reg();
    b.reg();
    a.reg(); // A, B, A: the second A visit must see an untouched copy too
    int visits = 0;
    a.on_event = [&](kprobe&, kvl_wxkeyevent& e) {
        // Each receiver works on its own copy.
        e.kind = 99;
        // Spoils the copy this visit received. B and the second visit to A must still get the
        // original key and kind.
        e.m_keyCode = 0;
        // The first visit passes on so that B and the deeper A are reached. The second consumes,
        // which ends the event.
        return ++visits == 1 ? pass_on : consumed;
    };
    b.answer = pass_on;
    b.on_event = nullptr;

    wxKeyEvent raw(wxEVT_CHAR);
    raw.m_keyCode = WXK_LEFT;
    // The character is set apart from the key code, so a copy that carried only one of them would
    // be noticed.
    raw.m_uniChar = 0x00e9;
    raw.SetShiftDown(true);
    const int kinds[] = {kvl_wxkeyevent::key_down, kvl_wxkeyevent::character, kvl_wxkeyevent::key_up};
    std::vector<int> b_kinds;
    for (int k : kinds) {
        // Starts the count again for each event, or the first A of the next one would already
        // consume.
        visits = 0;
        kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent(raw, k));
        // B is called between the two visits to A, after the first of them has overwritten its own
        // copy.
        b_kinds.push_back(b.last.kind);
        EXPECT_EQ(b.last.GetKeyCode(), WXK_LEFT);
        EXPECT_EQ(b.last.GetUnicodeKey(), static_cast<wxChar>(0x00e9));
        EXPECT_TRUE(b.last.ShiftDown());
    }
    // Pins the numbers behind the kinds: down is 0, character is 2 and up is 1, listed in the
    // order sent.
    EXPECT_EQ(b_kinds, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(log, (trail{"A", "B", "A", "A", "B", "A", "A", "B", "A"}));

    // `Clone` returns a new object that the caller owns. The cast below fails if it produced a
    // plain `wxKeyEvent`, which would have lost the kind.
    std::unique_ptr<wxEvent> clone(kvl_wxkeyevent(raw, kvl_wxkeyevent::key_up).Clone());
    auto* ck = dynamic_cast<kvl_wxkeyevent*>(clone.get());
    ASSERT_NE(ck, nullptr);
    EXPECT_EQ(ck->kind, kvl_wxkeyevent::key_up);
    EXPECT_EQ(ck->GetKeyCode(), WXK_LEFT);
    a.unreg();
    b.unreg();
}

TEST_F(EventReceiverTest, MouseEventCopyCarriesPositionButtonsAndWheel)
{
    mprobe a("A", log, pass_on), b("B", log);
    a.reg();
    b.reg();
    b.answer = pass_on;
    // B is the front and wipes wheel and position on its own copy before passing on, so A's `last`
    // shows whether the copies are separate.
    b.on_event = [](mprobe&, wxMouseEvent& e) {
        e.m_wheelRotation = 0;
        e.SetX(0);
        return pass_on;
    };
    wxMouseEvent ev(wxEVT_MOUSEWHEEL);
    ev.SetPosition(wxPoint(123, -45));
    // A negative rotation and a negative y check that the signs survive the copy. -240 with a
    // delta of 120 is two steps back.
    ev.m_wheelRotation = -240;
    ev.m_wheelDelta = 120;
    ev.SetLeftDown(true);
    ev.SetControlDown(true);
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(ev);
    EXPECT_EQ(log, (trail{"B", "A"}));
    EXPECT_EQ(a.last.GetEventType(), wxEVT_MOUSEWHEEL);
    EXPECT_EQ(a.last.GetPosition(), wxPoint(123, -45));
    EXPECT_EQ(a.last.GetWheelRotation(), -240);
    EXPECT_EQ(a.last.GetWheelDelta(), 120);
    EXPECT_TRUE(a.last.LeftIsDown());
    EXPECT_TRUE(a.last.ControlDown());
    a.unreg();
    b.unreg();
}

// The form controls use: one object receiving both kinds, each list on its own.
struct dual_receiver : kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                       kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
    using mouse = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
    using keys = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;
    // Each overload overrides the method of one base, so the type of the event decides which
    // counter goes up.
    t_eventreceiver_event_result event_happened(wxMouseEvent) override
    {
        ++mouse_events;
        return consumed;
    }
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent) override
    {
        ++key_events;
        return consumed;
    }
    int mouse_events = 0, key_events = 0;
};

TEST_F(EventReceiverTest, ReceiverOfBothKindsKeepsTheListsApart)
{
    // Registered first and therefore behind `d` in the key list. It gets a key event only once `d`
    // has left.
    kprobe behind("K", log);
    behind.reg();
    {
        dual_receiver d;
        // Both bases have methods of this name, so the call has to say which list is meant.
        d.mouse::mutual_receiver_register_for_receiving();
        d.keys::mutual_receiver_register_for_receiving();
        send();
        kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent());
        EXPECT_EQ(d.mouse_events, 1);
        EXPECT_EQ(d.key_events, 1);

        d.mouse::mutual_receiver_unregister_for_receiving();
        EXPECT_FALSE(d.mouse::mutual_receiver_is_receiving());
        EXPECT_TRUE(d.keys::mutual_receiver_is_receiving());
        // The mouse list is empty now, so this event reaches nobody and the count stays at 1,
        // while the key registration is untouched.
        send();
        EXPECT_EQ(d.mouse_events, 1);
    } // destroyed while still registered for keys
    // The destructor of `d` took its key entry out, so the receiver behind it is the front again.
    EXPECT_TRUE(behind.receiving());
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent());
    // A single "K": the first key event was consumed by `d`, the second came after its
    // destruction.
    EXPECT_EQ(log, trail{"K"});
    behind.unreg();
}

} // namespace
