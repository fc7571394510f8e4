// The 2D-3D calibration against a synthetic projector: known poses and
// lenses are found again from the pixels that land on known points, exactly
// without noise and within the operator's tolerances with half a pixel of
// noise; point sets that cannot fix a projector are refused and leave the
// camera as it was, with the box or the message the operator reads.
#include <gtest/gtest.h>

#include <wx/defs.h>
#include <wx/log.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "calibration_fixture.h"
#include "mapping/kvl_calibration_2D3D.h"
#include "mapping/kvl_widget3D_camera.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_question.h"

namespace {

using namespace kvl_calibtest;
using result = kvl_calibration_2D3D_result;

// Angle between two directions of any length, as both are normalised first. A zero vector gives
// NaN, which fails every EXPECT_LT it reaches instead of passing as a small angle.
double angle_degrees(glm::dvec3 a, glm::dvec3 b)
{
    const double c = glm::dot(glm::normalize(a), glm::normalize(b));
    // Rounding can lift the cosine of two nearly parallel vectors just above 1, where acos returns
    // NaN; the clamp makes that an angle of 0.
    return glm::degrees(std::acos(std::clamp(c, -1.0, 1.0)));
}

// Four world points on one line, seen on one line of the output.
point_set four_collinear()
{
    point_set s;
    for (int i = 0; i < 4; ++i) {
        // Equal steps in both spaces keep the pairs consistent: i = 3 gives (1.5, 0.75, 0) seen at
        // pixel (700, 540). Only the lack of spread across the line makes the set unusable.
        s.world.emplace_back(0.5 * i, 0.25 * i, 0);
        s.image.emplace_back(400 + 100 * i, 300 + 80 * i);
    }
    return s;
}

// Eight points of a tilted plane, all placed on the output's centre.
point_set all_on_one_pixel(const projector& p)
{
    // The world points stay a good set, so a refusal can only come from the image side. On a 1920
    // by 1080 output every pixel becomes (960, 540).
    point_set s = on_tilted_plane(p, 40);
    for (glm::dvec2& px : s.image)
        px = glm::dvec2(p.width / 2.0, p.height / 2.0);
    return s;
}

result solve(const projector& p, const point_set& s)
{
    return kvl_calibration_2D3D::solve(s.world, s.image, p.width, p.height);
}

// One row of the parameterised tests: fov is in degrees, and box chooses points off one plane
// instead of the tilted plane. The name ends up in the test's own name, so it must be unique and
// hold only letters, digits and underscores.
struct lens_case {
    const char* name;
    double fov;
    bool box;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// lens_case; without it a failure would print the struct's raw bytes.
void PrintTo(const lens_case& c, std::ostream* os)
{
    *os << c.name;
}

class Solve : public ::testing::TestWithParam<lens_case> {};

TEST_P(Solve, FindsPoseAndLensWithoutNoise)
{
    projector p;
    p.fov_degrees = GetParam().fov;
    const point_set s = GetParam().box ? on_box(p) : on_tilted_plane(p, 40);
    const result r = solve(p, s);
    // Fatal, because the pose and lens below mean something only after a solved status; the reason
    // is printed instead of a row of follow-up failures.
    ASSERT_EQ(r.status, result::solved) << r.why;
    EXPECT_EQ(r.on_one_plane, !GetParam().box);
    // The bound scales with the distance: at 10 units from the target the position may be off by
    // 0.01.
    EXPECT_LT(glm::length(glm::dvec3(r.position) - p.position), 1e-3 * p.distance());
    EXPECT_NEAR(r.fov_degrees, p.fov_degrees, 0.05);
    EXPECT_NEAR(r.aspect, 1920.0 / 1080.0, 1e-4);
    EXPECT_LT(angle_degrees(glm::dvec3(r.target - r.position), p.axis()), 0.05);
    // The projector's up may lean along its axis, while the solved up is expected square to it, so
    // the part along the axis is taken off first. With up (0, 1, 0) and axis (0, -0.6, -0.8) the
    // dot is -0.6 and the rest is (0, 0.64, -0.48), whose dot with the axis is 0.
    EXPECT_LT(angle_degrees(glm::dvec3(r.up), p.up - p.axis() * glm::dot(p.up, p.axis())), 0.05);
    // The target stands 3 units ahead; up has unit length.
    EXPECT_NEAR(glm::length(r.target - r.position), 3.0f, 1e-4);
    EXPECT_NEAR(glm::length(r.up), 1.0f, 1e-5);
    EXPECT_LT(r.rms_pixels, 0.01);
}

TEST_P(Solve, HalfAPixelOfNoiseStaysWithinTolerance)
{
    projector p;
    p.fov_degrees = GetParam().fov;
    // The seed is the only thing that changes between rounds, and it is printed with each failure
    // so that one bad draw can be repeated alone.
    for (unsigned seed = 1; seed <= 10; ++seed) {
        // Built anew each round, as add_noise changes the set in place and the noise would
        // otherwise pile up from seed to seed.
        point_set s = GetParam().box ? on_box(p) : on_tilted_plane(p, 40);
        ASSERT_EQ(s.world.size(), 8u);
        add_noise(s, 0.5, seed);
        const result r = solve(p, s);
        ASSERT_EQ(r.status, result::solved) << "seed " << seed << ": " << r.why;
        EXPECT_LT(glm::length(glm::dvec3(r.position) - p.position), 0.03 * p.distance()) << "seed " << seed;
        EXPECT_NEAR(r.fov_degrees, p.fov_degrees, 1.5) << "seed " << seed;
        EXPECT_LT(angle_degrees(glm::dvec3(r.target - r.position), p.axis()), 0.5) << "seed " << seed;
    }
}

// The lambda turns each row's name into the test's suffix, as in
// Lenses/Solve.FindsPoseAndLensWithoutNoise/plane20, so a single lens can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Lenses, Solve,
                         ::testing::Values(lens_case{"plane20", 20, false}, lens_case{"plane30", 30, false},
                                           lens_case{"plane45", 45, false}, lens_case{"box20", 20, true},
                                           lens_case{"box45", 45, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SolveRefuses, SetsThatCannotFixAProjector)
{
    projector p;
    const point_set box = on_box(p);
    point_set five_off_plane = box;
    // World and image points are paired by index, so both lists are cut to the same length.
    five_off_plane.world.resize(5);
    five_off_plane.image.resize(5);
    const point_set collinear = four_collinear();
    const point_set same_pixel = all_on_one_pixel(p);

    // The needed count is checked in every row. It is 6 only for the five points off one plane;
    // the refused rows expect 4, even the empty render size, whose box points do not lie on one
    // plane.
    struct refusal {
        const char* what;
        point_set set;
        int w, h;
        result::t_status status;
        unsigned needed;
    };
    const std::vector<refusal> cases = {
        {"five points off one plane", five_off_plane, 1920, 1080, result::too_few, 6},
        {"four collinear", collinear, 1920, 1080, result::refused, 4},
        {"all image points equal", same_pixel, 1920, 1080, result::refused, 4},
        {"empty render size", box, 0, 0, result::refused, 4},
        {"three points", point_set{{box.world.begin(), box.world.begin() + 3}, {box.image.begin(), box.image.begin() + 3}},
         1920, 1080, result::too_few, 4},
    };
    for (const refusal& c : cases) {
        const result r = kvl_calibration_2D3D::solve(c.set.world, c.set.image, c.w, c.h);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.needed, c.needed) << c.what;
        // A too_few result is described by its needed count, so the text is demanded only of
        // refusals.
        if (c.status == result::refused) {
            EXPECT_FALSE(r.why.empty()) << c.what;
        }
    }
}

TEST(SolveRefuses, PointsBehindTheProjectorFound)
{
    // Every pixel mirrored through the centre and one point moved far
    // behind the others: the best fit stands among the points.
    projector p;
    point_set s = on_tilted_plane(p, 40);
    // Mirroring through the centre sends pixel (100, 200) of a 1920 by 1080 output to (1820, 880).
    for (glm::dvec2& px : s.image)
        px = glm::dvec2(p.width, p.height) - px;
    // Only the world point moves; its pixel stays, so this pair contradicts the other seven.
    s.world[0] += glm::dvec3(0, 0, 50);
    const result r = solve(p, s);
    // Failed, not refused: the input was accepted and a projector was found, then rejected for
    // what it turned out to be.
    EXPECT_EQ(r.status, result::failed);
    EXPECT_EQ(r.why, "a vertex lies behind the projector found");
}

TEST(SolveRefuses, ALensNoProjectorHas)
{
    // The pixels drawn together to a hundredth around the centre: only a
    // lens of a third of a degree would put them there.
    projector p;
    point_set s = on_tilted_plane(p, 40);
    const glm::dvec2 centre(p.width / 2.0, p.height / 2.0);
    // Each offset from the centre keeps its direction and shrinks a hundredfold: 300 pixels become
    // 3. The points still spread in two directions, so the set is not refused as degenerate.
    for (glm::dvec2& px : s.image)
        px = centre + (px - centre) * 0.01;
    const result r = solve(p, s);
    EXPECT_EQ(r.status, result::failed);
    EXPECT_EQ(r.why, "the field of view found lies outside 1 to 120 degrees");
}

// ---- through the camera, as the element calls it ----

class CameraCalibration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stands in for the modal box, which would wait for a click: each call is recorded and
        // answered with OK at once.
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long style) {
            boxes.push_back({message, caption, style});
            return int(wxID_OK);
        };
    }
    // The hook captured this fixture's address, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { kvl_messagebox_hook = nullptr; }

    // The set as the element hands it over: ids, unit-square output positions
    // with y upwards, world points.
    static std::map<unsigned, t_selected_vertex> vertices(const projector& p, const point_set& s, size_t unpositioned = 0)
    {
        std::map<unsigned, t_selected_vertex> m;
        unsigned id = 0;
        // The id runs on into the second loop, so no vertex overwrites another: 3 positioned and 7
        // unpositioned ones get the ids 0 to 9.
        for (size_t i = 0; i < s.world.size(); ++i, ++id) {
            t_selected_vertex v;
            v.id = int(id);
            v.is_positioned = true;
            v.p2D_x = s.image[i].x / p.width;
            // Pixel rows count downwards, the element's y upwards: row 270 of 1080 becomes 0.75.
            v.p2D_y = 1.0 - s.image[i].y / p.height;
            v.position3D.x = float(s.world[i].x);
            v.position3D.y = float(s.world[i].y);
            v.position3D.z = float(s.world[i].z);
            m[id] = v;
        }
        // These count as selected but not as positioned; the test relies on is_positioned being
        // false by default.
        for (size_t i = 0; i < unpositioned; ++i, ++id) {
            t_selected_vertex v;
            v.id = int(id);
            m[id] = v;
        }
        return m;
    }

    struct pose {
        glm::vec3 position, target, up;
        float fov, aspect;
    };
    static pose pose_of(const kvl_widget3D_camera& c)
    {
        return {c.get_camera_translation(), c.get_target_translation(), c.get_camera_upvector(), c.fov, c.aspect};
    }
    // Compared exactly, without a tolerance, so a camera that was written with nearly the same
    // pose is caught too.
    static void expect_unchanged(const kvl_widget3D_camera& c, const pose& before)
    {
        const pose now = pose_of(c);
        EXPECT_EQ(now.position, before.position);
        EXPECT_EQ(now.target, before.target);
        EXPECT_EQ(now.up, before.up);
        EXPECT_EQ(now.fov, before.fov);
        EXPECT_EQ(now.aspect, before.aspect);
    }

    struct box {
        wxString message, caption;
        long style;
    };
    // In the order shown. Each test gets a new fixture, so the list starts empty.
    std::vector<box> boxes;
    kvl_test::temp_home home;
};

