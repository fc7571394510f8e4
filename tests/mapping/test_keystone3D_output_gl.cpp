// The 3D projection element's output, read back from its output texture: the
// facets show the content of their slots (tracks and layers of known
// colours, the main result, black for what does not exist) in every mode,
// after save and load, through the UV projector, at the facet table's
// boundaries; the render-resolution textures go back to the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "keystone3D_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "render/render_show.h"

namespace {

using kvl_keystone3D_test::plane_obj;
using kvl_keystone3D_test::write_file;
using kvl_render_test::rgb8;

// The render show's two tracks (one layer each) and the renderer, with the
// element on the same context at the show's render size.
class Element3DOutput : public kvl_render_test::render_show {
protected:
    // Everything after the context check needs GL, so a machine without a context leaves here. The
    // renderer is registered under kvl_widget::rm before the first frame, and a first frame is
    // drawn before a test makes its element.
    void SetUp() override
    {
        render_show::SetUp();
        if (!start_gl())
            KVL_SKIP_OR_FAIL("no GL context");
        build_show();
        services.set(kvl_widget::rm, render.get());
        // With only the first track showing, the main result has the colour first_rgb, which the
        // tests expect wherever a slot holds kind 0.
        show_first_track_alone();
        frame();
    }
    // The elements go first, while the pool and the context still exist; then the pool is emptied,
    // and the base class ends last. The pool is touched only if a context was made.
    void TearDown() override
    {
        for (kvl_keystone2element* e : made)
            kvl_keystone2element::discard(e);
        made.clear();
        if (gl)
            kvl_globalmediacache::cleartexturepool();
        // The picks are static and shared by the whole process, so one left behind would reach the
        // next test.
        kvl_3D_selectable_object::selected_id.clear();
        render_show::TearDown();
    }

    // The number of hidden facets moves the two visible ones: they become facets hidden and hidden
    // + 1. It is also part of the file name, so several planes in one test do not overwrite each
    // other's model.
    kvl_keystone2element_3D* plane_element(int hidden = 0)
    {
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
        made.push_back(e);
        const std::string obj =
            write_file(dir.path() / ("plane" + std::to_string(hidden) + ".obj"), plane_obj(hidden));
        e->init(wxRect(0, 0, kvl_render_test::W, kvl_render_test::H),
                wxRect(0, 0, kvl_render_test::W, kvl_render_test::H), wxString::FromUTF8(obj));
        aim(*e);
        return e;
    }
    // A fixed view in which the sample points near two opposite corners fall on the two triangles.
    // It is a separate step because a loaded element needs it again.
    static void aim(kvl_keystone2element_3D& e)
    {
        e.projector_camera.set_camera_translation(glm::vec3(0, 0, 3));
        e.projector_camera.set_target_translation(glm::vec3(0, 0, 0));
        e.projector_camera.set_camera_upvector(glm::vec3(0, 1, 0));
        e.projector_camera.set_fov(60);
        e.projector_camera.set_aspect(float(kvl_render_test::W) / float(kvl_render_test::H));
    }
    // Two frames: a track's preview made for the first time shows from the next.
    std::vector<uint8_t> output_of(kvl_keystone2element_3D& e)
    {
        for (int i = 0; i < 2; ++i) {
            frame();
            e.before_draw_and_render();
        }
        // The GL error flag stays set until it is read, so this one check covers both frames drawn
        // above.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return kvl_test::read_texture(e.output_texture, kvl_render_test::W, kvl_render_test::H);
    }
    // Inside the lower-left and the upper-right triangle.
    static rgb8 lower_left(const std::vector<uint8_t>& px)
    {
        return kvl_render_test::rgb_at(px, kvl_render_test::W, 6, 6);
    }
    static rgb8 upper_right(const std::vector<uint8_t>& px)
    {
        // W - 7 mirrors the 6 of the other sample: the last column is W - 1, and six further in is
        // W - 1 - 6. The same holds for the rows.
        return kvl_render_test::rgb_at(px, kvl_render_test::W, kvl_render_test::W - 7,
                                       kvl_render_test::H - 7);
    }
    static rgb8 of(const float c[3])
    {
        // Rounds to the nearest byte instead of cutting off: 0.5 gives 127.5 and so 128, where a
        // plain cast would give 127.
        return rgb8{uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)),
                    uint8_t(std::lround(c[2] * 255))};
    }
    static bool near(rgb8 a, rgb8 b, int tolerance = 2)
    {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    }

    kvl_test::temp_dir dir;
    std::vector<kvl_keystone2element*> made;
};

const rgb8 black{0, 0, 0};

