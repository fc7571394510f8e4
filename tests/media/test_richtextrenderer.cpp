/*
 * Checks that the rendering dialog fixes its own size, title and style, passes render width and
 * background on to its text control, and destroys itself when closed.
 */
#include <gtest/gtest.h>

#include <wx/app.h>

#include "media/kvl_dialog_richtextrenderer.h"
#include "support/kvl_test_support.h"

namespace {

class RichTextRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("no display for wx windows");
    }
    kvl_test::temp_home m_home;
};

TEST_F(RichTextRenderer, IsASmallStayOnTopDialogWhateverItIsAskedFor)
{
    // The title, the 700 x 600 size and the resizable frame style given here must all be
    // overridden.
    auto* r = new kvl_dialog_richtextrenderer(nullptr, wxID_ANY, "Rich Text", wxPoint(0, 0), wxSize(700, 600),
                                              wxDEFAULT_FRAME_STYLE);
    EXPECT_EQ(r->GetSize(), wxSize(400, 66));
    EXPECT_EQ(r->GetTitle(), _("Rendering Richtext"));
    EXPECT_TRUE(r->HasFlag(wxSTAY_ON_TOP));
    EXPECT_FALSE(r->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(r->background_colour().IsOk());
    ASSERT_NE(r->gauge, nullptr);
    EXPECT_EQ(r->gauge->GetRange(), 10);
    ASSERT_NE(r->richtext_ctrl, nullptr);

    // The control takes the render width although the dialog stays narrower.
    r->SetRenderWidth(640);
    EXPECT_EQ(r->richtext_ctrl->GetSize(), wxSize(640, 100));
    EXPECT_EQ(r->GetSize().x, 400);
    r->SetBackground(wxColour(1, 2, 3));
    EXPECT_EQ(r->richtext_ctrl->GetBackgroundColour(), wxColour(1, 2, 3));

    // Closing without forcing is never vetoed: the dialog destroys itself.
    EXPECT_TRUE(r->Close(false));
    // The dialog is only queued for deletion, so the pointer is still valid here; after the events
    // are pumped it must not be used.
    EXPECT_TRUE(wxPendingDelete.Member(r));
    kvl_test::pump_events();
}

} // namespace
