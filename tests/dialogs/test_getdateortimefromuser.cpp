// The date and time entry dialog, built and read without being shown: its
// box, picker, time field and buttons, the title its opener gives, the
// picker's lowest date, and what run() answers with a runner in place.
#include <gtest/gtest.h>

#include <wx/statbox.h>

#include "dialogs/kvl_getdateortimefromuser.h"
#include "support/kvl_test_support.h"

namespace {

class DateDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    void TearDown() override { kvl_getdateortimefromuser::run_modal = nullptr; }
};

TEST_F(DateDialog, HoldsAPickerFromSeventyATimeFieldAndTheTwoButtons)
{
    kvl_getdateortimefromuser d(nullptr, wxID_ANY, "Enter date");
    EXPECT_EQ(d.GetTitle(), "Enter date");
    bool box = false;
    for (const wxWindow* c : d.GetChildren())
        if (const auto* b = wxDynamicCast(c, wxStaticBox))
            box = b->GetLabel() == "Enter date, enter time";
    EXPECT_TRUE(box);
    EXPECT_EQ(d.time_text->GetValue(), "00:00:00");
    EXPECT_TRUE(d.time_text->IsEnabled());
    EXPECT_EQ(d.FindWindow(wxID_OK), d.ok_button);
    EXPECT_EQ(d.FindWindow(wxID_CANCEL), d.cancel_button);
    wxDateTime lowest, highest;
    EXPECT_TRUE(d.date_picker->GetRange(&lowest, &highest));
    EXPECT_EQ(lowest, wxDateTime(1, wxDateTime::Jan, 1970));
    EXPECT_FALSE(highest.IsValid()) << "no upper end: dates after 2038 are stored too";
    EXPECT_EQ(d.date_picker->GetValue().GetDateOnly(), wxDateTime::Today());

    d.date_picker->SetValue(wxDateTime(29, wxDateTime::Feb, 2040));
    EXPECT_EQ(d.date_picker->GetValue(), wxDateTime(29, wxDateTime::Feb, 2040));
}

TEST_F(DateDialog, RunAnswersWhatTheRunnerGives)
{
    for (int answer : {int(wxID_OK), int(wxID_CANCEL)}) {
        kvl_getdateortimefromuser d(nullptr, wxID_ANY, "Enter date");
        kvl_getdateortimefromuser::run_modal = [&](kvl_getdateortimefromuser& shown) {
            EXPECT_EQ(&shown, &d);
            return answer;
        };
        EXPECT_EQ(d.run(), answer);
    }
}

} // namespace
