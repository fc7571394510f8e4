// The remote-control address resolver's grammar and its table of address
// roots, over fake roots, whole addresses, rewrites and reverse lookups that
// write what they were asked into a journal. The real roots of the subsystems
// are tested with the application (tests/app/test_address_roots.cpp).
#include "widgets/kvl_widgetresolver.h"

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A control of any kind: sliders, buttons, receivers.
class ctl : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
};

std::string utf8(const wxString& s)
{
    return s.utf8_string();
}

// Runs a resolver with fake handlers over a registry of its own. A test makes widgets under short
// keys and adds handlers that answer with a key's widget; check_forward then compares both the
// widget found and the journal of who was asked. The journal is what proves the order and that a
// search stopped early.
class Resolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
        // Held in an optional so that a test can destroy the resolver within its body; the reset
        // in TearDown then does nothing.
        resolver.emplace();
    }

    // The resolver goes first, because its destructor deletes the button it made and that needs
    // the registry. Widgets are then deleted from the last made to the first, so a child goes
    // before the parent it was added to, and whatever is queued by then is cleared while the
    // registry still stands.
    void TearDown() override
    {
        resolver.reset();
        while (!owned.empty())
            owned.pop_back();
        reg->clear_widgets_marked_for_deletion();
        delete reg;
        services.restore();
    }

    // key is the test's own name for the widget, static_name the address it is registered under.
    // The fixture owns the widget until TearDown, which keeps the bare pointers in named valid for
    // the whole test.
    ctl* make(const std::string& key, const char* static_name = nullptr)
    {
        auto w = std::make_unique<ctl>();
        ctl* p = w.get();
        owned.push_back(std::move(w));
        named[key] = p;
        if (static_name)
            p->setStatic(static_name);
        return p;
    }

    ctl* child(kvl_widget& parent, const char* name, const std::string& key)
    {
        ctl* c = make(key);
        parent.addChild(name, *c);
        return c;
    }

    // An empty key means no widget. An unknown key makes at() throw, so a misspelt one can't pass
    // as an expected nullptr.
    kvl_widget* w(const std::string& key) { return key.empty() ? nullptr : named.at(key); }

    // A root that journals "<name>:<the tokens left to it>" and answers the
    // widget of `key` ("" for none).
    kvl_widgetresolver::root_handler journaling_root(const std::string& name, const std::string& key)
    {
        // name and key are copied, since the handler is called after this function has returned,
        // and the widget is looked up at the call, not when the root is added.
        return [this, name, key](wxStringTokenizer& tokens) {
            std::string left;
            // Drains the tokens after the root's own name: "/kvl/alpha/1/layer/x" leaves 1, layer
            // and x, journaled as "alpha:1/layer/x".
            while (tokens.HasMoreTokens())
                left += (left.empty() ? "" : "/") + utf8(tokens.GetNextToken());
            journal.push_back(name + ":" + left);
            return kvl_wptr<kvl_widget>(w(key));
        };
    }

    kvl_widgetresolver::address_handler journaling_address(const std::string& name, const std::string& key)
    {
        return [this, name, key] {
            journal.push_back(name);
            return kvl_wptr<kvl_widget>(w(key));
        };
    }

    // Replaces the prefix `from` by `to` and journals "<name>:<address as seen>".
    std::function<void(wxString&)> journaling_rewrite(const std::string& name, const char* from,
                                                      const char* to)
    {
        // from and to are kept as bare pointers, so they have to be string literals or otherwise
        // outlive the rewrite.
        return [this, name, from, to](wxString& address) {
            journal.push_back(name + ":" + utf8(address));
            // With "/kvl/first/" and "/kvl/second/", the address "/kvl/first/y" keeps its "y" and
            // becomes "/kvl/second/y". An address without the prefix is journaled but left as it
            // is.
            if (address.StartsWith(from))
                address = wxString(to) + address.Mid(wxString(from).length());
        };
    }

    struct forward_row {
        const char* address;
        std::string key;                  // the widget it names, "" for none
        std::vector<std::string> journal; // what the table was asked, in order
    };

    void check_forward(const std::vector<forward_row>& table)
    {
        for (const forward_row& row : table) {
            journal.clear();
            kvl_wptr<kvl_widget> got;
            try {
                got = resolver->lookup(wxString::FromUTF8(row.address));
            } catch (const std::exception& e) {
                ADD_FAILURE() << row.address << " threw " << e.what();
                continue;
            }
            EXPECT_EQ(got.get(), w(row.key))
                << row.address << " should name " << (row.key.empty() ? "nothing" : row.key);
            EXPECT_EQ(journal, row.journal) << row.address;
        }
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // the engine holds one for the run
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services; // mr
    std::vector<std::unique_ptr<kvl_widget>> owned;
    std::map<std::string, kvl_widget*> named;
    std::vector<std::string> journal;
    std::optional<kvl_widgetresolver> resolver;
};

