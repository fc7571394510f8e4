/*
 * Draws with the engine's helpers into a 128 by 128 off-screen target and checks single pixels,
 * then checks which GL state each helper leaves behind. The fixture binds and clears the target
 * and sets a projection of one unit per pixel; tests of 3D views replace that projection with a
 * scale of their own. Matrices are read both from GL and through the engine's own getter, so that
 * a difference between the two is noticed. The last two tests need no context: they cover reading
 * camera values back from a matrix and the replaceable view-reset handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "gl_canvas_test.h"
#include "gl_target.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"

namespace {

using namespace kvl_gltest;
using kvl_test::rgba;

// Also the extent of the default projection, so a coordinate in a test is a pixel position unless
// the test calls ortho() itself.
constexpr int kSize = 128;
const rgba background{0, 0, 0, 255};

// A solid texture of one colour.
GLuint solid_texture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    // Four bytes a pixel with alpha 255, so that an opaque result equals what rgb() builds.
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {r, g, b, 255});
    return make_texture(w, h, px.data());
}

rgba rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return rgba{r, g, b, 255};
}

rgba gl_current_colour()
{
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    // Rounds to the nearest byte; cutting off could turn a component just under its value into the
    // next lower one.
    auto byte = [](float f) { return uint8_t(std::lround(f * 255)); };
    return rgba{byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])};
}

// The matrix the driver holds. glm stores columns first like GL, so the sixteen floats are copied
// without transposing.
glm::mat4 gl_modelview()
{
    glm::mat4 m;
    glGetFloatv(GL_MODELVIEW_MATRIX, glm::value_ptr(m));
    return m;
}

// The same matrix as the engine's wrapper reports it. Comparing it with gl_modelview() shows
// whether both were restored.
glm::mat4 shadow_modelview()
{
    glm::mat4 m;
    kvl_glGetFloatv(GL_MODELVIEW_MATRIX, glm::value_ptr(m));
    return m;
}

// Draws into an off-screen target of kSize x kSize, cleared to black, with the
// vertex array on as the engine keeps it.
class GlDrawTest : public canvas_test<kSize> {
protected:
    void set_up_gl() override
    {
        FramebufferObject::Disable();
        // The target must exist and be bound before the viewport and the clear, which are meant
        // for it and not for the window.
        m_target = std::make_unique<colour_target>(kSize, kSize);
        m_target->fbo.Bind();
        kvl_glViewport(0, 0, kSize, kSize);
        glEnableClientState(GL_VERTEX_ARRAY);
        clear_to(0, 0, 0);
        ortho(0, kSize, 0, kSize);
    }

    void tear_down_gl() override
    {
        // Releases the target within the GL tear-down and does not leave it to the fixture's
        // destructor.
        m_target.reset();
        FramebufferObject::Disable();
    }

    // Projection for the region, modelview identity.
    static void ortho(float l, float r, float b, float t, float n = -1, float f = 1)
    {
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(l, r, b, t, n, f);
        // Modelview is left as the active matrix, so a translate or rotate that follows in a test
        // acts on the model and not on the projection.
        set_modelview_matrix();
        kvl_glLoadIdentity();
    }

    std::unique_ptr<colour_target> m_target;
};

// ---- textured rectangles ----

TEST_F(GlDrawTest, TextureZeroDrawsWhatTheCallerBoundAndKeepsIt)
{
    const GLuint t = solid_texture(2, 2, 10, 200, 30);
    glBindTexture(GL_TEXTURE_2D, t);
    // Texture 0 stands for whatever the caller has bound, so the call must neither bind nor
    // unbind.
    draw_textured_rect(BBOX(10, 10, 50, 50), BBOX(0, 0, 1, 1), 0);

    EXPECT_EQ(kvl_test::read_pixel(30, 30), rgb(10, 200, 30));
    EXPECT_EQ(kvl_test::read_pixel(5, 5), background);
    EXPECT_EQ(kvl_test::read_pixel(55, 30), background);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), t);
    // Texturing and the coordinate array are off again afterwards, but the current colour is left
    // white: callers that need another one must set it again.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(gl_current_colour(), rgb(255, 255, 255));
    glDeleteTextures(1, &t);
}

TEST_F(GlDrawTest, GivenTextureIsDrawnAndUnboundAfterwards)
{
    const GLuint other = solid_texture(1, 1, 1, 2, 3);
    const GLuint t = solid_texture(1, 1, 250, 20, 90);
    glBindTexture(GL_TEXTURE_2D, other);
    // The point form takes the extent of the texture area measured from its (0, 0) corner; (1, 1)
    // is the whole texture.
    draw_textured_rect(BBOX(0, 0, 20, 20), wxRealPoint(1, 1), t);
    EXPECT_EQ(kvl_test::read_pixel(10, 10), rgb(250, 20, 90));
    // Starts at -1 so that the 0 below is a real answer. The earlier binding is not brought back:
    // after drawing with a given texture nothing is bound, not even what the caller had.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteTextures(1, &t);
    glDeleteTextures(1, &other);
}

TEST_F(GlDrawTest, TextureBoxMapsCornerToCorner)
{
    // Bottom row red, green; top row blue, yellow.
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    const GLuint t = make_texture(2, 2, px);
    draw_textured_rect(BBOX(0, 0, 128, 128), BBOX(0, 0, 1, 1), t);
    // Each texel covers 64 by 64 pixels, and the probes lie well away from the borders between
    // them.
    EXPECT_EQ(kvl_test::read_pixel(10, 10), rgb(255, 0, 0));
    EXPECT_EQ(kvl_test::read_pixel(118, 10), rgb(0, 255, 0));
    EXPECT_EQ(kvl_test::read_pixel(10, 118), rgb(0, 0, 255));
    EXPECT_EQ(kvl_test::read_pixel(118, 118), rgb(255, 255, 0));

    // The extent form: the lower-left quarter of the texture fills the box.
    clear_to(0, 0, 0);
    // Pixel 118 now samples at about 118.5 / 128 * 0.5 = 0.46, still in the first texel, so even
    // the far corner is red.
    draw_textured_rect(BBOX(0, 0, 128, 128), wxRealPoint(0.5, 0.5), t);
    EXPECT_EQ(kvl_test::read_pixel(118, 118), rgb(255, 0, 0));
    glDeleteTextures(1, &t);
}

TEST_F(GlDrawTest, OutlineIsDrawnOnTheEdgeAndTheModelviewComesBack)
{
    const GLuint t = solid_texture(1, 1, 200, 0, 200);
    // A shift that is not the identity shows that the old matrix is restored and not merely reset.
    // It moves the box to 10.5 .. 40.5 on both axes, so its edges run through pixel centres.
    kvl_glTranslated(2, 3, 0);
    const glm::mat4 before = shadow_modelview();
    draw_textured_outlined_rect(BBOX(8.5f, 7.5f, 38.5f, 37.5f), BBOX(0, 0, 1, 1), t, 1, glcolor(1, 1, 1, 1),
                                glcolor(0, 1, 0, 1));
    EXPECT_EQ(kvl_test::read_pixel(25, 25), rgb(200, 0, 200));
    EXPECT_EQ(kvl_test::read_pixel(10, 25), rgb(0, 255, 0)); // left edge, x = 10.5
    EXPECT_EQ(kvl_test::read_pixel(25, 40), rgb(0, 255, 0)); // top edge, y = 40.5
    EXPECT_EQ(shadow_modelview(), before);
    EXPECT_EQ(gl_modelview(), before);
    // The matrix is restored but the colour is not: the outline's colour stays current.
    EXPECT_EQ(gl_current_colour(), rgb(0, 255, 0));
    glDeleteTextures(1, &t);
}

TEST_F(GlDrawTest, MultitexturedQuadFeedsTheUnitsItIsAskedFor)
{
    // The number of fixed-function units and the number of coordinate sets can differ. The probe
    // unit needs both, hence the smaller one.
    GLint fixed_units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &fixed_units);
    const int coords = get_gl_max_texture_coords_size();
    const int last = std::min(coords, int(fixed_units)) - 1;
    // The highest unit must be at least number 2, so that asking for one or two units leaves it
    // without coordinates.
    if (last < 2)
        KVL_SKIP_OR_FAIL("too few texture units");

    // Only the highest unit textures: left texel red, right texel green. A unit
    // without coordinates samples its current coordinate (0, 0): red everywhere.
    const uint8_t px[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const GLuint t = make_texture(2, 1, px);
    glActiveTexture(GL_TEXTURE0 + GLenum(last));
    glBindTexture(GL_TEXTURE_2D, t);
    glEnable(GL_TEXTURE_2D);
    // Replacing ignores what the lower units produce, so the pixel shows the highest unit alone.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glActiveTexture(GL_TEXTURE0);

    struct row {
        unsigned units;
        bool highest_fed;
    };
    // 0 asks for all units and 1000 is cut to the number available, so both feed the highest.
    // Asking for `last` units feeds 0 to last - 1 and just misses it.
    const row rows[] = {
        {0, true}, {1, false}, {2, false}, {unsigned(last), false}, {unsigned(coords), true}, {1000, true}};
    for (const row& r : rows) {
        clear_to(0, 0, 0);
        BBOX rect(0, 0, kSize, kSize), tex(0, 0, 1, 1);
        draw_multitexturednormalquad(r.units, rect, tex);
        EXPECT_EQ(kvl_test::read_pixel(10, 64), rgb(255, 0, 0)) << r.units;
        EXPECT_EQ(kvl_test::read_pixel(118, 64), r.highest_fed ? rgb(0, 255, 0) : rgb(255, 0, 0)) << r.units;

        GLint client_active = 0;
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_active);
        EXPECT_EQ(client_active, GL_TEXTURE0) << r.units;
        // Counts down so that unit 0 is the client-active one when the loop ends. The enable query
        // answers for the active unit only, which is why each has to be selected first.
        for (int u = coords - 1; u >= 0; --u) {
            glClientActiveTexture(GL_TEXTURE0 + GLenum(u));
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << u << " after " << r.units;
        }
    }
    // Only this unit had texturing switched on by the test; left on, it would colour later
    // drawing.
    glActiveTexture(GL_TEXTURE0 + GLenum(last));
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &t);
}

// ---- markers ----

TEST_F(GlDrawTest, PickMarkerHasABlackCentreAndARingOfTheCurrentColour)
{
    glcolor(1, 0, 0, 1).set_color();
    // Puts the centre on the middle of pixel (64, 64), so a radius of 20 reaches pixel 84.
    kvl_glTranslated(64.5f, 64.5f, 0);
    draw_circle_with_center_point(20, 32);

    EXPECT_EQ(kvl_test::read_pixel(64, 64), rgb(0, 0, 0));
    EXPECT_EQ(kvl_test::read_pixel(64, 84), rgb(255, 0, 0)); // angle 0 lies on +y
    EXPECT_EQ(kvl_test::read_pixel(84, 66), rgb(255, 0, 0));
    // Halfway between centre and ring nothing is drawn: the marker is not a filled disc.
    EXPECT_EQ(kvl_test::read_pixel(64, 74), background);
    GLfloat size = 0, width = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    glGetFloatv(GL_LINE_WIDTH, &width);
    // Point size stays at 3 after the call while line width is 1, smoothing is off and the colour
    // is the caller's again, despite the black centre.
    EXPECT_EQ(size, 3.0f);
    EXPECT_EQ(width, 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
    EXPECT_EQ(gl_current_colour(), rgb(255, 0, 0));
}

TEST_F(GlDrawTest, AspectFitCentresTheTextureInsideTheExtents)
{
    // The interface's GL units: 17 across the canvas.
    ortho(0, 17, 0, 17);
    const GLuint t = solid_texture(4, 2, 90, 180, 45);
    int calls = 0;
    glm::mat4 at_callback;
    const glm::mat4 before = shadow_modelview();
    // The extents are window pixels although the projection counts 17 units. A 200x100 image in
    // 100x100 is scaled by 0.5 to 100x50 and moved up by (100 - 50) / 2 = 25. The callback runs
    // while the modelview maps the unit square onto that area, so an overlay can draw in
    // coordinates from 0 to 1.
    draw_aspect_corrected_result_inside_extents(t, wxSize(200, 100), BBOX(0, 0, 100, 100), 0, [&] {
        ++calls;
        at_callback = shadow_modelview();
    });

    EXPECT_EQ(calls, 1);
    // The unit box covers window pixels (0, 25) .. (100, 75).
    const float px_per_unit = kSize / 17.0f;
    // Column 3 holds the translation and the diagonal the scale; times 128 / 17 they become
    // pixels.
    EXPECT_NEAR(at_callback[3][0] * px_per_unit, 0, 1e-3);
    EXPECT_NEAR(at_callback[3][1] * px_per_unit, 25, 1e-3);
    EXPECT_NEAR(at_callback[0][0] * px_per_unit, 100, 1e-3);
    EXPECT_NEAR(at_callback[1][1] * px_per_unit, 50, 1e-3);

    const rgba tex = rgb(90, 180, 45);
    // The probes sit close to both sides of the borders: rows 26 and 73 are inside 25 .. 75, rows
    // 23 and 77 outside.
    EXPECT_EQ(kvl_test::read_pixel(50, 26), tex);
    EXPECT_EQ(kvl_test::read_pixel(50, 73), tex);
    EXPECT_EQ(kvl_test::read_pixel(1, 50), tex);
    EXPECT_EQ(kvl_test::read_pixel(98, 50), tex);
    EXPECT_EQ(kvl_test::read_pixel(50, 23), background);
    EXPECT_EQ(kvl_test::read_pixel(50, 77), background);
    EXPECT_EQ(kvl_test::read_pixel(102, 50), background);
    EXPECT_EQ(shadow_modelview(), before);
    glDeleteTextures(1, &t);
}

// ---- 3D views ----

TEST_F(GlDrawTest, BaseGridHasItsLinesAndColouredAxes)
{
    // Seen from above: 20 pixels a unit, the origin on the centre of pixel (63, 63).
    const float half_px = 0.025f;
    // 6.4 units over 128 pixels make 20 a unit. The shift by half a pixel puts 0 at (3.2 - 0.025)
    // * 20 = 63.5, so grid lines run through pixel centres and not between two pixels.
    ortho(-3.2f + half_px, 3.2f + half_px, -3.2f + half_px, 3.2f + half_px, -10, 10);
    kvl_glRotated(90, 1, 0, 0); // z runs down the screen
    draw_3D_base_grid(4, glcolor(0, 0, 1, 1));

    // Turns units into a pixel, e.g. x = -1.5 into 63 - 30 = 33.
    auto at = [](float x, float y) {
        return kvl_test::read_pixel(63 + int(std::lround(x * 20)), 63 + int(std::lround(y * 20)));
    };
    const rgba grid = rgb(0, 0, 255), zaxis = rgb(0, 255, 0), xaxis = rgb(153, 0, 0);
    struct probe {
        float x, y;
        rgba expected;
    };
    // A grid of size 4 reaches from -2 to 2, so the probes at 2.5 and 3 stay black, as does the
    // middle of a cell. On the lines through 0 the axis colour wins over the grid colour.
    const probe probes[] = {
        {0, 1.5f, zaxis},         {0, -1.5f, zaxis},     {1.5f, 0, xaxis},      {-1.5f, 0, xaxis},
        {1, 1.5f, grid},          {-2, -1.5f, grid},     {2, 0.5f, grid},       {0.5f, 1, grid},
        {-0.5f, -2, grid},        {0, 2.5f, background}, {2.5f, 0, background}, {3, 0.5f, background},
        {0.5f, 0.5f, background},
    };
    for (const probe& p : probes) {
        const rgba got = at(p.x, p.y);
        EXPECT_EQ(got, p.expected) << "at " << p.x << ", " << p.y << " got " << int(got.r) << " "
                                   << int(got.g) << " " << int(got.b);
    }
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
}

TEST_F(GlDrawTest, CheckerFloorRepeatsOneCellPerUnit)
{
    // The floor takes its texture from the installed pool; without one it draws nothing, as the
    // next test shows. Being local, this pool ends with the test.
    kvl_test::texture_pool pool;
    ortho(-2, 2, -2, 2); // 32 pixels a unit
    draw_3D_base_grid_checkertexture(wxRealPoint(4, 4));
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            // Samples the middle of each cell, 16 pixels in from its border, where the edge
            // between two shades has no influence.
            const rgba got = kvl_test::read_pixel(16 + 32 * i, 16 + 32 * j);
            // Cells alternate by the parity of i + j, starting with the lighter one at the lower
            // left. Alpha is the same 46 in both shades.
            const uint8_t v = (i + j) % 2 == 0 ? 153 : 46;
            EXPECT_EQ(got.r, v) << "cell " << i << "," << j;
            EXPECT_EQ(got.g, v) << "cell " << i << "," << j;
            EXPECT_EQ(got.a, 46) << "cell " << i << "," << j;
        }
    }
}

TEST_F(GlDrawTest, CheckerFloorWithoutPoolDrawsNothing)
{
    // A pool left installed by another test would supply the texture and make this case
    // meaningless.
    ASSERT_EQ(kvl_texturepool::installed(), nullptr);
    // Texture 0 would draw whatever the caller has bound: the floor must not.
    const GLuint t = solid_texture(2, 2, 10, 200, 30);
    glBindTexture(GL_TEXTURE_2D, t);
    ortho(-2, 2, -2, 2);
    draw_3D_base_grid_checkertexture(wxRealPoint(4, 4));
    for (const int at : {2, 16, 64, 100, 126})
        EXPECT_EQ(kvl_test::read_pixel(at, at), background) << at;
    // The early way out must also leave the caller's binding alone and raise no GL error.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), t);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &t);
}

TEST_F(GlDrawTest, RulersNeedMoreThanTwoUnitsAndRestoreTheState)
{
    ortho(-4, 4, -4, 4);
    // Set through the engine's wrapper so that its cached value and GL agree before the rulers
    // change anything; both are checked afterwards.
    enable_state(GL_DEPTH_TEST);
    glcolor(1, 1, 1, 1).set_color();
    const glm::mat4 before = shadow_modelview();
    // Counts pixels with any colour; alpha is left out because the cleared background already has
    // 255.
    auto lit = [] {
        const std::vector<uint8_t> px = kvl_test::read_pixels(0, 0, kSize, kSize);
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += (px[i] | px[i + 1] | px[i + 2]) != 0;
        return n;
    };

    // An extent of exactly 2 draws nothing, even with 99 as the second value; 6 draws even when
    // the second is 0.
    draw_3D_base_grid_rulers(wxRealPoint(2, 99));
    EXPECT_EQ(lit(), 0);
    draw_3D_base_grid_rulers(wxRealPoint(6, 0));
    EXPECT_GT(lit(), 0);
    // The first tick of the ruler one unit up: from -0.4 to 0.4 at y = 1.
    EXPECT_NE(kvl_test::read_pixel(64, 80), background);

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(get_gl_state_cached(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_EQ(shadow_modelview(), before);
    EXPECT_EQ(gl_modelview(), before);
    disable_state(GL_DEPTH_TEST);
}

TEST_F(GlDrawTest, FrustumFillsTheRectanglesItIsAskedFor)
{
    // Looking down -z from the apex: 12.8 pixels a unit, the origin at pixel 64.
    ortho(-5, 5, -5, 5, 0, 20);
    const rgba line = rgb(255, 255, 0), fill = rgb(0, 0, 255);
    struct row {
        uchar far_fill, near_fill;
        rgba centre, between, edge;
    };
    // between: inside the far rectangle only; edge: on a side edge, (2.5, 2.5).
    const row rows[] = {
        {0, 0, background, background, line},
        {0, 1, fill, background, line},
        {1, 0, fill, fill, fill},
        {1, 1, fill, fill, fill},
    };
    for (const row& r : rows) {
        clear_to(0, 0, 0);
        // The far flag comes before the near flag, although the distances are given near first.
        draw_frustum(90, 1, 1, 4, glcolor(1, 1, 0, 1), glcolor(0, 0, 1, 1), r.far_fill, r.near_fill);
        EXPECT_EQ(kvl_test::read_pixel(64, 64), r.centre) << int(r.far_fill) << int(r.near_fill);
        EXPECT_EQ(kvl_test::read_pixel(96, 64), r.between) << int(r.far_fill) << int(r.near_fill);
        EXPECT_EQ(kvl_test::read_pixel(96, 96), r.edge) << int(r.far_fill) << int(r.near_fill);
    }
}

TEST(GlDrawMath, CameraParametersComeBackFromAPerspectiveMatrix)
{
    struct row {
        float fovy_deg, aspect, znear, zfar;
    };
    const row rows[] = {{60, 1.5f, 0.1f, 100}, {35, 1.7778f, 1, 50}, {90, 1, 0.5f, 10}};
    for (const row& r : rows) {
        glm::mat4 m = glm::perspective(glm::radians(r.fovy_deg), r.aspect, r.znear, r.zfar);
        float fovy = 0, aspect = 0, znear = 0, zfar = 0;
        gl_get_camera_parameter_from_perspective_matrix(fovy, aspect, znear, zfar, glm::value_ptr(m));
        // The angle comes back in radians, while the table holds degrees.
        EXPECT_NEAR(fovy, glm::radians(r.fovy_deg), 1e-5);
        EXPECT_NEAR(aspect, r.aspect, 1e-5);
        EXPECT_NEAR(znear, r.znear, r.znear * 1e-3);
        // The plane limits grow with the distance. For 0.1 and 100 the depth term of the matrix is
        // about -1.002, so the far plane hangs on a difference of 0.002 from -1, where few float
        // digits are left.
        EXPECT_NEAR(zfar, r.zfar, r.zfar * 2e-3);
    }
}

TEST(GlDrawMath, ResetViewCallsOnlyTheCurrentHandler)
{
    int first = 0, second = 0;
    reset_current_3D_view(); // none set yet: nothing happens
    // Setting a handler replaces the former one, so each of the two is called once, for the single
    // reset made while it was current.
    reset_current_3D_view_set_handler([&] { ++first; });
    reset_current_3D_view();
    reset_current_3D_view_set_handler([&] { ++second; });
    reset_current_3D_view();
    // The handlers hold references to local counters, so the last one has to be removed before
    // this function returns.
    reset_current_3D_view_unset_handler();
    reset_current_3D_view();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
