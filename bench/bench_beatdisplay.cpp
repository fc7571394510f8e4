// The beat timeline's display at its fastest advance (240 BPM, pitch 2, one
// frame of 60 per second each step): the section's own step (band levels,
// columns and cursor into its copy, one upload per run of columns) against
// uploading the same number of columns with one glTexSubImage2D each. Needs
// a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "audio/kvl_timelinesection.h"
#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

constexpr double goal_against_column_uploads = 1.2;
constexpr double frame_ms = 1000.0 / 60.0;

void BM_BeatDisplayAgainstColumnUploads(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context: run under xvfb-run with a display");
        return;
    }
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_test::services services;
    services.set(kvl_widget::mr, &reg).set(kvl_widget::lu, nullptr);
    kvl_timelinesection section;
    section.bpm_slider.setRealValue(240, 1);
    section.pitch_slider.setRealValue(2, 1);
    section.last_step = frame_ms * section.get_pitch();

    GLuint baseline_texture = 0;
    glGenTextures(1, &baseline_texture);
    glBindTexture(GL_TEXTURE_2D, baseline_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kvl_timelinesection::display_width,
                 kvl_timelinesection::display_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<uint8_t> column(size_t(kvl_timelinesection::display_height) * 3, 51);
    int baseline_column = 0;

    kvl_bench::paired_timer timer(state);
    int64_t columns = 0, uploaded = 0;
    for (auto _ : state) {
        const int before = section.write_column;
        timer.measured([&] {
            section.advance_beat_display();
            glFinish();
        });
        const int n = (section.write_column - before + kvl_timelinesection::display_width) %
                      kvl_timelinesection::display_width;
        columns += n;
        timer.baseline([&] {
            glBindTexture(GL_TEXTURE_2D, baseline_texture);
            for (int i = 0; i < n; ++i) {
                baseline_column = (baseline_column + 1) % kvl_timelinesection::display_width;
                glTexSubImage2D(GL_TEXTURE_2D, 0, baseline_column, 0, 1, kvl_timelinesection::display_height,
                                GL_RGB, GL_UNSIGNED_BYTE, column.data());
                ++uploaded;
            }
            glFinish();
        });
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDeleteTextures(1, &baseline_texture);
    // Both sides wrote the same columns, and GL took every upload.
    if (!kvl_bench::work_done(state, columns > 0, "the display wrote no column") ||
        !kvl_bench::work_done(state, uploaded == columns && glGetError() == GL_NO_ERROR,
                              "the column uploads did not all go in"))
        return;
    state.counters["columns_per_frame"] = double(columns) / double(state.iterations());
    kvl_bench::report_goal(state, timer.ratio(), goal_against_column_uploads, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_BeatDisplayAgainstColumnUploads)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000);

} // namespace
