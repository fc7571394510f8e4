// Boxes collected by a batch and drawn in one call land on the same pixels, in
// the same colours and in the same order as boxes drawn one by one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_canvas_test.h"
#include "gl_target.h"
#include "support/kvl_test_support.h"
#include "test_gl_calls.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rectbatch.h"

namespace {

using namespace kvl_gltest;

constexpr int kSize = 64;

// Renders into a framebuffer with its own colour and depth storage. Tests pass the same boxes to
// drawn() once directly and once through a batch, then compare the whole pictures.
class RectBatchTest : public canvas_test<kSize> {
protected:
    void set_up_gl() override
    {
        FramebufferObject::Disable();
        m_target = std::make_unique<colour_target>(kSize, kSize);
        m_depth = std::make_unique<Renderbuffer>(GL_DEPTH_COMPONENT24, kSize, kSize);
        m_target->fbo.AttachRenderBuffer(GL_DEPTH_ATTACHMENT_EXT, m_depth->GetId());
        m_target->fbo.Bind();
        kvl_glViewport(0, 0, kSize, kSize);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_BLEND);
        // With blending on, the order of overlapping half-transparent boxes changes the resulting
        // colour, so a batch that reordered them would be noticed.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void tear_down_gl() override
    {
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // The framebuffer goes before the depth buffer attached to it.
        m_target.reset();
        m_depth.reset();
        FramebufferObject::Disable();
    }

    // The scene drawn on a cleared target, read back whole.
    std::vector<uint8_t> drawn(const std::function<void()>& scene)
    {
        clear_to(10, 20, 30);
        // Depths left by the previous drawing would otherwise decide which boxes of this scene
        // show.
        glClear(GL_DEPTH_BUFFER_BIT);
        set_projection_matrix();
        kvl_glLoadIdentity();
        // With this range a larger z is nearer: z 0.5 lands at depth 0.25 and z 0 at depth 0.5.
        kvl_glOrtho(0, kSize, 0, kSize, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        // The depth test is on throughout, as in the editor's frames: the
        // batch draws under the GL state of its flush.
        glEnable(GL_DEPTH_TEST);
        // Boxes at the same z have equal depth, so a later one must pass on equality to cover an
        // earlier one.
        glDepthFunc(GL_LEQUAL);
        // A batch made inside the scene also ends inside it, so its flush happens before the depth
        // test goes off and the pixels are read.
        scene();
        glDisable(GL_DEPTH_TEST);
        return kvl_test::read_pixels(0, 0, kSize, kSize);
    }

    std::unique_ptr<colour_target> m_target;
    std::unique_ptr<Renderbuffer> m_depth;
};

struct scene_row {
    const char* name;
    std::function<void()> boxes;
};

// Each scene moves and colours its boxes through the matrix stack and the
// colour, as widgets draw them.
const std::vector<scene_row>& scenes()
{
    static const std::vector<scene_row> rows = {
        {"rows of a column, each at its own matrix",
         [] {
             // The rows start at fractional heights, from 52.7 for the first down to 1.6 for the
             // last, so a batch must place edges exactly as the direct drawing does.
             for (int i = 0; i < 8; ++i) {
                 // The matrix is put back at the end of each turn, long before a batch draws, so
                 // the batch has to keep the transform each box had when it was issued.
                 glmodelmatrixpusher row;
                 kvl_glTranslated(4, 60 - 7.3f * float(i + 1), 0);
                 glcolor(float(i) / 8, 0.5f, 1 - float(i) / 8, 1).set_color();
                 BBOX(0, 0, 30, 7.3f).do_gl_rect();
                 glcolor(0, 0, 0, 0.4f).set_color();
                 BBOX(0, 6.3f, 30, 7.3f).do_gl_rect();
             }
         }},
        {"scaled and half transparent, overlapping in order",
         [] {
             glmodelmatrixpusher keep;
             // Doubled, the boxes cover pixels 4 to 40 and 20 to 56; in the overlap from 20 to 40
             // the green one must blend over the red.
             kvl_glScaled(2, 2, 1);
             glcolor(1, 0, 0, 0.5f).set_color();
             BBOX(2, 2, 20, 20).do_gl_rect();
             glcolor(0, 1, 0, 0.5f).set_color();
             BBOX(10, 10, 28, 28).do_gl_rect();
         }},
        {"a nearer box drawn first hides a farther one under the depth test",
         [] {
             {
                 // The block ends this shift before the blue box, which stays at z 0 and loses the
                 // overlap from 20 to 40 to the yellow one.
                 glmodelmatrixpusher near;
                 kvl_glTranslated(0, 0, 0.5f);
                 glcolor(1, 1, 0, 1).set_color();
                 BBOX(8, 8, 40, 40).do_gl_rect();
             }
             glcolor(0, 0, 1, 1).set_color();
             BBOX(20, 20, 56, 56).do_gl_rect();
         }},
    };
    return rows;
}

} // namespace

TEST_F(RectBatchTest, BatchedBoxesMatchBoxesDrawnOneByOneInOneDraw)
{
    for (const scene_row& row : scenes()) {
        glcolor::invalidate_lastcolor();
        const std::vector<uint8_t> direct = drawn(row.boxes);
        glcolor::invalidate_lastcolor();
        // Made after the direct drawing, so it counts the batched run alone.
        kvl_glcalls::counter draws(kvl_glcalls::draw_arrays);
        const std::vector<uint8_t> batched = drawn([&] {
            kvl_rectbatch batch;
            row.boxes();
            EXPECT_EQ(draws.calls(), 0) << row.name << ": nothing is drawn before the batch closes";
        });
        EXPECT_EQ(draws.calls(), 1) << row.name;
        EXPECT_TRUE(direct == batched) << row.name;
        // Two blank pictures would also be equal, so the scene is compared with a bare background.
        EXPECT_NE(direct, drawn([] {})) << row.name << ": the scene draws something";
    }
}

TEST_F(RectBatchTest, AnInnerBatchDrawsAfterWhatTheOuterHeldBeforeIt)
{
    // The pointers stay null when batched is false, so the same code gives the reference picture.
    const auto scene = [](bool batched) {
        std::unique_ptr<kvl_rectbatch> outer;
        if (batched)
            outer = std::make_unique<kvl_rectbatch>();
        glcolor(1, 0, 0, 1).set_color();
        BBOX(0, 0, 40, 40).do_gl_rect();
        {
            // Closed at the end of this block, before the blue box is issued, while the outer
            // batch lasts until the scene returns.
            std::unique_ptr<kvl_rectbatch> inner;
            if (batched)
                inner = std::make_unique<kvl_rectbatch>();
            glcolor(0, 1, 0, 1).set_color();
            BBOX(20, 20, 60, 60).do_gl_rect();
        }
        // Back in the outer batch: drawn after the inner one's box.
        glcolor(0, 0, 1, 1).set_color();
        BBOX(30, 30, 50, 50).do_gl_rect();
    };
    glcolor::invalidate_lastcolor();
    const std::vector<uint8_t> direct = drawn([&] { scene(false); });
    glcolor::invalidate_lastcolor();
    const std::vector<uint8_t> batched = drawn([&] { scene(true); });
    EXPECT_TRUE(direct == batched);
    // The batched picture is still in the target. All three boxes cover (35, 35), where the last,
    // blue, wins; only red and green cover (25, 25), where green wins.
    EXPECT_EQ(kvl_test::read_pixel(35, 35), (kvl_test::rgba{0, 0, 255, 255}));
    EXPECT_EQ(kvl_test::read_pixel(25, 25), (kvl_test::rgba{0, 255, 0, 255}));
}
