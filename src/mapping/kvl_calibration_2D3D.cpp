/*
 * Finds a projector's pose and lens from pairs of world points and output pixels, with OpenCV's
 * calibrateCamera doing the fit. It first turns away point sets that cannot fix the model, then
 * solves, then converts OpenCV's camera to GL axes and checks that the outcome is plausible. The
 * status follows these stages: refused by default, failed once the solver has run, solved only at
 * the very end, so an early return mostly needs to set just the reason. A failed result can
 * already carry a pose, so read the status first.
 */
#include "mapping/kvl_calibration_2D3D.h"

#include <cfloat>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace {

// OpenCV's own test for points on one plane (its pose start): the smallest
// spread of the centred points against the middle one.
constexpr double plane_ratio = 1e-3;
constexpr double radians_to_degrees = 57.29577951308232;

// Singular values of the centred points' scatter, largest first.
template <int N, class V> cv::Vec<double, N> spread(const std::vector<V>& p)
{
    cv::Matx<double, N, 1> mean = cv::Matx<double, N, 1>::zeros();
    for (const V& v : p)
        for (int i = 0; i < N; ++i)
            mean(i) += v[i];
    // Needs a non-empty list; solve has made sure of at least four points before it calls this.
    mean *= 1.0 / double(p.size());
    cv::Matx<double, N, N> scatter = cv::Matx<double, N, N>::zeros();
    for (const V& v : p) {
        cv::Matx<double, N, 1> d;
        for (int i = 0; i < N; ++i)
            d(i) = v[i] - mean(i);
        scatter += d * d.t();
    }
    cv::Mat w;
    cv::SVD::compute(cv::Mat(scatter), w, cv::SVD::NO_UV);
    cv::Vec<double, N> out;
    // The scatter holds squared lengths, so the root brings the values back to the points' own
    // unit: x at -1 and 1 gives scatter 2 and spread 1.41. Callers compare these as lengths. The
    // clamp keeps a tiny negative from rounding out of the root.
    for (int i = 0; i < N; ++i)
        out[i] = std::sqrt(std::max(0.0, w.at<double>(i)));
    return out;
}

