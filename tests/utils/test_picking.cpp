/*
 * Draws boxes whose colours carry numbers into a 64 x 64 window and checks that reading one pixel
 * gives the number back. A pass clears the window, calls activate, calls pass_object_id before
 * each box, and ends with deactivate, which returns the number under the probed point or -33 for
 * the background. Live helpers share a static shader and grabber, so one test follows when those
 * appear and go. The last test draws nothing and only checks how pointer positions become viewport
 * pixels.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <optional>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_picking.h"
#include "utils/kvl_singleton.h"

namespace {

using helper = kvl_object_selection_render_helper;

// A 64 x 64 GL window with pixel coordinates, blending as the system sets it,
// and an empty in-memory shader cache (programs of another context mean nothing).
class PickingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        ASSERT_TRUE(wxFileName::FileExists(getResourceFilePath("shaders/general/general_object_select.vert")))
            << "run from the program folder, which holds the resources";
        conf.emplace();
        gl.emplace(64, 64);
        ASSERT_TRUE(gl->ok());
        kvl_glslproxy::shadercache.clear();
        logging.emplace(log, wxLOG_Max);

        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel with the origin at the bottom left, so box corners and probe
        // points use the same numbers: a box from 0 to 20 covers pixels 0 to 19.
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void TearDown() override
    {
        // This also runs after SetUp stopped early on a skip or a failed assertion; resetting an
        // empty optional does nothing. The order reverses SetUp, so the shader cache is emptied
        // while its context still exists.
        logging.reset();
        kvl_glslproxy::shadercache.clear();
        gl.reset();
        conf.reset();
    }

    static void clear()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    static void draw_box(float x1, float y1, float x2, float y2)
    {
        glBegin(GL_QUADS);
        glVertex2f(x1, y1);
        glVertex2f(x2, y1);
        glVertex2f(x2, y2);
        glVertex2f(x1, y2);
        glEnd();
    }

    // Declared before conf, so the temporary home is there before the configuration is requested
    // and outlasts it.
    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    std::optional<kvl_test::gl_context> gl;
    kvl_test::log_capture log;
    std::optional<kvl_test::log_capture::scope> logging;
};

} // namespace

TEST_F(PickingTest, NumbersAreDrawnAsTheirBytesAndReadBack)
{
    struct row {
        int n;
        kvl_test::rgba drawn;
    };
    // Red holds the lowest byte: 70000 = 112 + 17 * 256 + 1 * 65536. The last row, 16777215, is
    // the largest number three bytes can hold.
    const std::vector<row> rows = {
        {1, {1, 0, 0, 255}},
        {256, {0, 1, 0, 255}},
        {70000, {112, 17, 1, 255}},
        {16777215, {255, 255, 255, 255}},
    };
    helper h;
    for (const row& r : rows) {
        clear();
        h.activate();
        h.pass_object_id(r.n);
        draw_box(0, 0, 64, 64);
        glFinish();
        // The raw pixel is read while the pass is still open, which tells a wrong colour apart
        // from a wrong read-back in deactivate.
        EXPECT_EQ(kvl_test::read_pixel(20, 30), r.drawn) << r.n;
        EXPECT_EQ(h.deactivate(wxPoint(20, 30)), r.n);
    }
    const glcolor c = helper::object_id_color(70000);
    EXPECT_FLOAT_EQ(c.r, 112 / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 17 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 1 / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST_F(PickingTest, EachCandidateIsFoundWhereItWasDrawn)
{
    const struct {
        int n;
        float x1, y1, x2, y2;
        wxPoint probe;
    } objects[] = {
        {1, 0, 0, 20, 20, {5, 5}},
        {256, 30, 0, 50, 20, {40, 10}},
        {70000, 0, 40, 20, 64, {10, 50}},
    };
    // All three boxes are drawn in every pass and only the probe changes, so (5, 5) must give 1
    // although 70000 was passed last.
    for (const auto& o : objects) {
        helper h;
        clear();
        h.activate();
        for (const auto& c : objects) {
            h.pass_object_id(c.n);
            draw_box(c.x1, c.y1, c.x2, c.y2);
        }
        EXPECT_EQ(h.deactivate(o.probe), o.n);
    }
    // Nothing drawn under the pointer: the background.
    helper h;
    clear();
    h.activate();
    h.pass_object_id(256);
    draw_box(0, 0, 20, 20);
    EXPECT_EQ(h.deactivate(wxPoint(60, 60)), -33);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PickingTest, EveryPassAnswersForItself)
{
    helper h;
    // One helper serves all passes, and each number differs from the one before, so a result left
    // over from an earlier pass would show: 5 where 9 is due.
    const int passes[] = {5, 9, 70000, 2};
    for (int n : passes) {
        clear();
        h.activate();
        h.pass_object_id(n);
        draw_box(0, 0, 64, 64);
        EXPECT_EQ(h.deactivate(wxPoint(31, 31)), n);
    }
    // An empty pass after the one that drew 2 must give the background, not 2 again.
    clear();
    h.activate();
    EXPECT_EQ(h.deactivate(wxPoint(31, 31)), -33);
    // The read leaves no pixel-pack buffer bound and no program current.
    GLint bound = -1, program = -1;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(program, 0);
}

TEST_F(PickingTest, TheProgramLivesWhileAHelperDoes)
{
    const wxString miss = "kvl_glslproxy::compileProgram: NO cache hit";
    EXPECT_EQ(helper::id_shader, nullptr);
    EXPECT_EQ(helper::object_selection_grabber, nullptr);
    auto first = std::make_unique<helper>();
    // Fatal, because the pointer is followed below.
    ASSERT_NE(helper::id_shader, nullptr);
    ASSERT_NE(helper::object_selection_grabber, nullptr);
    EXPECT_TRUE(helper::id_shader->compiled);
    EXPECT_NE(helper::id_shader->program, 0u);
    // SetUp emptied the cache, so the first helper has to compile. The second one adds no miss,
    // since it shares the shader that is already there.
    EXPECT_EQ(log.count(miss), 1u);
    kvl_glslproxy* shader = helper::id_shader;

    auto second = std::make_unique<helper>();
    EXPECT_EQ(helper::id_shader, shader);
    EXPECT_EQ(log.count(miss), 1u);
    // The helper that built the program goes first, and the program stays for the other one.
    first.reset();
    EXPECT_EQ(helper::id_shader, shader);
    second.reset();
    EXPECT_EQ(helper::id_shader, nullptr);
    EXPECT_EQ(helper::object_selection_grabber, nullptr);
}

TEST_F(PickingTest, PickPointsAreWarpedIntoTheViewport)
{
    // Each axis is scaled by viewport size over box size: x 300 gives (300 - 100) * 800 / 400 =
    // 400, y 250 gives (250 - 100) * 600 / 300 = 300. Nothing is clamped, so x 50 gives -100.
    const struct {
        int vx, vy;
        BBOX box;
        wxPoint pointer, expect;
    } rows[] = {
        {0, 0, BBOX(100, 100, 500, 400), {300, 250}, {400, 300}},
        {0, 0, BBOX(100, 100, 500, 400), {100, 100}, {0, 0}},
        {0, 0, BBOX(100, 100, 500, 400), {500, 400}, {800, 600}},
        // Outside the box: outside the grid.
        {0, 0, BBOX(100, 100, 500, 400), {50, 450}, {-100, 700}},
        // The viewport's origin is not added.
        {10, 20, BBOX(100, 100, 500, 400), {300, 250}, {400, 300}},
        // A box without width or height maps to no pixel on that axis.
        {0, 0, BBOX(100, 100, 100, 400), {100, 250}, {-1, 300}},
        {0, 0, BBOX(100, 100, 500, 100), {300, 100}, {400, -1}},
    };
    glviewportrestorer keep;
    for (const auto& r : rows) {
        // Only the viewport's numbers matter here, so it may be larger than the window.
        kvl_glViewport(r.vx, r.vy, 800, 600);
        EXPECT_EQ(helper::get_warped_pickpoint(r.box, r.pointer), r.expect)
            << r.pointer.x << "," << r.pointer.y << " in " << r.box.x1 << "," << r.box.y1 << "," << r.box.x2
            << "," << r.box.y2;
    }
}
