// The two progress dialogs: when the preload progress shows itself, what its
// lines and gauges show for a text or a fraction, that every update pauses
// the caller and that nothing happens without a dialog; and the show-list
// dialog's one-step gauge. The pause is recorded, not slept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/kvl_preloadloadprogress.h"
#include "app/kvl_progressdialog.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"

namespace {

// Lengths in milliseconds of the pauses asked for, in call order. The hook is a static member
// without a fixture pointer, so its record lives outside the class and SetUp empties it before a
// test.
std::vector<int> g_pauses;

// The loader's progress_display_ functions reach a dialog through the sink installed here, and
// the_one_and_only_progressdialog names the dialog that exists at the moment. A test therefore
// builds a dialog first and then calls the free functions, as a loader would.
class PreloadProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        g_pauses.clear();
        kvl_preloadloadprogress::pause_hook = [](int ms) { g_pauses.push_back(ms); };
        kvl_preloadloadprogress::install_progress_sink();
    }
    void TearDown() override
    {
        kvl_preloadloadprogress::clear_progress_sink();
        kvl_preloadloadprogress::pause_hook = nullptr;
    }
    // A dialog whose clock stands at `ran_ms` since it was built.
    std::unique_ptr<kvl_preloadloadprogress> dialog_at(long ran_ms)
    {
        auto dlg = std::make_unique<kvl_preloadloadprogress>(nullptr, wxID_ANY, "ignored");
        // Start takes the reading the watch begins at and Pause freezes it. Without the pause a
        // slow machine could turn 2000 ms into 2001 and show a dialog that must stay hidden at
        // exactly the delay.
        dlg->m_watch.Start(ran_ms);
        dlg->m_watch.Pause();
        return dlg;
    }
    void set_delay(long ms)
    {
        m_conf->setLong("/performance/", "millis_before_progress_dialog_showing_up", ms);
    }

    kvl_test::temp_home m_home;
    kvl_singleton_ref<kvl_config> m_conf;
};