TEST_F(CameraCalibration, WritesTheProjectorAndLogsTheError)
{
    projector p;
    // Unlike the 30 degrees a camera is constructed with, so the fov check cannot pass on an
    // untouched camera.
    p.fov_degrees = 25;
    kvl_widget3D_camera c;
    kvl_test::log_capture log;
    // Declared after the log, so it is destroyed first and the capture ends while the log still
    // exists.
    kvl_test::log_capture::scope scope(log);
    c.calibrate_2D3D_openCV(vertices(p, on_tilted_plane(p, 40)), wxRect(0, 0, 1920, 1080));
    EXPECT_TRUE(boxes.empty());
    EXPECT_LT(glm::length(glm::dvec3(c.get_camera_translation()) - p.position), 1e-3 * p.distance());
    EXPECT_NEAR(c.fov, 25.0f, 0.05f);
    EXPECT_NEAR(c.aspect, 1920.0f / 1080.0f, 1e-4f);
    EXPECT_NEAR(glm::length(c.get_target_translation() - c.get_camera_translation()), 3.0f, 1e-4f);
    EXPECT_NEAR(glm::length(c.get_camera_upvector()), 1.0f, 1e-5f);
    bool rms = false, m005 = false;
    // Other messages may be logged as well; each flag needs just one match among them.
    for (const wxString& t : log.take_texts()) {
        rms |= t.StartsWith("M023: Projector calibrated from 8 vertices, RMS reprojection error");
        m005 |= t.StartsWith("M005");
    }
    EXPECT_TRUE(rms);
    // The tilted plane is not at z = 0: the hint still shows.
    EXPECT_TRUE(m005);
    // The reset pose stays the construction's.
    c.reset_projectors();
    EXPECT_EQ(c.get_camera_translation(), glm::vec3(0.5f, 1.0f, 10.0f));
}

