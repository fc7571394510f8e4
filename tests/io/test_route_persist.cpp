// Expression routes between widgets: adding them, their evaluation every
// frame, saving them with their source (or with their target when the source
// has a static name) and loading them with offsets, with the real routes.
#include "io/kvl_route.h"

#include "widgets/kvl_question.h"
#include "widgets/persist_fixture.h"

#include "route_test_scope.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/toplevel.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

using kvl_frametest::probe;
using kvl_persisttest::attributes_of;
using kvl_persisttest::attrs;
using kvl_persisttest::six;

namespace {

// Routes are made as the application makes them.
class RoutePersist : public kvl_persisttest::Persist {
protected:
    void SetUp() override
    {
        Persist::SetUp();
        routes.emplace();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp(), so the scope ends while what the base class set
        // up is still in place.
        routes.reset();
        Persist::TearDown();
    }
    // Null when the entry is empty or is not a kvl_route, since the cast then fails. An index
    // counts empty entries too, so it is a place in the list and not the number of a live route.
    kvl_route* out_route(kvl_widget* w, unsigned i)
    {
        return dynamic_cast<kvl_route*>(w->getRouteOut(i).get());
    }

    // An optional, so that the scope starts after Persist::SetUp() and ends before
    // Persist::TearDown(). A plain member would be built before the first and destroyed after the
    // second.
    std::optional<route_test_scope> routes;
};

} // namespace

// ---------------------------------------------------------- adding routes

TEST_F(RoutePersist, StoreRefusesADuplicateButNotTheReverse)
{
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    a->store_w(kvl_wptr<kvl_widget>(b));
    EXPECT_EQ(live_routes_out(a), 1u);
    EXPECT_EQ(log.count(wxLOG_Debug, "cowardly refusing to add duplicate route"), 1u);

    kvl_route* ab = out_route(a, 0);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->source.get(), a);
    EXPECT_EQ(ab->target.get(), b);
    // The same object is registered at both ends: outgoing at the source and incoming at the
    // target.
    EXPECT_EQ(b->getRouteIn(0).get(), ab);
    EXPECT_EQ(ab->getFormula(), "1.0 * x");
    EXPECT_EQ(reg->render_list.back().get(), ab); // drawn last
    EXPECT_TRUE(in_before_render_set(a));

    // The reverse direction is another pair of source and target, so it gets a route of its own.
    // The log counts below are totals for the whole test: two routes appended and still only the
    // one refusal from above.
    b->store_w(kvl_wptr<kvl_widget>(a));
    EXPECT_EQ(live_routes_out(b), 1u);
    EXPECT_NE(out_route(b, 0), ab);
    EXPECT_EQ(log.count(wxLOG_Debug, "appended route"), 2u);
    EXPECT_EQ(log.count(wxLOG_Debug, "cowardly refusing to add duplicate route"), 1u);
}

TEST_F(RoutePersist, RouteSetsTheTargetFromTheSourceEveryFrame)
{
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    kvl_route* r = out_route(a, 0);
    ASSERT_NE(r, nullptr);

    // The qualified name calls the base class's setValue directly, without virtual dispatch.
    a->kvl_widget::setValue(0.3f);
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.3f);

    // The source still holds 0.3, so the target gets 1 - 0.3 * 0.5 = 0.85 without the source being
    // set again.
    r->setFormula("1 - x * 0.5");
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.85f);

    // This formula does not use x: with the clock at 2500 the result is 2500 / 10000 = 0.25,
    // whatever the source holds.
    r->setFormula("millis / 10000");
    set_clock(2500);
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.25f);
    EXPECT_EQ(log.count(wxLOG_Error, ""), 0u);
}

