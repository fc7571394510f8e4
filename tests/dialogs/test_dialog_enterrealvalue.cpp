// The real-value entry dialog, filled and read back without being shown, and
// the curve editor's value dialog built on it.
#include <gtest/gtest.h>
#include <wx/log.h>

#include "dialogs/kvl_dialog_enterrealvalue.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_realvaluepair.h"

namespace {

// Counts the text changes that reach the handler, which still does its work.
class counting_dialog : public kvl_dialog_enterrealvalue {
public:
    using kvl_dialog_enterrealvalue::kvl_dialog_enterrealvalue;
    void OnText(wxCommandEvent& event) override
    {
        ++texts;
        // The event is passed on so that the base class still logs its text, which a test below
        // counts.
        kvl_dialog_enterrealvalue::OnText(event);
    }
    int texts = 0;
};

class EnterRealValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    // The hook is static and the lambda put into it holds references to a test's locals, so
    // leaving it set would let a later test call into variables that are gone.
    void TearDown() override { kvl_dialog_enterrealvalue::run_modal = nullptr; }
};

} // namespace

TEST_F(EnterRealValue, BuildsTitledFieldsAndStockButtonsWhateverTitleAndStyle)
{
    // The title, the tiny size and the empty style are all passed to be overruled: the dialog
    // keeps its own title and its caption, system menu and close box.
    kvl_dialog_enterrealvalue* d = new kvl_dialog_enterrealvalue(nullptr, wxID_ANY, "Something else",
                                                                 wxDefaultPosition, wxSize(10, 10), 0);
    EXPECT_EQ(d->GetTitle(), wxString("Enter values"));
    EXPECT_TRUE(d->HasFlag(wxCAPTION));
    EXPECT_TRUE(d->HasFlag(wxSYSTEM_MENU));
    EXPECT_TRUE(d->HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(d->label_x->GetLabel(), wxString("X:"));
    EXPECT_EQ(d->label_y->GetLabel(), wxString("Y:"));
    EXPECT_TRUE(d->text_x->GetValue().empty());
    EXPECT_TRUE(d->text_y->GetValue().empty());
    EXPECT_EQ(d->button_ok->GetId(), wxID_OK);
    EXPECT_EQ(d->button_cancel->GetId(), wxID_CANCEL);
    EXPECT_FALSE(d->button_ok->GetLabel().empty());
    // The two rows stand one above the other, the buttons below them.
    EXPECT_LT(d->text_x->GetPosition().y, d->text_y->GetPosition().y);
    EXPECT_LT(d->text_y->GetPosition().y, d->button_ok->GetPosition().y);
    EXPECT_LT(d->button_ok->GetPosition().x, d->button_cancel->GetPosition().x);
    // A wxWidgets top-level window is released through Destroy, which lets its pending events
    // finish, and not through delete.
    d->Destroy();
}

TEST_F(EnterRealValue, AnyTextPassesThroughUnchangedAndOkStillAnswersOk)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope on(log, wxLOG_Debug);
    counting_dialog* d = new counting_dialog(nullptr, wxID_ANY, "t");

    const struct {
        const char* x;
        // The rows mix a plain number, letters, a decimal comma, an empty text and 1e400, which is
        // too large for a double. None of them may be altered or refused.
        const char* y;
    } rows[] = {{"1.5", "-2"}, {"abc", "1,5"}, {"", "1e400"}};
    for (const auto& r : rows) {
        // Building the dialog may already have raised text events, so only the difference across
        // the two SetValue calls is compared.
        const int before = d->texts;
        d->text_x->SetValue(r.x);
        d->text_y->SetValue(r.y);
        // Both fields change in every row, one event each, which makes 2.
        EXPECT_EQ(d->texts - before, 2) << r.x << " " << r.y;
        EXPECT_EQ(d->text_x->GetValue(), wxString(r.x));
        EXPECT_EQ(d->text_y->GetValue(), wxString(r.y));
    }
    EXPECT_GE(log.count(wxLOG_Debug, "Event handler (kvl_dialog_enterrealvalue::OnText) not implemented yet"),
              2u);

    // OK accepts whatever is typed: nothing validates the fields, and the
    // button is the dialog's affirmative one.
    EXPECT_EQ(d->GetAffirmativeId(), wxID_OK);
    // These are the two steps wxDialog runs on OK before it closes, so both giving true means OK
    // goes through even with "1e400" in a field.
    EXPECT_TRUE(d->Validate());
    EXPECT_TRUE(d->TransferDataFromWindow());
    EXPECT_EQ(d->text_x->GetValue(), wxString(""));
    EXPECT_EQ(d->text_y->GetValue(), wxString("1e400"));
    // The capture ends before the dialog goes, so nothing logged during its destruction is caught.
    on.restore();
    d->Destroy();
}

TEST_F(EnterRealValue, ValuePairIsShownAndTheTextsComeBackOnlyOnOk)
{
    struct row {
        int answer;
        bool ok;
        const char *x_after, *y_after;
    };
    // The same texts are typed in both rows and only the button differs. On OK the pair takes
    // "250" and "abc" as typed, unparsed; on Cancel it keeps "0.500000" and "1.000000".
    for (const row r : {row{wxID_OK, true, "250", "abc"}, row{wxID_CANCEL, false, "0.500000", "1.000000"}}) {
        t_realvalue_pair pair{"0.500000", "1.000000", "X [0..1000]:", "Y [0..1]:"};
        t_realvalue_pair shown;
        // Takes the place of the modal loop: it runs once the dialog is filled, acts as the user
        // and returns the id of the button pressed.
        kvl_dialog_enterrealvalue::run_modal = [&](kvl_dialog_enterrealvalue& d) {
            // The fields are noted before being overwritten, otherwise the checks below would see
            // the typed texts and not the ones offered.
            shown = {d.text_x->GetValue(), d.text_y->GetValue(), d.label_x->GetLabel(),
                     d.label_y->GetLabel()};
            d.text_x->SetValue("250");
            d.text_y->SetValue("abc");
            return r.answer;
        };
        EXPECT_EQ(kvl_dialog_enterrealvalue::run_for_pair(pair), r.ok) << r.answer;
        EXPECT_EQ(shown.text_x, wxString("0.500000"));
        EXPECT_EQ(shown.text_y, wxString("1.000000"));
        EXPECT_EQ(shown.label_x, wxString("X [0..1000]:"));
        EXPECT_EQ(shown.label_y, wxString("Y [0..1]:"));
        EXPECT_EQ(pair.text_x, wxString(r.x_after)) << r.answer;
        EXPECT_EQ(pair.text_y, wxString(r.y_after)) << r.answer;
        EXPECT_EQ(pair.label_x, wxString("X [0..1000]:"));
    }
}
