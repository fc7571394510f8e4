// What a route's formula does with its source: the formula language (the
// system's functions, comments, millis, delta, the input functions' last
// values), the result held to 0..1, results that are not numbers, and pause.
#include "io/kvl_route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_question.h"

#include "route_test_scope.h"

using kvl_frametest::probe;

namespace {

// Reports another value from its virtual getter than the one it stores.
class two_faced : public probe {
public:
    float getValue() const override { return 0.9f; }
};

t_event set_to(float v)
{
    t_event e{};
    e.value = v;
    e.raw = v;
    e.kind = t_event::kind_set;
    return e;
}

class RouteFormula : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        routes.emplace();
    }
    void TearDown() override
    {
        routes.reset();
        FrameTest::TearDown();
    }
    // A route a -> b with the formula.
    kvl_route* link(probe* a, probe* b, const char* formula)
    {
        a->store_w(kvl_wptr<kvl_widget>(b));
        auto* r = dynamic_cast<kvl_route*>(a->getRouteOut(0).get());
        if (r)
            r->setFormula(wxString::FromUTF8(formula));
        return r;
    }

    std::optional<route_test_scope> routes;
};

} // namespace

TEST_F(RouteFormula, FormulasOnInjectedValues)
{
    struct row {
        const char* formula;
        double x;
        double millis;
        float want; // what reaches the target's setValue
    };
    const row rows[] = {
        {"1.0 * x", 0.3, 0, 0.3f},
        {"2 * x", 0.6, 0, 1.0f},   // held to 1
        {"x - 0.5", 0.2, 0, 0.0f}, // held to 0
        {"0.5 // a comment", 0.9, 0, 0.5f},
        {"x // no second // either", 0.4, 0, 0.4f},
        {"clamp(x, 0.8, 0.2)", 0.5, 0, 0.2f}, // the upper bound is tested first
        {"clamp(x, 0.8, 0.2)", 0.1, 0, 0.8f},
        {"clamp(x, 0.2, 0.8)", 0.5, 0, 0.5f},
        {"mod(millis, 1000) / 1000", 0, 2250, 0.25f},
        {"mod(millis, 1000) / 1000", 0, 2999, 0.999f},
        {"ceil(x * 3) / 4", 0.5, 0, 0.5f},
        {"mod(-0.5, 1) + 1", 0, 0, 0.5f}, // the sign of the dividend, as fmod
        {"sin(_pi / 2) * x", 0.7, 0, 0.7f},
        {"millis > 100 ? 0.75 : 0.25", 0, 150, 0.75f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.formula);
        probe* a = make();
        probe* b = make();
        kvl_route* r = link(a, b, c.formula);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getFormula(), wxString::FromUTF8(c.formula)); // comments kept
        a->value = c.x;
        set_clock(c.millis);
        frame();
        ASSERT_FALSE(b->values.empty());
        EXPECT_NEAR(b->values.back(), c.want, 1e-6);
    }
    EXPECT_TRUE(routes->messages.empty());
}

TEST_F(RouteFormula, XIsTheStoredValueNotTheVirtualGetter)
{
    auto* a = make<two_faced>();
    probe* b = make();
    link(a, b, "x");
    a->value = 0.3;
    frame();
    ASSERT_EQ(b->values.size(), 1u);
    EXPECT_FLOAT_EQ(b->values[0], 0.3f);
}

TEST_F(RouteFormula, DeltaSumsTheRisesOfXUpToThePreviousFrame)
{
    probe* a = make();
    probe* b = make();
    kvl_route* r = link(a, b, "delta");
    // Rises 0.5 and 0.4; the fall in between does not count.
    for (double v : {0.0, 0.5, 0.2, 0.6}) {
        a->value = v;
        frame();
    }
    EXPECT_NEAR(r->get_delta(), 0.9, 1e-9);
    a->value = 0.6;
    frame();
    EXPECT_NEAR(b->values.back(), 0.9f, 1e-6); // the fifth evaluation sees 0.9
    EXPECT_NEAR(b->values[3], 0.5f, 1e-6);     // the fourth did not see its own rise
}

TEST_F(RouteFormula, ResultsThatAreNoNumbersLeaveTheTargetAlone)
{
    const char* formulas[] = {"sqrt(-1)", "1 / 0", "-1 / 0", "ln(0)", "x / x"};
    probe* a = make();
    probe* b = make();
    kvl_route* r = link(a, b, "x");
    for (const char* f : formulas) {
        SCOPED_TRACE(f);
        r->setFormula(f);
        EXPECT_EQ(r->getFormula(), f); // they parse
        b->values.clear();
        b->kvl_widget::setValue(0.4f);
        a->value = 0;
        log.records.clear();
        frame();
        frame();
        EXPECT_TRUE(b->values.empty());
        EXPECT_FLOAT_EQ(b->getValue(), 0.4f);
        EXPECT_EQ(log.count(wxLOG_Debug, "expression error: "), 2u); // every frame
    }
    EXPECT_TRUE(routes->messages.empty());
}

TEST_F(RouteFormula, InputFunctionsReadTheHandlersLastValues)
{
    kvl_iomidi midi;
    kvl_iokeyboard keys;
    kvl_iodmx dmx;
    probe* a = make();
    probe* b = make();
    kvl_route* r = link(a, b, "midi(1, 7)");
    // No handlers yet: 0, not an error.
    frame();
    EXPECT_FLOAT_EQ(b->values.back(), 0.0f);

    services.set(kvl_widget::io_mid, &midi);
    services.set(kvl_widget::io_key, &keys);
    services.set(kvl_widget::io_dmx, &dmx);
    midi.batchevent(1, 7, set_to(0.25f));
    keys.batchevent(65, 0, set_to(0.5f));
    dmx.batchevent(0, 12, set_to(0.75f));
    kvl_iobase::process_events();

    struct row {
        const char* formula;
        float want;
    };
    const row rows[] = {
        {"midi(1, 7)", 0.25f}, {"midi(1.9, 7.2)", 0.25f},
        {"midi(1, 8)", 0.0f},  {"keyboard(65, 0)", 0.5f},
        {"dmx(12)", 0.75f},    {"dmx(13)", 0.0f},
        {"wii(1, 1)", 0.0f},   {"midi(1, 7) + dmx(12)", 1.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.formula);
        r->setFormula(c.formula);
        EXPECT_EQ(r->getFormula(), c.formula);
        frame();
        EXPECT_FLOAT_EQ(b->values.back(), c.want);
    }
    // Not folded when the formula is set: a new value shows next frame.
    r->setFormula("midi(1, 7)");
    midi.batchevent(1, 7, set_to(0.125f));
    kvl_iobase::process_events();
    frame();
    EXPECT_FLOAT_EQ(b->values.back(), 0.125f);
    EXPECT_TRUE(routes->messages.empty());
}

TEST_F(RouteFormula, APausedRouteFollowsXButLeavesTheTarget)
{
    probe* a = make();
    probe* b = make();
    kvl_route* r = link(a, b, "x");
    EXPECT_TRUE(r->running());
    r->set_running(false);
    a->value = 0.5;
    frame();
    b->kvl_widget::setValue(0.1f); // set from elsewhere meanwhile
    a->value = 0.8;
    frame();
    EXPECT_TRUE(b->values.empty());
    EXPECT_FLOAT_EQ(b->getValue(), 0.1f);
    EXPECT_NEAR(r->get_delta(), 0.8, 1e-9);
    r->set_running(true);
    frame();
    ASSERT_EQ(b->values.size(), 1u);
    EXPECT_FLOAT_EQ(b->values[0], 0.8f);
}