TEST_F(Element3DOutput, EachFacetShowsItsSlotsContentInEveryMode)
{
    kvl_keystone2element_3D* e = plane_element();
    const rgb8 first = of(kvl_render_test::first_rgb), second = of(kvl_render_test::second_rgb);
    // A content reads as kind, track, layer, with track and layer counted from 0: {2, 1, 0} is the
    // first layer of the second track. The show has two tracks of one layer each, so track index 5
    // and layer index 7 do not exist and must come out black.
    const struct {
        const char* what;
        t_facetcontent content;
        rgb8 expected;
    } rows[] = {
        {"the main result (track 1 alone)", {0, 0, 0}, first},
        {"track 1", {1, 0, 0}, first},
        {"layer 1 of track 2", {2, 1, 0}, second},
        {"kind 9", {9, 0, 0}, black},
        {"a missing track", {1, 5, 0}, black},
        {"a missing layer", {2, 0, 7}, black},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Facet 1 in slot 3 with the row's content; facet 0 in no slot shows slot 0.
        e->facet_assignments = {{3, {1}}};
        e->facet_content[3] = r.content;
        // Slot 0 keeps the second colour in each row, so the lower left also proves that changing
        // slot 3 leaves facets without a slot alone.
        e->facet_content[0] = t_facetcontent{2, 1, 0};
        // The table stores the slot number of each facet, so it has to be rebuilt after the
        // assignments are replaced. Switching the mode below needs no further rebuild.
        e->rebuild_lookup_table();
        for (int mode : {5999, 6000, 6001}) {
            SCOPED_TRACE(mode);
            e->current_mode = mode;
            const std::vector<uint8_t> px = output_of(*e);
            EXPECT_TRUE(near(upper_right(px), r.expected)) << upper_right(px);
            EXPECT_TRUE(near(lower_left(px), second)) << lower_left(px);
        }
    }
}

TEST_F(Element3DOutput, TheFacetModeTintsAssignedFacetsOnly)
{
    kvl_keystone2element_3D* e = plane_element();
    // Only facet 1, the upper right, has a slot. Facet 0 falls back to slot 0 and serves as the
    // untinted reference within the same image.
    e->facet_assignments = {{2, {1}}};
    e->facet_content[0] = t_facetcontent{2, 1, 0};
    e->facet_content[2] = t_facetcontent{1, 0, 0};
    e->rebuild_lookup_table();
    e->current_mode = kvl_keystone2element_3D::mode_3D_setup;
    const std::vector<uint8_t> plain = output_of(*e);
    e->current_mode = kvl_keystone2element_3D::mode_3D_facets;
    const std::vector<uint8_t> tinted = output_of(*e);
    EXPECT_TRUE(near(lower_left(tinted), lower_left(plain))) << "slot 0 is not tinted";
    // The wider tolerance makes the negated check stricter: at least one channel must differ by
    // more than 8, so rounding cannot pass for a tint.
    EXPECT_FALSE(near(upper_right(tinted), upper_right(plain), 8)) << upper_right(tinted);
}

TEST_F(Element3DOutput, AssignmentsSurviveSaveAndLoad)
{
    kvl_keystone2element_3D* e = plane_element();
    e->facet_assignments = {{1, {0}}, {2, {1}}};
    e->facet_content[1] = t_facetcontent{2, 1, 0};
    // Kind 9 shows black, a result that could not be mistaken for one of the two track colours if
    // the content were lost on loading.
    e->facet_content[2] = t_facetcontent{9, 0, 0};
    e->rebuild_lookup_table();
    const std::vector<uint8_t> before = output_of(*e);
    TiXmlElement parent("p");
    e->save(parent);
    auto* back = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    made.push_back(back);
    back->load_node(*parent.FirstChildElement(), 0);
    // The camera's aspect is not part of the file: the same as before.
    aim(*back);
    const std::vector<uint8_t> after = output_of(*back);
    EXPECT_TRUE(near(lower_left(after), of(kvl_render_test::second_rgb))) << lower_left(after);
    EXPECT_TRUE(near(upper_right(after), black)) << upper_right(after);
    // The comparison is exact over the whole image, so it also catches a camera or model that came
    // back slightly different, which two samples would miss.
    EXPECT_EQ(after, before);
}

