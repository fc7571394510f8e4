// The replace-or-new question of the set, filled and read back without being
// shown: its texts, the number field that follows the choice and keeps to the
// patches there are, and the answers ask() gives for each way out.
#include <gtest/gtest.h>

#include "dialogs/kvl_dialog_replacepatch.h"
#include "support/kvl_test_support.h"

namespace {

class ReplacePatchDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    void TearDown() override { kvl_dialog_replacepatch::run_modal = nullptr; }
};

TEST_F(ReplacePatchDialog, OffersNewFirstWithTheNumberDisabled)
{
    // Without a parent nobody else deletes the dialog, so the test destroys it at its end.
    auto* d = new kvl_dialog_replacepatch(nullptr, wxID_ANY, wxEmptyString);
    EXPECT_EQ(d->GetTitle(), "Replace Or Create New Patch?");
    EXPECT_EQ(d->text->GetLabel(), "Replace specific patch or create\na new one?");
    ASSERT_EQ(d->choice->GetCount(), 2u);
    EXPECT_EQ(d->choice->GetString(0), "New");
    EXPECT_EQ(d->choice->GetString(1), "Replace");
    EXPECT_EQ(d->choice->GetSelection(), kvl_dialog_replacepatch::choice_new);
    EXPECT_FALSE(d->number_field->IsEnabled());
    EXPECT_EQ(d->button_ok->GetId(), wxID_OK);
    EXPECT_EQ(d->button_cancel->GetId(), wxID_CANCEL);

    // Built without the opener's range, the number runs from 0 to 100.
    EXPECT_EQ(d->number_field->GetMin(), 0);
    EXPECT_EQ(d->number_field->GetMax(), 100);
    EXPECT_EQ(d->number(), 0);

    // The choice's own event moves the number's state; its value stays.
    const auto choose = [&](int n) {
        // Setting the selection sends no event. The handler that switches the number field runs
        // only through the event sent below.
        d->choice->SetSelection(n);
        wxCommandEvent e(wxEVT_CHOICE, d->choice->GetId());
        e.SetInt(n);
        e.SetEventObject(d->choice);
        d->choice->GetEventHandler()->ProcessEvent(e);
    };
    choose(kvl_dialog_replacepatch::choice_replace);
    EXPECT_TRUE(d->number_field->IsEnabled());
    d->number_field->SetValue(7);
    choose(kvl_dialog_replacepatch::choice_new);
    EXPECT_FALSE(d->number_field->IsEnabled());
    // The 7 typed while Replace was chosen is still there with the field disabled, so going back
    // to Replace would offer it again.
    EXPECT_EQ(d->number(), 7);
    d->Destroy();

    // Its own title, whatever the opener passes.
    auto* titled = new kvl_dialog_replacepatch(nullptr, wxID_ANY, "Update Patch Or Create New One");
    EXPECT_EQ(titled->GetTitle(), "Replace Or Create New Patch?");
    titled->Destroy();
}

TEST_F(ReplacePatchDialog, TheNumberKeepsToThePatches)
{
    // `count` is how many patches there are and `offered` the number the opener proposes. `value`
    // and `max` are what the field must show for them.
    struct row {
        int count, offered;
        int value, max;
    };
    // The highest number is count - 1, but not below 0, and the offered number is brought into
    // that range. With 3 patches the range is 0 to 2, so 7 becomes 2 and -33 becomes 0. With no
    // patch the range is 0 to 0.
    const row rows[] = {
        {3, 1, 1, 2},  {3, 7, 2, 2}, {3, -33, 0, 2}, // unset and "before the first" offer the first
        {3, -1, 0, 2}, {1, 0, 0, 0}, {0, 0, 0, 0},
    };
    auto* d = new kvl_dialog_replacepatch(nullptr, wxID_ANY, wxEmptyString);
    // The same dialog takes all the rows, so a call also has to replace the range and value left
    // by the one before.
    for (const row& r : rows) {
        d->set_number_range(r.count, r.offered);
        EXPECT_EQ(d->number(), r.value) << r.count << " " << r.offered;
        EXPECT_EQ(d->number_field->GetMin(), 0);
        EXPECT_EQ(d->number_field->GetMax(), r.max) << r.count;
    }
    d->Destroy();
}

TEST_F(ReplacePatchDialog, AskAnswersOnlyOk)
{
    struct row {
        const char* what;
        int count, offered;
        int answer;
        bool replace;
        int typed; // -1: leave the offered number
        bool answered;
        bool replace_after;
        int number_after;
    };
    // An answer needs OK and, for Replace, at least one patch: the last row says OK to Replace
    // with a count of 0 and gets nothing. OK with New still carries the offered number 2, so a
    // caller has to look at `replace` before using it.
    const row rows[] = {
        {"OK with Replace gives the number", 4, 2, wxID_OK, true, -1, true, true, 2},
        {"a number typed", 4, 2, wxID_OK, true, 0, true, true, 0},
        {"OK with New", 4, 2, wxID_OK, false, -1, true, false, 2},
        {"Cancel", 4, 2, wxID_CANCEL, true, -1, false, false, 0},
        {"closed", 4, 2, wxID_NO, false, -1, false, false, 0},
        {"Replace with nothing to replace", 0, 0, wxID_OK, true, -1, false, false, 0},
    };
    for (const row& r : rows) {
        // Plays the operator in place of the modal run. The selection is set without its event, so
        // these rows hold even though the choice's handler has not run.
        kvl_dialog_replacepatch::run_modal = [&](kvl_dialog_replacepatch& d) {
            EXPECT_EQ(d.GetTitle(), "Replace Or Create New Patch?");
            d.choice->SetSelection(r.replace ? kvl_dialog_replacepatch::choice_replace
                                             : kvl_dialog_replacepatch::choice_new);
            if (r.typed >= 0)
                d.number_field->SetValue(r.typed);
            return r.answer;
        };
        const auto a = kvl_dialog_replacepatch::ask(r.count, r.offered);
        // Where no answer is expected, the last two columns of the row are not looked at.
        ASSERT_EQ(a.has_value(), r.answered) << r.what;
        if (a) {
            EXPECT_EQ(a->replace, r.replace_after) << r.what;
            EXPECT_EQ(a->number, r.number_after) << r.what;
        }
    }
}

} // namespace
