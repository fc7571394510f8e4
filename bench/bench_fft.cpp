// The FFT against a plain radix-2 loop on std::complex with a precomputed
// twiddle table, and the bottom-left panel's analysis of one input block
// (16 bands) against the double transform alone, each pair timed in the same
// iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/kvl_fft.h"
#include "audio/kvl_linksunten.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr double fft_goal = 1.5;

constexpr double analysis_goal = 1.5;

// The reference: bit-reversal permutation, then butterflies with the
// twiddles read from a table made once.
class complex_fft {
public:
    explicit complex_fft(unsigned n) : n(n), data(n), twiddle(n / 2), rev(n)
    {
        unsigned bits = 0;
        while ((1u << bits) < n)
            ++bits;
        for (unsigned i = 0; i < n; ++i) {
            unsigned r = 0;
            for (unsigned b = 0; b < bits; ++b)
                r |= ((i >> b) & 1u) << (bits - 1 - b);
            rev[i] = r;
        }
        for (unsigned k = 0; k < n / 2; ++k)
            twiddle[k] = std::polar(1.0, -2 * std::numbers::pi * k / n);
    }
    void run(const double* in)
    {
        for (unsigned i = 0; i < n; ++i)
            data[rev[i]] = in[i];
        for (unsigned size = 2; size <= n; size <<= 1) {
            const unsigned half = size / 2, step = n / size;
            for (unsigned i = 0; i < n; i += size)
                for (unsigned j = 0; j < half; ++j) {
                    const std::complex<double> t = twiddle[j * step] * data[i + j + half];
                    data[i + j + half] = data[i + j] - t;
                    data[i + j] += t;
                }
        }
        benchmark::DoNotOptimize(data.data());
    }
    const std::vector<std::complex<double>>& result() const { return data; }

private:
    unsigned n;
    std::vector<std::complex<double>> data;
    std::vector<std::complex<double>> twiddle;
    std::vector<unsigned> rev;
};

// The transform's bins against the reference's, within `tolerance` of the
// largest magnitude: both transformed the whole block.
template <class T>
bool same_bins(const complex_fft& reference, const std::vector<T>& re, const std::vector<T>& im, double tolerance)
{
    const auto& want = reference.result();
    double largest = 0, worst = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        largest = std::max(largest, std::abs(want[k]));
        worst = std::max(worst, std::abs(want[k] - std::complex<double>(double(re[k]), double(im[k]))));
    }
    return largest > 0 && worst <= tolerance * largest;
}

std::vector<double> noise(unsigned n)
{
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(gen);
    return v;
}

void BM_FftDouble(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    const std::vector<double> in = noise(n);
    std::vector<double> re(n), im(n);
    complex_fft reference(n);
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { reference.run(in.data()); });
        timer.measured([&] {
            fft_double(n, false, in.data(), nullptr, re.data(), im.data());
            benchmark::DoNotOptimize(re.data());
        });
    }
    if (!kvl_bench::work_done(state, same_bins(reference, re, im, 1e-9), "the transform differs from the reference"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), fft_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_FftDouble)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_FftFloat(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    const std::vector<double> in = noise(n);
    const std::vector<float> inf(in.begin(), in.end());
    std::vector<float> re(n), im(n);
    complex_fft reference(n);
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { reference.run(in.data()); });
        timer.measured([&] {
            fft_float(n, 0, inf.data(), nullptr, re.data(), im.data());
            benchmark::DoNotOptimize(re.data());
        });
    }
    // Single precision with its twiddles built by recurrence: within 5 % of
    // the largest bin (at 4096 points it drifts by 1.5 %); a transform that
    // did not run is off by all of it.
    if (!kvl_bench::work_done(state, same_bins(reference, re, im, 5e-2), "the transform differs from the reference"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), fft_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_FftFloat)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond)->UseManualTime();

// One input block of 1024 samples through the panel's analysis (16 bands),
// against fft_double of the same block alone.
void BM_PanelAnalysis(benchmark::State& state)
{
    // The panel's buttons need the toolkit.
    if (!kvl_test::start_gui_toolkit()) {
        state.SkipWithError("needs a display");
        return;
    }
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_test::services services;
    services.set(kvl_widget::mr, &reg).set(kvl_widget::lu, nullptr);
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/generators/", "openaudioanalyzer", 1);
        conf->setLong("/generators/", "audiocontrols", 16);
    }
    const unsigned n = 1024;
    auto panel = std::make_unique<kvl_linksunten>();
    // Without its sliders (the damping one, then the bands) the analysis
    // returns at once.
    if (!kvl_bench::work_done(state, panel->analyser_sliders.size() == 1 + 16, "the panel has no 16 bands to analyse"))
        return;
    const std::vector<double> in = noise(n);
    std::vector<short> samples(n);
    for (unsigned i = 0; i < n; ++i)
        samples[i] = short(in[i] * 20000);
    std::vector<double> re(n), im(n), din(n);
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] {
            for (unsigned i = 0; i < n; ++i)
                din[i] = double(samples[i]);
            fft_double(n, false, din.data(), nullptr, re.data(), im.data());
            benchmark::DoNotOptimize(re.data());
        });
        timer.measured([&] { panel->processaudio(samples.data(), n); });
    }
    complex_fft reference(n);
    reference.run(din.data());
    if (!kvl_bench::work_done(state, same_bins(reference, re, im, 1e-9), "the baseline's transform went wrong"))
        return;
    panel.reset();
    reg.clear_widgets_marked_for_deletion();
    kvl_bench::report_goal(state, timer.ratio(), analysis_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PanelAnalysis)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
