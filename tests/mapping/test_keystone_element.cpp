// Keystone elements: the pivot grid, its mesh buffers, pivot operations,
// pivot XML and the element's undo; lifetimes of elements and pivots.
#include <tinyxml.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include <wx/defs.h>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2elementcontrol.h"
#include "mapping/kvl_no_notification_scope.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_splineinterpolator.h"

using namespace kvl_keystone_test;

namespace {

// Gives the tests below an element registered in the keystone and reads its mesh back from GL. The
// read helpers rely on buffers that exist, so a test calls draw() first.
class KeystoneElement : public keystone_fixture {
protected:
    // The element goes into ks->elements before the raw pointer is returned, so it is part of the
    // keystone for the rest of the test. Position box and texture box are fixed: pivots start in
    // -0.5..0.5 and uvs in 0..1, which the expected numbers below build on.
    kvl_keystone2element* make(int n, int precision = 10)
    {
        auto* e = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), n, precision,
                                               kvl_keystone2element::kind_element);
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    // Returns 8 floats per vertex: x, y, then r, g, b, a, then u, v. Vertex i therefore starts at
    // i * 8.
    static std::vector<float> vertices(const kvl_keystone2element& e)
    {
        // The size comes from the precision the buffers were last built with, not from iprecision,
        // which a test may have changed since. Precision 2 gives 3 * 3 vertices, so 72 floats.
        const int p = e.built_precision();
        std::vector<float> v(size_t(p + 1) * size_t(p + 1) * 8);
        glBindBuffer(GL_ARRAY_BUFFER, e.vertex_buffer());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(v.size() * sizeof(float)), v.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return v;
    }
    // Each of the p * p cells is two triangles, so six indices; precision 2 gives 24.
    static std::vector<unsigned> indices(const kvl_keystone2element& e)
    {
        const int p = e.built_precision();
        std::vector<unsigned> v(size_t(p) * size_t(p) * 6);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.index_buffer());
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(v.size() * sizeof(unsigned)), v.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return v;
    }
};

// Receives reports of pivots as a journal of (id, kind).
class report_sink : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::ioreceiver_widget; }
    // Only id and kind are kept; the value of a report is dropped, so tests can compare the whole
    // journal without rounding.
    void callback(KVL_CALLBACK cb) override { journal.push_back({cb.id_number(), cb.kind_number()}); }
    std::vector<std::pair<int, int>> journal;
};

} // namespace

// ---------------------------------------------------------------- the grid

TEST_F(KeystoneElement, AFreshGridRunsDownEachColumnOverBothBoxes)
{
    for (int n : {2, 3, 8}) {
        SCOPED_TRACE(n);
        const kvl_keystone2element& e = *make(n);
        ASSERT_EQ(e.pivots.size(), size_t(n * n));
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                // The pivot list is column by column: with n = 3, column 1 and row 2 is index 5.
                // There fc = 0.5 and fr = 1, so the pivot lies at (0, 0.5) with uv (0.5, 1).
                const kvl_keystone2pivot& p = *e.pivots[size_t(c * n + r)];
                const double fc = double(c) / (n - 1), fr = double(r) / (n - 1);
                EXPECT_NEAR(p.translation_x, -0.5 + fc, 1e-6);
                EXPECT_NEAR(p.translation_y, -0.5 + fr, 1e-6);
                EXPECT_NEAR(p.get_uv_u(), fc, 1e-6);
                EXPECT_NEAR(p.get_uv_v(), fr, 1e-6);
                EXPECT_NEAR(p.uv_normalized.x, fc, 1e-9);
                EXPECT_NEAR(p.uv_normalized.y, fr, 1e-9);
                // Tooltips count from 1, so index 5 reads "6".
                EXPECT_EQ(p.get_tooltip(), wxString::Format("%d", c * n + r + 1));
                // The four channels add up to 4 when the pivot is opaque white.
                const glcolor col = p.get_color();
                EXPECT_EQ(col.r + col.g + col.b + col.a, 4.0f);
            }
        // The name button sits above the last pivot.
        EXPECT_NEAR(e.base_pivot_name.translation_y, 0.61, 1e-6);
    }
}

