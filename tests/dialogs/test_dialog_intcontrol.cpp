// The number settings dialog, built and worked through its public controls
// without running its modal loop.
#include <gtest/gtest.h>
#include <wx/radiobox.h>

#include "dialogs/kvl_dialog_intcontrol.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_singleton.h"

namespace {

class DialogIntControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // The dialog has no parent that would release it, so TearDown has to destroy it.
        dlg = new kvl_dialog_intcontrol(nullptr, -1, "Number Settings");
    }
    void TearDown() override
    {
        // googletest runs TearDown even when SetUp skipped or failed, and then no dialog was made.
        if (dlg)
            dlg->Destroy();
    }

    // The operator picks an item: the selection changes, then the handler runs.
    void pick_type(int n)
    {
        // SetSelection changes a wxRadioBox without raising an event, so the handler has to be
        // called by hand, and only after the selection it reads has changed.
        dlg->type_selector->SetSelection(n);
        wxCommandEvent ev(wxEVT_RADIOBOX, kvl_dialog_intcontrol::id_type_selector);
        dlg->OnTypeSelected(ev);
    }
    void pick_format(int n)
    {
        dlg->format_selector->SetSelection(n);
        wxCommandEvent ev(wxEVT_RADIOBOX, kvl_dialog_intcontrol::id_format_selector);
        dlg->OnFormatSelected(ev);
    }

    // As a member it is set up before SetUp builds the dialog and goes away after TearDown, so the
    // dialog's whole life is spent inside the temporary home.
    kvl_test::temp_home home;
    kvl_dialog_intcontrol* dlg = nullptr;
};

} // namespace

TEST_F(DialogIntControl, StartsOnANumberWithTheDialogsControls)
{
    // The title given to the constructor, "Number Settings", is not the one shown.
    EXPECT_EQ(dlg->GetTitle(), wxString("Integer Settings"));
    // The counts stop the test on failure because the item texts below are fetched by index.
    ASSERT_EQ(dlg->type_selector->GetCount(), 2u);
    EXPECT_EQ(dlg->type_selector->GetString(0), wxString("Number"));
    EXPECT_EQ(dlg->type_selector->GetString(1), wxString("Number from random pool"));
    ASSERT_EQ(dlg->format_selector->GetCount(), 3u);
    EXPECT_EQ(dlg->format_selector->GetString(2), wxString("SMTPE"));
    EXPECT_FALSE(dlg->is_number_pool());
    EXPECT_EQ(dlg->number_spin->GetMin(), 0);
    EXPECT_EQ(dlg->number_spin->GetMax(), 100000000);
    EXPECT_TRUE(dlg->number_spin->IsEnabled());
    EXPECT_FALSE(dlg->pool_text->IsEnabled());
    EXPECT_FALSE(dlg->time_text->IsEnabled());
    // The example pool is parked while the number type is chosen.
    EXPECT_EQ(dlg->number_pool, wxString("1,2,3,3x4,2-4,5x7-9"));
    EXPECT_TRUE(dlg->pool_text->GetValue().empty());
    EXPECT_EQ(dlg->GetDefaultItem(), dlg->button_ok);
    EXPECT_EQ(dlg->button_ok->GetId(), wxID_OK);
}

TEST_F(DialogIntControl, PlainNumbersAreToldApartFromPools)
{
    struct row {
        const char* text;
        bool pool;
    };
    // One leading sign followed by digits is still a number, and so are an empty text and a sign
    // alone. Anything else asks for a pool: a comma, a dash after a digit, a letter, a leading
    // space or a second sign.
    const row rows[] = {{"", false},   {"5", false},  {"+5", false}, {"-5", false}, {"-", false},
                        {"1,2", true}, {"1-3", true}, {" 5", true},  {"5x", true},  {"--5", true}};
    for (const row& r : rows)
        EXPECT_EQ(kvl_dialog_intcontrol::needs_pool_functionality(r.text), r.pool) << '"' << r.text << '"';
}

