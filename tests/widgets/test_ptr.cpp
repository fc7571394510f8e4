// Handles over plain kvl_ptrbase objects: the bookkeeping does not depend on
// the widget class, so these tests make their own targets and strong references.
#include "widgets/kvl_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct node : kvl_ptrbase {
    virtual ~node() = default;
    int value = 7;
};

struct other_node : node {};

// A virtual base: the bookkeeping part is reached through it. (Only one path:
// a second base holding the same over-aligned virtual base is placed at its
// non-virtual alignment, which UBSan reports as misaligned.)
struct vnode : virtual node {};
struct diamond : vnode {
    int extra = 3;
};

// The strong reference only stores the widget pointer; it is never followed.
std::unique_ptr<kvl_ptr> make_strong(kvl_ptrbase* pb)
{
    return std::make_unique<kvl_ptr>(reinterpret_cast<kvl_widget*>(pb), pb);
}

std::vector<void*> listed(kvl_ptrbase& b)
{
    wxMutexLocker lock(b.ptr_mutex);
    return b.weak_addresses;
}

bool is_sorted_list(kvl_ptrbase& b)
{
    auto v = listed(b);
    return std::is_sorted(v.begin(), v.end(), std::less<void*>());
}

template <class T> std::string error_of(const kvl_wptr<T>& h)
{
    try {
        (void)h->value;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(PtrHandle, EmptyHandleThrowsNullPointer)
{
    kvl_wptr<node> a;
    kvl_wptr<node> b(static_cast<node*>(nullptr));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_FALSE(static_cast<node*>(b));
    EXPECT_EQ(error_of(a), "Null pointer");
    EXPECT_THROW((void)*b, std::runtime_error);
    EXPECT_TRUE(a == b);
}

TEST(PtrHandle, RawPointerWithoutStrongReferenceThrowsAndUnlocks)
{
    node n;
    try {
        kvl_wptr<node> h(&n);
        FAIL() << "made a handle without a strong reference";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No strong pointer yet");
    }
    EXPECT_TRUE(listed(n).empty());
    // The mutex must have been given back: another thread can take it.
    wxMutexError r = wxMUTEX_MISC_ERROR;
    std::thread t([&] {
        r = n.ptr_mutex.TryLock();
        if (r == wxMUTEX_NO_ERROR)
            n.ptr_mutex.Unlock();
    });
    t.join();
    EXPECT_EQ(r, wxMUTEX_NO_ERROR);
}

TEST(PtrHandle, LastStrongReferenceEmptiesEveryHandle)
{
    auto* n = new node;
    auto strong = make_strong(n);
    EXPECT_EQ(n->strong_count, 1);

    std::vector<std::unique_ptr<kvl_wptr<node>>> handles;
    handles.push_back(std::make_unique<kvl_wptr<node>>(n));
    while (handles.size() < 20)
        handles.push_back(std::make_unique<kvl_wptr<node>>(*handles.back()));
    EXPECT_EQ(listed(*n).size(), 20u);
    EXPECT_EQ((*handles[5])->value, 7);

    strong.reset();
    EXPECT_EQ(n->strong_count, 0);
    for (auto& h : handles) {
        EXPECT_EQ(h->get(), nullptr);
        EXPECT_EQ(error_of(*h), "Null pointer");
    }
    // No new handle once the strong reference is gone; copies of the emptied
    // ones are empty.
    EXPECT_THROW(kvl_wptr<node>{n}, std::runtime_error);
    kvl_wptr<node> copy(*handles[0]);
    EXPECT_EQ(copy.get(), nullptr);

    // Destroying the handles after the object is freed touches nothing of it
    // (the sanitizer would report it).
    delete n;
    handles.clear();
}

TEST(PtrHandle, ListIsSortedFromTheNinthEntryAndStaysSorted)
{
    node n;
    auto strong = make_strong(&n);
    std::vector<std::unique_ptr<kvl_wptr<node>>> h;
    h.push_back(std::make_unique<kvl_wptr<node>>(&n));
    for (int i = 1; i <= 9; ++i) {
        h.push_back(std::make_unique<kvl_wptr<node>>(*h[0]));
        EXPECT_EQ(listed(n).size(), h.size());
        if (h.size() >= 9) {
            EXPECT_TRUE(is_sorted_list(n)) << h.size() << " entries";
        }
    }
    // Registering a listed address again adds nothing, in the linear and in the
    // sorted regime.
    {
        wxMutexLocker lock(n.ptr_mutex);
        h[3]->try_insert_this();
    }
    EXPECT_EQ(listed(n).size(), 10u);

    // Releasing from the middle keeps the list sorted and exact.
    for (size_t i : {4u, 1u, 7u}) {
        void* addr = h[i].get();
        h[i]->release();
        auto l = listed(n);
        EXPECT_EQ(std::count(l.begin(), l.end(), addr), 0);
        if (l.size() >= 9) {
            EXPECT_TRUE(is_sorted_list(n));
        }
    }
    EXPECT_EQ(listed(n).size(), 7u);
    {
        wxMutexLocker lock(n.ptr_mutex);
        h[0]->try_insert_this();
    }
    EXPECT_EQ(listed(n).size(), 7u);
}

// Random copies, assignments, releases and destructions against a model: the
// list holds exactly the addresses of the set handles, once each, sorted from 9.
TEST(PtrHandle, ListMatchesLiveHandlesUnderRandomOperations)
{
    node a, b;
    auto sa = make_strong(&a);
    auto sb = make_strong(&b);
    std::vector<std::unique_ptr<kvl_wptr<node>>> pool(40);
    std::mt19937 rng(1234);
    for (int step = 0; step < 4000; ++step) {
        auto& slot = pool[rng() % pool.size()];
        auto& src = pool[rng() % pool.size()];
        switch (rng() % 5) {
        case 0:
            slot = std::make_unique<kvl_wptr<node>>(rng() % 2 ? &a : &b);
            break;
        case 1:
            if (src)
                slot = std::make_unique<kvl_wptr<node>>(*src);
            break;
        case 2:
            if (slot && src)
                *slot = *src; // also self-assignment when slot is src
            break;
        case 3:
            if (slot)
                slot->release();
            break;
        default:
            slot.reset();
        }
        for (node* n : {&a, &b}) {
            std::multiset<void*> expect;
            for (auto& h : pool)
                if (h && h->get() == n)
                    expect.insert(h.get());
            auto l = listed(*n);
            ASSERT_EQ(std::multiset<void*>(l.begin(), l.end()), expect) << "step " << step;
            if (l.size() >= 9) {
                ASSERT_TRUE(is_sorted_list(*n)) << "step " << step;
            }
        }
    }
}

TEST(PtrHandle, SelfAssignmentLeavesOneEntry)
{
    node n;
    auto strong = make_strong(&n);
    kvl_wptr<node> h(&n);
    auto& same = h;
    h = same;
    EXPECT_EQ(h.get(), &n);
    EXPECT_EQ(listed(n), std::vector<void*>{&h});
}

TEST(PtrHandle, AssignmentMovesRegistrationBetweenTargets)
{
    node a, b;
    auto sa = make_strong(&a);
    auto sb = make_strong(&b);
    kvl_wptr<node> h(&a), hb(&b), empty;
    h = hb;
    EXPECT_EQ(h.get(), &b);
    EXPECT_TRUE(listed(a).empty());
    EXPECT_EQ(listed(b).size(), 2u);
    h = empty;
    EXPECT_EQ(h.get(), nullptr);
    EXPECT_EQ(listed(b), std::vector<void*>{&hb});
}

TEST(PtrHandle, HandlesInAGrowingVectorStayRegistered)
{
    node n;
    auto strong = make_strong(&n);
    std::vector<kvl_wptr<node>> v;
    for (int i = 0; i < 50; ++i) {
        v.push_back(kvl_wptr<node>(&n)); // reallocations copy every element
        std::vector<void*> expect;
        for (auto& h : v)
            expect.push_back(&h);
        auto l = listed(n);
        std::sort(expect.begin(), expect.end(), std::less<void*>());
        std::sort(l.begin(), l.end(), std::less<void*>());
        ASSERT_EQ(l, expect) << i;
    }
    strong.reset();
    for (auto& h : v)
        EXPECT_EQ(h.get(), nullptr);
}

TEST(PtrHandle, EqualityAndOrderFollowTheTargets)
{
    node a, b;
    auto sa = make_strong(&a);
    auto sb = make_strong(&b);
    kvl_wptr<node> ha(&a), ha2(ha), hb(&b), e1, e2;
    EXPECT_TRUE(ha == ha2);
    EXPECT_FALSE(ha == hb);
    EXPECT_TRUE(e1 == e2);
    EXPECT_EQ(ha < hb, std::less<node*>()(&a, &b));

    std::set<kvl_wptr<node>> s{ha, ha2, hb, e1, e2};
    EXPECT_EQ(s.size(), 3u); // a, b and one empty handle
    EXPECT_EQ(s.begin()->get(), nullptr);
}

TEST(PtrHandle, VirtualBaseConversionsAndCasts)
{
    auto* d = new diamond;
    kvl_ptrbase* pb = static_cast<node*>(d);
    auto strong = make_strong(pb);

    kvl_wptr<diamond> hd(d);
    EXPECT_EQ(hd->extra, 3);
    EXPECT_EQ(hd.ptrbase(), pb);
    kvl_wptr<node> hn = hd; // a handle to the base from one to the derived class
    EXPECT_EQ(hn.get(), static_cast<node*>(d));
    EXPECT_TRUE(hn == hd);
    EXPECT_EQ(kvl_wptr_cast<diamond>(hn).get(), d);
    EXPECT_EQ(kvl_wptr_cast<other_node>(hn).get(), nullptr);
    EXPECT_EQ(listed(*pb).size(), 2u);

    strong.reset();
    EXPECT_EQ(hd.get(), nullptr);
    EXPECT_EQ(hn.get(), nullptr);
    delete d;
}

TEST(PtrHandle, ConcurrentCopiesKeepTheListExact)
{
    node n;
    auto strong = make_strong(&n);
    kvl_wptr<node> root(&n);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                kvl_wptr<node> c(root);
                std::vector<kvl_wptr<node>> more(3, c);
                more[1] = root;
                more.clear();
            }
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(listed(n), std::vector<void*>{&root});
}

TEST(PtrHandle, LayoutKeepsCountAndListOnTheirOwnCacheLines)
{
    static_assert(alignof(kvl_ptrbase) == 64);
    static_assert(sizeof(kvl_wptr<node>) == 2 * sizeof(void*));
    auto n = std::make_unique<node>();
    auto base = reinterpret_cast<uintptr_t>(static_cast<kvl_ptrbase*>(n.get()));
    EXPECT_EQ(base % 64, 0u); // heap objects of derived classes are over-aligned too
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&n->strong_count) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&n->weak_addresses) % 64, 0u);
    EXPECT_NE(reinterpret_cast<uintptr_t>(&n->weak_addresses) / 64,
              reinterpret_cast<uintptr_t>(&n->strong_count) / 64);
    EXPECT_GE(n->weak_addresses.capacity(), 8u);
}