TEST_F(RoutePersist, FormulaWithAnErrorFallsBackToTheDefaultWithAMessage)
{
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    kvl_route* r = out_route(a, 0);
    struct row {
        // A std::string and not a char pointer, because the last row has a zero byte inside. Its
        // explicit length of 4 covers the 1, the zero, the slash and the x.
        std::string formula;
        const char* parser_says; // part of the parser's message
    };
    const row rows[] = {{"x *", "Unexpected end of expression"},
                        {"y + 1", "Unexpected token"},
                        {"clamp(x, 1)", "Too few parameters"},
                        {"", "empty"},
                        // The parser would stop at the zero and take "1".
                        {std::string("1\0/x", 4), "zero character"}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.formula);
        // Cleared for each row, so that the count of one below belongs to this row's formula
        // alone.
        routes->messages.clear();
        // A valid formula other than the default goes in first. Without it, finding "1.0 * x"
        // afterwards could just mean that the refused text had left the old formula standing.
        r->setFormula("x * 2");
        // The size is passed along so that the text behind a zero byte reaches setFormula; a
        // conversion that looked for the terminator would hand over a valid "1".
        r->setFormula(wxString::FromUTF8(c.formula.data(), c.formula.size()));
        EXPECT_EQ(r->getFormula(), "1.0 * x");
        ASSERT_EQ(routes->messages.size(), 1u);
        EXPECT_TRUE(routes->messages[0].StartsWith("Expression incorrect (")) << routes->messages[0];
        EXPECT_TRUE(routes->messages[0].EndsWith(") - reset to default [1.0 * x]")) << routes->messages[0];
        EXPECT_NE(routes->messages[0].Find(c.parser_says), wxNOT_FOUND) << routes->messages[0];
        EXPECT_EQ(routes->captions[0], "");
        EXPECT_EQ(routes->styles[0], long(wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP));
    }
    // The route goes on with the default formula.
    a->kvl_widget::setValue(0.25f);
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.25f);
}

TEST_F(RoutePersist, AnEmptyEntryInTheRouteListHoldsNothingBack)
{
    probe* a = make();
    probe* b = make();
    probe* t = make();
    // The empty entry goes in ahead of the real route, so a loop that stopped at it instead of
    // skipping it would never reach the route to b.
    a->appendRoute(kvl_wptr<kvl_routebase>(), false);
    a->store_w(kvl_wptr<kvl_widget>(b));
    // The condition holds for the 0.75 set below, so one frame has to serve both the route to b
    // and this callback to t.
    a->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 1, 1);
    a->kvl_widget::setValue(0.75f);
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.75f);
    EXPECT_EQ(t->calls.size(), 1u);
}

// ------------------------------------------------------- saving routes

TEST_F(RoutePersist, RoutesAreSavedWithTheirSource)
{
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    out_route(a, 0)->setFormula("x * 0.5");

    TiXmlElement ea = saved(*a);
    const TiXmlElement* route = inner(ea).FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    // The attributes are compared as a whole. Both ends are written by runtime id, in the form
    // six() gives, as neither widget has a static name.
    EXPECT_EQ(
        attributes_of(*route),
        (attrs{{"Function", "x * 0.5"}, {"from_id", six(a->runtime_id)}, {"to_id", six(b->runtime_id)}}));
    EXPECT_EQ(route->NextSiblingElement("Route"), nullptr);

    // Not again with the target: its source has no static name.
    TiXmlElement eb = saved(*b);
    EXPECT_EQ(inner(eb).FirstChildElement("Route"), nullptr);
}

