// The pixel grabbers' shared behaviour over a result of known colours: the
// rectangle read one frame late (zeros before), the preview texture, the
// squaring of the pivot grid, the panel's pixel rectangle, and that a grabber
// draws nothing into the output.
#include <gtest/gtest.h>

#include "mapping/grabber_fixture.h"
#include "mapping/keystone_imgui_strip.h"
#include "mapping/kvl_keystone2pivot.h"

namespace {

using kvl_keystone_test::grabber_fixture;

class Grabber : public grabber_fixture {};

// The four quarters differ in their strong channels, so swapped rows, columns or channels would
// change the expected bytes.
const kvl_test::rgba lower_left{200, 30, 30, 255}, lower_right{30, 200, 30, 255}, upper_left{30, 30, 200, 255},
    upper_right{220, 220, 40, 255};

TEST_F(Grabber, SendsItsRectangleOneFrameLateAndZerosBefore)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    // 2 by 2 pixels of three bytes each, hence the 12 zeros expected first.
    g->init_with_size(wxSize(2, 2));
    place(*g, 0, 0, 1, 1);
    frame();
    // No read has completed yet: the first frame sends zeros.
    EXPECT_EQ(sent(), (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(12, 0)}));
    // sent() hands out what has gone out since its last call, so one array is expected again and
    // not two.
    frame();
    // Rows bottom-up: the lower quarters first.
    EXPECT_EQ(sent(), (std::vector<std::vector<uint8_t>>{rgb_of({lower_left, lower_right, upper_left, upper_right})}));

    // Moved onto the upper right quarter: one frame still shows the old place.
    place(*g, 0.5, 0.5, 1, 1);
    // This frame sends the pixels read during the frame before, when the rectangle still covered
    // the whole result.
    frame();
    EXPECT_EQ(sent().at(0), rgb_of({lower_left, lower_right, upper_left, upper_right}));
    frame();
    // The rectangle now lies wholly in one quarter, so all four pixels have its colour.
    EXPECT_EQ(sent().at(0), rgb_of({upper_right, upper_right, upper_right, upper_right}));

    // A new size starts from zeros again.
    g->init_with_size(wxSize(1, 2));
    place(*g, 0, 0, 0.5, 1);
    frame();
    // One column of two rows makes 2 * 3 = 6 bytes; the pixels read at the old size must not turn
    // up here.
    EXPECT_EQ(sent().at(0), std::vector<uint8_t>(6, 0));
    frame();
    // The rectangle covers the left half, so its two rows are the lower left and the upper left
    // colour.
    EXPECT_EQ(sent().at(0), rgb_of({lower_left, upper_left}));
}

TEST_F(Grabber, TheElementsTranslationMovesTheRectangle)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    ASSERT_TRUE(g->init());
    // A new grabber around a handle at (0.75, 0.25): the lower right quarter.
    g->set_translation_xy(0.75f, 0.25f);
    const auto [a, b] = g->get_lowerleft_upperright_absolute_position();
    // The rectangle reaches 0.05 to each side of the handle: 0.70 to 0.80 across and 0.20 to 0.30
    // up, well inside the lower right quarter.
    EXPECT_NEAR(a.x, 0.70, 1e-6);
    EXPECT_NEAR(b.y, 0.30, 1e-6);
    frame();
    // Throws away the zeros of the first frame, so that only the second frame's array is counted
    // below.
    sent();
    frame();
    const std::vector<std::vector<uint8_t>> arrays = sent();
    ASSERT_EQ(arrays.size(), 1u);
    // init() without a size gives this kind 16 by 16 pixels.
    ASSERT_EQ(arrays[0].size(), 16u * 16u * 3u);
    for (size_t i = 0; i < arrays[0].size(); i += 3)
        ASSERT_EQ((kvl_test::rgba{arrays[0][i], arrays[0][i + 1], arrays[0][i + 2], 255}), lower_right) << i;
}

