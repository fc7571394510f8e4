// A route's formula editor answered through its runner (checking while the
// user types, applying, OK and Cancel, its stored place, a route that goes
// while it is open), the route's member-button callbacks and its deletion
// by the user.
#include "io/kvl_route.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <functional>
#include <optional>
#include <vector>

#include "dialogs/kvl_routedialog.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_question.h"

#include "route_test_scope.h"

using kvl_frametest::probe;

namespace {

class RouteEditor : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        routes.emplace();
        a = make();
        b = make();
        a->store_w(kvl_wptr<kvl_widget>(b));
        route = dynamic_cast<kvl_route*>(a->getRouteOut(0).get());
        ASSERT_NE(route, nullptr);
    }
    void TearDown() override
    {
        kvl_routedialog::run_modal = nullptr;
        routes.reset();
        FrameTest::TearDown();
    }
    // Opens the editor and hands it to `answer`, which fills it as a user would.
    void edit(std::function<int(kvl_routedialog&)> answer)
    {
        kvl_routedialog::run_modal = std::move(answer);
        route->show_dialog();
    }
    long stored(const char* key) { return (*conf)->getLong("/dialogroute/", key, -1); }
    static void scroll_base(kvl_routedialog& d, int value)
    {
        d.slider_base->SetValue(value);
        wxScrollEvent e(wxEVT_SCROLL_CHANGED, d.slider_base->GetId(), value, wxHORIZONTAL);
        e.SetEventObject(d.slider_base);
        d.slider_base->GetEventHandler()->ProcessEvent(e);
    }
    static void click(wxWindow* w)
    {
        wxCommandEvent e(wxEVT_BUTTON, w->GetId());
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }

    std::optional<route_test_scope> routes;
    probe* a = nullptr;
    probe* b = nullptr;
    kvl_route* route = nullptr;
};

} // namespace

TEST_F(RouteEditor, ChecksWhileTypingAndAppliesWhatParses)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    route->setFormula("x * 2 // twice");
    (*conf)->setLong("/dialogroute/", "posx", 70);
    std::vector<wxString> seen;
    edit([&](kvl_routedialog& d) {
        EXPECT_EQ(d.GetTitle(), "Expression Editor");
        EXPECT_EQ(d.get_formula(), "x * 2 // twice");
        d.combo_expression->SetValue("x *");
        seen.push_back(d.get_status());
        EXPECT_EQ(route->getFormula(), "x * 2 // twice"); // checked on the editor's own parser
        d.combo_expression->SetValue("clamp(x, 0, 0.5) // half at most");
        seen.push_back(d.get_status());
        EXPECT_EQ(route->getFormula(), "clamp(x, 0, 0.5) // half at most"); // applied at once
        d.combo_expression->SetValue("midi(1)");
        seen.push_back(d.get_status());
        d.Move(300, 200);
        return wxID_CANCEL;
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].Find("Unexpected end of expression"), wxNOT_FOUND) << seen[0];
    EXPECT_EQ(seen[1], "Syntax Ok.");
    EXPECT_NE(seen[2].Find("Too few parameters"), wxNOT_FOUND) << seen[2];
    // Cancel keeps what was applied while typing and stores no place.
    EXPECT_EQ(route->getFormula(), "clamp(x, 0, 0.5) // half at most");
    EXPECT_EQ(stored("posx"), 70);
    EXPECT_TRUE(routes->messages.empty());
    a->value = 0.8;
    frame();
    EXPECT_FLOAT_EQ(b->values.back(), 0.5f);
}

TEST_F(RouteEditor, OkStoresThePlaceAndSetsTheFieldsFormula)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    (*conf)->setLong("/dialogroute/", "posx", 120);
    (*conf)->setLong("/dialogroute/", "posy", 90);
    (*conf)->setLong("/routeediting/", "updatewhiletyping", 0);
    edit([&](kvl_routedialog& d) {
        EXPECT_EQ(d.GetPosition(), wxPoint(120, 90));
        d.combo_expression->SetValue("x +");
        EXPECT_EQ(d.get_status(), "Syntax OK"); // not checked while typing
        EXPECT_EQ(route->getFormula(), "1.0 * x");
        d.Move(200, 150);
        return wxID_OK;
    });
    EXPECT_EQ(stored("posx"), 200);
    EXPECT_EQ(stored("posy"), 150);
    // What OK hands over is set like any formula: with an error, the default.
    EXPECT_EQ(route->getFormula(), "1.0 * x");
    ASSERT_EQ(routes->messages.size(), 1u);
    EXPECT_TRUE(routes->messages[0].StartsWith("Expression incorrect ("));

    edit([&](kvl_routedialog& d) {
        d.combo_expression->SetValue(wxString::FromUTF8("x * 0.5 // Bühne"));
        return wxID_OK;
    });
    EXPECT_EQ(route->getFormula(), wxString::FromUTF8("x * 0.5 // Bühne"));
}