// What survives a rebuild is the shape and the colours, not the objects: even 3 -> 3 replaces all
// pivots by new ones. Code that holds a pivot across initPivots(0) therefore holds one that is no
// longer in the grid.
TEST_F(KeystoneElement, ResamplingKeepsTheShapeAndTheSameCountKeepsEveryPivot)
{
    struct row {
        int from, to;
    };
    for (const row& t : {row{2, 3}, row{3, 2}, row{3, 3}, row{2, 8}}) {
        SCOPED_TRACE(testing::Message() << t.from << " -> " << t.to);
        kvl_keystone2element& e = *make(t.from);
        // A distorted grid: one corner pulled out and coloured.
        kvl_keystone2pivot& corner = *e.pivots.back();
        corner.set_translation_xy(0.9f, 0.7f);
        corner.color = glcolor(1, 0, 0, 1);
        std::set<const kvl_keystone2pivot*> before;
        for (auto& h : e.pivots)
            before.insert(h.get());
        // The new count has to be in place first, since initPivots() lays out the grid from
        // inumpivots. Its argument 0 resamples the present shape, while 1 (below) throws that
        // shape away.
        e.inumpivots = t.to;
        e.initPivots(0);
        ASSERT_EQ(e.pivots.size(), size_t(t.to * t.to));
        for (auto& h : e.pivots)
            EXPECT_EQ(before.count(h.get()), 0u) << "new pivot objects";
        const kvl_keystone2pivot& first = *e.pivots.front();
        const kvl_keystone2pivot& last = *e.pivots.back();
        EXPECT_NEAR(first.translation_x, -0.5, 1e-6);
        EXPECT_NEAR(last.translation_x, 0.9, 1e-6);
        EXPECT_NEAR(last.translation_y, 0.7, 1e-6);
        // Green tells the red corner from a white one: it is 0 for the colour set above and 1
        // after a reset.
        EXPECT_EQ(last.get_color().g, 0.0f);
        if (t.to == 3 && t.from == 2) {
            // The middle pivot lies at the centre of the four corners.
            const kvl_keystone2pivot& mid = *e.pivots[4];
            // In numbers the centre is x = 0.4 / 4 = 0.1 and y = 0.2 / 4 = 0.05. Index 4 is column
            // 1, row 1 of the 3 x 3 grid.
            EXPECT_NEAR(mid.translation_x, (-0.5 - 0.5 + 0.5 + 0.9) / 4, 1e-6);
            EXPECT_NEAR(mid.translation_y, (-0.5 + 0.5 - 0.5 + 0.7) / 4, 1e-6);
        }
        // A reset lays it out flat again, white.
        e.initPivots(1);
        EXPECT_NEAR(e.pivots.back()->translation_x, 0.5, 1e-6);
        EXPECT_EQ(e.pivots.back()->get_color().g, 1.0f);
    }
}

// The pivot count is held in 2..8 and the precision in 2..128, both at creation. The lower bound
// matters for the layout, as a grid of one pivot would make the step 1 / (n - 1) a division by
// zero.
TEST_F(KeystoneElement, CountsOutsideTheirRangeAreHeldInsideIt)
{
    struct row {
        int pivots, precision, want_pivots, want_precision;
    };
    // The rows take values just outside each end and far outside it: 9 pivots become 8, precision
    // 129 becomes 128, and -4 pivots become 2.
    for (const row& t : {row{0, 1, 2, 2}, row{1, 0, 2, 2}, row{9, 129, 8, 128}, row{-4, 100000, 2, 128}}) {
        SCOPED_TRACE(testing::Message() << t.pivots << " " << t.precision);
        kvl_keystone2element& e = *make(t.pivots, t.precision);
        EXPECT_EQ(e.inumpivots, t.want_pivots);
        EXPECT_EQ(e.iprecision, t.want_precision);
        EXPECT_EQ(e.pivots.size(), size_t(t.want_pivots * t.want_pivots));
        // Set from outside afterwards: a rebuild holds it again.
        e.inumpivots = 64;
        e.initPivots(1);
        EXPECT_EQ(e.inumpivots, kvl_keystone2element::max_pivots);
    }
}

TEST_F(KeystoneElement, NoHelperPictureSizesMeansNoHelperPicture)
{
    // The list is static and shared, so it is emptied only around the creation and put back before
    // anything is checked. Later tests then find it whole.
    const wxArrayString saved = kvl_keystone2elementcontrol::tex_sizes;
    kvl_keystone2elementcontrol::tex_sizes.Clear();
    kvl_keystone2element& e = *make(2);
    kvl_keystone2elementcontrol::tex_sizes = saved;
    EXPECT_EQ(e.helper_texture_size, "");
    // Naming a picture afterwards does not switch it on when the element was created without sizes
    // to choose from.
    e.helper_texture = "Raster_White";
    EXPECT_FALSE(e.get_uses_helper_texture());
}

TEST_F(KeystoneElement, ContentTextureByKind)
{
    kvl_keystone2element& e = *make(2);
    // No renderer and no tracks here: the black texture stands in.
    EXPECT_EQ(e.get_current_texture(), kvl_globalmediacache::blacktex);
    // A track number alone is not enough to leave the fallback; there is no such track to take a
    // picture from.
    e.video_track_number = 2;
    EXPECT_EQ(e.get_current_texture(), kvl_globalmediacache::blacktex);
    // This one is created directly and not added to the keystone's list; only its choice of
    // texture matters here.
    auto* black = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 2,
                                               kvl_keystone2element::kind_blacklevel);
    black->video_track_number = 1;
    EXPECT_EQ(black->get_current_texture(), kvl_globalmediacache::blacktex);
}

// ---------------------------------------------------------------- the mesh

