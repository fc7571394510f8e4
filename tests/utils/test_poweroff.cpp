// The detached power-off: it runs the program (a stub here, never the real
// one) with the fixed arguments after its wait, without a shell between, and
// returns at once; a program that refuses, dies or is missing is reported on
// standard error with how it ended; which program runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/kvl_test_env.h"
#include "support/kvl_test_poweroff_stub.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_poweroff.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

class PowerOff : public ::testing::Test {
protected:
    void TearDown() override { kvl_poweroff::set_program({}); }
};

TEST_F(PowerOff, RunsTheProgramWithItsFixedArgumentsOnceTheWaitIsOver)
{
    struct row {
        const char* name;
        const char* stub_name;
        long seconds;
    } rows[] = {
        {"no wait", "poweroff", 0},
        {"a negative wait is none", "poweroff", -3},
        {"one second", "poweroff", 1},
        // A shell would split the path at the blank and run "touch" after ";".
        {"a path a shell would split", "power off; touch x", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_test::poweroff_stub stub(0, r.stub_name);
        kvl_poweroff::set_program(stub.path().string());
        ASSERT_EQ(kvl_poweroff::program(), stub.path().string());
        const auto start = clock_type::now();
        ASSERT_TRUE(kvl_poweroff::start_after(r.seconds));
        // The wait is the detached process's: the caller goes on at once.
        if (r.seconds > 0)
            EXPECT_TRUE(stub.runs().empty()) << "the program ran before its wait";
        ASSERT_TRUE(stub.wait_for_runs(1));
        EXPECT_GE(clock_type::now() - start, std::chrono::seconds(std::max(r.seconds, 0L)));
        EXPECT_EQ(stub.runs(), std::vector<std::string>{"-P now"});
        EXPECT_FALSE(std::filesystem::exists(stub.path().parent_path() / "x"));
    }
}

TEST_F(PowerOff, ARefusalIsWrittenToStandardErrorWithHowTheProgramEnded)
{
    kvl_test::stderr_to_file err;
    // A program that does its job writes nothing; the refusals after it show
    // that its run is over.
    kvl_test::poweroff_stub fine(0);
    kvl_poweroff::set_program(fine.path().string());
    ASSERT_TRUE(kvl_poweroff::start_after(0));
    ASSERT_TRUE(fine.wait_for_runs(1));

    struct row {
        const char* name;
        int stub_status; // below 0: killed by that signal
        bool missing;
        const char* ending;
    } rows[] = {
        {"a refusing status", 3, false, "exit status 3"},
        {"killed by a signal", -9, false, "signal 9"},
        {"a program that is not there", 0, true, "exit status 127"},
    };
    size_t refusals = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_test::poweroff_stub stub(r.stub_status);
        const std::string program =
            r.missing ? (stub.path().parent_path() / "none").string() : stub.path().string();
        kvl_poweroff::set_program(program);
        ASSERT_TRUE(kvl_poweroff::start_after(0));
        ++refusals;
        ASSERT_TRUE(kvl_test::wait_until(
            [&] { return err.lines_with(kvl_poweroff::refused_text).size() >= refusals; }, 20s));
        const std::vector<std::string> lines = err.lines_with(kvl_poweroff::refused_text);
        ASSERT_EQ(lines.size(), refusals) << "the program that did its job was reported";
        EXPECT_EQ(lines.back(),
                  std::string("ERROR: ") + kvl_poweroff::refused_text + program + " -P now, " + r.ending);
        EXPECT_EQ(stub.runs().size(), r.missing ? 0u : 1u);
    }
}

TEST_F(PowerOff, TheProgramIsTheOneSetElseTheVariablesElseTheSystems)
{
    struct row {
        const char* name;
        const char* set;
        const char* variable; // null: unset
        const char* expected;
    } rows[] = {
        {"nothing set", "", nullptr, "/sbin/shutdown"},
        {"an empty variable", "", "", "/sbin/shutdown"},
        {"the variable", "", "/opt/stub", "/opt/stub"},
        {"the set path wins", "/tmp/set", "/opt/stub", "/tmp/set"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::optional<kvl_test::scoped_env> env;
        if (r.variable)
            env.emplace(kvl_poweroff::program_variable, r.variable);
        else
            unsetenv(kvl_poweroff::program_variable);
        kvl_poweroff::set_program(r.set);
        EXPECT_EQ(kvl_poweroff::program(), r.expected);
    }
}

} // namespace