TEST_F(Grabber, ThePreviewIsAnRgba8TextureOfTheCorrectedPixels)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    g->init_with_size(wxSize(2, 1));
    place(*g, 0, 0, 1, 0.5);
    // The correction halves every colour.
    foreach_vector<wxRealPoint> quarter;
    // A flat curve at 0.25 turns a channel of 200 into about 100, as checked at the end.
    quarter.push_back(wxRealPoint(0, 0.25));
    quarter.push_back(wxRealPoint(0.95, 0.25));
    g->colormatrix_control.rgb_spline.init_curve(quarter, kvl_repetitiontype(0));
    // Follows the change of the curve, so that the frames below do not work with values kept from
    // the old one.
    g->colormatrix_control.clear_caches();
    frame();
    sent();
    frame();
    ASSERT_TRUE(g->bind_texture());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA8);
    // Two RGBA pixels. The 9s are a filler that shows up in the comparison if the texture is not
    // read back.
    std::vector<uint8_t> px(8, 9);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // The texture and the sent bytes must agree; px[3] and px[7] are alpha, which is not sent.
    EXPECT_EQ(sent().at(0), (std::vector<uint8_t>{px[0], px[1], px[2], px[4], px[5], px[6]}));
    EXPECT_NEAR(px[0], lower_left.r / 2, 2);
    EXPECT_NEAR(px[5], lower_right.g / 2, 2);
}

TEST_F(Grabber, TheEditorShowsTheGrabbedPixelsOverTheRectangle)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    g->init_with_size(wxSize(2, 2));
    place(*g, 0, 0, 0.5, 0.5);
    frame();
    // The second frame brings in the pixels read during the first; after one frame there would be
    // only zeros to show.
    frame();
    const std::vector<uint8_t> px = draw_into(32, 32, BBOX(0, 0, 1, 1), [&] { g->render(); });
    const auto at32 = [&](int x, int y) {
        // Four bytes a pixel and 32 pixels a row: (6, 6) starts at byte (6 * 32 + 6) * 4 = 792.
        const uint8_t* p = &px[(size_t(y) * 32 + size_t(x)) * 4];
        return kvl_test::rgba{p[0], p[1], p[2], p[3]};
    };
    // Inside: the lower left quarter's red; outside: nothing of it.
    const kvl_test::rgba inside = at32(6, 6);
    // Wide limits, because the test asks only whether the quarter's red (200, 30, 30) shows, not
    // for its exact value.
    EXPECT_GT(inside.r, 120);
    EXPECT_LT(inside.g, 60);
    // The rectangle ends at 0.5, which is pixel 16 of 32, so pixel 24 lies outside in both
    // directions.
    const kvl_test::rgba outside = at32(24, 24);
    EXPECT_LT(outside.r, 60);
}

TEST_F(Grabber, DrawsNothingIntoTheOutput)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    ASSERT_TRUE(g->init());
    place(*g, 0, 0, 1, 1);
    frame();
    const std::vector<uint8_t> px = draw_into(8, 8, BBOX(0, 0, 1, 1), [&] { g->draw(); });
    // All four channels stay 0, alpha included, although a grab has already been made.
    EXPECT_EQ(px, std::vector<uint8_t>(8 * 8 * 4, 0));
    // The mesh is kept current all the same.
    EXPECT_FALSE(g->mesh_dirty);
}

TEST_F(Grabber, PivotsOneAndTwoSnapBackToTheRectangleOnRelease)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_dmx>();
    // Pivot 0 is the lower left corner (0.1, 0.2) and pivot 3 the upper right (0.6, 0.9); these
    // two define the rectangle.
    place(*g, 0.1, 0.2, 0.6, 0.9);
    g->pivots[1]->set_translation_xy(0.33f, 0.44f);
    KVL_CALLBACK moving;
    moving.kind = float(kvl_cb::pivot_moving);
    g->callback(moving);
    // While the drag goes on, the pivot stays where the pointer put it; only the release squares
    // the grid.
    EXPECT_NEAR(g->pivots[1]->get_translation_xy().x, 0.33, 1e-6);
    KVL_CALLBACK released;
    released.kind = float(kvl_cb::pivot_moved);
    g->callback(released);
    // Pivot 1 takes its x from pivot 0 and its y from pivot 3; pivot 2 takes them the other way
    // round.
    EXPECT_NEAR(g->pivots[1]->get_translation_xy().x, 0.1, 1e-6);
    EXPECT_NEAR(g->pivots[1]->get_translation_xy().y, 0.9, 1e-6);
    EXPECT_NEAR(g->pivots[2]->get_translation_xy().x, 0.6, 1e-6);
    EXPECT_NEAR(g->pivots[2]->get_translation_xy().y, 0.2, 1e-6);
    // Moving pivot 3 moves the corner; 1 and 2 follow on release.
    g->pivots[3]->set_translation_xy(0.8f, 0.7f);
    g->callback(released);
    EXPECT_NEAR(g->pivots[1]->get_translation_xy().y, 0.7, 1e-6);
    EXPECT_NEAR(g->pivots[2]->get_translation_xy().x, 0.8, 1e-6);
}