TEST_F(KeystoneElement, ABilinearMeshReadBackFromItsBuffers)
{
    // Two pivots a side at precision 2 give a 3 x 3 vertex mesh, small enough to write out in
    // full.
    kvl_keystone2element& e = *make(2, 2);
    e.pivots[0]->color = glcolor(0, 0, 0, 0.5f);
    e.draw();
    ASSERT_EQ(e.built_precision(), 2);
    // A cell whose first vertex is i becomes i, i+1, i+3 and i+1, i+4, i+3, where 3 is the vertex
    // count per line (precision + 1). The last cell starts at 4 and gives 4, 5, 7, 5, 8, 7.
    EXPECT_EQ(indices(e), (std::vector<unsigned>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4,
                                                 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7}));
    const std::vector<float> v = vertices(e);
    auto vertex = [&](int i) { return &v[size_t(i) * 8]; };
    EXPECT_FLOAT_EQ(vertex(4)[0], 0);
    EXPECT_FLOAT_EQ(vertex(4)[1], 0);
    // Vertex P runs along the columns: pivot (column 1, row 0).
    EXPECT_FLOAT_EQ(vertex(2)[0], 0.5f);
    // Neighbouring vertices run across the columns, while the pivot list runs down them. Vertex 2
    // thus belongs to pivot 2 (column 1, row 0), but vertex 6 would belong to pivot 1.
    EXPECT_FLOAT_EQ(vertex(2)[1], -0.5f);
    // Colour interpolated, alpha always 1; uv at the corners.
    EXPECT_FLOAT_EQ(vertex(0)[2], 0);
    // Pivot 0 has alpha 0.5, yet the vertex on it carries 1: a pivot's alpha does not reach the
    // mesh.
    EXPECT_FLOAT_EQ(vertex(0)[5], 1);
    // The centre takes a quarter of each corner: red is (0 + 1 + 1 + 1) / 4 = 0.75.
    EXPECT_FLOAT_EQ(vertex(4)[2], 0.75f);
    EXPECT_FLOAT_EQ(vertex(8)[6], 1);
    EXPECT_FLOAT_EQ(vertex(8)[7], 1);
    // The element's box is the pivots' bounds.
    EXPECT_FLOAT_EQ(e.box.x1, -0.5f);
    EXPECT_FLOAT_EQ(e.box.y2, 0.5f);
}

TEST_F(KeystoneElement, AMovedMiddlePivotPullsTheSurfaceAQuarterOfTheWay)
{
    kvl_keystone2element& e = *make(3, 4);
    e.draw();
    e.pivots[4]->set_translation_xy(0.2f, 0);
    // The move is followed by notify_changed(), after which the mesh is marked and the next draw()
    // rebuilds it.
    e.pivots[4]->notify_changed();
    EXPECT_TRUE(e.mesh_dirty);
    e.draw();
    const std::vector<float> v = vertices(e);
    const int mid = 2 * 5 + 2;
    // With three control points a Bezier curve weighs the middle one by 1/2 at its centre. Applied
    // in both directions that is 1/4, so a pull of 0.2 moves the surface by 0.05, while the
    // corners stay on their pivots.
    EXPECT_NEAR(v[size_t(mid) * 8], 0.05, 1e-6);
    EXPECT_NEAR(v[0], -0.5, 1e-6);
    EXPECT_NEAR(v[size_t(24) * 8], 0.5, 1e-6);
}

TEST_F(KeystoneElement, EvenHelperUvsIgnoreThePivotsAndVideoUvsFollowTheBasePivot)
{
    kvl_keystone2element& e = *make(2, 2);
    e.pivots.back()->set_uv(wxRealPoint(0.5, 0.5));
    // The base pivot is an offset added to the uvs: the last corner gets 0.5 + 0.25 = 0.75, and
    // the first 0 + 0.25.
    e.base_pivot_uv.set_translation_xy(0.25f, 0);
    e.draw();
    std::vector<float> v = vertices(e);
    EXPECT_FLOAT_EQ(v[8 * 8 + 6], 0.75f);
    EXPECT_FLOAT_EQ(v[0 * 8 + 6], 0.25f);
    e.helper_texture = "Raster_White";
    e.helper_texture_size = "1920x1080";
    // With a helper picture in use and the element's own uvs turned off, the mesh gets an even
    // 0..1 spread. Neither the last pivot's uv of 0.5 nor the 0.25 offset shows any more.
    e.use_element_uv = false;
    // The settings above are written straight into the fields, so the rebuild is asked for
    // explicitly before drawing.
    e.trigger_mesh_vao_update();
    e.draw();
    v = vertices(e);
    EXPECT_FLOAT_EQ(v[8 * 8 + 6], 1);
    EXPECT_FLOAT_EQ(v[8 * 8 + 7], 1);
    EXPECT_FLOAT_EQ(v[0 * 8 + 6], 0);
}

