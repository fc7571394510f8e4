// The benchmark program's start: it runs unattended, so it works from the
// folder that holds the program's resources (the working folder, else the
// program folder beside it) and never waits on a message box: errors go to
// standard error only. A benchmark row that failed (its set-up, or its work
// check: bench_work.h) fails the run.
#include <benchmark/benchmark.h>
#include <wx/log.h>

#include "bench_run_home.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file every resource folder holds; the interface font is the first thing
// a drawing benchmark opens.
const char* const resource_marker = "skin/font/dejavu/DejaVuSans-Bold.ttf";
// Where the build puts the program and its resources, seen from this
// program's folder (bench/ beside bin/).
const char* const program_folder_from_bench = "../bin";

bool holds_resources(const fs::path& dir)
{
    std::error_code ec;
    return fs::is_regular_file(dir / resource_marker, ec);
}

bool enter_resource_folder()
{
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (!ec && holds_resources(here))
        return true;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return false;
    for (const fs::path& dir : {self.parent_path(), self.parent_path() / program_folder_from_bench})
        if (holds_resources(dir)) {
            fs::current_path(dir, ec);
            return !ec;
        }
    return false;
}

// Every KVL line reaches standard error already; other records are written
// there too, and nothing becomes a dialog.
class stderr_only_log : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override
    {
        const wxString func = info.func ? wxString::FromUTF8(info.func) : wxString();
        if (func.StartsWith("KVL_") || level > wxLOG_Warning)
            return;
        std::fprintf(stderr, "%s\n", text.utf8_string().c_str());
    }
};

// The console's table, with the rows that failed kept for the verdict.
class failing_rows_reporter : public benchmark::ConsoleReporter {
public:
    failing_rows_reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.error_occurred)
                failed.push_back(r.benchmark_name() + ": " + r.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> failed;
};

std::filesystem::path g_run_home;

} // namespace

const std::filesystem::path& kvl_bench::run_home()
{
    return g_run_home;
}

int main(int argc, char** argv)
{
    if (!enter_resource_folder()) {
        std::fprintf(stderr, "I001: Exe path error, cannot open resources (looked in the working folder, "
                             "beside kvl_bench and in its program folder)\n");
        return 1;
    }
    // The toolkit's start drops a log target set before it, and the one it
    // then makes on demand shows a message box: with a display, the toolkit
    // starts first, for every benchmark that wants it later.
    kvl_test::start_gui_toolkit();
    delete wxLog::SetActiveTarget(new stderr_only_log);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    failing_rows_reporter reporter;
    {
        // One private home and one configuration for the whole run, as the
        // application holds its configuration while it runs. Services kept for
        // the run (the GL pool's media cache) hold the configuration, so it
        // must not be born in one benchmark's home and saved there while
        // another's is current; and nothing lands in the user's own home.
        kvl_test::temp_home run_home;
        g_run_home = run_home.path();
        kvl_singleton_ref<kvl_config> configuration;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    if (!reporter.failed.empty()) {
        std::fprintf(stderr, "kvl_bench: %zu benchmark rows failed:\n", reporter.failed.size());
        for (const std::string& f : reporter.failed)
            std::fprintf(stderr, "  %s\n", f.c_str());
        return 1;
    }
    return 0;
}