TEST_F(RoutePersist, LoadingTwiceWithTwoOffsetsGivesIndependentRoutes)
{
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    out_route(a, 0)->setFormula("x * 0.5");
    TiXmlElement ea = saved(*a), eb = saved(*b);

    // The same two saved elements are loaded twice. The offset keeps the ids of one load apart
    // from those of the other, so the one saved to_id has to lead to lb[0] in the first load and
    // to lb[1] in the second.
    const long offsets[] = {0, 5000};
    probe* la[2];
    probe* lb[2];
    for (int i = 0; i < 2; ++i) {
        la[i] = make();
        lb[i] = make();
        // The source is loaded before its target, so the route cannot find the target yet and has
        // to keep the id until a later frame.
        la[i]->load(inner(ea), offsets[i]);
        lb[i]->load(inner(eb), offsets[i]);
    }
    // Before the first frame the targets are only known by saved id.
    EXPECT_TRUE(out_route(la[0], 0)->target_pending());

    // Three different values tell the three routes apart: halved they give 0.1, 0.2 and 0.4. A
    // loaded route tied to the original or to the other copy would put a wrong number into one of
    // the targets.
    a->kvl_widget::setValue(0.2f);
    la[0]->kvl_widget::setValue(0.4f);
    la[1]->kvl_widget::setValue(0.8f);
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.1f);
    EXPECT_FLOAT_EQ(lb[0]->getValue(), 0.2f);
    EXPECT_FLOAT_EQ(lb[1]->getValue(), 0.4f);
    for (int i = 0; i < 2; ++i) {
        kvl_route* r = out_route(la[i], 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->target.get(), lb[i]);
        EXPECT_EQ(lb[i]->getRouteIn(0).get(), r); // registered as incoming on resolving
        EXPECT_EQ(r->getFormula(), "x * 0.5");
        EXPECT_EQ(live_routes_out(la[i]), 1u);
    }
    EXPECT_NE(out_route(la[0], 0), out_route(la[1], 0));
}

TEST_F(RoutePersist, SavingBeforeTheFirstFrameKeepsALoadedTarget)
{
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    TiXmlElement ea = saved(*a), eb = saved(*b);
    probe* la = make();
    probe* lb = make();
    la->load(inner(ea), 100);
    lb->load(inner(eb), 100);

    // The route of la has not been resolved at this point, so saving has to work out the target
    // from the id it is still waiting for.
    TiXmlElement again = saved(*la); // no frame in between
    const TiXmlElement* route = inner(again).FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    // Checked first, because building a std::string from a null pointer is undefined.
    ASSERT_NE(route->Attribute("to_id"), nullptr);
    // The id expected is that of lb, the widget just loaded, and not the id of b that stands in
    // the saved element.
    EXPECT_EQ(std::string(route->Attribute("to_id")), six(lb->runtime_id));
}

TEST_F(RoutePersist, RouteFromAStaticWidgetIsSavedWithItsTargetAndFoundByName)
{
    probe* s = make();
    s->setStatic("/kvl/test/fader");
    EXPECT_TRUE(s->isStatic());
    EXPECT_EQ(s->getStaticname(), "/kvl/test/fader");
    EXPECT_EQ(s->getSerializableName(), "/kvl/test/fader");
    EXPECT_EQ(reg->getStaticWidget("/kvl/test/fader").get(), s);
    probe* n = make();
    EXPECT_FALSE(n->isStatic());
    // Without a static name the six-digit runtime id serves as the name, and this is the form
    // to_id has below.
    EXPECT_EQ(n->getSerializableName(), wxString(six(n->runtime_id)));
    s->store_w(kvl_wptr<kvl_widget>(n));

    TiXmlElement en = saved(*n);
    const TiXmlElement* route = inner(en).FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(
        attributes_of(*route),
        (attrs{{"Function", "1.0 * x"}, {"from_id", "/kvl/test/fader"}, {"to_id", six(n->runtime_id)}}));

    // Only the target is loaded. The source s is already there and is found by its name, so the
    // offset of 100 must not touch from_id.
    probe* n2 = make();
    n2->load(inner(en), 100);
    // The first route is the one to n from above, and the loaded one comes after it at index 1.
    ASSERT_EQ(live_routes_out(s), 2u);
    kvl_route* r = out_route(s, 1);
    EXPECT_EQ(r->target.get(), n2);
    EXPECT_EQ(n2->getRouteIn(0).get(), r);
    // Although the route was read from n2's element, n2 holds it as incoming only; the outgoing
    // entry belongs to s.
    EXPECT_EQ(live_routes_out(n2), 0u);
    s->kvl_widget::setValue(0.7f);
    frame();
    EXPECT_FLOAT_EQ(n2->getValue(), 0.7f);
}