TEST_F(KeystoneElement, APrecisionRestoredByUndoRebuildsTheBuffers)
{
    kvl_keystone2element& e = *make(2, 4);
    e.store_undo_checkpoint(kvl_undo_store_always);
    e.iprecision = 32;
    e.draw();
    EXPECT_EQ(e.built_precision(), 32);
    // The second checkpoint records precision 32, which lets undo() step back to the first one
    // with 4.
    e.store_undo_checkpoint(kvl_undo_store_always);
    // Clearing the mark makes the check strict: the buffers must be rebuilt because of the undo
    // itself, not because of a mark left over from before.
    e.mesh_dirty = false;
    e.undo();
    EXPECT_EQ(e.iprecision, 4);
    e.draw();
    EXPECT_EQ(e.built_precision(), 4);
    // Also with the mark cleared behind its back: the counts differ.
    e.iprecision = 16;
    e.mesh_dirty = false;
    e.draw();
    EXPECT_EQ(e.built_precision(), 16);
}

// Pivot moves keep the triangles; a precision change between them must not.
TEST_F(KeystoneElement, TheTrianglesFollowEachPrecisionThroughPivotOnlyRebuilds)
{
    kvl_keystone2element& e = *make(2, 2);
    // The sequence returns to 2 after 3, so indices kept from an earlier, different size would
    // show up too.
    for (const int p : {2, 3, 2, 5}) {
        e.iprecision = p;
        e.draw();
        // Pivot 3 is the last corner of the 2 x 2 grid. Its x depends on the precision (0.53 for
        // 3, 0.55 for 5), so vertices left from an earlier round cannot match.
        e.pivots[3]->set_translation_xy(0.5f + 0.01f * float(p), 0.5f);
        e.pivots[3]->notify_changed();
        e.draw();
        std::vector<unsigned> want;
        // The expected triangles come from the element's own generator at the present precision.
        // What is checked is that the buffer holds them, not their layout, which the bilinear test
        // above writes out.
        e.create_indices(want);
        ASSERT_EQ(e.built_precision(), p);
        EXPECT_EQ(indices(e), want) << "precision " << p;
        // The last vertex sits on the moved corner pivot.
        const std::vector<float> v = vertices(e);
        EXPECT_NEAR(v[v.size() - 8], 0.5f + 0.01f * float(p), 1e-6) << "precision " << p;
    }
}

// A standard element flat in all its values is drawn as the two triangles
// through its corners; anything else, or another kind, as all its cells. The
// flat ones show the pixels of the same shape drawn as cells (a corner's
// colour a hair off flat).
TEST_F(KeystoneElement, FlatStandardElementsDrawTheirCornersOnlyAndShowThePixelsOfTheirCells)
{
    const GLuint picture = quarters();
    struct shape {
        const char* name;
        int n;
        // Applied to the fresh element before its first draw; flat says whether two triangles may
        // replace the cells afterwards.
        std::function<void(kvl_keystone2element&)> change;
        bool flat;
    };
    const std::vector<shape> shapes = {
        {"rectangle", 2, [](kvl_keystone2element&) {}, true},
        {"parallelogram", 2,
         [](kvl_keystone2element& e) {
             // Its slanted sides meet no pixel centre exactly (where the fill
             // rule may break a tie either way).
             e.pivots[1]->set_translation_xy(-0.17f, 0.4f);
             // Both upper corners are shifted right by 0.23 (from -0.4 to -0.17 and from 0.4 to
             // 0.63), so opposite sides stay parallel and equal, and the shape remains flat.
             e.pivots[3]->set_translation_xy(0.63f, 0.4f);
         },
         true},
        {"3 x 3 regular grid, texture box moved", 3,
         [](kvl_keystone2element& e) {
             // The mapping is linear: u of 0, 0.5 and 1 would become 0.25, 0.5 and 0.75. Even
             // steps stay even, so the element still counts as flat.
             for (auto& h : e.pivots)
                 h->set_uv(wxRealPoint(h->get_uv_u() * 0.5 + 0.25, h->get_uv_v()));
         },
         true},
        {"trapezoid", 2, [](kvl_keystone2element& e) { e.pivots[3]->set_translation_xy(0.3f, 0.5f); }, false},
        {"3 x 3, middle pulled", 3,
         [](kvl_keystone2element& e) { e.pivots[4]->set_translation_xy(0.1f, 0.05f); }, false},
        {"one dark corner", 2,
         [](kvl_keystone2element& e) { e.pivots[0]->color = glcolor(0.2f, 0.2f, 0.2f, 1); }, false},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> shown[2];
        // The first pass draws the shape as it is. The second takes 2e-5 off one corner's red,
        // about 0.005 of an 8-bit step: too little to see, but enough to make a flat element draw
        // all its cells.
        for (int off = 0; off < 2; ++off) {
            // Each pass starts with an empty keystone, so that the picture holds this one element
            // only.
            ks->clear_elements();
            pattern_element& e = *add_element(picture, BBOX(-0.4f, -0.4f, 0.4f, 0.4f), s.n, 8);
            s.change(e);
            if (off)
                e.pivots[0]->color.r -= 2e-5f;
            shown[off] = pass();
            // Asked after the pass, when the mesh has been built from the changed pivots. Shapes
            // that are not flat must say no in both passes.
            EXPECT_EQ(e.draws_corners_only(), s.flat && !off);
        }
        if (!s.flat)
            continue;
        ASSERT_EQ(shown[0].size(), shown[1].size());
        int differing = 0;
        // Compares channel by channel and lets a difference of one step pass, which rounding
        // between the two meshes can cause.
        for (size_t i = 0; i < shown[0].size(); ++i)
            differing += std::abs(int(shown[0][i]) - int(shown[1][i])) > 1;
        EXPECT_EQ(differing, 0) << "the two triangles show other pixels than the cells";
    }

    // Another kind draws its cells through its own program, flat or not.
    ks->clear_elements();
    auto* edge = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8,
                                              kvl_keystone2element::kind_softedge);
    // Builds the mesh without drawing, so the answer reflects a finished mesh. The element is a
    // plain rectangle, hence only its kind can make the result false.
    edge->update_mesh_vbo();
    EXPECT_FALSE(edge->draws_corners_only());
}