TEST_F(CameraCalibration, PlanarAtZeroGivesNoHint)
{
    // A projector looking down at the floor z = 0 from above and aside.
    projector p;
    p.position = {2, -6, 7};
    p.target = {0, 0, 0};
    p.up = {0, 0, 1};
    const plane floor{{0, 0, 0}, {0, 0, 1}};
    // The lambda hands out the same floor whatever its arguments, so every point lands at z = 0.
    const point_set s = cast(p, 4, 2, 0.5, [&](int, glm::dvec2) { return floor; });
    kvl_widget3D_camera c;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    c.calibrate_2D3D_openCV(vertices(p, s), wxRect(0, 0, 1920, 1080));
    for (const wxString& t : log.take_texts())
        EXPECT_FALSE(t.StartsWith("M005")) << t;
    // Shows that the calibration went through, so the missing hint is not just the silence of a
    // failed one.
    EXPECT_LT(glm::length(glm::dvec3(c.get_camera_translation()) - p.position), 1e-3 * p.distance());
}

TEST_F(CameraCalibration, TenSelectedThreePositionedShowsTheBox)
{
    projector p;
    point_set s = on_tilted_plane(p, 40);
    s.world.resize(3);
    s.image.resize(3);
    kvl_widget3D_camera c;
    const pose before = pose_of(c);
    c.calibrate_2D3D_openCV(vertices(p, s, 7), wxRect(0, 0, 1920, 1080));
    // Fatal, as boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Not enough vertices selected");
    EXPECT_EQ(boxes[0].message, "For calibration you need to select and position at least four vertices\n\n"
                                "Selected: 10\nPositioned (green): 3\n");
    EXPECT_EQ(boxes[0].style, long(wxOK));
    expect_unchanged(c, before);
}

