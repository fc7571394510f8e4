// A line a script prints into a full JavaScript console, one that holds its
// bound of kvl_IOdialog::max_console_lines lines and so drops its oldest
// lines (a block of them at a time), against the same line into a console that holds a
// few lines, in the same run; hidden and shown (the shown consoles' pending
// toolkit work, their layout and drawing, is timed with each line). The goal:
// the full console within 2 times the nearly empty one. Needs the test display.
#include <benchmark/benchmark.h>

#include <wx/event.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "bench_goal.h"
#include "bench_work.h"
#include "dialogs/kvl_IOdialog.h"
#include "dialogs/kvl_jsconsole.h"
#include "support/kvl_test_support.h"

namespace {

constexpr double goal_ratio = 2;
// The nearly empty console is cleared (untimed) each time it holds this many lines.
constexpr int baseline_lines = 100;

wxString printed_line(int64_t n)
{
    return wxString::Format("on_always() error: ReferenceError: identifier 'x' undefined, frame %lld\n",
                            static_cast<long long>(n));
}

void clear(kvl_jsconsole& c)
{
    wxCommandEvent e(wxEVT_BUTTON, kvl_IOdialog::id_console_clear);
    c.OnClearJSConsole(e);
}

size_t breaks(const wxString& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

void BM_ConsoleAppendFullAgainstEmpty(benchmark::State& state)
{
    if (!kvl_test::start_gui_toolkit()) {
        state.SkipWithError("needs a display");
        return;
    }
    const bool shown = state.range(0) != 0;
    auto* full = new kvl_jsconsole(nullptr, wxID_ANY, "full");
    auto* empty = new kvl_jsconsole(nullptr, wxID_ANY, "empty");
    if (shown) {
        full->Show();
        empty->Show();
    }
    wxString fill;
    for (size_t i = 0; i < kvl_IOdialog::max_console_lines; ++i)
        fill += printed_line(-int64_t(i));
    full->append(fill);
    kvl_test::pump_events(std::chrono::milliseconds(200));

    kvl_bench::paired_timer timer(state);
    int64_t n = 0;
    int held = 0;
    for (auto _ : state) {
        const wxString line = printed_line(++n);
        timer.measured([&] {
            full->append(line);
            if (shown)
                kvl_test::pump_events();
        });
        timer.baseline([&] {
            empty->append(line);
            if (shown)
                kvl_test::pump_events();
        });
        if (++held == baseline_lines) {
            clear(*empty);
            held = 0;
        }
    }
    const wxString kept = full->text->GetValue();
    const wxString last = printed_line(n);
    const size_t held_lines = breaks(kept);
    const bool full_kept = held_lines >= kvl_IOdialog::max_console_lines &&
                           held_lines <= kvl_IOdialog::max_console_lines + kvl_IOdialog::console_drop_block &&
                           kept.EndsWith(last);
    const bool empty_kept = held == 0 || empty->text->GetValue().EndsWith(last);
    full->Destroy();
    empty->Destroy();
    kvl_test::pump_events();
    if (!kvl_bench::work_done(state, full_kept, "the full console did not keep its newest lines") ||
        !kvl_bench::work_done(state, empty_kept, "the nearly empty console did not take the lines"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(BM_ConsoleAppendFullAgainstEmpty)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