// ---------------------------------------------------------------- operations

TEST_F(KeystoneElement, RotationIsATrueCircleOnA16To9Output)
{
    // Height over width is 1080 / 1920 = 0.5625. Turning in output coordinates without this factor
    // would give an ellipse on the screen.
    set_result_size(1920, 1080);
    kvl_keystone2element& e = *make(2);
    kvl_keystone2pivot& p = *e.pivots[0];
    p.set_translation_xy(0.5f, 0);
    e.mesh_dirty = false;
    e.rotate_pivots();
    EXPECT_FALSE(e.mesh_dirty) << "no change of angle, no work";
    // The angle is in hundredths of a degree, so 9000 is a quarter turn, and it takes the pivot
    // from the right to the negative y side.
    e.frotation = 9000;
    e.rotate_pivots();
    EXPECT_NEAR(p.translation_x, 0, 1e-5);
    // 0.5 of the width and 0.8889 of the height are the same length: 0.5 * 1920 = 0.8889 * 1080 =
    // 960.
    EXPECT_NEAR(p.translation_y, -0.5 / 0.5625, 1e-5);
    EXPECT_TRUE(e.mesh_dirty);
    // Angles are absolute while the pivots are moved by the difference to the last applied angle,
    // so going back to 0 turns them back to the start.
    e.frotation = 0;
    e.rotate_pivots();
    EXPECT_NEAR(p.translation_x, 0.5, 1e-5);
    EXPECT_NEAR(p.translation_y, 0, 1e-5);
}

TEST_F(KeystoneElement, ScalingIsRelativeToTheLastAppliedScale)
{
    struct row {
        int scale;
        float want; // x of the pivot that started at -0.5
    };
    kvl_keystone2element& e = *make(2);
    // The rows build on each other through applied_scale. From 100 to 200 the factor is 2, from
    // 200 to 50 it is 0.25, and from 50 to 100 it is 2 again. A scale of 0 acts as 1, giving -0.5
    // * 0.01 = -0.005, so the shape never collapses into a point it could not be scaled back from.
    for (const row& t : {row{200, -1}, row{50, -0.25f}, row{100, -0.5f}, row{0, -0.005f}}) {
        SCOPED_TRACE(t.scale);
        e.iscale = t.scale;
        e.scale_pivots();
        EXPECT_NEAR(e.pivots[0]->translation_x, t.want, 1e-6);
        EXPECT_TRUE(std::isfinite(e.pivots[0]->translation_y));
    }
    // A stored scale of 0 never divides.
    e.applied_scale = 0;
    e.iscale = 100;
    e.scale_pivots();
    EXPECT_TRUE(std::isfinite(e.pivots[0]->translation_x));
}

// Steps are taken in the flat list, modulo its length: right and left move by one column (n
// entries), up and down by one entry. A vertical step past the end of a column therefore lands in
// the neighbouring column.
TEST_F(KeystoneElement, SteppingTheSelectionWrapsOverTheList)
{
    struct row {
        int from, key, to;
    };
    kvl_keystone2element& e = *make(3);
    // With n = 3, right from 8 is (8 + 3) % 9 = 2, up from 2 is 3 (the start of the next column),
    // and down from 0 wraps to 8. A key that is no arrow leaves the selection alone.
    for (const row& t : {row{8, WXK_RIGHT, 2}, row{2, WXK_UP, 3}, row{0, WXK_DOWN, 8}, row{0, WXK_LEFT, 6},
                         row{4, WXK_RIGHT, 7}, row{4, 'A', 4}}) {
        SCOPED_TRACE(testing::Message() << t.from << " key " << t.key);
        // The selection is static, shared by all pivots of all elements, so it must be emptied
        // before each row or the size check below would count old entries.
        kvl_keystone2pivot::clear(0);
        kvl_keystone2pivot::selected_pivots.clear();
        e.pivots[size_t(t.from)]->ensure_be_selected(0);
        e.rotate_selected_pivot(t.key, 0);
        // Exactly one is selected afterwards: the step moves the selection and does not extend it.
        ASSERT_EQ(kvl_keystone2pivot::selected_pivots.size(), 1u);
        EXPECT_TRUE(e.pivots[size_t(t.to)]->is_selected());
    }
    // The UV twins step the same way, on their own selection.
    kvl_keystone2pivot_uv::selected_pivots.clear();
    e.pivots[8]->uv_pivot.ensure_be_selected(0);
    e.rotate_selected_pivot(WXK_RIGHT, 1);
    EXPECT_TRUE(e.pivots[2]->uv_pivot.is_selected());
}