TEST_F(DialogIntControl, PoolTextIsParkedWhileANumberIsChosenAndComesBack)
{
    dlg->set_enable_pool(true);
    EXPECT_TRUE(dlg->type_selector->IsShown());
    EXPECT_TRUE(dlg->pool_text->IsShown());
    // The text decides the type: "1-3,4" is no plain number, so the pool is selected and its field
    // enabled without a call to pick_type.
    dlg->set_number_pool("1-3,4");
    EXPECT_TRUE(dlg->is_number_pool());
    EXPECT_EQ(dlg->pool_text->GetValue(), wxString("1-3,4"));
    EXPECT_TRUE(dlg->pool_text->IsEnabled());
    EXPECT_FALSE(dlg->number_spin->IsEnabled());

    // Choosing a number moves the pool text out of the field and into number_pool, so the field
    // can be empty without the entry being lost.
    pick_type(0);
    EXPECT_FALSE(dlg->is_number_pool());
    EXPECT_TRUE(dlg->number_spin->IsEnabled());
    EXPECT_TRUE(dlg->pool_text->GetValue().empty());
    EXPECT_EQ(dlg->number_pool, wxString("1-3,4"));

    // Going back copies the kept text into the field again, so the operator finds the entry
    // unchanged.
    pick_type(1);
    EXPECT_EQ(dlg->pool_text->GetValue(), wxString("1-3,4"));
    EXPECT_TRUE(dlg->pool_text->IsEnabled());

    // Without pools on offer the choice and the pool field go away, and a
    // number is chosen whatever the pool text.
    dlg->set_enable_pool(false);
    EXPECT_FALSE(dlg->type_selector->IsShown());
    EXPECT_FALSE(dlg->pool_text->IsShown());
    // The pool was selected just before, so this shows that switching pools off also resets the
    // choice and does not merely hide it.
    EXPECT_FALSE(dlg->is_number_pool());
}

TEST_F(DialogIntControl, PlainNumberGoesIntoTheNumberField)
{
    dlg->set_enable_pool(true);
    struct row {
        const char* text;
        int value;
    };
    // Values outside the field's range of 0 to 100000000 end at the nearer limit: 99999999999
    // becomes 100000000 and -99999999999 becomes 0. An empty text and a lone sign count as 0.
    const row rows[] = {{"25", 25},         {"+7", 7}, {"-", 0}, {"", 0}, {"99999999999", 100000000},
                        {"-99999999999", 0}};
    for (const row& r : rows) {
        // No row expects 3, so a value left over from the row before, or a field that was not
        // written at all, cannot pass.
        dlg->number_spin->SetValue(3);
        dlg->set_number_pool(r.text);
        EXPECT_EQ(dlg->number_spin->GetValue(), r.value) << r.text;
        EXPECT_FALSE(dlg->is_number_pool()) << r.text;
        EXPECT_TRUE(dlg->number_spin->IsEnabled()) << r.text;
    }
}

TEST_F(DialogIntControl, FormatChoiceRewritesTheTimeField)
{
    kvl_singleton_ref<kvl_config> conf; // the time code counts frames at the configured rate
    dlg->is_time_value = true;
    // The flag has to be set first, because this call reads it to decide which field is enabled:
    // the time text here, in place of the number.
    dlg->do_choose_controls(false);
    EXPECT_TRUE(dlg->time_text->IsEnabled());
    EXPECT_FALSE(dlg->number_spin->IsEnabled());
    // 90000 milliseconds are 90 seconds, shown as "1m 30s" and as 00:01:30:00. A whole number of
    // seconds leaves the frame part at 00, whatever the configured frame rate.
    dlg->time_text->SetValue("90000");
    pick_format(1);
    EXPECT_EQ(dlg->time_text->GetValue(), wxString("1m 30s"));
    EXPECT_EQ(dlg->display_format, 1);
    // The field now holds "1m 30s" and nothing is typed in between, so the handler has to read
    // that text back before rewriting it. The last step returns to 90000, which shows that no
    // format lost anything.
    pick_format(2);
    EXPECT_EQ(dlg->time_text->GetValue(), wxString("00:01:30:00"));
    pick_format(0);
    EXPECT_EQ(dlg->time_text->GetValue(), wxString("90000"));

    // Unreadable text counts as 0 milliseconds.
    dlg->time_text->SetValue("soon");
    pick_format(1);
    EXPECT_EQ(dlg->display_format, 1);
    // The expected text is taken from the converter, so the test does not fix how zero is worded,
    // only that the field shows zero.
    EXPECT_EQ(dlg->time_text->GetValue(), convert_long_to_string(0, KVL_TIMEFORMAT_STANDARD));

    // Outside a time value the format choice leaves the field alone.
    dlg->is_time_value = false;
    dlg->time_text->SetValue("90000");
    pick_format(2);
    EXPECT_EQ(dlg->time_text->GetValue(), wxString("90000"));
}
