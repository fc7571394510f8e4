// An element drawn in the keystone editor, read back from a target: the
// outline in the selection's colour, grid lines only outside Lock (never on
// the mask host), the UV view's translucent patch and the texture shift of the
// UV base pivot, the name button's leader line only while the button stands
// apart, the Mapping View's list drawn in order, and grids the fixed point
// arrays cannot hold drawing nothing.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "keystone_fixture.h"

using namespace kvl_keystone_test;

namespace {

// The target: 240 x 160 pixels at 60 pixels a unit, the unit square's lower
// left corner at pixel (60.5, 48.5), so the square's edges run through pixel
// centres.
constexpr int tw = 240, th = 160;
constexpr float ppu = 60;
constexpr float ox = 60.5f, oy = 48.5f;
const BBOX ortho(-ox / ppu, -oy / ppu, (tw - ox) / ppu, (th - oy) / ppu);

const glcolor black_rgb{0, 0, 0, 1};
constexpr uint8_t grey = 140;                          // 0.55
const kvl_test::rgba orange{255, 161, 0, 255};         // a selected outline
const kvl_test::rgba grey_line{grey, grey, grey, 255}; // grid, unselected outline
const kvl_test::rgba uv_red{102, 0, 0, 41};            // (1, 0, 0, 0.4) over nothing
const kvl_test::rgba nothing{0, 0, 0, 0};

class ElementDraw : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        ks->clear_elements();
        const float black[3] = {0, 0, 0};
        black_texture = solid(black);
        // No name text: the button's fill is read where the name would be.
        services.set(kvl_widget::tc, nullptr);
        // Pixel sizes are measured against a canvas 17 units wide: one of
        // 17 x 60 pixels shows a unit as this target does.
        saved_canvas_width = kvl_widget::breite;
        kvl_widget::breite = int64_t(17 * ppu);
        kvl_keystone2element::selected_pivots.clear();
    }
    void TearDown() override
    {
        kvl_keystone2element::selected_pivots.clear();
        kvl_pivot::moveset.clear();
        kvl_widget::breite = saved_canvas_width;
        keystone_fixture::TearDown();
    }

    // The unit square covered by a standard element of n x n pivots at grade
    // 8 showing `texture` (black by default).
    pattern_element* element(int n = 2, GLuint texture = 0)
    {
        auto* e = add_element(texture ? texture : black_texture, BBOX(-0.5f, -0.5f, 0.5f, 0.5f), n, 8);
        e->update_mesh_vbo();
        return e;
    }
    // One drawing into a new target with the element's texture bound.
    std::vector<uint8_t> draw(const std::function<void()>& what)
    {
        return draw_into(tw, th, ortho, [&] {
            glBindTexture(GL_TEXTURE_2D, black_texture);
            what();
        });
    }
    // A texture red in its left half, blue in its right half, kept until the test ends.
    GLuint red_blue_halves()
    {
        std::vector<uint8_t> bytes(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &bytes[(size_t(y) * size_t(w) + size_t(x)) * 4];
                const bool red = x < w / 2;
                p[0] = red ? 255 : 0, p[1] = 0, p[2] = red ? 0 : 255, p[3] = 255;
            }
        return keep(kvl_test::rgba_texture(w, h, bytes));
    }
    static int px(float unit_x) { return int(std::floor(ox + unit_x * ppu)); }
    static int py(float unit_y) { return int(std::floor(oy + unit_y * ppu)); }
    static kvl_test::rgba pixel(const std::vector<uint8_t>& image, int x, int y)
    {
        const uint8_t* p = &image[(size_t(y) * tw + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixel nearest in colour to `want` within `reach` pixels of (x, y),
    // so that a smoothed line counts wherever its centre falls.
    static kvl_test::rgba nearest(const std::vector<uint8_t>& image, int x, int y, kvl_test::rgba want,
                                  int reach = 1)
    {
        kvl_test::rgba best = pixel(image, x, y);
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const kvl_test::rgba c = pixel(image, x + dx, y + dy);
                if (distance(c, want) < distance(best, want))
                    best = c;
            }
        return best;
    }
    static int distance(kvl_test::rgba a, kvl_test::rgba b)
    {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
    static std::string name(kvl_test::rgba c)
    {
        return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
               std::to_string(c.a);
    }
    static bool blank(const std::vector<uint8_t>& image)
    {
        return std::all_of(image.begin(), image.end(), [](uint8_t v) { return v == 0; });
    }

    GLuint black_texture = 0;
    int64_t saved_canvas_width = 0;
};

} // namespace

// The outline follows the selection: orange while the element is selected,
// grey otherwise, on all four borders of the surface.
TEST_F(ElementDraw, TheOutlineShowsTheSelectionColour)
{
    pattern_element* e = element();
    struct row {
        const char* what;
        bool selected;
        kvl_test::rgba want;
    };
    for (const row& r : {row{"unselected", false, grey_line}, row{"selected", true, orange}}) {
        SCOPED_TRACE(r.what);
        e->ensure_selection_state(r.selected);
        ASSERT_EQ(e->is_selected(), r.selected);
        const std::vector<uint8_t> image = draw([e] { e->render(); });
        const struct {
            float x, y;
        } borders[] = {{0, 0.5f}, {1, 0.5f}, {0.5f, 0}, {0.5f, 1}};
        for (const auto& b : borders) {
            const kvl_test::rgba got = nearest(image, px(b.x), py(b.y), r.want);
            EXPECT_LE(distance(got, r.want), 12)
                << "border at " << b.x << "," << b.y << ": " << name(got) << " want " << name(r.want);
        }
    }
}

// Grid lines (grade 8: a line every eighth) in Element and Pivot Mode, none in
// Lock, none on the mask host in any mode; the surface between stays dark.
TEST_F(ElementDraw, GridLinesOnlyOutsideLockAndNeverOnTheMaskHost)
{
    pattern_element* standard = element();
    auto* mask_host = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8,
                                                   kvl_keystone2element::kind_bitmask);
    mask_host->set_translation_xy(0.5f, 0.5f);
    mask_host->update_mesh_vbo();
    struct row {
        const char* what;
        kvl_keystone2element* e;
        keystone2element_construction_mode_t mode;
        bool grid;
    };
    const row rows[] = {
        {"standard, Lock", standard, keystone2element_lock, false},
        {"standard, Element Mode", standard, keystone2element_element_mode, true},
        {"standard, Pivot Mode", standard, keystone2element_pivot_mode, true},
        {"mask host, Element Mode", mask_host, keystone2element_element_mode, false},
        {"mask host, Pivot Mode", mask_host, keystone2element_pivot_mode, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.e->set_construction_mode(r.mode);
        const std::vector<uint8_t> image = draw([&r] { r.e->render(); });
        // On the middle line (x = 4/8) between two row lines, and in a cell.
        const kvl_test::rgba on_line = nearest(image, px(0.5f), py(0.3125f), grey_line);
        const kvl_test::rgba in_cell = pixel(image, px(0.5625f), py(0.3125f));
        if (r.grid) {
            EXPECT_LE(distance(on_line, grey_line), 12) << name(on_line);
        } else {
            EXPECT_LE(on_line.r, 10) << name(on_line);
        }
        EXPECT_LE(in_cell.r, 10) << name(in_cell);
    }
}

// The UV view's patch is translucent red over the texture box alone, shifted
// with the UV base pivot; the Mapping View samples the texture shifted by the
// same amount.
TEST_F(ElementDraw, TheUvBasePivotShiftsThePatchAndTheSampledTexture)
{
    const GLuint texture = red_blue_halves();
    pattern_element* e = element(2, texture);
    e->fopacity = 1;
    struct row {
        float shift;
        // Where the UV patch shows, and the colour the Mapping View shows at x = 0.45.
        float patch_left, patch_right;
        bool red_at_045;
    };
    for (const row& r : {row{0, 0, 1, true}, row{0.1f, 0.1f, 1.1f, false}}) {
        SCOPED_TRACE(testing::Message() << "shift " << r.shift);
        e->base_pivot_uv.set_translation_xy(r.shift, 0);
        const std::vector<uint8_t> uv = draw([e] { e->render_uv(); });
        // Inside the patch, clear of its outline.
        for (float x : {r.patch_left + 0.05f, r.patch_right - 0.05f}) {
            const kvl_test::rgba c = pixel(uv, px(x), py(0.5f));
            EXPECT_TRUE(distance(c, uv_red) <= 2 && std::abs(c.a - uv_red.a) <= 2) << x << ": " << name(c);
        }
        // Outside it nothing.
        EXPECT_EQ(pixel(uv, px(r.patch_left - 0.05f), py(0.5f)), nothing);
        EXPECT_EQ(pixel(uv, px(r.patch_right + 0.05f), py(0.5f)), nothing);

        // The texture coordinate at x = 0.45 is 0.45 + shift: red below 0.5.
        const std::vector<uint8_t> pos = [&] {
            return draw_into(tw, th, ortho, [&] {
                glBindTexture(GL_TEXTURE_2D, texture);
                e->render();
            });
        }();
        const kvl_test::rgba c = pixel(pos, px(0.45f), py(0.5f));
        if (r.red_at_045) {
            EXPECT_TRUE(c.r > 200 && c.b < 40) << name(c);
        } else {
            EXPECT_TRUE(c.b > 200 && c.r < 40) << name(c);
        }
    }
    // Not shown in the UV view: nothing at all.
    e->base_pivot_uv.set_translation_xy(0, 0);
    e->bshow_in_uv = false;
    EXPECT_TRUE(blank(draw([e] { e->render_uv(); })));
}

// Which part of the content the Mapping View shows: the pivots' uvs, moved by
// the UV base pivot; with a helper picture and the element's uvs not used, the
// picture spread evenly over the grid whatever the uvs, as the output mesh does.
TEST_F(ElementDraw, TheMappingViewSamplesTheUvsOrSpreadsAHelperPicture)
{
    const GLuint texture = red_blue_halves();
    struct spot {
        float x;
        bool red;
    };
    struct row {
        const char* what;
        std::function<void(pattern_element&)> setup;
        std::vector<spot> spots;
    };
    auto halve_uvs = [](pattern_element& e) {
        for (const auto& p : e.pivots)
            p->set_uv(wxRealPoint(p->get_uv_u() / 2, p->get_uv_v()));
    };
    auto helper = [](pattern_element& e, bool own_uvs) {
        e.helper_texture = "Grid";
        e.helper_texture_size = "1920x1080";
        e.use_element_uv = own_uvs;
    };
    const row rows[] = {
        {"the uvs", [](pattern_element&) {}, {{0.45f, true}, {0.55f, false}}},
        {"uvs over the left half", halve_uvs, {{0.45f, true}, {0.9f, true}}},
        {"uvs over the left half, base pivot 0.5 right",
         [&](pattern_element& e) {
             halve_uvs(e);
             e.base_pivot_uv.set_translation_xy(0.5f, 0);
         },
         {{0.1f, false}, {0.9f, false}}},
        {"helper picture spread evenly",
         [&](pattern_element& e) {
             halve_uvs(e);
             e.base_pivot_uv.set_translation_xy(0.5f, 0);
             helper(e, false);
         },
         {{0.45f, true}, {0.55f, false}}},
        {"helper picture on the element's uvs",
         [&](pattern_element& e) {
             halve_uvs(e);
             helper(e, true);
         },
         {{0.45f, true}, {0.9f, true}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->elements.clear();
        pattern_element* e = element(2, texture);
        e->fopacity = 1;
        r.setup(*e);
        ASSERT_EQ(e->get_uses_helper_texture(), e->helper_texture == "Grid");
        const std::vector<uint8_t> image = draw_into(tw, th, ortho, [&] {
            glBindTexture(GL_TEXTURE_2D, texture);
            e->render();
        });
        for (const spot& s : r.spots) {
            const kvl_test::rgba c = pixel(image, px(s.x), py(0.5f));
            if (s.red) {
                EXPECT_TRUE(c.r > 200 && c.b < 40) << s.x << ": " << name(c);
            } else {
                EXPECT_TRUE(c.b > 200 && c.r < 40) << s.x << ": " << name(c);
            }
        }
    }
}

// The name button (its default place is above the last grid corner) draws a
// leader line from its nearest corner to the nearest grid corner only while
// its box stands apart from the element's; in Lock it is drawn only while it
// has the focus (the pointer is elsewhere).
TEST_F(ElementDraw, TheNameButtonsLeaderLineOnlyWhenApart)
{
    pattern_element* e = element();
    // The button is 150 x 20 pixels: 2.5 x 1/3 units here.
    struct row {
        const char* what;
        keystone2element_construction_mode_t mode;
        bool focus;
        float bx, by;      // button position in the element's frame
        float lx, ly;      // a point halfway along the leader line, unit square
        bool line, button; // drawn?
    };
    const row rows[] = {
        // Above the last corner (0.5, 0.5): a vertical line from (1, 1.11) down to (1, 1).
        {"above, apart", keystone2element_element_mode, false, 0.5f, 0.61f, 1.0f, 1.055f, true, true},
        // Lower left of the first corner: from (0.4, -0.167) to (0, 0).
        {"lower left, apart", keystone2element_element_mode, false, -2.6f, -1.0f, 0.2f, -0.0833f, true, true},
        // Over the element's upper left: the line would run from (0.2, 0.9) to
        // (0, 1). (In Lock with the focus: no grid lines near the line's path.)
        {"overlapping", keystone2element_lock, true, -0.3f, 0.4f, 0.1f, 0.95f, false, true},
        {"Lock, pointer elsewhere", keystone2element_lock, false, 0.5f, 0.61f, 1.0f, 1.055f, false, false},
        {"Lock, button has the focus", keystone2element_lock, true, 0.5f, 0.61f, 1.0f, 1.055f, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        e->set_construction_mode(r.mode);
        e->base_pivot_name.focus = r.focus ? 1 : 0;
        e->base_pivot_name.set_translation_xy(r.bx, r.by);
        const std::vector<uint8_t> image = draw([e] { e->render(); });
        const kvl_test::rgba line = nearest(image, px(r.lx), py(r.ly), grey_line);
        if (r.line) {
            EXPECT_LE(distance(line, grey_line), 30) << name(line);
        } else {
            EXPECT_GE(distance(line, grey_line), 100) << name(line);
        }
        // Inside the button, clear of its outline: its dark fill, or nothing.
        const kvl_test::rgba fill = pixel(image, px(0.5f + r.bx + 1.25f), py(0.5f + r.by + 0.17f));
        if (r.button) {
            EXPECT_TRUE(fill.a > 200 && fill.r > 15 && fill.r < 35) << name(fill);
        } else {
            EXPECT_EQ(fill, nothing) << name(fill);
        }
    }
    e->base_pivot_name.focus = 0;
}

// The Mapping View: the framed output square, then the listed elements of
// editor kinds in list order, later ones over earlier ones.
TEST_F(ElementDraw, TheMappingViewDrawsTheEditorKindsInListOrder)
{
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
    pattern_element* lower = element(2, solid(red));
    pattern_element* upper = element(2, solid(green));
    lower->fopacity = upper->fopacity = 1;
    // The upper element covers the right half only: its first column moves
    // to the middle.
    for (size_t i : {0, 1})
        upper->pivots[i]->set_translation_x(0);
    struct row {
        const char* what;
        std::set<int> kinds;
        bool swapped;
        kvl_test::rgba left, right;
    };
    const kvl_test::rgba r{255, 0, 0, 255}, g{0, 255, 0, 255}, quad{115, 115, 115, 255};
    const row rows[] = {
        {"both", {0, 1, 2, 3, 4, 5}, false, r, g},
        {"order swapped", {0, 1, 2, 3, 4, 5}, true, r, r},
        {"standard kind left out", {1, 2, 3, 4, 5}, false, quad, quad},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.what);
        ks->editor_kinds = rw.kinds;
        ks->elements.clear();
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(rw.swapped ? upper : lower));
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(rw.swapped ? lower : upper));
        const std::vector<uint8_t> image = draw_into(tw, th, ortho, [this] { ks->render_panel_pos(); });
        const kvl_test::rgba left = pixel(image, px(0.25f), py(0.3f));
        const kvl_test::rgba right = pixel(image, px(0.75f), py(0.3f));
        EXPECT_LE(distance(left, rw.left), 3) << name(left);
        EXPECT_LE(distance(right, rw.right), 3) << name(right);
    }
}

// The grid lines are the evaluators' own lines over the current map: what
// render_inner_mesh draws is, pixel for pixel within the rounding of the
// smoothed edges, what glEvalMesh2 in GL_LINE mode draws for the same map,
// for warped grids of 2, 3 and 8 pivots at low and high grades, over the
// positions and over the uvs.
TEST_F(ElementDraw, GridLinesAreTheEvaluatorsLines)
{
    struct row {
        const char* what;
        int n, grade;
        bool uv;
    };
    const row rows[] = {
        {"2 x 2 at grade 2", 2, 2, false},   {"3 x 3 at grade 7", 3, 7, false},
        {"8 x 8 at grade 32", 8, 32, false}, {"8 x 8 at grade 128", 8, 128, false},
        {"3 x 3 over the uvs", 3, 9, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->elements.clear();
        pattern_element* e = element(r.n);
        e->iprecision = r.grade;
        e->set_construction_mode(keystone2element_pivot_mode);
        // An uneven warp, different along the rows and the columns.
        for (int i = 0; i < r.n * r.n; ++i) {
            kvl_keystone2pivot& pv = *e->pivots[size_t(i)];
            const float dx = 0.03f * float(i % 3) - 0.02f, dy = 0.05f * float(i % 2) - 0.01f * float(i / r.n);
            pv.set_translation_xy(pv.translation_x + dx, pv.translation_y + dy);
            pv.set_uv(wxRealPoint(pv.get_uv_u() * 0.8 + 0.1 * dy, pv.get_uv_v() * 0.9 + 0.05 + dx));
        }
        const auto ours = [&] { e->render_inner_mesh(); };
        const auto evaluators = [&] {
            glautorestorer smooth(GL_LINE_SMOOTH, 1);
            glcolor(0.55f, 0.55f, 0.55f, 1).set_color();
            glMapGrid2f(r.grade, 0, 1, r.grade, 0, 1);
            glEvalMesh2(GL_LINE, 0, r.grade, 0, r.grade);
        };
        // The map loaded as the Mapping View loads it, then the lines.
        const auto mapped = [&](const std::function<void()>& lines) {
            return draw([&] {
                glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
                e->read_and_map_vertices(1, r.uv ? 1 : 0);
                lines();
            });
        };
        const std::vector<uint8_t> image = mapped(ours);
        const std::vector<uint8_t> reference = mapped(evaluators);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        int differ = 0, most = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            const int d = std::abs(int(image[i]) - int(reference[i]));
            differ += d > 0;
            most = std::max(most, d);
        }
        EXPECT_LE(most, 2) << differ << " channels differ";
        EXPECT_FALSE(blank(image));
    }
}

// Grids at the limits draw; a grid count outside them, a pivot list shorter
// than the count says or an empty pivot handle draws nothing in either view
// and reads no point beyond the fixed arrays.
TEST_F(ElementDraw, GridsOutsideTheLimitsDrawNothing)
{
    struct row {
        const char* what;
        int n;
        std::function<void(kvl_keystone2element&)> spoil;
        bool drawn;
    };
    const row rows[] = {
        {"2 x 2", 2, [](kvl_keystone2element&) {}, true},
        {"8 x 8", 8, [](kvl_keystone2element&) {}, true},
        {"count 9 over an 8 x 8 list", 8, [](kvl_keystone2element& e) { e.inumpivots = 9; }, false},
        {"count 1", 2, [](kvl_keystone2element& e) { e.inumpivots = 1; }, false},
        {"count 0", 2, [](kvl_keystone2element& e) { e.inumpivots = 0; }, false},
        {"count 8 over a 3 x 3 list", 3, [](kvl_keystone2element& e) { e.inumpivots = 8; }, false},
        {"an empty handle in the list", 3,
         [](kvl_keystone2element& e) { e.pivots[4] = kvl_wptr<kvl_keystone2pivot>(); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->elements.clear();
        pattern_element* e = element(r.n);
        const float white[3] = {1, 1, 1};
        e->texture = solid(white);
        e->fopacity = 1;
        e->set_construction_mode(keystone2element_element_mode);
        e->ensure_selection_state(true);
        r.spoil(*e);
        while (glGetError() != GL_NO_ERROR) {
        }
        const std::vector<uint8_t> pos = draw_into(tw, th, ortho, [e] {
            e->bind_current_render_texture();
            e->render();
        });
        const std::vector<uint8_t> uv = draw([e] {
            e->read_and_map_vertices(1, 1);
            e->render_textures();
            e->render_inner_mesh();
            e->render_element_outline(1);
            e->render_uv();
        });
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (r.drawn) {
            // White content in grid cells in the middle and at the corners.
            for (const auto& [x, y] :
                 {std::pair{0.5625f, 0.5625f}, {0.0625f, 0.0625f}, {0.9375f, 0.9375f}, {0.0625f, 0.9375f}}) {
                const kvl_test::rgba c = pixel(pos, px(x), py(y));
                EXPECT_TRUE(c.r > 240 && c.g > 240 && c.b > 240) << x << "," << y << ": " << name(c);
            }
            const kvl_test::rgba c = pixel(uv, px(0.3f), py(0.3f));
            EXPECT_LE(distance(c, uv_red), 2) << name(c);
        } else {
            EXPECT_TRUE(blank(pos));
            EXPECT_TRUE(blank(uv));
        }
        e->ensure_selection_state(false);
    }
}
