// The media browser's speed, each against a baseline timed in the same
// iteration:
// - a thumbnail of a 1920 x 1080 PNG and JPEG made anew (generate_fileinfo on
//   a file without cache file) against FreeImage loading the file: at most 2x;
// - the same thumbnail from its cache file: at most 0.2x of that load;
// - listing and sorting 10 000 files against readdir and stat of each: at most 3x;
// - a frame of the panel showing those 10 000, scrolled on each frame, against
//   one showing a folder of 10, both panels tall enough for 11 rows: at most
//   1.1x (the work of a frame grows with the visible rows only).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_gl_count.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "bench_gl_pool.h"
#include "browser/kvl_directory_listing.h"
#include "browser/kvl_fileinfo.h"
#include "browser/kvl_filebrowser.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widgetregistry.h"

#include <FreeImage.h>

namespace fs = std::filesystem;

namespace {

constexpr double thumbnail_goal = 2.0;
constexpr double cache_hit_goal = 0.2;
constexpr double listing_goal = 3.0;
constexpr double frame_goal = 1.1;
constexpr int listing_files = 10000;
// (1 shortcut + 4) x 0.25 of fixed rows, then 11 rows of 0.25.
constexpr float panel_height_for_11_rows = 1.25f + 11 * 0.25f + 0.1f;

wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// A 1080p picture of the format, made once per run with ImageMagick.
fs::path picture_1080p(const std::string& extension, std::string* why)
{
    return kvl_test::fixture_once(
        kvl_test::movie_cache_dir(), "bench_1080p_plasma", extension,
        [&](const fs::path& out, std::string* reason) {
            return kvl_test::run_program({"convert", "-size", "1920x1080", "-seed", "7", "plasma:fractal",
                                          extension + ":" + out.string()},
                                         reason);
        },
        why);
}

void thumbnail_against_load(benchmark::State& state, const std::string& extension, bool from_cache)
{
    std::string why;
    const fs::path picture = picture_1080p(extension, &why);
    if (picture.empty()) {
        state.SkipWithError(("no 1080p picture: " + why).c_str());
        return;
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / ("p." + extension);
    fs::copy_file(picture, file);
    const std::string path = file.string();
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    kvl_bench::paired_timer timer(state);
    if (from_cache) {
        kvl_fileinfo first;
        if (!first.generate_fileinfo(wx(file)) || !first.store_to_file()) {
            state.SkipWithError("cannot make the cache file");
            return;
        }
    }
    int64_t loaded = 0;
    for (auto _ : state) {
        if (!from_cache) {
            const wxString cache = kvl_fileinfo::cache_filename_of(wx(file));
            ::unlink(cache.utf8_string().c_str());
        }
        kvl_fileinfo f;
        timer.measured([&] { benchmark::DoNotOptimize(f.generate_fileinfo(wx(file))); });
        if (f.from_cache != (from_cache ? 1u : 0u) || !f.has_pixels())
            state.SkipWithError("the thumbnail was not made as asked");
        timer.baseline([&] {
            FIBITMAP* b = FreeImage_Load(format, path.c_str(), 0);
            benchmark::DoNotOptimize(b);
            loaded += b && FreeImage_GetWidth(b) == 1920 ? 1 : 0;
            FreeImage_Unload(b);
        });
    }
    if (!kvl_bench::work_done(state, loaded == int64_t(state.iterations()), "FreeImage did not load the picture"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), from_cache ? cache_hit_goal : thumbnail_goal,
                           kvl_bench::goal_kind::at_most);
}

void BM_FileInfoPngThumbnailAgainstFreeImageLoad(benchmark::State& state)
{
    thumbnail_against_load(state, "png", false);
}
void BM_FileInfoJpegThumbnailAgainstFreeImageLoad(benchmark::State& state)
{
    thumbnail_against_load(state, "jpg", false);
}
void BM_FileInfoPngCacheHitAgainstFreeImageLoad(benchmark::State& state)
{
    thumbnail_against_load(state, "png", true);
}
void BM_FileInfoJpegCacheHitAgainstFreeImageLoad(benchmark::State& state)
{
    thumbnail_against_load(state, "jpg", true);
}

// A folder of n empty files.
void fill_folder(const fs::path& dir, int n)
{
    for (int i = 0; i < n; ++i)
        std::ofstream(dir / ("Clip_" + std::to_string((i * 7919) % n) + ".mov"));
}

void BM_BrowserListing10000AgainstReaddirAndStat(benchmark::State& state)
{
    kvl_test::temp_dir dir;
    fill_folder(dir.path(), listing_files);
    const std::string folder = dir.path().string();
    kvl_bench::paired_timer timer(state);
    size_t listed = 0, statted = 0;
    for (auto _ : state) {
        timer.measured([&] {
            const kvl_directory_listing_result r = kvl_directory_listing::list_now(wxString::FromUTF8(folder));
            benchmark::DoNotOptimize(r.entries.data());
            listed = r.entries.size();
        });
        timer.baseline([&] {
            DIR* d = ::opendir(folder.c_str());
            size_t n = 0;
            while (dirent* e = ::readdir(d)) {
                struct stat st {};
                n += ::stat((folder + "/" + e->d_name).c_str(), &st) == 0;
            }
            ::closedir(d);
            benchmark::DoNotOptimize(n);
            statted = n;
        });
    }
    // The folder's files, with "." and ".." for readdir.
    if (!kvl_bench::work_done(state, listed >= size_t(listing_files), "the listing missed files") ||
        !kvl_bench::work_done(state, statted >= size_t(listing_files), "readdir and stat missed files"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), listing_goal, kvl_bench::goal_kind::at_most);
}

void BM_BrowserFrameOf10000AgainstFolderOf10(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::temp_dir big, small;
    fill_folder(big.path(), listing_files);
    fill_folder(small.path(), 10);
    kvl_widgetregistry registry;
    kvl_test::services services;
    services.set(kvl_widget::mr, &registry);
    // One browser per folder, as the operator would see each.
    auto make = [&](const fs::path& folder) {
        conf->setString("/filebrowser/", "lastpath", folder.string());
        auto b = std::make_unique<kvl_filebrowser>(wxString());
        // Eleven rows: the parent row and the small folder's ten entries, so
        // both frames draw as many rows and differ only in the folder's size.
        b->set_box(BBOX(0, 0, kvl_filebrowser::panel_units, panel_height_for_11_rows));
        b->set_detail_value(0.0f);
        return b;
    };
    std::unique_ptr<kvl_filebrowser> large = make(big.path());
    services.set(kvl_widget::fb, static_cast<kvl_filebrowser*>(nullptr));
    std::unique_ptr<kvl_filebrowser> few = make(small.path());
    auto frame = [](kvl_filebrowser& b) {
        kvl_widget::fb = &b;
        glmodelmatrixpusher keep;
        b.render_ui();
        glFinish();
    };
    // One counted frame of each: both draw their rows.
    for (kvl_filebrowser* b : {large.get(), few.get()}) {
        kvl_bench::gl_count_scope count(64, 64);
        frame(*b);
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "a browser frame drew nothing"))
            return;
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        // Scrolling moves the rows over new entries each frame.
        large->scrollbar.kvl_slider::setValue(1.0f - static_cast<float>(state.iterations() % 100) / 100.0f);
        timer.measured([&] { frame(*large); });
        timer.baseline([&] { frame(*few); });
    }
    kvl_bench::report_goal(state, timer.ratio(), frame_goal, kvl_bench::goal_kind::at_most);
    kvl_widget::fb = nullptr;
    few.reset();
    large.reset();
}

} // namespace

BENCHMARK(BM_FileInfoPngThumbnailAgainstFreeImageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FileInfoJpegThumbnailAgainstFreeImageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FileInfoPngCacheHitAgainstFreeImageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FileInfoJpegCacheHitAgainstFreeImageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BrowserListing10000AgainstReaddirAndStat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BrowserFrameOf10000AgainstFolderOf10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