TEST_F(Resolver, AddressesAreTokenisedAndHandedToTheirRoot)
{
    make("a");
    make("b");
    make("static_beta", "/kvl/Beta");
    make("static_gamma", "/kvl/gamma");
    make("static_hollow", "/kvl/hollow");
    // The last argument is true for a root that matches in any case, false for one that takes its
    // own spelling only.
    resolver->add_root(L"alpha", journaling_root("alpha", "a"), true);
    resolver->add_root(L"beta", journaling_root("beta", "b"), false);
    resolver->add_root(L"hollow", journaling_root("hollow", ""), true);
    check_forward({
        {"/kvl/alpha", "a", {"alpha:"}},
        {"/kvl/alpha/1/layer/x", "a", {"alpha:1/layer/x"}},
        // Leading, doubled and trailing slashes make no difference; "kvl" in
        // any case.
        {"//kvl//alpha//1//", "a", {"alpha:1"}},
        {"kvl/alpha/1", "a", {"alpha:1"}},
        {"/KVL/alpha/1", "a", {"alpha:1"}},
        {"/kvl/ALPHA/x", "a", {"alpha:x"}},
        {"/kvl/beta/x", "b", {"beta:x"}},
        // An exact root in another case is no match: the static names decide.
        {"/kvl/BETA/x", "", {}},
        {"/kvl/Beta", "static_beta", {}},
        // A root that matches answers alone, even with nothing.
        {"/kvl/hollow", "", {"hollow:"}},
        {"/kvl/gamma", "static_gamma", {}},
        {"/kvl/gamma/", "", {}}, // static names are whole addresses
        {"/kvl/alphabet", "", {}},
        {"/kvl", "", {}},
        {"/", "", {}},
        {"", "", {}},
        {"/osc/alpha/1", "", {}},
        {"/kvlx/alpha", "", {}},
        {"/alpha/kvl", "", {}},
    });

    // Without a registry the static names give nothing.
    {
        kvl_test::services none;
        none.set(kvl_widget::mr, nullptr);
        check_forward({{"/kvl/gamma", "", {}}, {"/kvl/alpha", "a", {"alpha:"}}});
    }
}

// A whole address is compared as written, before it is split: a trailing slash, a missing leading
// one or another case misses it, and the address goes on to the roots.
TEST_F(Resolver, WholeAddressesComeFirstAndMatchExactly)
{
    make("a");
    make("whole");
    // A widget really stands under "/kvl/none", so getting nothing there proves that the handler's
    // empty answer ended the search.
    make("static_none", "/kvl/none");
    resolver->add_root(L"alpha", journaling_root("alpha", "a"), true);
    resolver->add_address(L"/kvl/alpha", journaling_address("whole", "whole"));
    resolver->add_address(L"/kvl/none", journaling_address("none", ""));
    check_forward({
        {"/kvl/alpha", "whole", {"whole"}},
        {"/kvl/alpha/", "a", {"alpha:"}},
        {"/kvl/Alpha", "a", {"alpha:"}},
        {"/KVL/alpha", "a", {"alpha:"}},
        {"kvl/alpha", "a", {"alpha:"}},
        // Its empty answer is final.
        {"/kvl/none", "", {"none"}},
        {"/kvl/none/", "", {}},
    });
}

