/*
 * Checks how the engine's services are created, exposed through static pointers and torn down. The
 * first tests look at the program's real table of rows and at a real engine run with a GL context;
 * the last one feeds the engine a small table whose makers and clearers write to a journal.
 * Construction follows table order, destruction follows the teardown order or the reverse of
 * creation, and a failed start undoes what it made. The journal, its pointers and its flags are
 * globals, so each case must leave them as the next expects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "canvas/kvl_engine_services.h"
#include "canvas/kvl_glcanvas.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Keeps the table's order, so one vector comparison catches a missing, extra or moved row.
std::vector<std::string> row_names(std::span<const kvl_engine_service> rows)
{
    std::vector<std::string> names;
    for (const kvl_engine_service& r : rows)
        names.push_back(r.name);
    return names;
}

// Sets one service pointer to an address that is no object of its type; the
// rows only compare it with null.
alignas(16) char g_stand_in[16];
template <auto& Slot> void fake(kvl_test::services& s)
{
    // decltype of a reference parameter is a reference type, so the reference is removed to get
    // the pointer type the cast needs.
    s.set(Slot, reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(&g_stand_in));
}
template <auto& Slot> void fake_atomic(kvl_test::services& s)
{
    // An atomic slot cannot be the cast's target; load() yields the plain pointer type it holds.
    s.set(Slot, reinterpret_cast<decltype(Slot.load())>(&g_stand_in));
}

TEST(EngineServices, EveryPointerInCreationOrderEachOnItsOwnMember)
{
    const std::vector<std::string> order = {
        "hc",     "conf",    "tc", "mc", "aud", "fx", "resolv", "osc", "io_dmx", "io_mid", "io_timer",
        "io_key", "io_tuio", "mr", "tr", "lm",  "rm", "ed",     "st",  "lu",     "fb",     "sk"};
    const auto table = kvl_engine_service_table();
    ASSERT_EQ(row_names(table), order);

    // Each row reads its own member: set one member at a time to a stand-in
    // address and exactly that row must see it.
    using w = kvl_widget;
    const std::map<std::string, void (*)(kvl_test::services&)> setters = {
        {"hc", &fake<w::hc>},
        {"conf", &fake<w::conf>},
        {"tc", &fake<w::tc>},
        {"mc", &fake<w::mc>},
        {"aud", &fake<w::aud>},
        {"fx", &fake<w::fx>},
        {"resolv", &fake<w::resolv>},
        {"osc", &fake_atomic<w::osc>},
        {"io_dmx", &fake_atomic<w::io_dmx>},
        {"io_mid", &fake<w::io_mid>},
        {"io_timer", &fake<w::io_timer>},
        {"io_key", &fake<w::io_key>},
        {"io_tuio", &fake<w::io_tuio>},
        {"mr", &fake<w::mr>},
        {"tr", &fake<w::tr>},
        {"lm", &fake<w::lm>},
        {"rm", &fake<w::rm>},
        {"ed", &fake<w::ed>},
        {"st", &fake<w::st>},
        {"lu", &fake<w::lu>},
        {"fb", &fake<w::fb>},
        {"sk", &fake<w::sk>},
    };
    // Equal sizes, together with at() below, which throws for an unknown name, tie every row to
    // exactly one setter.
    ASSERT_EQ(setters.size(), table.size());
    for (const kvl_engine_service& set_one : table) {
        kvl_test::services s;
        setters.at(set_one.name)(s);
        // Rows are compared by address, so with "tc" set only the "tc" row may answer true. A row
        // reading a neighbour's member fails twice: once for its own name and once for the
        // neighbour's.
        for (const kvl_engine_service& r : table)
            EXPECT_EQ(r.is_set(), &r == &set_one) << set_one.name << " set, row " << r.name;
    }
    for (const kvl_engine_service& r : table)
        EXPECT_FALSE(r.is_set()) << r.name;
}

TEST(EngineServices, TheEngineHoldsTheSingleResolverForItsRun)
{
    kvl_test::temp_home home;
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
    // The application registers the address roots right after the resolver exists.
    kvl_widgetresolver* registered_on = nullptr;
    kvl_glcanvas_shell shell;
    // The callback runs inside the engine's constructor and writes through a captured reference,
    // so registered_on is declared before the shell and outlives the engine.
    shell.register_address_roots = [&](kvl_widgetresolver& r) {
        registered_on = &r;
        EXPECT_EQ(kvl_widget::mr, nullptr) << "before the first widget";
    };
    kvl_glcanvas_install_shell(std::move(shell));
    {
        kvl_engine_services engine;
        ASSERT_NE(kvl_widget::resolv, nullptr);
        EXPECT_EQ(registered_on, kvl_widget::resolv);
        EXPECT_NE(kvl_widget::io_dmx, nullptr) << "it answers the clips' library lookups";
        // The effect manager is the one the clips draw through.
        ASSERT_NE(kvl_widget::fx, nullptr);
        // The cast to the base type makes both sides the same kind of pointer before they are
        // compared.
        EXPECT_EQ(kvl_clip::effects, static_cast<kvl_clip_effects*>(kvl_widget::fx));
        {
            // A second reference shares the existing resolver, and this block ends it early to
            // show that its release does not destroy the object.
            kvl_singleton_ref<kvl_widgetresolver> user;
            EXPECT_EQ(user.get(), kvl_widget::resolv);
        }
        EXPECT_NE(kvl_widget::resolv, nullptr) << "the user's reference went, the engine's holds it";

        // A second engine must not take the pointers over.
        kvl_widgetresolver* const first = kvl_widget::resolv;
        // A constructor that throws gets no destructor call, so the refused engine must leave the
        // first one's pointers alone by itself.
        EXPECT_THROW(kvl_engine_services second, std::logic_error);
        EXPECT_EQ(kvl_widget::resolv, first);
    }
    kvl_glcanvas_clear_shell();
    EXPECT_EQ(kvl_widget::resolv, nullptr);
    EXPECT_EQ(kvl_widget::fx, nullptr);
    EXPECT_EQ(kvl_widget::io_dmx, nullptr);
    EXPECT_EQ(kvl_clip::effects, nullptr);
    {
        // The engine's reference was the last: a new request makes a new resolver.
        kvl_singleton_ref<kvl_widgetresolver> later;
        EXPECT_NE(later.get(), nullptr);
    }
}

// Every row the engine makes is ended by the teardown order, each once.
TEST(EngineServices, TheTeardownOrderEndsEveryMadeServiceOnce)
{
    std::vector<std::string> made, ended;
    for (const kvl_engine_service& r : kvl_engine_service_table())
        if (r.make)
            made.push_back(r.name);
    for (const char* name : kvl_engine_teardown_order())
        ended.push_back(name);
    std::vector<std::string> ended_made;
    // The order may name rows that have no maker; they are dropped here so that only made services
    // are compared.
    for (const std::string& n : ended)
        if (std::find(made.begin(), made.end(), n) != made.end())
            ended_made.push_back(n);
    std::sort(made.begin(), made.end());
    std::vector<std::string> sorted = ended_made;
    // Sorting ignores the order but keeps duplicates, so a service named twice makes the lists
    // differ.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, made);
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "named twice";
}

// Rows of a table of the test's own, writing what they do into a journal.
std::vector<std::string> g_journal;
int* g_a = nullptr;
int* g_b = nullptr;
int* g_c = nullptr;
int* g_elsewhere = nullptr;
int g_object = 0;
bool g_b_throws = false;
// Has an effect only while g_b_throws is true.
bool g_b_sets_before_throwing = false;

template <int*& Slot, char Name> void make()
{
    g_journal.push_back(std::string("make ") + Name);
    // Comparing the slots' addresses limits the failure to b's maker, although all makers share
    // this template.
    if (&Slot == &g_b && g_b_throws) {
        // Imitates a maker that fails halfway, with its pointer already set.
        if (g_b_sets_before_throwing)
            Slot = &g_object;
        throw std::runtime_error("b fails");
    }
    Slot = &g_object;
}
template <int*& Slot, char Name> void clear()
{
    g_journal.push_back(std::string("clear ") + Name);
    Slot = nullptr;
}
template <int*& Slot> bool set()
{
    return Slot != nullptr;
}

const kvl_engine_service journal_table[] = {
    {"a", &set<g_a>, &make<g_a, 'a'>, &clear<g_a, 'a'>},
    {"elsewhere", &set<g_elsewhere>, nullptr, nullptr}, // another service sets it
    {"b", &set<g_b>, &make<g_b, 'b'>, &clear<g_b, 'b'>},
    {"c", &set<g_c>, &make<g_c, 'c'>, &clear<g_c, 'c'>},
};

TEST(EngineServices, MadeInTableOrderClearedInReverseAndUnwoundWhenAMakerThrows)
{
    using journal = std::vector<std::string>;
    struct row {
        const char* what;
        bool b_throws;
        bool b_sets_before_throwing;
        journal expected;
    };
    // A maker that throws before setting its pointer has nothing to clear, so "clear b" is missing
    // in the second row; in the third the pointer is set and must be cleared first.
    const row rows[] = {
        {"all made", false, false, {"make a", "make b", "make c", "clear c", "clear b", "clear a"}},
        {"b throws", true, false, {"make a", "make b", "clear a"}},
        {"b throws after setting", true, true, {"make a", "make b", "clear b", "clear a"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        g_journal.clear();
        g_b_throws = r.b_throws;
        g_b_sets_before_throwing = r.b_sets_before_throwing;
        if (r.b_throws) {
            EXPECT_THROW(kvl_engine_services engine(journal_table), std::runtime_error);
        } else {
            kvl_engine_services engine(journal_table);
            journal made;
            // The "elsewhere" row has no maker, so it is not among the made rows and its null
            // pointer does not stop the start.
            for (const kvl_engine_service* m : engine.made())
                made.push_back(m->name);
            EXPECT_EQ(made, (journal{"a", "b", "c"}));
            EXPECT_TRUE(g_a && g_b && g_c);
        }
        EXPECT_EQ(g_journal, r.expected);
        EXPECT_FALSE(g_a || g_b || g_c) << "nothing stays set";
    }
    // The last row left this true, which would make the engines below throw.
    g_b_throws = false;

    // A teardown order names who goes first; the rows it does not name follow
    // in the reverse of their creation.
    g_journal.clear();
    {
        // "nobody" matches no row and is passed over; b goes first, then c and a remain in reverse
        // order.
        const char* const order[] = {"b", "nobody"};
        kvl_engine_services engine(journal_table, order);
    }
    EXPECT_EQ(g_journal, (journal{"make a", "make b", "make c", "clear b", "clear c", "clear a"}));

    // A pointer that is set already stops the start; what was made goes again.
    g_journal.clear();
    kvl_test::services s;
    // The rows before c are made and then unwound. c itself is neither made nor cleared, because
    // its pointer belongs to someone else.
    s.set(g_c, &g_object);
    EXPECT_THROW(kvl_engine_services engine(journal_table), std::logic_error);
    EXPECT_EQ(g_journal, (journal{"make a", "make b", "clear b", "clear a"}));
    EXPECT_EQ(g_c, &g_object) << "the pointer that was there stays";
}

} // namespace
