#pragma once
// The "UV Projector": a plane placed by a translation handle whose points
// give the texture coordinates of the 3D object by planar projection. Its
// shape is always the resource plane "skin/objects/mapping_objects/
// uv_plane.obj"; it draws itself as a translucent rectangle with one grid
// line per scene unit, and its projection matrix is the exact inverse of the
// placement it is drawn with. Owned by its 3D element; main thread with the
// GL context current for drawing.
#include <vector>

#include <glm/glm.hpp>

#include "mapping/kvl_filebased_3D_object_with_handle.h"

class kvl_widget3D_texture_projector_shape_planar : public kvl_filebased_3D_object_with_handle {
public:
    static constexpr const char* plane_resource = "skin/objects/mapping_objects/uv_plane.obj";

    kvl_widget3D_texture_projector_shape_planar();
    ~kvl_widget3D_texture_projector_shape_planar() override = default;

    wxString get_dialog_title() override;
    void load(TiXmlElement& element, long loadoffset) override;
    void OnPopupClick(wxCommandEvent& event) override;
    // Always the resource plane, whatever `path` says.
    int load_object(wxString path) override;
    // The pivot is the centre of the plane.
    void check_handle_offset() override;

    // World point to the plane's own coordinates, whose x and y are the
    // texture coordinates.
    glm::mat4 get_projection_matrix() const;

    using kvl_filebased_3D_object_with_handle::render;
    void render(unsigned char show_handle);

    // The grid lines in the plane's own coordinates, each a segment from
    // `from` to `to`: lines of constant x first, then of constant y, one
    // per scene unit, each family starting at the rectangle's edge.
    struct t_line {
        glm::vec3 from, to;
    };
    std::vector<t_line> grid_lines() const;
    // The rectangle's corners c0..c3 at the plane's smallest z.
    std::vector<glm::vec3> corners() const;
};