TEST_F(Resolver, RootsAreTriedInTheOrderAddedAndReplacedInTheirPlace)
{
    for (const char* key : {"first", "second", "third", "static_exact"})
        make(key);
    // No row expects this widget: it would turn up if "/kvl/ONE" fell through the roots to the
    // static names.
    named.at("static_exact")->setStatic("/kvl/ONE");

    // An any-case root ahead of an exact one of another case shadows it.
    resolver->add_root(L"one", journaling_root("one", "first"), true);
    resolver->add_root(L"ONE", journaling_root("ONE", "second"), false);
    // An exact root ahead of an any-case one takes only its own spelling.
    resolver->add_root(L"two", journaling_root("two", "first"), false);
    resolver->add_root(L"TWO", journaling_root("TWO", "second"), true);
    check_forward({
        {"/kvl/one", "first", {"one:"}},
        {"/kvl/ONE", "first", {"one:"}},
        {"/kvl/two", "first", {"two:"}},
        {"/kvl/TWO", "second", {"TWO:"}},
        {"/kvl/Two", "second", {"TWO:"}},
    });

    // The second add of a name replaces the first where it stood, case rule and
    // all; an empty handler replaces nothing.
    resolver->add_root(L"one", journaling_root("one again", "third"), true);
    // The new any-case rule stands in the old place, ahead of TWO, which therefore isn't reached
    // any more.
    resolver->add_root(L"two", journaling_root("two again", "third"), true);
    resolver->add_root(L"ONE", kvl_widgetresolver::root_handler(), true);
    check_forward({
        {"/kvl/ONE", "third", {"one again:"}},
        {"/kvl/two", "third", {"two again:"}},
        {"/kvl/TWO", "third", {"two again:"}},
    });
    // Narrowing one to its exact spelling uncovers ONE behind it. ONE still has its own handler
    // and its exact rule, as "/kvl/One" finding nothing shows, so the add with the empty handler
    // changed neither.
    resolver->add_root(L"one", journaling_root("one exact", "third"), false);
    check_forward({
        {"/kvl/one", "third", {"one exact:"}},
        {"/kvl/ONE", "second", {"ONE:"}},
        {"/kvl/One", "", {}},
    });

    // Whole addresses likewise.
    resolver->add_address(L"/kvl/x", journaling_address("x", "first"));
    resolver->add_address(L"/kvl/x", journaling_address("x again", "second"));
    resolver->add_address(L"/kvl/x", kvl_widgetresolver::address_handler());
    check_forward({{"/kvl/x", "second", {"x again"}}});
}

