// The import dialog and the per-preload reset question: their controls as
// built, the answers their buttons give, shown modally and not, and the
// runner that answers in place of the modal loop.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "documents/kvl_preload_resetdialogs.h"
#include "support/kvl_test_support.h"

namespace {

// Builds the import dialog and the reset question without a parent window and reads their
// controls, return codes and answers directly. A test answers either from inside the modal loop,
// by an event queued before run() blocks, or through the static runner that ask() calls. The
// runners outlive a test and may hold references to its locals, so TearDown clears both. Where
// have_gui() is false, SetUp stops the test before a dialog is constructed.
class PreloadResetDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    void TearDown() override
    {
        kvl_dialog_preload_reset_all::runner = nullptr;
        kvl_dialog_preload_reset_this::runner = nullptr;
    }

    // A click as the button sends it.
    static void click(wxButton* b)
    {
        // ProcessEvent runs the handlers before it returns, so a caller can read the dialog's
        // return code right after click().
        wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
        ev.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(ev);
    }

    kvl_test::temp_home home;
};

} // namespace

TEST_F(PreloadResetDialogs, ImportDialogStartsOnResetWithItsControls)
{
    kvl_dialog_preload_reset_all d(nullptr);
    EXPECT_EQ(d.GetTitle(), wxString("Import Multiple Clips"));
    EXPECT_EQ(d.spin_start->GetMin(), 0);
    EXPECT_EQ(d.spin_start->GetMax(), 500);
    EXPECT_EQ(d.start_value(), 0);
    EXPECT_EQ(d.radio_policy->GetLabel(), wxString("When Preload is modified in Clip or Layer:"));
    ASSERT_EQ(d.radio_policy->GetCount(), 3u);
    EXPECT_EQ(d.radio_policy->GetString(0), wxString("Reset modification"));
    EXPECT_EQ(d.radio_policy->GetString(1), wxString("Keep modification"));
    EXPECT_EQ(d.radio_policy->GetString(2), wxString("Ask per preload"));
    EXPECT_EQ(d.policy(), reset_all::policy_reset);
    EXPECT_EQ(d.ok_button->GetId(), wxID_OK);
    EXPECT_EQ(d.cancel_button->GetId(), wxID_CANCEL);
    // Return presses the default item, so it accepts the import instead of cancelling it.
    EXPECT_EQ(d.GetDefaultItem(), static_cast<wxWindow*>(d.ok_button));
}

TEST_F(PreloadResetDialogs, ImportDialogModalAnswersAreTheButtonIds)
{
    for (const int id : {int(wxID_OK), int(wxID_CANCEL)}) {
        SCOPED_TRACE(id);
        kvl_dialog_preload_reset_all d(nullptr);
        d.spin_start->SetRange(0, 11);
        d.spin_start->SetValue(5);
        // Has to be queued before run() blocks; the modal loop then runs it. The dialog may be
        // held by reference, since run() returns only after EndModal.
        wxTheApp->CallAfter([&d, id] {
            d.radio_policy->SetSelection(reset_all::policy_keep);
            d.EndModal(id);
        });
        EXPECT_EQ(d.run(), id);
        // The controls keep what was set under wxID_CANCEL too, so a caller has to check the
        // returned id before it uses these values.
        EXPECT_EQ(d.start_value(), 5);
        EXPECT_EQ(d.policy(), reset_all::policy_keep);
    }
}

TEST_F(PreloadResetDialogs, ResetQuestionButtonsGiveTheirAnswers)
{
    const struct {
        const char* label;
        int answer;
    } rows[] = {
        {"Reset Settings", kvl_dialog_preload_reset_this::answer_reset},
        {"Keep Settings", kvl_dialog_preload_reset_this::answer_keep},
        {"Skip Preload", kvl_dialog_preload_reset_this::answer_skip},
        {"Cancel All", kvl_dialog_preload_reset_this::answer_cancel_all},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        kvl_dialog_preload_reset_this d(nullptr);
        EXPECT_EQ(d.GetTitle(), wxString());
        EXPECT_EQ(d.text_question->GetLabel(), wxString("--(will be replaced by preload index)---"));
        wxButton* pick = nullptr;
        // Found by label, so a button wired to another button's answer shows up as a wrong code.
        for (wxButton* b : {d.button_reset, d.button_keep, d.button_skip, d.button_cancel_all})
            if (b->GetLabel() == row.label)
                pick = b;
        ASSERT_NE(pick, nullptr);

        // Not shown: the answer is kept as the return code.
        d.SetReturnCode(-1);
        click(pick);
        // A click that stored nothing would leave the -1 set above.
        EXPECT_EQ(d.GetReturnCode(), row.answer);

        // Shown modally: the click ends the loop with it.
        d.set_question("Preload 3: Reset clip?");
        wxTheApp->CallAfter([pick] { click(pick); });
        EXPECT_EQ(d.run(), row.answer);
        EXPECT_EQ(d.text_question->GetLabel(), wxString("Preload 3: Reset clip?"));
    }
}

TEST_F(PreloadResetDialogs, ClosingTheQuestionGivesNoAnswerCode)
{
    kvl_dialog_preload_reset_this d(nullptr);
    wxTheApp->CallAfter([&d] { d.EndModal(wxID_CANCEL); });
    const int got = d.run();
    // The answers are taken as a range from answer_reset to answer_cancel_all, and wxID_CANCEL
    // must lie outside it. That is how a caller tells a dialog ended without a button from one
    // that was answered.
    EXPECT_TRUE(got < kvl_dialog_preload_reset_this::answer_reset ||
                got > kvl_dialog_preload_reset_this::answer_cancel_all)
        << got;
}

TEST_F(PreloadResetDialogs, AskPutsTheQuestionAndReturnsTheRunnersAnswer)
{
    wxString seen;
    // The dialog arrives with the question already in it. The label is copied out here because
    // ask() hands back only the answer.
    kvl_dialog_preload_reset_this::runner = [&seen](kvl_dialog_preload_reset_this& d) {
        seen = d.text_question->GetLabel();
        return int(kvl_dialog_preload_reset_this::answer_skip);
    };
    EXPECT_EQ(kvl_dialog_preload_reset_this::ask("Preload 1: Reset clip?"),
              kvl_dialog_preload_reset_this::answer_skip);
    EXPECT_EQ(seen, wxString("Preload 1: Reset clip?"));
}