TEST_F(RoutePersist, RouteFromAMissingStaticWidgetIsDroppedQuietly)
{
    probe* n = make();
    // The first route names a source that is not registered, the second names none at all. Both
    // have a valid target, so it is the source alone that rules them out.
    TiXmlElement e = parse(R"(<InnerWidget id="000003">
        <Route Function="x" from_id="/kvl/not/there" to_id="000003"/>
        <Route Function="x" to_id="000003"/>
    </InnerWidget>)");
    n->load(e, 0);
    EXPECT_FALSE(n->has_routes());
    EXPECT_TRUE(log.records.empty());
}

TEST_F(RoutePersist, RouteToAStaticWidgetReloadsToThatWidget)
{
    probe* s = make();
    s->setStatic("/kvl/test/master");
    probe* n = make();
    n->store_w(kvl_wptr<kvl_widget>(s));
    TiXmlElement en = saved(*n);
    const TiXmlElement* route = inner(en).FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(std::string(route->Attribute("to_id")), "/kvl/test/master");

    // Another widget saved under id 0 in the same load: a name read as a number
    // would lead there.
    probe* zero = make();
    TiXmlElement ez = parse(R"(<InnerWidget id="000000"/>)");
    // The offset has to be the same as for n2 below. With another one the two loads would not
    // share ids, and a wrong lookup would go unnoticed.
    zero->load(ez, 40);
    probe* n2 = make();
    n2->load(inner(en), 40);
    ASSERT_EQ(live_routes_out(n2), 1u);
    EXPECT_EQ(out_route(n2, 0)->target.get(), s);
    n2->kvl_widget::setValue(0.4f);
    s->values.clear();
    frame();
    EXPECT_FLOAT_EQ(s->getValue(), 0.4f);
    EXPECT_TRUE(zero->values.empty());
    EXPECT_FALSE(zero->has_routes());
}

TEST_F(RoutePersist, RouteBetweenTwoStaticWidgetsReloadsOnceInEitherOrder)
{
    probe* s1 = make();
    probe* s2 = make();
    s1->setStatic("/kvl/test/one");
    s2->setStatic("/kvl/test/two");
    s1->store_w(kvl_wptr<kvl_widget>(s2));
    // Both elements carry the one route: the source writes its outgoing routes, and the target
    // writes it too because the source has a static name. Loading both therefore offers the same
    // route twice.
    TiXmlElement e1 = saved(*s1), e2 = saved(*s2);
    ASSERT_NE(inner(e1).FirstChildElement("Route"), nullptr);
    ASSERT_NE(inner(e2).FirstChildElement("Route"), nullptr); // saved with both ends

    // Whichever element is read second must not add the route again, so both orders are tried.
    for (bool first_one : {true, false}) {
        SCOPED_TRACE(first_one ? "source first" : "target first");
        // A new show's static widgets take the names over.
        probe* n1 = make();
        probe* n2 = make();
        n1->setStatic("/kvl/test/one");
        n2->setStatic("/kvl/test/two");
        if (first_one) {
            n1->load(inner(e1), 9);
            n2->load(inner(e2), 9);
        } else {
            n2->load(inner(e2), 9);
            n1->load(inner(e1), 9);
        }
        frame();
        EXPECT_EQ(live_routes_out(n1), 1u);
        ASSERT_NE(out_route(n1, 0), nullptr);
        EXPECT_EQ(out_route(n1, 0)->target.get(), n2);
        EXPECT_EQ(live_routes_out(n2), 0u);
    }
}

TEST_F(RoutePersist, SourceWithRuntimeIdZeroKeepsItsRoute)
{
    probe* a = make();
    probe* b = make();
    // The rest of the test depends on this: zero is a valid runtime id here and must not be taken
    // for a missing source.
    ASSERT_EQ(a->runtime_id, 0u);
    a->store_w(kvl_wptr<kvl_widget>(b));
    TiXmlElement ea = saved(*a), eb = saved(*b);
    EXPECT_EQ(std::string(inner(ea).FirstChildElement("Route")->Attribute("from_id")), "000000");

    probe* la = make();
    probe* lb = make();
    la->load(inner(ea), 50);
    lb->load(inner(eb), 50);
    la->kvl_widget::setValue(0.6f);
    frame();
    EXPECT_FLOAT_EQ(lb->getValue(), 0.6f);
}