// Each rewrite gets the output of the one before, so "/kvl/first/y" becomes "/kvl/second/y" in r1
// and "/kvl/third/y" in r2. With r2 added ahead of r1, the same address would end at second.
TEST_F(Resolver, RewritesRunInOrderBetweenWholeAddressesAndRoots)
{
    make("second");
    make("third");
    make("whole");
    // Has a static name of its own that must not be found, since r3 has changed the address by the
    // time the static names are searched.
    make("moved", "/kvl/moved");
    make("target", "/kvl/target");
    resolver->add_root(L"second", journaling_root("second", "second"), true);
    resolver->add_root(L"third", journaling_root("third", "third"), true);
    resolver->add_address(L"/kvl/first/x", journaling_address("whole", "whole"));
    resolver->add_rewrite(journaling_rewrite("r1", "/kvl/first/", "/kvl/second/"));
    resolver->add_rewrite(journaling_rewrite("r2", "/kvl/second/", "/kvl/third/"));
    resolver->add_rewrite(journaling_rewrite("r3", "/kvl/moved", "/kvl/target"));
    check_forward({
        {"/kvl/first/y", "third", {"r1:/kvl/first/y", "r2:/kvl/second/y", "r3:/kvl/third/y", "third:y"}},
        {"/kvl/second/y", "third", {"r1:/kvl/second/y", "r2:/kvl/second/y", "r3:/kvl/third/y", "third:y"}},
        // The prefix is case-sensitive, as the rewrite says.
        {"/kvl/SECOND/y", "second", {"r1:/kvl/SECOND/y", "r2:/kvl/SECOND/y", "r3:/kvl/SECOND/y", "second:y"}},
        // Whole addresses are compared before any rewrite.
        {"/kvl/first/x", "whole", {"whole"}},
        // The static names are looked up under the rewritten address.
        {"/kvl/moved", "target", {"r1:/kvl/moved", "r2:/kvl/moved", "r3:/kvl/moved"}},
    });
}

// A widget's own static name answers at once, and one with neither that nor a parent gives an
// empty string; in both cases no reverse lookup is asked. Otherwise they are asked in the order
// added until one answers, and last comes the parent's static name with the child's name after it.
TEST_F(Resolver, ReverseLookupsAreAskedInOrderBeforeTheStaticParent)
{
    ctl* panel = make("panel", "/kvl/panel");
    ctl* plain = make("plain");
    make("fixed", "/kvl/fixed");
    child(*panel, "First", "x1");
    child(*panel, "Second", "x2");
    child(*panel, "Knob:turn it", "x3");
    child(*plain, "Fourth", "y");
    child(*panel, "Fifth", "fixed_child")->setStatic("/kvl/fixed_child");
    make("loose");

    // Makes a lookup that answers for the keys in answers and returns an empty string for the
    // rest, which passes the question on. "A(panel,x1)" in the journal means A was asked about x1
    // with panel as the parent.
    auto reverse = [this](const std::string& name, std::vector<std::string> answers) {
        return [this, name, answers](kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget) {
            std::string p = "?", k = "?";
            for (const auto& [key, ptr] : named) {
                if (ptr == parent.get())
                    p = key;
                if (ptr == widget.get())
                    k = key;
            }
            journal.push_back(name + "(" + p + "," + k + ")");
            if (std::find(answers.begin(), answers.end(), k) == answers.end())
                return wxString();
            return wxString::FromUTF8(("/" + name + "/" + k).c_str());
        };
    };
    // Both know x1, so its journal without B shows that the first answer ends the search.
    resolver->add_reverse(reverse("A", {"x1"}));
    resolver->add_reverse(reverse("B", {"x1", "x2"}));

    const struct {
        std::string key;
        const char* address;
        std::vector<std::string> journal;
    } table[] = {
        {"fixed", "/kvl/fixed", {}},
        {"fixed_child", "/kvl/fixed_child", {}},
        {"loose", "", {}},
        {"x1", "/A/x1", {"A(panel,x1)"}},
        {"x2", "/B/x2", {"A(panel,x2)", "B(panel,x2)"}},
        // The whole tooltip is written.
        {"x3", "/kvl/panel/Knob:turn it", {"A(panel,x3)", "B(panel,x3)"}},
        {"y", "", {"A(plain,y)", "B(plain,y)"}},
    };
    for (const auto& row : table) {
        journal.clear();
        EXPECT_EQ(utf8(resolver->lookup(kvl_wptr<kvl_widget>(w(row.key)))), row.address) << row.key;
        EXPECT_EQ(journal, row.journal) << row.key;
    }

    // An empty handle throws, while a widget that merely has no address gives an empty string.
    try {
        resolver->lookup(kvl_wptr<kvl_widget>());
        ADD_FAILURE() << "reverse of an empty handle: no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Null pointer");
    }
}