TEST_F(Grabber, ThePanelEditsTheRectangleInPixelsOfTheRenderSize)
{
    if (!gl)
        return;
    set_result_size(1920, 1080);
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    g->set_translation_xy(0.4f, 0.4f);
    // Right left of Left becomes one pixel wide; the translation goes to 0.
    g->set_pixel_rectangle(100, 50, 200, 700);
    // The earlier 0.4 is gone, so the pivots alone now give the place in the result.
    EXPECT_EQ(g->get_translation_xy(), wxRealPoint(0, 0));
    EXPECT_NEAR(g->pivots[0]->get_translation_xy().x, 100.0 / 1920, 1e-6);
    EXPECT_NEAR(g->pivots[3]->get_translation_xy().x, 101.0 / 1920, 1e-6);
    EXPECT_NEAR(g->pivots[0]->get_translation_xy().y, 200.0 / 1080, 1e-6);
    EXPECT_NEAR(g->pivots[3]->get_translation_xy().y, 700.0 / 1080, 1e-6);
    // Pivot 1 has followed without a pivot_moved callback, so the call squares the grid itself.
    EXPECT_NEAR(g->pivots[1]->get_translation_xy().x, 100.0 / 1920, 1e-6);
    EXPECT_TRUE(g->mesh_dirty);
    g->set_pixel_rectangle(10, 20, 30, 30);
    // Top equal to bottom is too small as well: 30 becomes 31, again one pixel.
    EXPECT_NEAR(g->pivots[3]->get_translation_xy().y, 31.0 / 1080, 1e-6);
}

TEST_F(Grabber, EachKindsPanelSectionOpensItsColourMatrixWindow)
{
    if (!gl)
        return;
    auto* art = add_grabber<kvl_keystone2grabber_artnet>();
    ASSERT_TRUE(art->init());
    auto* dmx = add_grabber<kvl_keystone2grabber_dmx>();
    const struct {
        kvl_keystone2grabber* g;
        bool* shown;
        const char* window;
        ImDrawCallback draw;
    } kinds[] = {
        {art, &art->show_colormatrix, "Art-Net Color Matrix Control##3001",
         kvl_keystone2grabber::render_colormatrix_control_static},
        {dmx, &dmx->show_colormatrix, "DMX Color Matrix Control##3101",
         kvl_keystone2grabber::render_colormatrix_control_dmx_static},
    };
    // Each kind is drawn first with its flag unset, where no window may appear, and then with the
    // flag set.
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.window);
        kvl_keystone_test::imgui_strip strip;
        strip.frame([&] { k.g->element_menu_worker(); });
        EXPECT_EQ(ImGui::FindWindowByName(k.window), nullptr);
        *k.shown = true;
        strip.frame([&] { k.g->element_menu_worker(); });
        bool found = false;
        // The matrix is drawn by a callback in the window's draw list, which must carry this very
        // grabber as its data, or the window would work on another one.
        for (const ImDrawCmd& c : kvl_keystone_test::imgui_strip::commands_of(k.window))
            found = found || (c.UserCallback == k.draw && c.UserCallbackData == k.g);
        EXPECT_TRUE(found) << "no draw callback of the grabber in its window";
        // The section leaves the rectangle and the grab size as they were.
        EXPECT_EQ(k.g->get_grabsize(), k.g == art ? wxSize(16, 16) : wxSize(1, 1));
    }
}

TEST_F(Grabber, CannotBeDuplicatedAndShowsNoHelperTextures)
{
    if (!gl)
        return;
    auto* g = add_grabber<kvl_keystone2grabber_artnet>();
    EXPECT_FALSE(g->can_duplicate());
    EXPECT_FALSE(g->can_display_helper_textures());
    // duplicate() throws instead of returning nothing, so a caller has to ask can_duplicate()
    // first.
    EXPECT_THROW(g->duplicate(), std::runtime_error);
}

} // namespace
