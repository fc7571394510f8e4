// The keystone editor's view frame read back from a target: the UV view's
// content (the uncorrected output at half strength under each element's
// translucent red texture box), the split bar with its grip, and each view's
// content placed and clipped inside its own area.
#include <cmath>
#include <functional>

#include "keystone_fixture.h"
#include "render/kvl_render.h"
#include "utils/kvl_zorderhelper.h"

using namespace kvl_keystone_test;

namespace {

constexpr int unit_px = 10; // target pixels per editor unit in the frame tests
constexpr int frame_w = int(kvl_keystone2::box_width) * unit_px;
constexpr int frame_h = int(kvl_keystone2::box_height) * unit_px;
constexpr uint8_t dark = 64, mid = 115;

class KeystoneView : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        render = std::make_unique<kvl_render>();
        services.set(kvl_widget::rm, render.get());
        render->uncorrected_result = quarters();
        ks->clear_elements();
    }
    void TearDown() override
    {
        if (render)
            render->uncorrected_result = 0; // the fixture deletes the texture
        render.reset();
        keystone_fixture::TearDown();
        cfg->setDouble("/keystone/", "uv_view_height", kvl_keystone2::default_uv_view_height);
    }

    std::vector<uint8_t> frame(int tw, int th, BBOX ortho, const std::function<void()>& draw)
    {
        read_w = tw;
        return draw_into(tw, th, ortho, draw);
    }
    kvl_test::rgba pixel(const std::vector<uint8_t>& px, int x, int y) const
    {
        const uint8_t* p = &px[(size_t(y) * size_t(read_w) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static bool near(kvl_test::rgba got, kvl_test::rgba want, int tol = 3)
    {
        return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
               std::abs(got.b - want.b) <= tol;
    }
    // A colour at half strength over black, then under the UV view's red patch.
    static kvl_test::rgba half(kvl_test::rgba c)
    {
        return {uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2), 255};
    }
    static kvl_test::rgba tinted(kvl_test::rgba c)
    {
        const kvl_test::rgba h = half(c);
        return {uint8_t(std::lround(0.4 * 255 + 0.6 * h.r)), uint8_t(std::lround(0.6 * h.g)),
                uint8_t(std::lround(0.6 * h.b)), 255};
    }

    std::unique_ptr<kvl_render> render;
    int read_w = 0;
};

std::string name(kvl_test::rgba c)
{
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

} // namespace

// The UV view content alone, the unit square over the middle two thirds of a
// 64 x 48 target: which quarters of the output show under a red patch.
TEST_F(KeystoneView, TheUvPanelShowsTheOutputUnderEachElementsTextureBox)
{
    struct row {
        const char* what;
        std::function<void(pattern_element&)> setup;
        bool left_tinted, right_tinted;
    };
    const row rows[] = {
        {"whole texture box", [](pattern_element&) {}, true, true},
        {"left half of the texture",
         [](pattern_element& e) {
             for (const auto& p : e.pivots)
                 p->set_uv(wxRealPoint(p->get_uv_u() / 2, p->get_uv_v()));
         },
         true, false},
        {"left half, shifted right by its UV base pivot",
         [](pattern_element& e) {
             for (const auto& p : e.pivots)
                 p->set_uv(wxRealPoint(p->get_uv_u() / 2, p->get_uv_v()));
             e.base_pivot_uv.set_translation_xy(0.5f, 0);
         },
         false, true},
        {"not shown in the UV view", [](pattern_element& e) { e.bshow_in_uv = false; }, false, false},
        {"kind left out of the editor", [this](pattern_element&) { ks->editor_kinds.clear(); }, true, true},
        {"in Pivot Mode", [](pattern_element& e) { e.set_construction_mode(keystone2element_pivot_mode); },
         true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->elements.clear();
        ks->editor_kinds = {0, 1, 2, 3, 4, 5};
        auto* e = add_element(quarters());
        r.setup(*e);
        const std::vector<uint8_t> px =
            frame(w, h, BBOX(-0.25f, -0.25f, 1.25f, 1.25f), [this] { ks->render_panel_uv(); });
        // Quarter centres of the unit square in the target.
        const int xl = w * 1 / 3, xr = w * 2 / 3, yl = h / 3, yu = h * 2 / 3;
        struct spot {
            int x, y;
            bool left, lower;
        } const spots[] = {
            {xl, yl, true, true}, {xr, yl, false, true}, {xl, yu, true, false}, {xr, yu, false, false}};
        for (const spot& s : spots) {
            const kvl_test::rgba c = quarter_colour(s.left, s.lower);
            const bool tint = s.left ? r.left_tinted : r.right_tinted;
            const kvl_test::rgba want = tint ? tinted(c) : half(c);
            EXPECT_TRUE(near(pixel(px, s.x, s.y), want))
                << "at " << s.x << "," << s.y << ": got " << name(pixel(px, s.x, s.y)) << ", want "
                << name(want);
        }
        // Outside the unit square nothing is drawn.
        EXPECT_EQ(pixel(px, 2, 2), (kvl_test::rgba{0, 0, 0, 0}));
    }
}

TEST_F(KeystoneView, WithoutARendererTheUvPanelShowsAHalfWhiteSquare)
{
    services.set(kvl_widget::rm, nullptr);
    add_element(quarters());
    const std::vector<uint8_t> px =
        frame(w, h, BBOX(-0.25f, -0.25f, 1.25f, 1.25f), [this] { ks->render_panel_uv(); });
    const kvl_test::rgba want = tinted({255, 255, 255, 255});
    EXPECT_TRUE(near(pixel(px, w / 2, h / 2), want, 4)) << name(pixel(px, w / 2, h / 2));
}

// The whole editor frame at 10 pixels a unit, the UV view 12 units high: the
// split bar along the UV view's lower edge with its grip, the framed output
// square in the Mapping View (also as the mask view) and the tinted output in
// the UV view, each inside its own area even when zoomed far in.
TEST_F(KeystoneView, TheFrameDrawsTheSplitBarGripAndBothViewsContent)
{
    ks.reset();
    cfg->setDouble("/keystone/", "uv_view_height", 12);
    ks = std::make_unique<kvl_keystone2>();
    ks->clear_elements();
    add_element(quarters());
    const float split = ks->uv_view.box.y1;
    ASSERT_FLOAT_EQ(split, kvl_keystone2::box_height - 1.5f - 12);
    const int bar_y1 = int(split * unit_px);
    const int bar_px = int(ks->uv_view.get_dragbar_width());

    struct row {
        const char* what;
        bool bitmap_mode;
        float mapping_zoom;
    };
    for (const row& r : {row{"elements", false, 1}, row{"mask", true, 1}, row{"zoomed in", false, 20}}) {
        SCOPED_TRACE(r.what);
        ks->bitmap_mode = r.bitmap_mode;
        ks->mapping_view.navigator.view_scale = r.mapping_zoom;
        // Twice: the areas know their pixel extents from the frame before.
        std::vector<uint8_t> px;
        for (int i = 0; i < 2; ++i)
            px = frame(frame_w, frame_h, BBOX(0, 0, kvl_keystone2::box_width, kvl_keystone2::box_height),
                       [this] { ks->render(); });

        // The bar's ends are plain dark grey, its middle the grip's two-tone dots.
        EXPECT_EQ(pixel(px, 5, bar_y1 + bar_px / 2), (kvl_test::rgba{dark, dark, dark, 255}));
        EXPECT_EQ(pixel(px, frame_w - 5, bar_y1 + bar_px / 2), (kvl_test::rgba{dark, dark, dark, 255}));
        int dots = 0, gaps = 0, other = 0;
        for (int y = bar_y1 + 4; y < bar_y1 + bar_px - 4; ++y)
            for (int x = 20; x < frame_w - 20; ++x) {
                const uint8_t v = pixel(px, x, y).r;
                (v == 102 ? dots : v == 51 ? gaps : other)++;
            }
        EXPECT_GT(dots, 0);
        EXPECT_GT(gaps, dots);
        EXPECT_EQ(other, 0);

        // The Mapping View's content sits in its middle, clipped to it: the
        // mid grey square, in element mode under the element's content at its
        // editor opacity (the middle is where the output's quarters meet).
        const int mapping_mid_y = bar_y1 / 2;
        const kvl_test::rgba centre = pixel(px, frame_w / 2, mapping_mid_y);
        if (r.bitmap_mode) {
            // The untouched mask over the output, which without a renderer is white.
            EXPECT_EQ(centre, (kvl_test::rgba{255, 255, 255, 255}));
        } else {
            bool one_quarter = false;
            for (bool left : {true, false})
                for (bool lower : {true, false}) {
                    const kvl_test::rgba q = quarter_colour(left, lower);
                    auto mix = [](uint8_t c) { return uint8_t(std::lround(0.2 * c + 0.8 * mid)); };
                    one_quarter |= near(centre, {mix(q.r), mix(q.g), mix(q.b), 255});
                }
            EXPECT_TRUE(one_quarter) << name(centre);
        }
        EXPECT_NE(pixel(px, frame_w / 2, 3), (kvl_test::rgba{mid, mid, mid, 255}))
            << "below the view's margin";
        // The UV view shows the output, tinted by the element's texture box,
        // whatever the Mapping View's zoom.
        const int uv_mid_y = (bar_y1 + int((kvl_keystone2::box_height - 1.5f) * unit_px)) / 2;
        const int dx = 20, dy = 15;
        struct spot {
            int x, y;
            bool left, lower;
        } const spots[] = {{frame_w / 2 - dx, uv_mid_y - dy, true, true},
                           {frame_w / 2 + dx, uv_mid_y - dy, false, true},
                           {frame_w / 2 - dx, uv_mid_y + dy, true, false},
                           {frame_w / 2 + dx, uv_mid_y + dy, false, false}};
        for (const spot& s : spots) {
            const kvl_test::rgba want = tinted(quarter_colour(s.left, s.lower));
            EXPECT_TRUE(near(pixel(px, s.x, s.y), want))
                << "at " << s.x << "," << s.y << ": got " << name(pixel(px, s.x, s.y)) << ", want "
                << name(want);
        }
    }
}

// The transform of the unit square into a view: centred in the view, two
// thirds of its height, the output's aspect kept (portrait outputs narrower),
// moved right by half the menu column.
TEST_F(KeystoneView, TheMasterTranslationCentresTheOutputSquareInTheView)
{
    struct row {
        int rw, rh;
        bool menu_open;
    };
    for (const row& r : {row{64, 48, false}, row{48, 64, false}, row{64, 48, true}}) {
        SCOPED_TRACE(testing::Message() << r.rw << "x" << r.rh << (r.menu_open ? " menu open" : ""));
        set_result_size(r.rw, r.rh);
        ks->mapping_view.hide_dialog = !r.menu_open;
        // Square pixels for the manager: the aspect factor r is 1.
        ks->extents = BBOX(0, 0, 100, 100);
        ks->mapping_view.extents = BBOX(0, 0, 300, 100);
        const glm::mat4 m = ks->keystone_master_translation(ks->mapping_view);
        auto map = [&](float x, float y) { return m * glm::vec4(x, y, 0, 1); };
        const BBOX& b = ks->mapping_view.box;
        const float vw = b.x2 - b.x1, vh = b.y2 - b.y1;
        const float shift = r.menu_open ? vw * ks->mapping_view.get_menu_area_width() / (2 * 300) : 0;
        EXPECT_NEAR(map(0.5f, 0.5f).x, vw / 2 + shift, 1e-4);
        EXPECT_NEAR(map(0.5f, 0.5f).y, b.y1 + vh / 2, 1e-4);
        const float a = float(r.rh) / float(r.rw);
        const float height = map(0.5f, 1).y - map(0.5f, 0).y;
        const float width = map(1, 0.5f).x - map(0, 0.5f).x;
        EXPECT_NEAR(height, a >= 1 ? 2 * vh / 3 : 2 * vh / 3 * a, 1e-4);
        EXPECT_NEAR(height / width, a, 1e-4);
    }
}

TEST(KeystoneZorder, LiftsByAnyAmountAreTakenBackAtTheScopesEnd)
{
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 8, 8);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    {
        zorderhelper z;
        z.lift();
        z.lift(0.05f);
        EXPECT_NEAR((*kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX))[3][2], 0.0501f, 1e-6);
    }
    EXPECT_NEAR((*kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX))[3][2], 0.0f, 1e-7);
}
