// A show's script as the running program meets it: a mapping line whose
// on_always turns into an endless loop once its key is pressed is stopped at
// its time budget, the program names it and keeps drawing frames at the rate
// it drew before.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

constexpr int no_modifier = 0;
constexpr int key_a = 'a';

class ProgramScript : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        io_line line{no_modifier, key_a, "/kvl/render/opacity"};
        line.script = "var go = false; function on_trigger(v) { go = true; }"
                      "function on_always() { if (go) { for (;;) {} } }";
        write_configuration(home.path(), "<windows><misc><editor last_active_tab=\"0\"/></misc></windows>" +
                                             io_table("keyboard", {line}));
    }
};

TEST_F(ProgramScript, AnEndlessScriptIsStoppedNamedAndTheFramesKeepTheirRate)
{
    const std::filesystem::path log = home.path() / "program.log";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    const int before = p.frames->count_for(2000ms);
    ASSERT_GT(before, 0);
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
    }
    const std::string named = "IO076: Script stopped: Keyboard a -> /kvl/render/opacity";
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::file_bytes(log).find(named) != std::string::npos; },
                                     std::chrono::seconds(30)))
        << "no line named the stopped script";
    // Frames come as before: the loop held at most one frame for its budget.
    const int after = p.frames->count_for(2000ms);
    EXPECT_GE(after * 2, before) << "frames before " << before << ", after " << after;
    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