TEST_F(CameraCalibration, FivePointsOffOnePlaneAskForSix)
{
    projector p;
    point_set s = on_box(p);
    // Five would do for points on one plane; off one plane the solver wants six, and the box has
    // to pass on that number.
    s.world.resize(5);
    s.image.resize(5);
    kvl_widget3D_camera c;
    const pose before = pose_of(c);
    c.calibrate_2D3D_openCV(vertices(p, s), wxRect(0, 0, 1920, 1080));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].message.StartsWith("For calibration you need to select and position at least six"))
        << boxes[0].message;
    // The counts come from the vertices handed over: all five are selected and positioned, and
    // still too few.
    EXPECT_TRUE(boxes[0].message.EndsWith("Selected: 5\nPositioned (green): 5\n")) << boxes[0].message;
    expect_unchanged(c, before);
}

TEST_F(CameraCalibration, RefusedSetsKeepTheCameraAndSayWhy)
{
    projector p;
    struct refusal {
        const char* what;
        point_set set;
        wxRect rect;
    };
    const point_set collinear = four_collinear();
    const point_set same_pixel = all_on_one_pixel(p);
    const std::vector<refusal> cases = {
        {"four collinear", collinear, wxRect(0, 0, 1920, 1080)},
        {"all image points equal", same_pixel, wxRect(0, 0, 1920, 1080)},
        {"empty render size", on_tilted_plane(p, 40), wxRect(0, 0, 0, 0)},
    };
    for (const refusal& r : cases) {
        // A new camera and a new log for each row, so neither a pose nor a message from an earlier
        // row can decide a later one.
        kvl_widget3D_camera c;
        const pose before = pose_of(c);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        c.calibrate_2D3D_openCV(vertices(p, r.set), r.rect);
        // Start and end must match in the same message; the reason between them is left open.
        bool said = false;
        for (const wxString& t : log.take_texts())
            said |= t.StartsWith("M022: Projector calibration failed: ") && t.EndsWith("The projector is unchanged.");
        EXPECT_TRUE(said) << r.what;
        expect_unchanged(c, before);
    }
    // Checked once for all rows: a refusal is told through the log alone, and the box is kept for
    // too few vertices.
    EXPECT_TRUE(boxes.empty());
}

TEST(CalibrationCounts, PositionedVerticesOnly)
{
    std::map<unsigned, t_selected_vertex> m;
    for (unsigned i = 0; i < 6; ++i) {
        // Indexing creates the entry. Ids 0, 2 and 4 become positioned, which makes three, one
        // short of the minimum.
        m[i].id = int(i);
        m[i].is_positioned = i % 2 == 0;
    }
    EXPECT_EQ(kvl_widget3D_camera::calibration_current_positioned_vertice_count(m), 3u);
    EXPECT_FALSE(kvl_widget3D_camera::can_calibrate_2D3D_openCV(m));
    // The fourth positioned vertex tips the answer. No coordinates were ever set, so the count
    // alone decides here, not whether the points could fix a projector.
    m[1].is_positioned = true;
    EXPECT_TRUE(kvl_widget3D_camera::can_calibrate_2D3D_openCV(m));
}

} // namespace