// Addresses count from 1 and name the column first: col/3/row/3 is (3 - 1) * 3 + (3 - 1) = 8. A
// number outside 1..3, the wrong order, a missing part or text for a number gives a null pointer,
// not the nearest pivot.
TEST_F(KeystoneElement, PivotAddresses)
{
    kvl_keystone2element& e = *make(3);
    struct row {
        const char* tokens;
        int index; // -1: none
    };
    for (const row& t :
         {row{"col/3/row/3", 8}, row{"col/2/row/1", 3}, row{"col/1/row/4", -1}, row{"col/4/row/1", -1},
          row{"col/0/row/1", -1}, row{"row/1/col/1", -1}, row{"col/1", -1}, row{"col/x/row/1", -1}}) {
        SCOPED_TRACE(t.tokens);
        wxStringTokenizer tk(t.tokens, "/");
        const kvl_wptr<kvl_keystone2pivot> p = e.resolve_pivot(tk);
        if (t.index < 0)
            EXPECT_EQ(p.get(), nullptr);
        else
            EXPECT_EQ(p.get(), e.pivots[size_t(t.index)].get());
    }
}

// ---------------------------------------------------------------- pivots

TEST_F(KeystoneElement, PivotColoursPackClampedWithRedOnTop)
{
    struct row {
        glcolor c;
        uint32_t want;
    };
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 0x7f. Values above 1 pack as 0xff,
    // negative ones and NaN as 0.
    for (const row& t : {row{glcolor(1, 0.5f, 0, 1), 0xff7f00ffu}, row{glcolor(2, -1, 0.5f, 0), 0xff007f00u},
                         row{glcolor(NAN, 1, 1, 1), 0x00ffffffu}}) {
        EXPECT_EQ(kvl_keystone2pivot::pack_rgba(t.c), t.want);
    }
}

TEST_F(KeystoneElement, APivotRestoreReportsOnceAndNotInsideAQuietScope)
{
    kvl_keystone2element& e = *make(2);
    report_sink sink;
    kvl_keystone2pivot& p = *e.pivots[0];
    p.set_callback(kvl_wptr<kvl_widget>(&sink), 77);
    const std::shared_ptr<void> s = p.get_state();
    // Moving the pivot by hand adds nothing to the journal; the single entry expected below comes
    // from put_state().
    p.set_translation_xy(0.3f, 0.3f);
    p.put_state(s);
    EXPECT_EQ(sink.journal, (std::vector<std::pair<int, int>>{{77, 48}}));
    EXPECT_FLOAT_EQ(p.translation_x, -0.5f);
    {
        no_notification_scope quiet;
        // The same state can be put back repeatedly, as it is not used up by the first restore.
        // The scope ends with the block, so later reports get through again.
        p.put_state(s);
    }
    EXPECT_EQ(sink.journal.size(), 1u);
    // A twin report comes on as kind 48 under the pivot's own id; others drop.
    p.callback(KVL_CALLBACK{8, 0.3f, 0, -1});
    p.callback(KVL_CALLBACK{9, 0.3f, 0, 48});
    // Of the two reports only one is passed on, and it arrives with id 77, not with the id it came
    // in with.
    EXPECT_EQ(sink.journal, (std::vector<std::pair<int, int>>{{77, 48}, {77, 48}}));
}

TEST_F(KeystoneElement, AnimationStatesInterpolateInsideTheirRangeOnly)
{
    kvl_keystone2element& e = *make(2);
    kvl_keystone2pivot& p = *e.pivots[0];
    p.states = {{0, 0, glcolor(0, 0, 0, 1)}, {1, 2, glcolor(1, 1, 1, 1)}};
    struct row {
        float t, x, y, r;
    };
    // The order of the rows matters. 0.5 lies halfway between the states, and 1.7 is past the last
    // one and holds it. At -0.1 and NaN nothing is applied, so the pivot keeps what the row before
    // left: (1, 2), then (0, 0).
    for (const row& t : {row{0.5f, 0.5f, 1, 0.5f}, row{1.7f, 1, 2, 1}, row{2, 1, 2, 1}, row{-0.1f, 1, 2, 1},
                         row{0, 0, 0, 0}, row{NAN, 0, 0, 0}}) {
        SCOPED_TRACE(t.t);
        p.animateable_go(t.t);
        EXPECT_FLOAT_EQ(p.translation_x, t.x);
        EXPECT_FLOAT_EQ(p.translation_y, t.y);
        EXPECT_FLOAT_EQ(p.get_color().r, t.r);
    }
    p.animateable_clear_states();
    // Storing into slot 1 of an empty list also fills slot 0 with the same position, so there is
    // no gap to interpolate from.
    p.animateable_store_state(1);
    ASSERT_EQ(p.states.size(), 2u);
    EXPECT_EQ(p.states[0].trans_x, p.states[1].trans_x);
}