TEST_F(Resolver, WhatHandlersThrowReachesTheCaller)
{
    // The handlers below hold thrower by reference, so they may be called within this body only.
    const auto thrower = [] { throw std::runtime_error("Null pointer"); };
    resolver->add_address(L"/kvl/whole", [&]() -> kvl_wptr<kvl_widget> {
        thrower();
        return {};
    });
    resolver->add_root(
        L"root",
        [&](wxStringTokenizer&) -> kvl_wptr<kvl_widget> {
            thrower();
            return {};
        },
        true);
    resolver->add_rewrite([&](wxString& address) {
        // Rewrites see addresses meant for the roots too; without this condition the root row
        // would get its exception from here.
        if (address.StartsWith("/kvl/rewrite"))
            thrower();
    });
    // A reverse lookup is asked only for a widget that has a parent and no static name, which is
    // what knob is.
    ctl* panel = make("panel", "/kvl/panel");
    ctl* knob = child(*panel, "Knob", "knob");
    resolver->add_reverse([&](kvl_wptr<kvl_widget>, kvl_wptr<kvl_widget>) -> wxString {
        thrower();
        return {};
    });

    const std::vector<std::pair<const char*, std::function<void()>>> table = {
        {"whole address", [&] { resolver->lookup(wxString("/kvl/whole")); }},
        {"root", [&] { resolver->lookup(wxString("/kvl/root/1")); }},
        {"rewrite", [&] { resolver->lookup(wxString("/kvl/rewrite/1")); }},
        {"reverse", [&] { resolver->lookup(kvl_wptr<kvl_widget>(knob)); }},
    };
    for (const auto& [what, f] : table) {
        try {
            f();
            ADD_FAILURE() << what << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Null pointer") << what;
        }
    }
}

TEST_F(Resolver, ClearRootsLeavesOnlyTheStaticNamesAndTheButton)
{
    ctl* panel = make("panel", "/kvl/panel");
    child(*panel, "Knob", "knob");
    make("a");
    // These three static names lie behind a root, a whole address and a rewrite. They can't be
    // reached at first and show through once the handlers are gone.
    make("static_root", "/kvl/alpha/1");
    make("static_whole", "/kvl/whole");
    make("static_moved", "/kvl/moved");
    resolver->add_root(L"alpha", journaling_root("alpha", "a"), true);
    resolver->add_address(L"/kvl/whole", journaling_address("whole", "a"));
    resolver->add_rewrite(journaling_rewrite("r", "/kvl/moved", "/kvl/alpha"));
    resolver->add_reverse([](kvl_wptr<kvl_widget>, kvl_wptr<kvl_widget>) { return wxString("/reverse"); });
    // Made before the clearing, so that the same pointer afterwards shows the button was kept and
    // not made anew.
    const kvl_wptr<kvl_widget> button = resolver->lookup(wxString("/kvl/javascript"));
    ASSERT_TRUE(button);
    check_forward({
        {"/kvl/alpha/1", "a", {"r:/kvl/alpha/1", "alpha:1"}},
        {"/kvl/whole", "a", {"whole"}},
        {"/kvl/moved", "a", {"r:/kvl/moved", "alpha:"}},
    });
    EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(w("knob"))), "/reverse");

    // Drops roots, whole addresses, rewrites and reverse lookups together: the empty journals
    // below show that the first three are no longer asked, and the knob's address no longer comes
    // from the reverse lookup.
    resolver->clear_roots();
    check_forward({
        {"/kvl/alpha/1", "static_root", {}},
        {"/kvl/whole", "static_whole", {}},
        {"/kvl/moved", "static_moved", {}},
        {"/kvl/alpha", "", {}},
    });
    EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(w("knob"))), "/kvl/panel/Knob");
    EXPECT_EQ(resolver->lookup(wxString("/kvl/javascript")).get(), button.get());

    // The table fills again.
    resolver->add_root(L"alpha", journaling_root("alpha", "a"), true);
    check_forward({{"/kvl/alpha/1", "a", {"alpha:1"}}});
}

