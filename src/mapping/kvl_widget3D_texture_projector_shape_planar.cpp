/*
 * Places a square plane with the inherited handle and turns that placement into a projection
 * matrix, an outline and a grid. The mesh comes first: its bounding box gives the corners and the
 * pivot, so check_handle_offset has to follow load_object. Drawing and projection both start from
 * get_mesh_to_world_matrix, which keeps the drawn rectangle and the texture coordinates in step.
 * The handle's scale also sets how many grid lines are drawn.
 */
#include "mapping/kvl_widget3D_texture_projector_shape_planar.h"

#include <tinyxml.h>

#include <wx/translation.h>

#include <exception>

#include <glm/gtc/type_ptr.hpp>

#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"

namespace {
const glcolor outline_colour(1, 1, 0, 1);
const glcolor fill_colour(0.9f, 0.9f, 0.9f, 0.4f);
constexpr float line_width = 5;
constexpr int only_z_ring = kvl_widget3D_translation_handle::ring_z_bit;
} // namespace

// The order matters: the pivot is computed from the mesh just loaded, and the ring mask must be
// set after the base constructor, whose init turns all three rings on. With the z ring alone, a
// drag turns the plane only within itself.
kvl_widget3D_texture_projector_shape_planar::kvl_widget3D_texture_projector_shape_planar()
{
    load_object(wxString());
    shape_choice_callback = [] {};
    check_handle_offset();
    rotation_ring_mask = only_z_ring;
}

wxString kvl_widget3D_texture_projector_shape_planar::get_dialog_title()
{
    return wxGetTranslation("UV Projector");
}

int kvl_widget3D_texture_projector_shape_planar::load_object(wxString)
{
    return kvl_filebased_3D_object_with_handle::load_object(getResourceFilePath(plane_resource));
}

// Takes the middle of the mesh's box on each axis: 0 to 1 gives 0.5. Without a mesh the pivot is
// the origin.
void kvl_widget3D_texture_projector_shape_planar::check_handle_offset()
{
    if (!member_object) {
        handle_offset = glm::vec4(0.0f);
        return;
    }
    const float* lo = member_object->bbox_min;
    const float* hi = member_object->bbox_max;
    handle_offset = glm::vec4(lo[0] + (hi[0] - lo[0]) * 0.5f, lo[1] + (hi[1] - lo[1]) * 0.5f,
                              lo[2] + (hi[2] - lo[2]) * 0.5f, 0.0f);
}

glm::mat4 kvl_widget3D_texture_projector_shape_planar::get_projection_matrix() const
{
    return glm::inverse(get_mesh_to_world_matrix());
}

// The corners run round the rectangle, as the fan and the line loop in render need. grid_lines
// relies on c0 to c1 being the y side and c0 to c3 the x side. Without a mesh all four fall on the
// origin.
std::vector<glm::vec3> kvl_widget3D_texture_projector_shape_planar::corners() const
{
    float x0 = 0, x1 = 0, z = 0;
    if (member_object) {
        x0 = member_object->bbox_min[0];
        x1 = member_object->bbox_max[0];
        z = member_object->bbox_min[2];
    }
    // The x extent serves for both sides: the plane is square.
    return {{x0, x0, z}, {x0, x1, z}, {x1, x1, z}, {x1, x0, z}};
}

std::vector<kvl_widget3D_texture_projector_shape_planar::t_line>
kvl_widget3D_texture_projector_shape_planar::grid_lines() const
{
    const std::vector<glm::vec3> c = corners();
    std::vector<t_line> out;
    // The handle's scale stretches the plane: 1/s apart in the plane is one
    // scene unit apart in the world.
    for (int i = 0; float(i) < scale.x; ++i) {
        const glm::vec3 step(float(i) / scale.x, 0, 0);
        out.push_back({c[0] + step, c[1] + step});
    }
    for (int i = 0; float(i) < scale.y; ++i) {
        const glm::vec3 step(0, float(i) / scale.y, 0);
        out.push_back({c[0] + step, c[3] + step});
    }
    return out;
}

// The inner block ends the matrix push and the GL state changes before the gizmo is drawn, so the
// gizmo starts from the caller's matrix and not from the plane's.
void kvl_widget3D_texture_projector_shape_planar::render(unsigned char show_handle)
{
    {
        glmodelmatrixpusher keep(t_matrixpushertype::keep);
        const glm::mat4 m = get_mesh_to_world_matrix();
        kvl_glMultMatrixf(glm::value_ptr(m));
        glautorestorer texture(GL_TEXTURE_2D, 0);
        const std::vector<glm::vec3> c = corners();
        glLineWidth(line_width);
        fill_colour.set_color();
        glBegin(GL_TRIANGLE_FAN);
        for (const glm::vec3& p : c)
            glVertex3f(p.x, p.y, p.z);
        glEnd();
        glautorestorer smooth(GL_LINE_SMOOTH, 1);
        outline_colour.set_color();
        glBegin(GL_LINE_LOOP);
        for (const glm::vec3& p : c)
            glVertex3f(p.x, p.y, p.z);
        glEnd();
        glBegin(GL_LINES);
        for (const t_line& l : grid_lines()) {
            glVertex3f(l.from.x, l.from.y, l.from.z);
            glVertex3f(l.to.x, l.to.y, l.to.z);
        }
        glEnd();
        glLineWidth(1);
    }
    if (show_handle && handle_visible) {
        // The handle's render changes the model matrix and does not put it back, so this push
        // protects the caller.
        glmodelmatrixpusher gizmo(t_matrixpushertype::keep);
        kvl_widget3D_translation_handle::render();
    }
}

void kvl_widget3D_texture_projector_shape_planar::load(TiXmlElement& element, long loadoffset)
{
    try {
        // The stored mesh is not read: the plane is always the resource's.
        if (TiXmlElement* c = element.FirstChildElement("ObjectHandle3D"))
            kvl_widget3D_translation_handle::load(*c, loadoffset);
        check_handle_offset();
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR("LS004: Cannot load kvl_widget3D_texture_projector_shape_planar. Possibly corrupted file.");
    }
}

// Whatever the id, the dialog fields are refreshed and a redraw is asked for after the base class
// has acted.
void kvl_widget3D_texture_projector_shape_planar::OnPopupClick(wxCommandEvent& event)
{
    kvl_widget3D_translation_handle::OnPopupClick(event);
    signal_values_updated_by_handle();
}
