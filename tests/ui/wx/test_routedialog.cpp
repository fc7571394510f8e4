// The formula editor of a route on its own, filled without being shown: it
// checks while the user types only with /routeediting/ updatewhiletyping,
// applies only what checks, and calls nothing once its route is gone.
#include "ui/wx/kvl_routedialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "widgets/frame_fixture.h"

using kvl_frametest::probe;

namespace {

class RouteDialog : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        route = make();
        h.formula = "x";
        h.route = kvl_wptr<kvl_widget>(route);
        // A check that takes formulas ending in "x" only.
        h.check = [this](const wxString& f) -> wxString {
            checked.push_back(f);
            return f.EndsWith("x") ? wxString(kvl_routedialog::syntax_ok_text) : wxString("Unexpected end");
        };
        h.apply = [this](const wxString& f) { applied.push_back(f); };
    }

    probe* route = nullptr;
    kvl_routedialog::hooks h;
    std::vector<wxString> checked, applied;
};

} // namespace

TEST_F(RouteDialog, ChecksAndAppliesWhileTypingWhenAsked)
{
    kvl_routedialog d(nullptr, wxID_ANY, "Expression Editor", h);
    EXPECT_EQ(d.get_formula(), "x");
    EXPECT_TRUE(checked.empty()); // the formula handed in is not checked
    d.get_formula_field()->SetValue("2 *");
    EXPECT_EQ(d.get_status(), "Unexpected end");
    d.get_formula_field()->SetValue("2 * x");
    EXPECT_EQ(d.get_status(), "Syntax Ok.");
    EXPECT_EQ(checked, (std::vector<wxString>{"2 *", "2 * x"}));
    EXPECT_EQ(applied, (std::vector<wxString>{"2 * x"}));

    (*conf)->setLong("/routeediting/", "updatewhiletyping", 0);
    d.get_formula_field()->SetValue("3 * x");
    EXPECT_EQ(checked.size(), 2u);
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(d.get_formula(), "3 * x");
}

TEST_F(RouteDialog, CallsNothingOnceTheRouteIsGone)
{
    kvl_routedialog d(nullptr, wxID_ANY, "Expression Editor", h);
    owned.erase(route);
    reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(route));
    reg->clear_widgets_marked_for_deletion();
    d.get_formula_field()->SetValue("2 * x");
    EXPECT_TRUE(checked.empty());
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(d.get_status(), "");
}

TEST_F(RouteDialog, RunAnswersThroughTheRunner)
{
    kvl_routedialog d(nullptr, wxID_ANY, "Expression Editor", h);
    kvl_routedialog::run_modal = [](kvl_routedialog& dialog) {
        dialog.get_formula_field()->SetValue("x");
        return int(wxID_OK);
    };
    EXPECT_EQ(kvl_routedialog::run(d), wxID_OK);
    kvl_routedialog::run_modal = nullptr;
    EXPECT_EQ(applied, (std::vector<wxString>{"x"}));
}