TEST_F(Resolver, JavascriptButtonIsMadeOnceAndDeletedWithTheResolver)
{
    const kvl_wptr<kvl_widget> first = resolver->lookup(wxString("/kvl/javascript"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getType(), kvl_wt::button);
    EXPECT_EQ(first->getValue(), 0.0f);
    EXPECT_FALSE(first->getParent());
    // Not being on the render list, the button is neither drawn by the registry's pass nor deleted
    // with its top-level widgets; the resolver has to delete it.
    EXPECT_TRUE(std::none_of(reg->render_list.begin(), reg->render_list.end(),
                             [&](const kvl_wptr<kvl_widget>& h) { return h.get() == first.get(); }));
    const size_t count = reg->widget_count();
    EXPECT_EQ(resolver->lookup(wxString("/kvl/javascript")).get(), first.get());
    EXPECT_EQ(reg->widget_count(), count);
    EXPECT_EQ(resolver->lookup(wxString("/kvl/Javascript")).get(), nullptr);

    // Deleted elsewhere: the next lookup makes a new one.
    reg->delete_orphaned_widget(first);
    reg->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(first);
    const kvl_wptr<kvl_widget> second = resolver->lookup(wxString("/kvl/javascript"));
    ASSERT_TRUE(second);
    EXPECT_EQ(reg->widget_count(), count);

    // Destroying the resolver deletes the button at once, not through the queue, so the handle is
    // empty without a deletion pass.
    resolver.reset();
    EXPECT_FALSE(second);
    EXPECT_EQ(reg->widget_count(), count - 1);
}

TEST_F(Resolver, SingletonUsersShareTheEnginesInstanceAndButton)
{
    kvl_wptr<kvl_widget> button;
    {
        // engine keeps the shared instance alive for the whole block. That is why the button
        // outlives the first user and the second user finds the same one; the fixture's own
        // resolver is a separate object.
        kvl_singleton_ref<kvl_widgetresolver> engine;
        kvl_test::services s;
        s.set(kvl_widget::resolv, engine.get());
        {
            kvl_singleton_ref<kvl_widgetresolver> user;
            button = user->lookup(wxString("/kvl/javascript"));
        }
        ASSERT_TRUE(button);
        {
            kvl_singleton_ref<kvl_widgetresolver> user;
            EXPECT_EQ(user.get(), engine.get());
            EXPECT_EQ(user->lookup(wxString("/kvl/javascript")).get(), button.get());
        }
        s.restore();
    }
    // The last reference took the button with it.
    EXPECT_FALSE(button);
}

// Addresses count from 1 and indexes from 0, so "12" gives 11 and "0" gives -1. Text that isn't
// wholly a decimal number gives the marker -33. Results beyond an int are clamped: 4294967297 - 1
// becomes INT_MAX, while 2147483648 - 1 is INT_MAX exactly.
TEST(ResolverIndex, ExtractIndexFrom)
{
    const std::vector<std::pair<const char*, int>> table = {
        {"1", 0},
        {"12", 11},
        {"0", -1},
        {"-5", -6},
        {"-32", -33}, // reads as the marker: the compositing model relies on it
        {"+3", 2},
        {"", -33},
        {"active", -33},
        {"1x", -33},
        {"0x10", -33},
        {"1.5", -33},
        {"2147483648", INT_MAX},
        {"4294967297", INT_MAX},
        {"99999999999999999999", -33}, // does not fit a long: not a number
        {"-4294967297", INT_MIN},
    };
    for (const auto& [token, index] : table)
        EXPECT_EQ(kvl_widgetresolver::extractIndexFrom(wxString(token)), index) << token;
}

} // namespace
