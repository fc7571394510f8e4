// One crawl of the CITP media library over 20 library folders of 200 files
// each (numbering, the checks of every file, the library maps under the crawl
// lock). The baseline, in the same run: listing the same tree with wxDir and
// reading each file's status alone. Goal: at most 2 times the baseline.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <wx/dir.h>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_citp_medialib.h"
#include "io/kvl_iodmx_citp_mediaserver.h"
#include "support/kvl_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int folders = 20;
constexpr int files_per_folder = 200;
constexpr double goal = 2.0;

class status_reader : public wxDirTraverser {
public:
    wxDirTraverseResult OnFile(const wxString& name) override
    {
        struct stat st {};
        seen += ::stat(name.fn_str(), &st) == 0;
        return wxDIR_CONTINUE;
    }
    wxDirTraverseResult OnDir(const wxString&) override { return wxDIR_CONTINUE; }
    size_t seen = 0;
};

void BM_CitpCrawl20x200AgainstWxDirAndStat(benchmark::State& state)
{
    kvl_test::temp_dir dir;
    for (int f = 0; f < folders; ++f) {
        const fs::path lib = dir.path() / ("Library " + std::to_string(f));
        fs::create_directory(lib);
        for (int i = 0; i < files_per_folder; ++i)
            std::ofstream(lib / ("Clip_" + std::to_string(i) + ".mov"));
    }
    const wxString base = wxString::FromUTF8(dir.path().string());
    const std::atomic<bool> go_on{false};
    kvl_bench::paired_timer timer(state);
    size_t statted = 0;
    for (auto _ : state) {
        timer.measured([&] {
            std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
            citp_crawl_library(base, go_on);
            benchmark::DoNotOptimize(citp_medialib.size());
        });
        timer.baseline([&] {
            wxDir d(base);
            status_reader r;
            d.Traverse(r, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
            statted = r.seen;
        });
    }
    {
        std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
        kvl_bench::work_done(state, citp_medialib.size() == size_t(folders), "the crawl did not number every folder") &&
            kvl_bench::work_done(state, statted == size_t(folders * files_per_folder),
                                 "the plain listing did not read every file's status");
        citp_medialib.clear();
        citp_foldernames.clear();
    }
    kvl_bench::report_goal(state, timer.ratio(), goal, kvl_bench::goal_kind::at_most);
}

} // namespace

BENCHMARK(BM_CitpCrawl20x200AgainstWxDirAndStat)->UseManualTime()->Unit(benchmark::kMillisecond);
