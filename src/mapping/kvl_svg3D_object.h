#pragma once
// A flat mesh made from the closed paths of an SVG drawing (kvl_svg_mesh.h):
// in the x-y plane, the canvas's bottom edge on y = 0, the larger side
// `/keystone/` `widget3D_svg_default_max_edge` long. Parsed without GL;
// uploaded at the first draw with a current context. Main thread only.
#include <vector>

#include "mapping/kvl_filebased_3D_object.h"
#include "mapping/kvl_svg_mesh.h"

class TiXmlElement;

class kvl_svg3D_object : public virtual kvl_filebased_3D_object {
public:
    kvl_svg3D_object() = default;
    ~kvl_svg3D_object() override;

    virtual void render();
    // 0 when the file cannot be read or is no SVG (the mesh stays as it was).
    int load_object(wxString path) override;
    // Appends "SVGObject3D" with the stored path (UTF-8).
    virtual void save(TiXmlElement& parent);
    virtual void load(TiXmlElement& element, long loadoffset);
    void create_unique_vertices_vector() override;

    size_t corner_count() const;
    bool upload();

    // Three corners per triangle, one list per closed path that gave triangles.
    std::vector<std::vector<Vector2d>> triangle_lists;

private:
    bool uploaded = false;
};

class kvl_3D_selectable_group_member_svg3D : public kvl_filebased_3D_selectable_group_member,
                                             public kvl_svg3D_object {
public:
    kvl_3D_selectable_group_member_svg3D(kvl_3D_selectable_group* group, wxString path);
    ~kvl_3D_selectable_group_member_svg3D() override = default;

    void render() override { kvl_svg3D_object::render(); }
    void render_vertex() override { kvl_filebased_3D_selectable_group_member::render_vertex(); }
    void render_vertex_select() override { kvl_filebased_3D_selectable_group_member::render_vertex_select(); }
    // "SelectableGroupMemberSVGObject3D": "SelectableObject3D", then "SVGObject3D".
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& element, long loadoffset) override;
};