TEST_F(RouteEditor, AFailingTextNeverReachesWhatTheRouteSendsEachFrame)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    struct row {
        const char* typed;
        const char* status; // a part of it
        float sent;         // the target's value for x = 0.8 in the next frame
    };
    const row rows[] = {
        {"x * 0.5", "Syntax Ok.", 0.4f},
        {"x *", "Unexpected end of expression", 0.4f},
        {"midi(1)", "Too few parameters", 0.4f},
        {"", "", 0.4f},
        {"y + x", "", 0.4f},
        {"1 - x // the rest", "Syntax Ok.", 0.2f},
        {"(x", "", 0.2f},
    };
    a->value = 0.8;
    edit([&](kvl_routedialog& d) {
        for (const row& r : rows) {
            d.combo_expression->SetValue(r.typed);
            const wxString status = d.get_status();
            if (*r.status)
                EXPECT_NE(status.Find(r.status), wxNOT_FOUND) << r.typed << ": " << status;
            if (std::string(r.status) != kvl_routedialog::syntax_ok_text)
                EXPECT_NE(status, "Syntax Ok.") << r.typed;
            b->values.clear();
            frame();
            EXPECT_FALSE(b->values.empty()) << r.typed;
            if (!b->values.empty())
                EXPECT_FLOAT_EQ(b->values.back(), r.sent) << r.typed;
        }
        return wxID_CANCEL;
    });
    // Cancel keeps the formula applied last; no message was shown.
    EXPECT_EQ(route->getFormula(), "1 - x // the rest");
    EXPECT_TRUE(routes->messages.empty());
    b->values.clear();
    frame();
    EXPECT_FLOAT_EQ(b->values.back(), 0.2f);
}

TEST_F(RouteEditor, AFaultyTextTakenWithOkIsResetToTheDefaultWithAMessage)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    route->setFormula("x * 0.5");
    edit([&](kvl_routedialog& d) {
        d.combo_expression->SetValue("x * (");
        return wxID_OK;
    });
    EXPECT_EQ(route->getFormula(), "1.0 * x");
    ASSERT_EQ(routes->messages.size(), 1u);
    const wxString& m = routes->messages[0];
    EXPECT_TRUE(m.StartsWith("Expression incorrect (")) << m;
    EXPECT_TRUE(m.EndsWith(") - reset to default [1.0 * x]")) << m;
    a->value = 0.8;
    frame();
    EXPECT_FLOAT_EQ(b->values.back(), 0.8f);
}

TEST_F(RouteEditor, ARouteDeletedWhileItsEditorIsOpenIsLeftAlone)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_wptr<kvl_widget> h(route);
    (*conf)->setLong("/dialogroute/", "posx", 70);
    edit([&](kvl_routedialog& d) {
        route->deleteFromself();
        reg->clear_widgets_marked_for_deletion();
        EXPECT_FALSE(h);
        d.combo_expression->SetValue("x * 0.5");
        EXPECT_EQ(d.get_status(), "Syntax Ok."); // as the route left it
        scroll_base(d, 300);
        click(d.button_ok_favourite);
        return wxID_OK;
    });
    // Only the favourites, which belong to the editor, were written.
    EXPECT_EQ(stored("posx"), 70);
    EXPECT_FALSE(a->has_routes());
    EXPECT_FALSE(b->has_routes());
    frame();
    EXPECT_TRUE(b->values.empty());
}

TEST_F(RouteEditor, MemberButtonCallbacksActOnReleaseOnly)
{
    int opened = 0;
    kvl_routedialog::run_modal = [&](kvl_routedialog&) {
        ++opened;
        return wxID_CANCEL;
    };
    auto cb = [](int id, int kind) {
        KVL_CALLBACK c;
        c.id = float(id);
        c.kind = float(kind);
        return c;
    };
    a->show_routes = 1;
    b->show_routes = 1;
    route->callback(cb(kvl_route::cb_close, kvl_zs::press));
    route->callback(cb(kvl_route::cb_delete, kvl_zs::press));
    route->callback(cb(7, kvl_zs::release));
    EXPECT_EQ(a->show_routes, 1);
    EXPECT_TRUE(a->has_routes());

    route->callback(cb(kvl_route::cb_close, kvl_zs::release));
    EXPECT_EQ(a->show_routes, 0);
    EXPECT_EQ(b->show_routes, 0);
    if (kvl_test::have_gui()) {
        route->callback(cb(kvl_route::cb_edit, kvl_zs::release));
        EXPECT_EQ(opened, 1);
    }

    kvl_wptr<kvl_widget> h(route);
    route->callback(cb(kvl_route::cb_delete, kvl_zs::release));
    // Both ends let go at once; the registry deletes it at its next pass.
    EXPECT_FALSE(a->has_routes());
    EXPECT_FALSE(b->has_routes());
    EXPECT_TRUE(h);
    frame();
    EXPECT_FALSE(h);
    EXPECT_TRUE(b->values.empty());
}
