/*
 * Compares the program's own record of GL state, its shadows, with what GL itself reports for
 * matrices, viewport, scissor, enable flags, buffers and blending. Most cases change state through
 * the wrapper functions or a scope object, then read both sides, and some read pixels back as
 * well. Counters on the GL entry points show which calls were dropped as redundant and which got
 * through. The shadows and the canvas size are shared by the whole process, so the fixture starts
 * them over for each test and zeroes the size afterwards. Raw GL calls in the tests are mostly
 * deliberate: they change GL behind the shadows or check it independently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "support/kvl_test_support.h"
#include "test_gl_calls.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"

namespace {

using kvl_glcalls::counter;
using kvl_test::rgba;

// One size serves the context, the framebuffer, the viewport and the canvas, so "whole canvas" is
// the box (0, 0, 256, 256) in the expectations below.
constexpr int kSize = 256;

// A fresh context whose shadows start over, with the canvas size known to the
// helpers; GL errors left by a test are drained.
class GlStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        // The shadows outlive a context. Without this they would still describe the previous
        // test's context, and calls this one needs could be dropped as redundant.
        kvl_glstate_forget_all();
        kvl_widget::breite = kSize;
        kvl_widget::hoehe = kSize;
    }

    void TearDown() override
    {
        // m_fbo is nonzero only after use_framebuffer(). The window's own buffer is bound again
        // before the framebuffer is deleted.
        if (m_fbo) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteRenderbuffers(1, &m_rb);
        }
        // Each call hands out one recorded error, so the loop runs until none is left.
        while (glGetError() != GL_NO_ERROR) {
        }
        kvl_widget::breite = 0;
        kvl_widget::hoehe = 0;
    }

    // An RGBA8 framebuffer of the canvas size to draw into and read back.
    void use_framebuffer()
    {
        // A window's pixels may be undefined where it is covered or off screen. An offscreen
        // buffer of known format makes the pixel checks dependable.
        glGenFramebuffers(1, &m_fbo);
        glGenRenderbuffers(1, &m_rb);
        glBindRenderbuffer(GL_RENDERBUFFER, m_rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_rb);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        kvl_glViewport(0, 0, kSize, kSize);
    }

    static void clear_to(float r, float g, float b)
    {
        // glClear obeys the scissor box, so a clear shows directly which area the clip leaves
        // open. Alpha is fixed at 1, so a cleared pixel has alpha 255.
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static std::vector<GLint> gl_ints(GLenum what, int n)
    {
        // Starts at -1 so a refused query is visible. The caller's n must cover all the values GL
        // writes, for instance 4 for a viewport.
        std::vector<GLint> v(size_t(n), -1);
        glGetIntegerv(what, v.data());
        return v;
    }

    static glm::mat4 gl_matrix(GLenum query)
    {
        // GL and glm both store matrices column by column, so the sixteen floats need no
        // reordering. For the texture matrix GL answers for the active unit.
        glm::mat4 m;
        glGetFloatv(query, glm::value_ptr(m));
        return m;
    }

    static ::testing::AssertionResult same_matrix(const glm::mat4& a, const glm::mat4& b)
    {
        const float* pa = glm::value_ptr(a);
        const float* pb = glm::value_ptr(b);
        for (int i = 0; i < 16; ++i) {
            // The tolerance is absolute for small entries and grows with large ones: 0.0002 for an
            // entry of 0.5, 0.01 for one of 50. GL and glm may round differently over many
            // products.
            const float tol = 2e-4f * std::max(1.0f, std::fabs(pb[i]));
            // Written as "not within tolerance" because comparisons with NaN are false: a NaN on
            // either side is a failure this way.
            if (!(std::fabs(pa[i] - pb[i]) <= tol))
                return ::testing::AssertionFailure()
                       << "element " << i << ": shadow " << pa[i] << " GL " << pb[i];
        }
        return ::testing::AssertionSuccess();
    }

    // Reads the matrix through the wrapper, the counterpart to gl_matrix(), which asks GL.
    static glm::mat4 shadow(GLenum query)
    {
        glm::mat4 m;
        kvl_glGetFloatv(query, glm::value_ptr(m));
        return m;
    }

    // Each test gets a new fixture object and with it a new context, so GL starts at its default
    // state.
    kvl_test::gl_context m_gl{kSize, kSize};
    GLuint m_fbo = 0, m_rb = 0;
};

// ---- matrices ----

TEST_F(GlStateTest, ShadowStacksEqualGLAfterRandomSequences)
{
    // Modes, queries and the depth counters below share one index: 0 is modelview, 1 projection, 2
    // texture.
    const GLenum modes[3] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
    const GLenum queries[3] = {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        kvl_glstate_forget_all();
        // Sets GL's side to identity with raw calls, since forgetting the shadows doesn't change
        // GL's matrices.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // A fixed seed repeats the same sequence in the same build, so the seed and step in a
        // failure message are enough to find the spot again.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-2, 2);
        // Both ends are included: 0 to 9 pick the cases and 10 falls to the default.
        std::uniform_int_distribution<int> pick(0, 10);
        int depth[3] = {0, 0, 0};
        for (int step = 0; step < 300; ++step) {
            const int mi = int(rng() % 3);
            if (mi == 0)
                set_modelview_matrix();
            else if (mi == 1)
                set_projection_matrix();
            else
                set_texture_matrix();
            const int op = pick(rng);
            std::string what;
            switch (op) {
            case 0:
                // The cap keeps the stacks shallow. A push beyond GL's limit would raise an error
                // and fail the check after the switch.
                if (depth[mi] < 6) {
                    kvl_glPushMatrix();
                    ++depth[mi];
                }
                what = "push";
                break;
            case 1:
                // Also pops at the base, which GL refuses: the shadow must agree.
                kvl_glPopMatrix();
                // Depth stops at 0, as GL's stack does when it refuses the pop. The error from
                // that refusal is drained next, so the later check doesn't trip over it.
                depth[mi] = std::max(0, depth[mi] - 1);
                while (glGetError() != GL_NO_ERROR) {
                }
                what = "pop";
                break;
            case 2:
                kvl_glLoadIdentity();
                what = "identity";
                break;
            case 3:
                kvl_glTranslated(u(rng), u(rng), u(rng));
                what = "translate";
                break;
            case 4: {
                // About one time in four the x factor is exactly 1, the value the wrapper may
                // treat specially. Otherwise factors lie between 0.5 and 1.5, so the matrix is
                // never scaled to zero.
                const float s = (rng() % 4 == 0) ? 1.0f : 0.5f + std::fabs(u(rng)) / 2;
                kvl_glScaled(s, 0.5f + std::fabs(u(rng)) / 2, 1.0f);
                what = "scale";
                break;
            }
            case 5:
                // The z part of the axis lies between 1 and 5, so the axis is never null.
                kvl_glRotated(u(rng) * 90, u(rng), u(rng), u(rng) + 3);
                what = "rotate";
                break;
            case 6:
                // Left is at most -1 and right at least 1, likewise bottom and top. Equal bounds
                // would make GL refuse the call.
                kvl_glOrtho(-1 - std::fabs(u(rng)), 1 + std::fabs(u(rng)), -1, 1 + std::fabs(u(rng)), -1, 5);
                what = "ortho";
                break;
            case 7: {
                glm::mat4 m(1.0f);
                // Only the upper three rows are disturbed, each entry by at most 0.5. The last row
                // stays 0, 0, 0, 1, so the matrix remains affine.
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 3; ++r)
                        m[c][r] = (c == r ? 1.0f : 0.0f) + u(rng) / 4;
                kvl_glLoadMatrix(m);
                what = "load";
                break;
            }
            case 8: {
                glm::mat4 m(1.0f);
                m[3] = glm::vec4(u(rng), u(rng), u(rng), 1);
                m[0][1] = u(rng) / 4;
                kvl_glMultMatrixf(glm::value_ptr(m));
                what = "mult";
                break;
            }
            case 9: {
                glm::mat4 m(1.0f);
                m[1][1] = 1 + std::fabs(u(rng));
                kvl_glLoadMatrixf(glm::value_ptr(m));
                what = "loadf";
                break;
            }
            default:
                // A turn by 0 degrees and a scale by 1 change nothing, so both sides must still
                // agree whether or not the calls reach GL.
                kvl_glRotated(0, 1, 0, 0);
                kvl_glScaled(1, 1, 1);
                what = "no-op";
                break;
            }
            // Asks GL for the mode, so a mode switch dropped by mistake is caught before the
            // matrices are compared.
            ASSERT_EQ(gl_ints(GL_MATRIX_MODE, 1)[0], GLint(modes[mi]));
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << what;
            // Compares all three stacks after each step, not just the one in use, so an operation
            // that landed on the wrong stack shows up.
            for (int k = 0; k < 3; ++k) {
                // A shadow stack that nothing has touched yet may be empty; that stands for
                // identity, GL's starting matrix.
                glm::mat4 mine = get_last_matrix_stack_real(modes[k]).empty()
                                     ? glm::mat4(1.0f)
                                     : get_last_matrix_stack_real(modes[k]).back();
                ASSERT_TRUE(same_matrix(mine, gl_matrix(queries[k])))
                    << "seed " << seed << " step " << step << " after " << what << " on mode " << mi
                    << ", compared mode " << k;
            }
            // Every few steps start from a sane matrix again, so products stay small.
            if (step % 25 == 24)
                kvl_glLoadIdentity();
        }
        // Unwind so the next seed starts at GL's base.
        for (int k = 0; k < 3; ++k) {
            if (k == 0)
                set_modelview_matrix();
            else if (k == 1)
                set_projection_matrix();
            else
                set_texture_matrix();
            // Pops just the pushes still open on this stack, so no pop at the base is needed and
            // no error is raised.
            for (int i = 0; i < depth[k]; ++i)
                kvl_glPopMatrix();
        }
        set_modelview_matrix();
    }
}

TEST_F(GlStateTest, MatrixReadsAndFirstOperations)
{
    // Read before any matrix operation: a stack without entries has to answer with identity.
    glm::mat4 m = shadow(GL_MODELVIEW_MATRIX);
    EXPECT_EQ(m, glm::mat4(1.0f));
    set_modelview_matrix();
    kvl_glTranslated(1, 2, 3);
    float f[16];
    kvl_glGetFloatv(GL_MODELVIEW_MATRIX, f);
    // Translation sits in the fourth column, so x, y and z are elements 12, 13 and 14 of the flat
    // array. In glm's indexing z is [3][2], as used below.
    EXPECT_FLOAT_EQ(f[12], 1);
    EXPECT_FLOAT_EQ(f[13], 2);
    EXPECT_FLOAT_EQ(f[14], 3);
    double d[16];
    kvl_glGetDoublev(GL_MODELVIEW_MATRIX, d);
    EXPECT_DOUBLE_EQ(d[13], 2);
    EXPECT_FLOAT_EQ((*kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX))[3][2], 3);

    // Loading as the very first operation on a stack leaves that matrix on top.
    set_projection_matrix();
    glm::mat4 p(1.0f);
    p[0][0] = 4;
    kvl_glLoadMatrixf(glm::value_ptr(p));
    // One entry means the load set the top of the stack and left no extra identity below it.
    EXPECT_EQ(get_parametrized_matrix_stack(GL_PROJECTION_MATRIX).size(), 1u);
    EXPECT_EQ(shadow(GL_PROJECTION_MATRIX), p);
    EXPECT_TRUE(same_matrix(shadow(GL_PROJECTION_MATRIX), gl_matrix(GL_PROJECTION_MATRIX)));

    // Multiplying as the first operation gives identity x m.
    set_texture_matrix();
    glm::mat4 t(1.0f);
    t[3][0] = 0.5f;
    kvl_glMultMatrixf(glm::value_ptr(t));
    EXPECT_EQ(get_last_matrix_stack_real(GL_TEXTURE).back(), t);
    set_modelview_matrix();
}

TEST_F(GlStateTest, RedundantModeAndMatrixCallsStayAwayFromGL)
{
    // Starts in another mode so the first switch to modelview is a real change and only the second
    // is redundant.
    set_projection_matrix();
    counter modes(kvl_glcalls::matrix_mode);
    set_modelview_matrix();
    set_modelview_matrix();
    EXPECT_EQ(modes.calls(), 1);
    EXPECT_EQ(kvl_lastmatrixmode, GLenum(GL_MODELVIEW));

    counter scaled(kvl_glcalls::scaled), rotated(kvl_glcalls::rotated), translated(kvl_glcalls::translated);
    kvl_glScaled(1, 1, 1);
    kvl_glRotated(0, 0, 0, 1);
    kvl_glTranslated(0, 0, 0);
    // A zero translation is passed on, unlike unit scales and zero turns, so only those two are
    // filtered.
    EXPECT_EQ(scaled.calls(), 0);
    EXPECT_EQ(rotated.calls(), 0);
    EXPECT_EQ(translated.calls(), 1);
    kvl_glScaled(2, 1, 1);
    kvl_glRotated(10, 0, 0, 1);
    EXPECT_EQ(scaled.calls(), 1);
    EXPECT_EQ(rotated.calls(), 1);
    // A null axis is left alone by GL; the shadow stays a number.
    kvl_glRotated(30, 0, 0, 0);
    glm::mat4 m = shadow(GL_MODELVIEW_MATRIX);
    // Normalising an axis of length 0 would divide by zero and fill the matrix with NaN.
    EXPECT_FALSE(std::isnan(m[0][0]));
    EXPECT_TRUE(same_matrix(m, gl_matrix(GL_MODELVIEW_MATRIX)));
}

TEST_F(GlStateTest, ModelMatrixPusherLoadsByTypeAndRestores)
{
    set_modelview_matrix();
    kvl_glTranslated(1, 2, 5);
    kvl_glScaled(2, 2, 2);
    // The translation comes first, so the scale doesn't touch it: the diagonal holds 2 and the
    // fourth column 1, 2, 5.
    const glm::mat4 outer = shadow(GL_MODELVIEW_MATRIX);
    struct row {
        t_matrixpushertype type;
        glm::mat4 want;
    } rows[4] = {{t_matrixpushertype::keep, outer},
                 {t_matrixpushertype::identity, glm::mat4(1.0f)},
                 {t_matrixpushertype::identity_keep_z, glm::mat4(1.0f)},
                 {t_matrixpushertype::remove_z, outer}};
    // Keeping z gives identity with 5 at [3][2]. Removing z gives the outer matrix with 0 there,
    // its scale and its x and y unchanged.
    rows[2].want[3][2] = 5;
    rows[3].want[3][2] = 0;
    for (const row& r : rows) {
        set_projection_matrix(); // the pusher selects the modelview mode itself
        {
            glmodelmatrixpusher push(r.type);
            EXPECT_EQ(kvl_lastmatrixmode, GLenum(GL_MODELVIEW));
            EXPECT_TRUE(same_matrix(shadow(GL_MODELVIEW_MATRIX), r.want)) << int(r.type);
            EXPECT_TRUE(same_matrix(gl_matrix(GL_MODELVIEW_MATRIX), r.want)) << int(r.type);
            // Moves the matrix inside the scope, so the checks after it prove a real restore and
            // not merely an untouched matrix.
            kvl_glTranslated(9, 9, 9);
        }
        EXPECT_TRUE(same_matrix(shadow(GL_MODELVIEW_MATRIX), outer));
        EXPECT_TRUE(same_matrix(gl_matrix(GL_MODELVIEW_MATRIX), outer));
    }
}

TEST_F(GlStateTest, StateSaverIsolatesProjectionModelviewAndTextureMatrices)
{
    set_projection_matrix();
    kvl_glOrtho(0, 17, 0, 10, -1, 1);
    const glm::mat4 proj = shadow(GL_PROJECTION_MATRIX);
    set_modelview_matrix();
    kvl_glTranslated(3, 4, 0);
    const glm::mat4 model = shadow(GL_MODELVIEW_MATRIX);
    reset_texture_slots(); // computes the texture units in use
    set_texture_matrix();
    kvl_glTranslated(0.5f, 0, 0);
    set_modelview_matrix();
    {
        glstatesaver save;
        // Inside the scope both matrices start from identity, in the shadow and in GL.
        EXPECT_EQ(shadow(GL_PROJECTION_MATRIX), glm::mat4(1.0f));
        EXPECT_EQ(shadow(GL_MODELVIEW_MATRIX), glm::mat4(1.0f));
        EXPECT_TRUE(same_matrix(gl_matrix(GL_PROJECTION_MATRIX), glm::mat4(1.0f)));
        set_projection_matrix();
        // Changes the projection and leaves its mode selected; the end of the scope has to undo
        // the first and return to modelview.
        kvl_glScaled(3, 3, 3);
    }
    EXPECT_EQ(kvl_lastmatrixmode, GLenum(GL_MODELVIEW));
    EXPECT_TRUE(same_matrix(shadow(GL_PROJECTION_MATRIX), proj));
    EXPECT_TRUE(same_matrix(gl_matrix(GL_PROJECTION_MATRIX), proj));
    EXPECT_TRUE(same_matrix(gl_matrix(GL_MODELVIEW_MATRIX), model));
    // The texture matrices were reset, and the shadow says so.
    EXPECT_TRUE(same_matrix(gl_matrix(GL_TEXTURE_MATRIX), glm::mat4(1.0f)));
    EXPECT_EQ(get_last_matrix_stack_real(GL_TEXTURE).back(), glm::mat4(1.0f));
}

TEST_F(GlStateTest, TextureResetLeavesModelviewAndClearsEveryUnit)
{
    set_modelview_matrix();
    kvl_glTranslated(1, 1, 0);
    const glm::mat4 model = shadow(GL_MODELVIEW_MATRIX);
    // Unit 1 is changed with raw calls that the shadows know nothing of, so the reset must visit
    // the unit itself to clear it.
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glTranslatef(2, 0, 0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    reset_texture_slots();
    EXPECT_EQ(shadow(GL_MODELVIEW_MATRIX), model);
    EXPECT_EQ(get_last_matrix_stack_real(GL_TEXTURE).back(), glm::mat4(1.0f));
    EXPECT_EQ(gl_ints(GL_ACTIVE_TEXTURE, 1)[0], GL_TEXTURE0);
    EXPECT_EQ(gl_ints(GL_MATRIX_MODE, 1)[0], GL_MODELVIEW);
    // The enable flag and the texture matrix belong to each unit, so each one is made active
    // before it is asked.
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        glActiveTexture(unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
        EXPECT_TRUE(same_matrix(gl_matrix(GL_TEXTURE_MATRIX), glm::mat4(1.0f))) << unit;
    }
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(GlStateTest, TextureResetIsBoundedByTheSessionLayerCount)
{
    // With a count of 1 the reset covers unit 0 only, so unit 1 keeps what was enabled on it.
    kvl_set_session_layer_count_source([]() -> unsigned { return 1; });
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    reset_texture_slots();
    glActiveTexture(GL_TEXTURE1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)); // beyond the one unit in use
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // The source is held outside the fixture, so it is taken out again before later tests run.
    kvl_set_session_layer_count_source(nullptr);
}

// ---- viewport ----

TEST_F(GlStateTest, ViewportRestorerBringsBackTheSavedViewport)
{
    kvl_glViewport(0, 0, 200, 100);
    {
        glviewportrestorer outer;
        kvl_glViewport(10, 20, 30, 40);
        {
            glviewportrestorer inner;
            kvl_glViewport(1, 2, 3, 4);
        }
        EXPECT_EQ(gl_ints(GL_VIEWPORT, 4), (std::vector<GLint>{10, 20, 30, 40}));
    }
    EXPECT_EQ(gl_ints(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 200, 100}));
    float v[4];
    // Reads the shadow's copy, to show that the restorer brought back both sides and not only GL's
    // viewport.
    kvl_getCurrentViewport(v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 200, 100}));
}

// ---- scissor ----

TEST_F(GlStateTest, NestedScissorScopesLightOnlyTheIntersection)
{
    use_framebuffer();
    clear_to(0, 0, 0);
    {
        glscissorrestorer a(BBOX(20, 20, 120, 120));
        {
            glscissorrestorer b(BBOX(80, 60, 200, 200));
            // The clips are given as corners. (20, 20)-(120, 120) and (80, 60)-(200, 200) share
            // (80, 60)-(120, 120), which is 40 wide and 60 high.
            EXPECT_EQ(get_scissor_box_xywh(), BBOX(80, 60, 40, 60));
            clear_to(1, 0, 0);
        }
        EXPECT_EQ(get_scissor_box_x1y1x2y2(), BBOX(20, 20, 120, 120));
        EXPECT_TRUE(is_scissor_enabled());
    }
    EXPECT_FALSE(is_scissor_enabled());
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 0, kSize, kSize}));
    glFinish();

    // The probes sit on both sides of the edges. The lit area includes 80 and 60 but not 120, so
    // (119, 119) is the last red pixel while (79, 100), (100, 59) and (120, 100) stay black.
    struct probe {
        int x, y;
        rgba want;
    } probes[] = {
        {85, 65, {255, 0, 0, 255}}, {119, 119, {255, 0, 0, 255}}, {100, 100, {255, 0, 0, 255}},
        {79, 100, {0, 0, 0, 255}},  {100, 59, {0, 0, 0, 255}},    {120, 100, {0, 0, 0, 255}},
        {30, 30, {0, 0, 0, 255}},   {150, 150, {0, 0, 0, 255}},   {5, 250, {0, 0, 0, 255}},
    };
    for (const probe& p : probes)
        EXPECT_EQ(kvl_test::read_pixel(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(GlStateTest, ScissorScopeEndsRestoreTheOuterClip)
{
    use_framebuffer();
    clear_to(0, 0, 0);
    {
        glscissorrestorer a(BBOX(20, 20, 120, 120));
        {
            glscissorrestorer b(BBOX(80, 60, 200, 200));
        }
        // Clears after the inner clip has ended, so the green must fill the whole of the outer
        // clip and not just the former intersection.
        clear_to(0, 1, 0);
        {
            // Disjoint: nothing drawn inside.
            glscissorrestorer c(BBOX(200, 200, 250, 250));
            EXPECT_EQ(get_scissor_box_xywh(), BBOX(0, 0, 0, 0));
            EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 0, 0, 0}));
            // With a box of size zero this clear must leave no red anywhere.
            clear_to(1, 0, 0);
        }
        EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{20, 20, 100, 100}));
        {
            glscissorrestorer keep; // saves only
            EXPECT_EQ(get_scissor_box_xywh(), BBOX(20, 20, 100, 100));
        }
        EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{20, 20, 100, 100}));
    }
    glFinish();
    // (100, 100) lay inside the inner clip and (30, 30) outside it; both are green because the
    // outer clip was back. (220, 220) lies in the disjoint clip and stays black.
    EXPECT_EQ(kvl_test::read_pixel(30, 30), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(100, 100), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(150, 150), (rgba{0, 0, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(220, 220), (rgba{0, 0, 0, 255}));
}

TEST_F(GlStateTest, EmptyClipOnAFreshContextHidesEverything)
{
    // The shadow box starts as the zero box while GL's is the whole window: an
    // empty clip must still reach GL.
    use_framebuffer();
    clear_to(0, 0, 0);
    {
        glscissorrestorer empty(BBOX(0, 0, 0, 0));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 0, 0, 0}));
        clear_to(1, 1, 1);
    }
    {
        // An inverted clip shows nothing either.
        glscissorrestorer inverted(BBOX(100, 100, 40, 40));
        // A negative width would make GL refuse the call and keep the previous box, so the width
        // has to arrive as 0.
        EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4)[2], 0);
        clear_to(1, 1, 1);
    }
    glFinish();
    auto px = kvl_test::read_pixels(0, 0, kSize, kSize);
    // The bytes come as red, green, blue, alpha, and the lambda counts them as it goes. Each
    // fourth byte must be 255 and the others 0, which is black as cleared at the start.
    EXPECT_TRUE(std::all_of(px.begin(), px.end(),
                            [i = 0](uint8_t v) mutable { return (i++ % 4 == 3) ? v == 255 : v == 0; }));
}

TEST_F(GlStateTest, ScissorBoxIsSentOnlyWhenItChanges)
{
    counter sc(kvl_glcalls::scissor);
    set_scissor_box_xywh(BBOX(1, 2, 3, 4));
    set_scissor_box_xywh(BBOX(1, 2, 3, 4));
    EXPECT_EQ(sc.calls(), 1);
    set_scissor_box_xywh(BBOX(1.9f, 2, 3, 4)); // truncates to the same ints, yet differs
    EXPECT_EQ(sc.calls(), 2);
    EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{1, 2, 3, 4}));
    {
        // Only the box was set above, scissoring itself was never enabled. So the end of this
        // scope returns to the whole canvas and not to the box set before it.
        glscissorrestorer s(BBOX(10, 10, 20, 20));
        EXPECT_EQ(sc.calls(), 3);
    }
    // Off again: the box is the whole canvas.
    EXPECT_EQ(get_scissor_box_xywh(), BBOX(0, 0, kSize, kSize));
}

// ---- enable-state cache ----

TEST_F(GlStateTest, EnableCacheDropsRedundantCalls)
{
    counter queries(kvl_glcalls::get_booleanv);
    EXPECT_EQ(get_gl_state_cached(GL_BLEND), glIsEnabled(GL_BLEND) ? 1 : 0);
    // The second read is answered from the cache, so the query count stays at 1.
    get_gl_state_cached(GL_BLEND);
    EXPECT_EQ(queries.calls(), 1);

    enable_state(GL_BLEND);
    // The counters start after blending is already on, so the repeated enable counts as 0 if it is
    // dropped.
    counter en(kvl_glcalls::enable), dis(kvl_glcalls::disable);
    enable_state(GL_BLEND);
    EXPECT_EQ(en.calls(), 0);
    disable_state(GL_BLEND);
    disable_state(GL_BLEND);
    EXPECT_EQ(dis.calls(), 1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    enable_state(GL_TEXTURE_2D);
    enable_state(GL_TEXTURE_2D);
    // Texture targets bypass the cache: both enables reach GL although the second changes nothing.
    // The disable count likewise goes from 1 to 2.
    EXPECT_EQ(en.calls(), 2);
    disable_state(GL_TEXTURE_2D);
    EXPECT_EQ(dis.calls(), 2);

    // 1 means on, anything else off; the previous state comes back.
    EXPECT_EQ(check_and_set_gl_state(GL_DEPTH_TEST, 1), glIsEnabled(GL_DEPTH_TEST) ? 1 : 0);
    // The 2 switches the test off, since only 1 means on. The returned 1 is the state left by the
    // call before.
    EXPECT_EQ(check_and_set_gl_state(GL_DEPTH_TEST, 2), 1);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(check_and_set_gl_state(GL_DEPTH_TEST, 0), 0);
    // Texturing is off at this point, yet the answer is 1: for an untracked target the result is
    // the opposite of the value asked for, not the real earlier state.
    EXPECT_EQ(check_and_set_gl_state(GL_TEXTURE_2D, 0), 1);
    EXPECT_EQ(check_and_set_gl_state(GL_TEXTURE_2D, 1), 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glDisable(GL_TEXTURE_2D);
}

TEST_F(GlStateTest, AutoRestorerSetsThePreviousStateBack)
{
    enable_state(GL_BLEND);
    {
        glautorestorer off(GL_BLEND, 0);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        {
            glautorestorer on(GL_BLEND, 1);
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
        }
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    // Blending was on before the outermost scope, so each end has put back the state of its own
    // start, in GL and in the cache.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(get_gl_state_cached(GL_BLEND), 1);

    // Texture targets are not tracked: the end sets the opposite of the scope.
    glEnable(GL_TEXTURE_2D);
    {
        glautorestorer tex(GL_TEXTURE_2D, 1);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    }
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// ---- buffers and blending ----

TEST_F(GlStateTest, NestedBufferScopesGiveTheEnclosingBufferBack)
{
    // Recorded before any scope, because the default buffers depend on the kind of context.
    const GLint first_read = gl_ints(GL_READ_BUFFER, 1)[0];
    const GLint first_draw = gl_ints(GL_DRAW_BUFFER, 1)[0];
    {
        glreadbufferrestorer outer(GL_FRONT);
        {
            glreadbufferrestorer inner(GL_BACK);
            EXPECT_EQ(gl_ints(GL_READ_BUFFER, 1)[0], GL_BACK);
        }
        EXPECT_EQ(gl_ints(GL_READ_BUFFER, 1)[0], GL_FRONT);
    }
    EXPECT_EQ(gl_ints(GL_READ_BUFFER, 1)[0], first_read);
    // The stack is static, and its bottom entry stays after the outermost scope has ended.
    EXPECT_EQ(glreadbufferrestorer::m_buffer_stack.size(), 1u);

    {
        gldrawbufferrestorer outer(GL_FRONT);
        {
            gldrawbufferrestorer inner(GL_BACK);
            EXPECT_EQ(gl_ints(GL_DRAW_BUFFER, 1)[0], GL_BACK);
        }
        EXPECT_EQ(gl_ints(GL_DRAW_BUFFER, 1)[0], GL_FRONT);
        // Only the first scope asks GL for the buffer in force.
        counter q(kvl_glcalls::get_integerv);
        gldrawbufferrestorer again(GL_BACK);
        EXPECT_EQ(q.calls(), 0);
    }
    EXPECT_EQ(gl_ints(GL_DRAW_BUFFER, 1)[0], first_draw);
}

TEST_F(GlStateTest, BlendScopesRestoreAddAndTheFirstCapturedFactors)
{
    // Set with a raw call, so the first scope can learn these factors only by asking GL.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    {
        kvl_glblendfuncseparate_scope outer(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        {
            kvl_glblendfuncseparate_scope inner(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
            EXPECT_EQ(gl_ints(GL_BLEND_DST_RGB, 1)[0], GL_SRC_COLOR);
        }
        // Not the enclosing scope's factors: the first capture.
        EXPECT_EQ(gl_ints(GL_BLEND_SRC_RGB, 1)[0], GL_SRC_ALPHA);
    }
    EXPECT_EQ(gl_ints(GL_BLEND_SRC_RGB, 1)[0], GL_SRC_ALPHA);
    EXPECT_EQ(gl_ints(GL_BLEND_DST_RGB, 1)[0], GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(gl_ints(GL_BLEND_SRC_ALPHA, 1)[0], GL_ONE);
    EXPECT_EQ(gl_ints(GL_BLEND_DST_ALPHA, 1)[0], GL_ZERO);

    {
        kvl_glblendequationseparate_scope eq(GL_FUNC_SUBTRACT, GL_MAX);
        EXPECT_EQ(gl_ints(GL_BLEND_EQUATION_RGB, 1)[0], GL_FUNC_SUBTRACT);
        EXPECT_EQ(gl_ints(GL_BLEND_EQUATION_ALPHA, 1)[0], GL_MAX);
    }
    EXPECT_EQ(gl_ints(GL_BLEND_EQUATION_RGB, 1)[0], GL_FUNC_ADD);
    EXPECT_EQ(gl_ints(GL_BLEND_EQUATION_ALPHA, 1)[0], GL_FUNC_ADD);
}

// ---- full reset ----

TEST_F(GlStateTest, ShadowsAgreeWithGLAfterTheAttributePop)
{
    // GL_LINE_SMOOTH is touched nowhere in this test; it checks a flag that enters the cache only
    // when it is asked for after the reset.
    const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_LINE_SMOOTH};
    // Blending, depth test, viewport and colour get known values here, and the scope then changes
    // each of them.
    disable_state(GL_BLEND);
    enable_state(GL_DEPTH_TEST);
    kvl_glViewport(0, 0, kSize, kSize);
    glcolor(0, 0, 1, 1).set_color();
    set_projection_matrix();
    kvl_glOrtho(0, 17, 0, 10, -1, 1);
    const glm::mat4 proj = shadow(GL_PROJECTION_MATRIX);
    {
        glresetter reset;
        enable_state(GL_BLEND);
        disable_state(GL_DEPTH_TEST);
        enable_state(GL_CULL_FACE); // first seen inside the scope
        enable_scissor();
        set_scissor_box_xywh(BBOX(5, 5, 10, 10));
        kvl_glViewport(10, 10, 50, 50);
        glcolor(0.6f, 0, 0, 1).set_color();
        set_modelview_matrix();
    }
    // get_gl_state_direct asks GL itself, so a cached value left over from inside the scope is
    // caught here.
    for (GLenum cap : caps)
        EXPECT_EQ(get_gl_state_cached(cap), get_gl_state_direct(cap)) << std::hex << cap;
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // Later cached changes must really reach GL.
    enable_state(GL_BLEND);
    // Blending was switched on inside the scope and off again by the attribute pop. A cache still
    // saying "on" would drop the enable just above as redundant.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    float v[4];
    kvl_getCurrentViewport(v);
    // The shadow's floats are turned into integers so they can be compared with GL's answer.
    EXPECT_EQ(std::vector<GLint>(v, v + 4), gl_ints(GL_VIEWPORT, 4));
    EXPECT_EQ(gl_ints(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, kSize, kSize}));

    // The end itself: scissoring off over the whole canvas, modelview identity,
    // the colour (0.6, 0, 0, 1) really in GL.
    EXPECT_FALSE(is_scissor_enabled());
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(gl_ints(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 0, kSize, kSize}));
    EXPECT_EQ(gl_ints(GL_MATRIX_MODE, 1)[0], GL_MODELVIEW);
    EXPECT_EQ(kvl_lastmatrixmode, GLenum(GL_MODELVIEW));
    EXPECT_TRUE(same_matrix(gl_matrix(GL_MODELVIEW_MATRIX), glm::mat4(1.0f)));
    EXPECT_TRUE(same_matrix(gl_matrix(GL_PROJECTION_MATRIX), proj)); // untouched by the identity load
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    // Red 0.6 and blue 0 tell this colour apart from the blue set before the scope.
    EXPECT_FLOAT_EQ(c[0], 0.6f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_EQ(gl_ints(GL_CURRENT_PROGRAM, 1)[0], 0);
    EXPECT_EQ(gl_ints(GL_DRAW_BUFFER, 1)[0], GL_BACK);
    EXPECT_EQ(gl_ints(GL_READ_BUFFER, 1)[0], GL_BACK);
}

TEST_F(GlStateTest, ScissorStaysRightAfterAResetInsideAClip)
{
    use_framebuffer();
    clear_to(0, 0, 0);
    {
        glscissorrestorer clip(BBOX(0, 0, 100, 100));
        {
            glresetter reset;
            // Off inside; the attribute pop turns it on again in GL.
            disable_scissor();
        }
        // The reset turned scissoring off over the whole canvas; the clip's end
        // puts its saved state (off) back.
    }
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(get_gl_state_cached(GL_SCISSOR_TEST), 0);
    {
        // If the cache still believed scissoring was on, this clip wouldn't enable it in GL.
        glscissorrestorer clip(BBOX(0, 0, 10, 10));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        clear_to(1, 1, 1);
    }
    glFinish();
    EXPECT_EQ(kvl_test::read_pixel(5, 5), (rgba{255, 255, 255, 255}));
    // This pixel lies outside the small clip. White here would mean the clear had run unclipped.
    EXPECT_EQ(kvl_test::read_pixel(50, 50), (rgba{0, 0, 0, 255}));
}

// ---- main context, limits, units ----

TEST_F(GlStateTest, ContextFenceMakesTheMainContextCurrent)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // A generated name only becomes a texture when it is first bound, and glIsTexture would say no
    // before that.
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(tex));

    // Names belong to their context and these two share none, so glIsTexture(tex) tells which of
    // them is current.
    kvl_test::gl_context other(32, 32);
    ASSERT_TRUE(other.ok());
    other.make_current();
    ASSERT_FALSE(glIsTexture(tex)); // not shared

    {
        glcontextfence nothing_yet; // no main canvas registered
    }
    EXPECT_FALSE(glIsTexture(tex));

    kvl_set_main_gl_canvas(m_gl.canvas(), m_gl.context());
    {
        glcontextfence fence;
    }
    EXPECT_TRUE(glIsTexture(tex));
    // The registration would otherwise still point to this fixture's context after it is gone. The
    // texture is deleted next, while its own context is current.
    kvl_set_main_gl_canvas(nullptr, nullptr);
    glDeleteTextures(1, &tex);
}

TEST_F(GlStateTest, LimitsAreFetchedOnce)
{
    GLint size = 0, coords = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &coords);
    EXPECT_EQ(get_gl_max_texture_size(), size);
    EXPECT_EQ(get_gl_max_texture_coords_size(), coords);
    const float aniso = get_gl_max_texture_anisotropy_size();
    // Without the extension there is no limit to expect, so the value is checked only when the
    // extension is present.
    if (GLEW_EXT_texture_filter_anisotropic) {
        EXPECT_GE(aniso, 1.0f);
    }
    // Counting starts after the first reads, so 0 shows that the repeated ones are answered from
    // memory.
    counter q(kvl_glcalls::get_integerv);
    EXPECT_EQ(get_gl_max_texture_size(), size);
    EXPECT_EQ(get_gl_max_texture_coords_size(), coords);
    EXPECT_EQ(q.calls(), 0);
    EXPECT_EQ(get_gl_max_texture_anisotropy_size(), aniso);
}

TEST_F(GlStateTest, GlUnitsSpanSeventeenAcrossTheCanvas)
{
    // 1700 pixels over 17 units give 100 pixels per unit, and 1/100 = 0.01 units per pixel.
    kvl_widget::breite = 1700;
    EXPECT_FLOAT_EQ(one_gl_unit_in_pixels(), 100.0f);
    EXPECT_FLOAT_EQ(one_pixel_in_gl_units(), 0.01f);
    set_modelview_matrix();
    glmodelmatrixpusher push(t_matrixpushertype::identity);
    kvl_glScaled(2, 3, 1);
    wxRealPoint ppu = get_current_pixel_per_openglunit();
    // The scale of 2 times 100 pixels gives 200, and 3 times 100 gives 300 in y. The height is
    // still 256, so y rests on the width as well.
    EXPECT_DOUBLE_EQ(ppu.x, 200);
    EXPECT_DOUBLE_EQ(ppu.y, 300);
}

} // namespace
