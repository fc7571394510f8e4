#include "app/kvl_second_stage.h"

#include "utils/kvl_log.h"

#include <exception>

namespace {

void run(const std::function<void()>& step)
{
    if (step)
        step();
}

} // namespace

bool kvl_run_second_stage(const kvl_second_stage_steps& steps)
{
    if (steps.enable_events)
        steps.enable_events(false);
    wxString failure;
    try {
        run(steps.start_engine);
    } catch (const std::exception& e) {
        failure = wxString::FromUTF8(e.what());
        if (failure.empty())
            failure = "unknown fault";
    } catch (...) {
        failure = "unknown fault";
    }
    // On in either case: with the engine half built the windows still take the
    // close request that ends the program.
    if (steps.enable_events)
        steps.enable_events(true);
    if (!failure.empty()) {
        // Opening a show or firing input against a half-built engine would
        // reach objects that are not there.
        const wxString text = "S023: The engine did not start, no show is opened: " + failure;
        KVL_ERROR(text.utf8_str());
        return false;
    }
    run(steps.open_start_show);
    run(steps.run_start_command);
    run(steps.fire_system_start);
    return true;
}
