// The second start-up stage: the start show, the start command and the
// system-start event follow only an engine that started; a failed start is
// reported and leaves the windows taking events, so the operator can exit.
#include "app/kvl_second_stage.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the order in which the second stage calls its steps. The functions made by steps() hold
// a pointer to this journal, so it has to outlive the run; the engine step is copied in and may
// throw.
struct stage_journal {
    std::vector<std::string> calls;
    kvl_second_stage_steps steps(std::function<void()> engine)
    {
        kvl_second_stage_steps s;
        s.enable_events = [this](bool on) { calls.push_back(on ? "events on" : "events off"); };
        // The call is noted before the engine runs, so a start that throws still leaves "engine"
        // in the journal.
        s.start_engine = [this, engine] {
            calls.push_back("engine");
            engine();
        };
        s.open_start_show = [this] { calls.push_back("show"); };
        s.run_start_command = [this] { calls.push_back("command"); };
        s.fire_system_start = [this] { calls.push_back("system start"); };
        return s;
    }
};

class SecondStage : public ::testing::Test {
protected:
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
};

TEST_F(SecondStage, AStartedEngineGetsTheStartShowCommandAndEvent)
{
    stage_journal j;
    EXPECT_TRUE(kvl_run_second_stage(j.steps([] {})));
    const std::vector<std::string> want{"events off", "engine",  "events on",
                                        "show",       "command", "system start"};
    EXPECT_EQ(j.calls, want);
}

TEST_F(SecondStage, AFailedEngineStartSkipsTheRestAndIsReported)
{
    struct row {
        const char* name;
        std::function<void()> engine;
        const char* reason;
    };
    // Two ways to fail: a standard exception hands its text to the report, while a thrown int has
    // none and is reported as "unknown fault". In both cases events must be on again although the
    // later steps are skipped.
    const row rows[] = {
        {"standard exception", [] { throw std::runtime_error("no context"); }, "no context"},
        {"anything else", [] { throw 42; }, "unknown fault"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        stage_journal j;
        EXPECT_FALSE(kvl_run_second_stage(j.steps(r.engine)));
        const std::vector<std::string> want{"events off", "engine", "events on"};
        EXPECT_EQ(j.calls, want);
        // Log records may still be waiting in the active target; they are flushed before take()
        // collects them. The code S023 must appear there and in the stored last error.
        wxLog::FlushActive();
        bool reported = false;
        for (const auto& rec : capture.take())
            if (rec.text.Contains("S023") && rec.text.Contains(r.reason))
                reported = true;
        EXPECT_TRUE(reported);
        EXPECT_TRUE(cfg->getString("/stability/", "lasterror", "").Contains("S023"));
    }
}

} // namespace
