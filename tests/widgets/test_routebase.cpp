// The widget base and its routes, seen through the route interface with a
// route of the test's own: routes come only from the installed maker, a second
// route to the same target is refused, every outgoing route evaluates each
// frame, routes are saved and rebuilt on loading through the maker, and a
// route hears when either of its ends goes.
#include "persist_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/log.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widgetregistry.h"

using kvl_frametest::probe;

namespace {

using journal = std::vector<std::string>;

// Notes every call the base makes on it; lets go of its ends as a route must.
class fake_route : public kvl_routebase {
public:
    fake_route(std::string name_, journal& j, kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t)
        : name(std::move(name_)), calls(j), source(s), target(t)
    {
    }
    // The route to a widget known by its saved id alone: target stays empty and pending is true.
    // The id and offset are kept just as the maker got them.
    fake_route(std::string name_, journal& j, kvl_wptr<kvl_widget> s, unsigned int id, long offset)
        : name(std::move(name_)), calls(j), source(s), pending(true), saved_id(id), load_offset(offset)
    {
    }

    kvl_wtype getType() override { return kvl_wt::route; }
    void render() override {}
    // The target can be empty here, as it is for a route made to a saved id, so it is tested
    // before it is told to drop the route. The source is the end that is going and is not touched.
    void deleteFromsender() override
    {
        note("sender gone");
        if (kvl_widget* t = target.get())
            t->release_w(kvl_wptr<kvl_routebase>(this));
        // The route hands itself over for deletion; the last test relies on this when it expects
        // its pointers to the routes to be empty.
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(this));
    }
    void deleteFromreceiver() override
    {
        note("receiver gone");
        if (kvl_widget* s = source.get())
            s->release_w(kvl_wptr<kvl_routebase>(this));
        mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(this));
    }
    void evaluate() override { note("evaluate"); }
    void save(TiXmlElement& parent) override
    {
        note("save");
        TiXmlElement e("Route");
        e.SetAttribute("by", name.c_str());
        parent.InsertEndChild(e);
    }
    void setFormula(wxString f) override { note("formula " + f.utf8_string()); }
    // Reports whether a target is present and looks nothing up, so a route made to a saved id
    // stays pending for the whole test.
    bool resolve_target() override { return target.get() != nullptr; }
    bool target_pending() const override { return pending; }
    // Id and offset must both match: the route made for id 8 at offset 40 answers true to (8, 40)
    // and false to (8, 0).
    bool is_pending_for(unsigned int id, long offset) const override
    {
        return pending && id == saved_id && offset == load_offset;
    }
    kvl_widget* route_source() const override { return source.get(); }
    kvl_widget* route_target() const override { return target.get(); }

    void note(const std::string& what) { calls.push_back(name + ": " + what); }

    std::string name;
    // A reference to the fixture's journal, which must outlive the route because deletion still
    // writes to it.
    journal& calls;
    kvl_wptr<kvl_widget> source, target;
    bool pending = false;
    unsigned int saved_id = 0;
    long load_offset = 0;
};

class RouteBase : public kvl_persisttest::Persist {
protected:
    void TearDown() override
    {
        // The maker is static and its functions capture the fixture, so they must not outlast it.
        // The test that runs without a maker also depends on this reset.
        kvl_routebase::maker = {};
        Persist::TearDown();
    }

    // Routes named r1, r2, ... in the order the maker makes them.
    void install_maker()
    {
        // The name is taken before made grows, so the first route is r0, the second r1. Both
        // functions share made, so the numbers run on across the two kinds of route.
        kvl_routebase::maker.between = [this](kvl_wptr<kvl_widget> s, kvl_wptr<kvl_widget> t) {
            auto* r = new fake_route(next_name(), calls, s, t);
            made.push_back("between");
            return r;
        };
        kvl_routebase::maker.to_saved_id = [this](kvl_wptr<kvl_widget> s, unsigned int id, long offset) {
            auto* r = new fake_route(next_name(), calls, s, id, offset);
            made.push_back("to " + std::to_string(id) + " at " + std::to_string(offset));
            return r;
        };
    }
    std::string next_name() { return "r" + std::to_string(made.size()); }
    fake_route* out(kvl_widget* w, unsigned i) { return dynamic_cast<fake_route*>(w->getRouteOut(i).get()); }

    journal made;  // what the maker was asked for
    journal calls; // what the base asked of the routes
};

} // namespace

TEST_F(RouteBase, WithoutAMakerNoRouteIsMade)
{
    probe* a = make();
    probe* b = make();
    probe* s = make();
    s->setStatic("/kvl/test/source");
    // Each row takes another way into route making, two by a call and two by a saved element, and
    // all must end with no route and one message.
    const struct {
        const char* what;
        std::function<void()> attempt;
    } rows[] = {
        {"store to a widget", [&] { a->store_w(kvl_wptr<kvl_widget>(b)); }},
        {"store to a saved id", [&] { a->store_w(7u, 0); }},
        {"load to a saved id",
         [&] {
             TiXmlElement e =
                 parse(R"(<InnerWidget id="000001"><Route from_id="000001" to_id="000002"/></InnerWidget>)");
             a->load(e, 0);
         }},
        {"load from a static widget",
         [&] {
             // Here the element's own id is to_id and from_id is the static name of s, so the
             // route would run from s to b; that is why s is checked as well.
             TiXmlElement e = parse(
                 R"(<InnerWidget id="000002"><Route from_id="/kvl/test/source" to_id="000002"/></InnerWidget>)");
             b->load(e, 0);
         }},
    };
    for (const auto& r : rows) {
        log.records.clear();
        r.attempt();
        EXPECT_FALSE(a->has_routes()) << r.what;
        EXPECT_FALSE(b->has_routes()) << r.what;
        EXPECT_FALSE(s->has_routes()) << r.what;
        EXPECT_EQ(log.count(wxLOG_Debug, "no route maker installed, no route made"), 1u) << r.what;
        EXPECT_EQ(log.count(wxLOG_Debug, "appended route"), 0u) << r.what;
        EXPECT_EQ(log.count(wxLOG_Error, ""), 0u) << r.what;
    }
}