TEST_F(RoutePersist, RouteWithoutFunctionKeepsTheDefaultFormula)
{
    probe* a = make();
    probe* b = make();
    TiXmlElement eb = parse(R"(<InnerWidget id="000002"/>)");
    // The target is loaded before the source here, the opposite of the tests above.
    b->load(eb, 0);
    TiXmlElement ea =
        parse(R"(<InnerWidget id="000001"><Route from_id="000001" to_id="000002"/></InnerWidget>)");
    a->load(ea, 0);
    ASSERT_EQ(live_routes_out(a), 1u);
    EXPECT_EQ(out_route(a, 0)->getFormula(), "1.0 * x");
    // The empty text was handed on and refused.
    ASSERT_EQ(routes->messages.size(), 1u);
    EXPECT_TRUE(routes->messages[0].StartsWith("Expression incorrect ("));
    // A loaded route is put at the end of the render list, just like one made by store_w.
    EXPECT_EQ(reg->render_list.back().get(), out_route(a, 0));
    a->kvl_widget::setValue(0.3f);
    frame();
    EXPECT_FLOAT_EQ(b->getValue(), 0.3f);
}

TEST_F(RoutePersist, RouteSavedWithoutTargetIsNotRebuilt)
{
    // A widget saved under id 0 is there to catch the mistake: a missing to_id read as the number
    // 0 would lead to it.
    probe* zero = make();
    TiXmlElement ez = parse(R"(<InnerWidget id="000000"/>)");
    zero->load(ez, 0);
    probe* a = make();
    TiXmlElement ea =
        parse(R"(<InnerWidget id="000005"><Route Function="x" from_id="000005"/></InnerWidget>)");
    a->load(ea, 0);
    EXPECT_FALSE(a->has_routes());
    // Targets can also be resolved during a frame, so one has to pass before it is certain that
    // nothing was linked to the widget under id 0.
    frame();
    EXPECT_FALSE(zero->has_routes());
}

TEST_F(RoutePersist, FormulasAreWrittenAndReadAsUtf8WhateverTheLocale)
{
    // A null second argument only asks for the current locale. The answer is copied because a
    // later setlocale call may overwrite the buffer it points to.
    const std::string old_locale = setlocale(LC_ALL, nullptr);
    // The C locale gives no help with characters outside ASCII, so the text survives only if the
    // conversions name UTF-8 themselves.
    setlocale(LC_ALL, "C");
    probe* a = make();
    probe* b = make();
    a->store_w(kvl_wptr<kvl_widget>(b));
    const wxString formula = wxString::FromUTF8("x * 0.5 // B\xC3\xBChne \xE2\x86\x92 Saal");
    out_route(a, 0)->setFormula(formula);
    TiXmlElement ea = saved(*a), eb = saved(*b);
    const TiXmlElement* route = inner(ea).FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    // Compared byte by byte: the u-umlaut has to be the two bytes C3 BC and the arrow the three
    // bytes E2 86 92.
    EXPECT_STREQ(route->Attribute("Function"), "x * 0.5 // B\xC3\xBChne \xE2\x86\x92 Saal");

    probe* la = make();
    probe* lb = make();
    la->load(inner(ea), 7);
    lb->load(inner(eb), 7);
    ASSERT_NE(out_route(la, 0), nullptr);
    EXPECT_EQ(out_route(la, 0)->getFormula(), formula);
    setlocale(LC_ALL, old_locale.c_str());
    // No message means that the formula was accepted both when set and when loaded, and never fell
    // back to the default.
    EXPECT_TRUE(routes->messages.empty());
}