TEST_F(KeystoneElement, PivotXmlSavedAndLoadedBack)
{
    kvl_keystone2element& e = *make(2);
    kvl_keystone2pivot& p = *e.pivots[1];
    p.set_translation_xy(0.125f, -0.25f);
    p.set_uv(wxRealPoint(0.75, 0.5));
    p.set_color(glcolor(1, 0.5f, 0.25f, 1));
    p.states = {{0.1, 0.2, glcolor(0, 1, 0, 1)}};
    TiXmlElement parent("Keystone2Element");
    p.save(parent);
    // Loading into another pivot than the saved one proves that the values come from the XML and
    // not from what the object already held.
    kvl_keystone2pivot& q = *e.pivots[2];
    q.load(*parent.FirstChildElement("Keystone2Pivot"), 0);
    EXPECT_FLOAT_EQ(q.translation_x, 0.125f);
    EXPECT_FLOAT_EQ(q.translation_y, -0.25f);
    EXPECT_FLOAT_EQ(float(q.get_uv_u()), 0.75f);
    EXPECT_FLOAT_EQ(float(q.get_uv_v()), 0.5f);
    EXPECT_FLOAT_EQ(q.get_color().g, 0.5f);
    ASSERT_EQ(q.states.size(), 1u);
    EXPECT_DOUBLE_EQ(q.states[0].trans_y, 0.2);
    // Red 0 shows that the state's colour was read, since a state without one would be white.
    EXPECT_FLOAT_EQ(q.states[0].color.r, 0);

    // No states: still an empty "Animateable", and loading adds none; a state
    // without a colour is white.
    TiXmlElement bare("Keystone2Element");
    e.pivots[3]->save(bare);
    TiXmlElement* a = bare.FirstChildElement("Keystone2Pivot")->FirstChildElement("Animateable");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FirstChildElement(), nullptr);
    TiXmlElement state("AnimateableState");
    state.SetDoubleAttribute("transX", 0.5);
    state.SetDoubleAttribute("transY", 0.5);
    // InsertEndChild() adds a copy of the node, so the local state element may go out of scope.
    a->InsertEndChild(state);
    kvl_keystone2pivot& r = *e.pivots[0];
    r.load(*bare.FirstChildElement("Keystone2Pivot"), 0);
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_FLOAT_EQ(r.states[0].color.g, 1);
}

// ---------------------------------------------------------------- undo and lifetime