TEST_F(PreloadProgress, ShowsAtTheFirstUpdateAfterTheDelay)
{
    struct row {
        const char* name;
        long delay;
        long ran_ms;
        bool shown;
    };
    // The dialog shows once the elapsed time is greater than the delay, not equal to it: with a
    // delay of 2000 a reading of 2000 stays hidden and 2001 shows. With the default of 0 the same
    // rule hides it at reading 0.
    const row rows[] = {
        {"default 0, updated within the first millisecond", 0, 0, false},
        {"default 0, one millisecond later", 0, 1, true},
        {"2000 ms, a load done within two seconds", 2000, 1999, false},
        {"2000 ms, exactly the delay", 2000, 2000, false},
        {"2000 ms, past the delay", 2000, 2001, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_delay(r.delay);
        auto dlg = dialog_at(r.ran_ms);
        EXPECT_EQ(the_one_and_only_progressdialog, dlg.get());
        EXPECT_EQ(dlg->GetTitle(), "Load Progress");
        EXPECT_FALSE(dlg->IsShown()) << "built hidden";
        g_pauses.clear();
        progress_display_mayor(0.5);
        progress_display_message_minor("clip 3");
        EXPECT_EQ(dlg->IsShown(), r.shown);
        EXPECT_EQ(g_pauses, (std::vector<int>{50, 50})) << "shown or not, every update pauses";
    }
}

TEST_F(PreloadProgress, LinesAndGaugesShowWhatTheLoaderReports)
{
    set_delay(0);
    auto dlg = dialog_at(5);
    progress_display_message_mayor("Bank 1");
    // Fifty characters, ten more than a line holds: the ten x at the front are dropped and the
    // forty y stay. "Bank 1" goes the other way, its 6 characters padded with 34 blanks to 40.
    progress_display_message_minor(wxString('x', 10) + wxString('y', 40));
    progress_display_mayor(0.999);
    progress_display_minor(0.29);
    EXPECT_EQ(dlg->m_label_mayor->GetLabel(), "Bank 1" + wxString(' ', 34));
    EXPECT_EQ(dlg->m_label_minor->GetLabel(), wxString('y', 40));
    EXPECT_EQ(dlg->m_gauge_mayor->GetValue(), 99);
    EXPECT_EQ(dlg->m_gauge_minor->GetValue(), 29);
    EXPECT_EQ(dlg->m_gauge_mayor->GetRange(), 100);
}

TEST_F(PreloadProgress, WithoutADialogEveryUpdateDoesNothing)
{
    {
        // The dialog lives for this block alone. Its end must reset the global pointer, otherwise
        // the updates below would write into a destroyed dialog.
        auto dlg = dialog_at(5);
    }
    EXPECT_EQ(the_one_and_only_progressdialog, nullptr);
    g_pauses.clear();
    progress_display_message_mayor("late");
    progress_display_message_minor("late");
    progress_display_mayor(0.5);
    progress_display_minor(0.5);
    kvl_preloadloadprogress::check_show();
    kvl_preloadloadprogress::progress_message_internal(nullptr, "late");
    EXPECT_TRUE(g_pauses.empty()) << "no dialog, no pause";
}

TEST(ProgressMessageFitting, PadsOrKeepsTheLastFortyCharacters)
{
    struct row {
        wxString text;
        wxString shown;
    };
    const wxString forty = wxString('a', 20) + wxString('b', 20);
    // The end of a text is kept rather than its start: ten h before forty characters vanish,
    // exactly forty pass unchanged, and an empty text becomes forty blanks, so the result has the
    // same length in each row.
    const row rows[] = {
        {wxString('m', 10), wxString('m', 10) + wxString(' ', 30)},
        {wxString('h', 10) + forty, forty},
        {forty, forty},
        {"", wxString(' ', 40)},
        // Counted in characters, not bytes.
        {wxString::FromUTF8("\xc3\xbc") + wxString('z', 40), wxString('z', 40)},
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_preloadloadprogress::fit_message(r.text), r.shown) << r.text;
}

TEST(ProgressGaugeValue, CutsTowardZeroWithinTheRange)
{
    struct row {
        double fraction;
        int range;
        int value;
    };
    // In doubles 0.29 * 100 is slightly below 29, so a bare cast would give 28, while 0.999 * 100
    // = 99.9 must stay 99 and not round to 100. Fractions outside 0 to 1 are clamped, but NaN and
    // infinity both give 0, not the full range.
    const row rows[] = {
        {0.999, 100, 99},       {0.29, 100, 29},
        {0.57, 100, 57},        {1.0, 100, 100},
        {0.0, 100, 0},          {0.5, 7, 3},
        {-0.2, 100, 0},         {1.5, 100, 100},
        {std::nan(""), 100, 0}, {std::numeric_limits<double>::infinity(), 100, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_preloadloadprogress::gauge_value(r.fraction, r.range), r.value) << r.fraction;
}

TEST(ShowListProgress, EachTaskRaisesTheGaugeByOneUpToItsRange)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_progressdialog dlg(nullptr, wxID_ANY, "ignored");
    EXPECT_EQ(dlg.GetTitle(), "Progress");
    EXPECT_EQ(dlg.m_headline->GetLabel(), "label_1");
    EXPECT_EQ(dlg.m_gauge->GetRange(), 10);
    EXPECT_FALSE(dlg.IsShown());
    // A range of 2 with three tasks puts the last step past the end: the gauge goes 1, 2, 2 while
    // the label still changes to the third task.
    dlg.m_gauge->SetRange(2);
    const char* tasks[] = {"Set", "Preload", "Keystone"};
    const int values[] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
        dlg.kvl_set_task_current_label_increase_gauge(tasks[i]);
        EXPECT_EQ(dlg.m_task->GetLabel(), tasks[i]);
        EXPECT_EQ(dlg.m_gauge->GetValue(), values[i]);
    }
}

} // namespace