TEST_F(RouteBase, StoredRouteIsListedAtBothEndsOnceAndDrawnLast)
{
    install_maker();
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    a->store_w(kvl_wptr<kvl_widget>(b));
    EXPECT_EQ(made, journal{"between"}) << "the duplicate is refused before the maker is asked";
    EXPECT_EQ(log.count(wxLOG_Debug, "cowardly refusing to add duplicate route"), 1u);
    fake_route* r = out(a, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->route_source(), a);
    EXPECT_EQ(r->route_target(), b);
    EXPECT_EQ(b->getRouteIn(0).get(), r);
    EXPECT_EQ(live_routes_out(a), 1u);
    EXPECT_EQ(reg->render_list.back().get(), r);
    EXPECT_TRUE(in_before_render_set(a));

    // To a saved id: no duplicate test, only outgoing, also drawn last.
    a->store_w(9u, 300);
    a->store_w(9u, 300);
    EXPECT_EQ(made, (journal{"between", "to 9 at 300", "to 9 at 300"}));
    EXPECT_EQ(live_routes_out(a), 3u);
    EXPECT_EQ(reg->render_list.back().get(), out(a, 2));
}

TEST_F(RouteBase, EveryFrameTheOutgoingRoutesEvaluateInOrder)
{
    install_maker();
    probe* a = make();
    probe* b = make();
    probe* c = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    a->store_w(kvl_wptr<kvl_widget>(c));
    b->store_w(kvl_wptr<kvl_widget>(c));
    calls.clear();
    // r0 and r1 leave a, r2 leaves b, so r2 must stay silent when a's frame is prepared.
    a->before_render_frame();
    EXPECT_EQ(calls, (journal{"r0: evaluate", "r1: evaluate"})) << "incoming routes are the sources' work";
}

TEST_F(RouteBase, SavingWritesOutgoingRoutesAndIncomingOnesFromStaticSources)
{
    install_maker();
    probe* a = make();
    probe* b = make();
    probe* s = make();
    s->setStatic("/kvl/test/fader");
    a->store_w(kvl_wptr<kvl_widget>(b));
    s->store_w(kvl_wptr<kvl_widget>(b));
    b->store_w(kvl_wptr<kvl_widget>(a));
    calls.clear();
    // By order of making, r0 runs a to b, r1 s to b and r2 b to a. Saving b writes its outgoing r2
    // and then r1, whose source s is static; r0 also arrives at b but its source is not static, so
    // it is left out.
    TiXmlElement eb = saved(*b);
    EXPECT_EQ(calls, (journal{"r2: save", "r1: save"}));
    std::vector<std::string> by;
    for (const TiXmlElement* r = inner(eb).FirstChildElement("Route"); r; r = r->NextSiblingElement("Route"))
        by.push_back(r->Attribute("by"));
    EXPECT_EQ(by, (std::vector<std::string>{"r2", "r1"})) << "inside the InnerWidget element";
}

TEST_F(RouteBase, LoadingRebuildsRoutesThroughTheMakerOnce)
{
    install_maker();
    probe* s = make();
    s->setStatic("/kvl/test/master");
    probe* n = make();
    // The first route starts at the element's own id 4, the second arrives from the static widget,
    // so one element covers both directions.
    TiXmlElement e = parse(R"(<InnerWidget id="000004">
        <Route Function="x * 2" from_id="000004" to_id="000008"/>
        <Route Function="1 - x" from_id="/kvl/test/master" to_id="000004"/>
    </InnerWidget>)");
    // The maker gets the id from the element and the load offset as two numbers, 8 and 40, not
    // added together.
    n->load(e, 40);
    EXPECT_EQ(made, (journal{"to 8 at 40", "between"}));
    EXPECT_EQ(calls, (journal{"r0: formula x * 2", "r1: formula 1 - x"}));
    ASSERT_NE(out(n, 0), nullptr);
    EXPECT_TRUE(out(n, 0)->target_pending());
    ASSERT_NE(out(s, 0), nullptr);
    EXPECT_EQ(out(s, 0)->route_target(), n);
    EXPECT_EQ(n->getRouteIn(0).get(), out(s, 0));
    EXPECT_EQ(reg->render_list.back().get(), out(s, 0));

    // The same element again makes nothing new: both routes are there already.
    n->load(e, 40);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(live_routes_out(n), 1u);
    EXPECT_EQ(live_routes_out(s), 1u);
}

TEST_F(RouteBase, DestroyingAnEndTellsItsRoutes)
{
    install_maker();
    probe* a = make();
    probe* b = make();
    probe* c = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    b->store_w(kvl_wptr<kvl_widget>(c));
    kvl_wptr<kvl_widget> ab(out(a, 0)), bc(out(b, 0));
    calls.clear();
    // b leaves the fixture's owned set first, because this test has the registry destroy it.
    owned.erase(b);
    reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(b));
    reg->clear_widgets_marked_for_deletion();
    // b tells its outgoing route r1 first and its incoming route r0 after that; each route then
    // drops itself from the end that remains, which leaves a and c without routes.
    EXPECT_EQ(calls, (journal{"r1: sender gone", "r0: receiver gone"}));
    EXPECT_FALSE(ab);
    EXPECT_FALSE(bc);
    EXPECT_FALSE(a->has_routes());
    EXPECT_FALSE(c->has_routes());
}