TEST_F(Element3DOutput, FacetsAtTheTablesBoundariesMapExactly)
{
    // The table has four facets to a texel and 512 * 4 = 2048 to a row. Facets 1 and 2 share texel
    // 0, facets 3 and 4 lie in texels 0 and 1, and facets 2047 and 2048 end row 0 and begin row 1.
    const rgb8 first = of(kvl_render_test::first_rgb), second = of(kvl_render_test::second_rgb);
    // Facets k and k + 1 straddle: two bytes of a texel, two texels, two rows.
    for (int k : {1, 3, 2047}) {
        SCOPED_TRACE(k);
        kvl_keystone2element_3D* e = plane_element(k);
        e->facet_assignments = {{4, {unsigned(k)}}, {6, {unsigned(k + 1)}}};
        e->facet_content[4] = t_facetcontent{1, 0, 0};
        e->facet_content[6] = t_facetcontent{2, 1, 0};
        // Slot 0 is black here, so a visible facet that read a neighbouring, unassigned byte would
        // show black instead of its track's colour.
        e->facet_content[0] = t_facetcontent{9, 0, 0};
        e->rebuild_lookup_table();
        const std::vector<uint8_t> px = output_of(*e);
        EXPECT_TRUE(near(lower_left(px), first)) << lower_left(px);
        EXPECT_TRUE(near(upper_right(px), second)) << upper_right(px);
        const std::vector<uint8_t> table = kvl_test::read_texture(e->lookup_texture, 512, 512);
        EXPECT_EQ(int(table[size_t(k)]), 4);
        EXPECT_EQ(int(table[size_t(k) + 1]), 6);
        // The facet after the pair has no slot and must still read 0, so the write did not spill
        // over.
        EXPECT_EQ(int(table[size_t(k) + 2]), 0);
    }
}

TEST_F(Element3DOutput, TheUVProjectorPlacesTheContentAndKeepsTheSlots)
{
    kvl_keystone2element_3D* e = plane_element();
    e->current_projector_mode = kvl_keystone2element_3D::projector_uv_from_texture_object;
    e->facet_assignments = {{5, {0}}};
    e->facet_content[5] = t_facetcontent{2, 1, 0};
    // Facet 1 has no slot and takes the main result from slot 0, the first track's colour; facet 0
    // takes the second track's layer through slot 5. The two samples therefore tell the slots
    // apart under the projector as well.
    e->facet_content[0] = t_facetcontent{0, 0, 0};
    e->rebuild_lookup_table();
    const std::vector<uint8_t> px = output_of(*e);
    EXPECT_TRUE(near(lower_left(px), of(kvl_render_test::second_rgb))) << lower_left(px);
    EXPECT_TRUE(near(upper_right(px), of(kvl_render_test::first_rgb))) << upper_right(px);
}

TEST_F(Element3DOutput, AZeroRenderSizeMakesNoTexturesAndRendersNothing)
{
    auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    made.push_back(e);
    e->init(wxRect(0, 0, kvl_render_test::W, kvl_render_test::H), wxRect(0, 0, 0, 0), "");
    EXPECT_EQ(e->output_texture, 0u);
    EXPECT_EQ(e->lookup_texture, 0u);
    e->before_draw_and_render();
    e->bind_current_draw_texture();
    // The start value of -1 is no texture name, so reading 0 afterwards proves that the query
    // wrote it and that no texture is bound.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Element3DOutput, ResolutionChangesGiveEveryTextureBack)
{
    // The pool is already in use by the show, so the counts are taken relative to this number
    // rather than to zero.
    const size_t in_use = kvl_globalmediacache::usedtextures.size();
    auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    made.push_back(e);
    e->set_render_resolution(wxRect(0, 0, 40, 30));
    const GLuint first[4] = {e->interactive_texture, e->selection_texture, e->output_texture,
                             e->lookup_texture};
    EXPECT_EQ(kvl_globalmediacache::usedtextures.size(), in_use + 4);
    e->set_render_resolution(wxRect(0, 0, 20, 10));
    e->set_render_resolution(wxRect(0, 0, 24, 12));
    EXPECT_EQ(kvl_globalmediacache::usedtextures.size(), in_use + 4);
    // The lookup texture is left out because its 512 x 512 size does not depend on the render
    // resolution, so it may keep its name. The other three names from the first size must be out
    // of use.
    for (GLuint t : first)
        if (t != e->lookup_texture)
            EXPECT_EQ(kvl_globalmediacache::usedtextures.count(t), 0u) << t;
    EXPECT_EQ(kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, e->output_texture), wxSize(24, 12));
    // A default wxRect has zero width and height, which releases all four pooled textures. The
    // shadow depth texture is not among the four counted, so it gets its own check.
    e->set_render_resolution(wxRect());
    EXPECT_EQ(kvl_globalmediacache::usedtextures.size(), in_use);
    EXPECT_EQ(e->shadow_depth_texture, 0u);
}

} // namespace
