// The projector solve of the 2D-3D calibration on eight points with half a
// pixel of noise, as an operator places them: the whole solve (checks of the
// point set, OpenCV's calibration, the pose in GL's axes and the checks of
// the result) against, in the same iteration, cv::calibrateCamera alone on
// the same points with the same guess, flags and criteria (goal: within 1.2
// times), and against cv::solvePnP with the intrinsics found, which fixes
// the pose alone (goal: within 10 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "bench_goal.h"
#include "bench_work.h"
#include "mapping/calibration_fixture.h"
#include "mapping/kvl_calibration_2D3D.h"

namespace {

constexpr double goal_against_calibrate = 1.2;
constexpr double goal_against_pose = 10.0;

struct scene {
    kvl_calibtest::projector p;
    kvl_calibtest::point_set s;
    std::vector<std::vector<cv::Point3f>> object{1};
    std::vector<std::vector<cv::Point2f>> image{1};

    scene()
    {
        p.fov_degrees = 30;
        s = kvl_calibtest::on_tilted_plane(p, 40);
        kvl_calibtest::add_noise(s, 0.5, 7);
        for (size_t i = 0; i < s.world.size(); ++i) {
            object[0].emplace_back(float(s.world[i].x), float(s.world[i].y), float(s.world[i].z));
            image[0].emplace_back(float(s.image[i].x), float(s.image[i].y));
        }
    }
    cv::Mat guess() const
    {
        const double m = std::max(p.width, p.height);
        return (cv::Mat_<double>(3, 3) << m, 0, p.width / 2.0, 0, m, p.height / 2.0, 0, 0, 1);
    }
};

void solve(const scene& sc)
{
    const kvl_calibration_2D3D_result r = kvl_calibration_2D3D::solve(sc.s.world, sc.s.image, sc.p.width, sc.p.height);
    benchmark::DoNotOptimize(r.position);
    if (r.status != kvl_calibration_2D3D_result::solved)
        throw std::runtime_error("the benchmark's points do not calibrate: " + r.why);
}

void BM_Calibrate2D3DAgainstCalibrateCamera(benchmark::State& state)
{
    const scene sc;
    const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_FIX_PRINCIPAL_POINT |
                      cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, kvl_calibration_2D3D::iterations,
                                    DBL_EPSILON);
    kvl_bench::paired_timer timer(state);
    // The reprojection error of the last calibration: finite and within a
    // few pixels of the half-pixel noise when it really solved.
    double rms = -1;
    for (auto _ : state) {
        timer.measured([&] { solve(sc); });
        timer.baseline([&] {
            cv::Mat K = sc.guess(), dist = cv::Mat::zeros(1, 4, CV_64F);
            std::vector<cv::Mat> rvecs, tvecs;
            rms = cv::calibrateCamera(sc.object, sc.image, cv::Size(sc.p.width, sc.p.height), K, dist, rvecs, tvecs,
                                      flags, criteria);
            benchmark::DoNotOptimize(rms);
        });
    }
    if (!kvl_bench::work_done(state, std::isfinite(rms) && rms >= 0 && rms < 5, "calibrateCamera did not solve"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), goal_against_calibrate, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_Calibrate2D3DAgainstCalibrateCamera)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Calibrate2D3DAgainstPoseAlone(benchmark::State& state)
{
    const scene sc;
    const kvl_calibration_2D3D_result found =
        kvl_calibration_2D3D::solve(sc.s.world, sc.s.image, sc.p.width, sc.p.height);
    const cv::Mat K = (cv::Mat_<double>(3, 3) << found.focal_pixels, 0, sc.p.width / 2.0, 0, found.focal_pixels,
                       sc.p.height / 2.0, 0, 0, 1);
    const cv::Mat dist = cv::Mat::zeros(1, 4, CV_64F);
    kvl_bench::paired_timer timer(state);
    int64_t poses = 0;
    for (auto _ : state) {
        timer.measured([&] { solve(sc); });
        timer.baseline([&] {
            cv::Mat rvec, tvec;
            poses += cv::solvePnP(sc.object[0], sc.image[0], K, dist, rvec, tvec) ? 1 : 0;
        });
    }
    if (!kvl_bench::work_done(state, found.status == kvl_calibration_2D3D_result::solved &&
                                         poses == int64_t(state.iterations()),
                              "solvePnP found no pose"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), goal_against_pose, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_Calibrate2D3DAgainstPoseAlone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