TEST_F(KeystoneElement, AnElementRestoreBringsBackTheVeryPivotsOfTheCheckpoint)
{
    kvl_keystone2element& e = *make(2);
    e.translation_x = 0.25f;
    e.trigger_undo_checkpoint_creation(kvl_undo_store_always);
    // The addresses are taken from the grid the first checkpoint saw; the restore must return
    // these same objects, not equal copies.
    std::vector<kvl_keystone2pivot*> then;
    for (auto& h : e.pivots)
        then.push_back(h.get());
    e.pivots[0]->set_translation_xy(0.4f, 0.4f);
    e.inumpivots = 3;
    e.initPivots(0);
    e.translation_x = 0.75f;
    // The second checkpoint holds the 3 x 3 grid, which gives undo() a step to leave and redo()
    // something to come back to.
    e.trigger_undo_checkpoint_creation(kvl_undo_store_always);
    e.undo();
    // Asserted first, because the loop below indexes the restored grid by the four old entries.
    ASSERT_EQ(e.pivots.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(e.pivots[i].get(), then[i]);
    EXPECT_EQ(e.inumpivots, 2);
    EXPECT_FLOAT_EQ(e.translation_x, 0.25f);
    e.redo();
    EXPECT_EQ(e.pivots.size(), 9u);
    EXPECT_FLOAT_EQ(e.translation_x, 0.75f);
}

TEST_F(KeystoneElement, PivotsNoStateRefersToAreFreed)
{
    kvl_keystone2element& e = *make(2);
    // The counter is shared by all pivots, so it is compared with this starting value, which
    // already contains the grid's four.
    const int64_t live = kvl_keystone2pivot::live_count;
    for (int i = 0; i < 50; ++i) {
        // Runs through all sizes from 2 to 8, up to 64 pivots at a time; a leak in any round would
        // leave the counter above its start.
        e.inumpivots = 2 + i % 7;
        e.initPivots(0);
    }
    e.inumpivots = 2;
    e.initPivots(0);
    // Nothing stored a state: only the grid's own four are alive.
    EXPECT_EQ(kvl_keystone2pivot::live_count, live);
    // Stored states keep theirs, up to the history's limit.
    cfg->setLong("/performance/", "undo_steps", 5);
    for (int i = 0; i < 20; ++i) {
        e.initPivots(0);
        e.trigger_undo_checkpoint_creation(kvl_undo_store_always);
    }
    // Five kept states with four pivots each allow 20 more than at the start. Without the limit,
    // twenty rounds could hold 80.
    EXPECT_LE(kvl_keystone2pivot::live_count, live + 5 * 4);
}

TEST_F(KeystoneElement, ReportsOfChildrenAndPivots)
{
    kvl_keystone2element& e = *make(2);
    struct row {
        float id, value, kind;
        int track, layer;
        bool dirty;
        keystone2element_construction_mode_t mode;
    };
    const auto lock = keystone2element_lock, pivot = keystone2element_pivot_mode;
    // All rows go to one element, so track, layer and mode carry over. 10003 sets the track (3.7
    // is cut to 3) and 10004 the layer, but only with kind 4 and a real number. 10011 marks the
    // mesh with kind -1 and switches between lock and pivot mode with kind 2. Kinds 47 and 48 mark
    // the mesh, and kind 9 does nothing.
    for (const row& t : {row{10003, 3.7f, 4, 3, 0, false, lock}, row{10004, 2, 4, 3, 2, false, lock},
                         row{10003, NAN, 4, 3, 2, false, lock}, row{10003, 5, 1, 3, 2, false, lock},
                         row{10011, 0, -1, 3, 2, true, lock}, row{10011, 0, 2, 3, 2, false, pivot},
                         row{10011, 0, 2, 3, 2, false, lock}, row{3, 0, 48, 3, 2, true, lock},
                         row{500, 0, 47, 3, 2, true, lock}, row{500, 0, 9, 3, 2, false, lock}}) {
        SCOPED_TRACE(testing::Message() << t.id << " kind " << t.kind);
        // Cleared for each row, so that the flag shows the effect of this one report.
        e.mesh_dirty = false;
        e.callback(KVL_CALLBACK{t.id, t.value, 0, t.kind});
        EXPECT_EQ(e.video_track_number, t.track);
        EXPECT_EQ(e.video_layer_number, t.layer);
        EXPECT_EQ(e.mesh_dirty, t.dirty);
        EXPECT_EQ(e.construction_mode, t.mode);
    }
    // The element's own receivers move the whole element.
    e.callback(KVL_CALLBACK{10000, 0.25f, 0, 4});
    EXPECT_FLOAT_EQ(e.translation_x, 0.25f);
    // Pivots can be picked only in pivot mode.
    e.set_construction_mode(keystone2element_element_mode);
    EXPECT_FALSE(e.pivots[0]->get_can_be_selected());
    e.set_construction_mode(keystone2element_pivot_mode);
    EXPECT_TRUE(e.pivots[0]->get_can_be_selected());
}

// The surface is the spline interpolator's Bezier curves through the columns,
// then through the column points, whatever the grid.
TEST_F(KeystoneElement, TheMeshFollowsTheInterpolatorsBezierCurves)
{
    for (int n : {2, 5, 8}) {
        SCOPED_TRACE(n);
        kvl_keystone2element& e = *make(n, 7);
        // A fixed seed for each grid size makes the distortion the same on every run, so a failure
        // can be repeated.
        uint32_t seed = 12345u + uint32_t(n);
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly; the result lies in -0.5..0.5. Times 0.1, each
            // pivot moves by at most 0.05.
            return float(seed >> 8) / float(1u << 24) - 0.5f;
        };
        for (auto& h : e.pivots)
            h->set_translation_xy(h->translation_x + 0.1f * next(), h->translation_y + 0.1f * next());
        e.draw();
        const std::vector<float> v = vertices(e);
        const int p = e.iprecision;
        std::vector<float> column(size_t(n) * 3), row(size_t(n) * 3);
        // k runs along the columns and j across them. For each k, one point is taken from every
        // column's curve, and these n points control the curve that gives the mesh line k.
        for (int k = 0; k <= p; ++k) {
            for (int c = 0; c < n; ++c) {
                std::vector<float> pts(size_t(n) * 3, 0.0f);
                for (int r = 0; r < n; ++r) {
                    pts[size_t(r) * 3] = e.pivots[size_t(c * n + r)]->translation_x;
                    pts[size_t(r) * 3 + 1] = e.pivots[size_t(c * n + r)]->translation_y;
                }
                kvl_vertex3D out;
                // The interpolator takes three values per point, so z is filled with 0 and ignored
                // in the comparison.
                kvl_splineinterpolator(3, uint64_t(n), pts.data()).Eval(float(k) / p, out, splinetype_bezier);
                row[size_t(c) * 3] = out.x;
                row[size_t(c) * 3 + 1] = out.y;
                row[size_t(c) * 3 + 2] = 0;
            }
            // Built after the loop over the columns, since the points in row are replaced for each
            // k.
            const kvl_splineinterpolator across(3, uint64_t(n), row.data());
            for (int j = 0; j <= p; ++j) {
                kvl_vertex3D out;
                across.Eval(float(j) / p, out, splinetype_bezier);
                // Line k starts at vertex k * (p + 1). With p = 7, the last point (7, 7) is vertex
                // 63 of 64.
                const float* got = &v[(size_t(k) * size_t(p + 1) + size_t(j)) * 8];
                EXPECT_NEAR(got[0], out.x, 1e-5) << k << "," << j;
                EXPECT_NEAR(got[1], out.y, 1e-5) << k << "," << j;
            }
        }
    }
}
