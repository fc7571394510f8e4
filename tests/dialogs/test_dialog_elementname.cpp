// The rename question of a keystone element, filled and read back without
// being shown: its texts and buttons, the current name offered, and what
// ask() gives for OK with a name, OK with nothing and Cancel.
#include <gtest/gtest.h>

#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "dialogs/kvl_dialog_elementname.h"
#include "support/kvl_test_support.h"

namespace {

// Whether a text of the dialog (at any depth) reads `label`.
bool shows_text(const wxWindow& w, const wxString& label)
{
    for (const wxWindow* c : w.GetChildren()) {
        if (const auto* t = wxDynamicCast(c, wxStaticText); t && t->GetLabel() == label)
            return true;
        if (shows_text(*c, label))
            return true;
    }
    return false;
}

class ElementNameDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    void TearDown() override { kvl_dialog_elementname::run_modal = nullptr; }
};

TEST_F(ElementNameDialog, OffersTheCurrentNameUnderTheToolkitsCaption)
{
    kvl_dialog_elementname d("Stage Left");
    EXPECT_EQ(d.GetTitle(), wxGetTextFromUserPromptStr);
    EXPECT_TRUE(shows_text(d, "New Element Name"));
    EXPECT_EQ(d.GetValue(), "Stage Left");
    EXPECT_EQ(d.GetParent(), nullptr);
    EXPECT_NE(d.FindWindow(wxID_OK), nullptr);
    EXPECT_NE(d.FindWindow(wxID_CANCEL), nullptr);
}

TEST_F(ElementNameDialog, AskGivesANameOnlyForOkWithText)
{
    struct row {
        const char* typed;
        int button;
        std::optional<wxString> answer;
    };
    const row rows[] = {
        {"Projector 2", wxID_OK, wxString("Projector 2")},
        {"", wxID_OK, std::nullopt},                // an empty text keeps the name
        {"Projector 2", wxID_CANCEL, std::nullopt}, // cancelled
        {"B\xC3\xBChne", wxID_OK, wxString::FromUTF8("B\xC3\xBChne")},
    };
    for (const row& r : rows) {
        wxString offered;
        kvl_dialog_elementname::run_modal = [&](kvl_dialog_elementname& d) {
            offered = d.GetValue();
            d.SetValue(wxString::FromUTF8(r.typed));
            return r.button;
        };
        EXPECT_EQ(kvl_dialog_elementname::ask("Element"), r.answer) << r.typed << " " << r.button;
        EXPECT_EQ(offered, "Element");
    }
}

} // namespace