bool finite(const glm::dvec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

kvl_calibration_2D3D_result kvl_calibration_2D3D::solve(const std::vector<glm::dvec3>& world,
                                                        const std::vector<glm::dvec2>& image, int width, int height)
{
    kvl_calibration_2D3D_result r;
    // Pairs go by index, so the surplus of the longer list is ignored.
    const size_t n = std::min(world.size(), image.size());
    // Whether the points share a plane is not known yet, so only the smaller minimum can be tested
    // here; the stricter one follows the plane test.
    if (n < least_on_plane) {
        r.status = kvl_calibration_2D3D_result::too_few;
        r.needed = least_on_plane;
        return r;
    }
    if (width <= 0 || height <= 0) {
        r.why = "the render size is empty";
        return r;
    }
    for (size_t i = 0; i < n; ++i)
        if (!finite(world[i]) || !std::isfinite(image[i].x) || !std::isfinite(image[i].y)) {
            r.why = "a point is no finite number";
            return r;
        }

    const std::vector<glm::dvec3> w(world.begin(), world.begin() + long(n));
    const std::vector<glm::dvec2> im(image.begin(), image.begin() + long(n));
    const cv::Vec3d ws = spread<3>(w);
    const cv::Vec2d is = spread<2>(im);
    // With spreads 10 and 0.005 the limit is 0.01, so the set counts as a line. The negated
    // comparison refuses a NaN as well.
    if (!(ws[1] > plane_ratio * ws[0]) || !(ws[0] > 0)) {
        r.why = "the vertices lie on one line";
        return r;
    }
    if (!(is[1] > plane_ratio * is[0]) || !(is[0] > 0)) {
        r.why = "the positioned points lie on one line of the output";
        return r;
    }
    // Spreads of 10, 4 and 0.003 count as flat, the limit being 0.004. The plane may be tilted, as
    // the spreads do not depend on the axes.
    r.on_one_plane = ws[2] < plane_ratio * ws[1];
    r.needed = r.on_one_plane ? least_on_plane : least_off_plane;
    if (n < r.needed) {
        r.status = kvl_calibration_2D3D_result::too_few;
        return r;
    }

    // calibrateCamera takes a list of views in single precision; this is a single view.
    std::vector<std::vector<cv::Point3f>> object(1);
    std::vector<std::vector<cv::Point2f>> pixels(1);
    for (size_t i = 0; i < n; ++i) {
        object[0].emplace_back(float(w[i].x), float(w[i].y), float(w[i].z));
        pixels[0].emplace_back(float(im[i].x), float(im[i].y));
    }
    const double m = std::max(width, height);
    // The starting guess: for 1920 x 1080 a focal length of 1920 and the centre at 960, 540.
    // OpenCV demands such a guess when the points are not on one plane.
    cv::Mat K = (cv::Mat_<double>(3, 3) << m, 0, width / 2.0, 0, m, height / 2.0, 0, 0, 1);
    cv::Mat dist = cv::Mat::zeros(1, 4, CV_64F);
    std::vector<cv::Mat> rvecs, tvecs;
    // The fixed aspect ratio ties fx to fy as they stand in K, and the other flags hold the centre
    // and the zero distortion, leaving one focal length and the pose free.
    const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_FIX_PRINCIPAL_POINT |
                      cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, iterations, DBL_EPSILON);
    try {
        r.rms_pixels = cv::calibrateCamera(object, pixels, cv::Size(width, height), K, dist, rvecs, tvecs, flags,
                                           criteria);
    } catch (const cv::Exception& ex) {
        r.status = kvl_calibration_2D3D_result::failed;
        r.why = ex.what();
        return r;
    }
    r.status = kvl_calibration_2D3D_result::failed;
    if (rvecs.empty() || tvecs.empty()) {
        r.why = "the solver gave no pose";
        return r;
    }
    cv::Matx33d R;
    cv::Rodrigues(rvecs[0], R);
    cv::Mat tv;
    tvecs[0].convertTo(tv, CV_64F);
    const cv::Vec3d t(tv.at<double>(0), tv.at<double>(1), tv.at<double>(2));

    // With fy 1080 and cy 540 the vertical field is 2 atan(0.5), about 53.1 degrees; cx 960 and
    // equal focal lengths give an aspect of 1.78.
    const double fx = K.at<double>(0, 0), fy = K.at<double>(1, 1), cx = K.at<double>(0, 2), cy = K.at<double>(1, 2);
    // The lens as the camera draws it: the principal point stands for half the image.
    const double fov = 2.0 * std::atan(cy / fy) * radians_to_degrees;
    const double aspect = (fy * cx) / (fx * cy);
    // OpenCV's camera looks along its +z with y down; GL's along -z with y up.
    const cv::Vec3d centre = -(R.t() * t);
    // A world point p is seen at R p + t, so the rows of R are the camera's axes in world space
    // and the centre is the p that gives zero.
    const cv::Vec3d forward(R(2, 0), R(2, 1), R(2, 2));
    const cv::Vec3d up(-R(1, 0), -R(1, 1), -R(1, 2));
    r.position = glm::vec3(float(centre[0]), float(centre[1]), float(centre[2]));
    r.target = glm::vec3(float(centre[0] + target_distance * forward[0]), float(centre[1] + target_distance * forward[1]),
                         float(centre[2] + target_distance * forward[2]));
    r.up = glm::normalize(glm::vec3(float(up[0]), float(up[1]), float(up[2])));
    r.fov_degrees = float(fov);
    r.aspect = float(aspect);
    r.focal_pixels = fy;

    const bool all_finite = std::isfinite(fov) && std::isfinite(aspect) && finite(glm::dvec3(r.position)) &&
                            finite(glm::dvec3(r.target)) && finite(glm::dvec3(r.up)) && std::isfinite(r.rms_pixels);
    if (!all_finite) {
        r.why = "the solver gave no finite projector";
        return r;
    }
    // A negative focal length gives a negative angle and ends here too. The message spells out the
    // limits, so change it together with the constants.
    if (!(r.fov_degrees >= fov_min && r.fov_degrees <= fov_max)) {
        r.why = "the field of view found lies outside 1 to 120 degrees";
        return r;
    }
    if (!(r.aspect >= aspect_min && r.aspect <= aspect_max)) {
        r.why = "the aspect found lies outside 0.1 to 10";
        return r;
    }
    // Projection divides by depth, so a point behind the lens can still match its pixel with a
    // small error; only the sign of the depth tells.
    for (const cv::Point3f& p : object[0]) {
        const cv::Vec3d c = R * cv::Vec3d(p.x, p.y, p.z) + t;
        if (!(c[2] > 0)) {
            r.why = "a vertex lies behind the projector found";
            return r;
        }
    }
    r.status = kvl_calibration_2D3D_result::solved;
    return r;
}
