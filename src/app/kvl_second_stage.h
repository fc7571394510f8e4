#pragma once
// The second start-up stage as a sequence of steps, run once by the
// application when the main canvas is first shown: the engine is built with the
// windows' event handling off; only when it stands are the start show opened,
// the start command run and the system-start event fired. A failed engine
// start is reported and leaves event handling on, so the operator can still
// end the program. Main thread.
#include <functional>

struct kvl_second_stage_steps {
    // Switches event handling of the main window and its canvas off or on.
    std::function<void(bool on)> enable_events;
    // Makes the GL context current, reports missing extensions and builds the
    // engine; throws when the engine cannot start.
    std::function<void()> start_engine;
    std::function<void()> open_start_show;
    std::function<void()> run_start_command;
    std::function<void()> fire_system_start;
};

// Runs the steps; answers whether the engine started.
bool kvl_run_second_stage(const kvl_second_stage_steps& steps);
