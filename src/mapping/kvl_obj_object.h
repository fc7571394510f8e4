#pragma once
// A mesh read from a Wavefront OBJ file: parsed without GL (kvl_obj_mesh.h),
// its distinct vertices listed at once, its buffers uploaded at the first
// draw with a current context. Shapes draw one after another with their own
// base vertex, so facet ids start at 0 in every shape. The parse of the last
// few small files is kept by their bytes for the next object that reads the
// same (the parts of every translation handle). Main thread only.
#include <vector>

#include "mapping/kvl_filebased_3D_object.h"
#include "mapping/kvl_obj_mesh.h"

class TiXmlElement;

class kvl_obj_object : public virtual kvl_filebased_3D_object {
public:
    kvl_obj_object() = default;
    ~kvl_obj_object() override;

    virtual void render();
    int load_object(wxString path) override;
    // Appends "OBJObject3D" with the stored path (UTF-8).
    virtual void save(TiXmlElement& parent);
    // Reads "OBJObject3D"; without "filename" nothing happens.
    virtual void load(TiXmlElement& element, long loadoffset);
    void create_unique_vertices_vector() override;

    // The shapes' runs in the buffers.
    const std::vector<kvl_obj_shape_range>& get_shapes() const { return shapes; }
    size_t triangle_count() const;
    // Uploads the parsed mesh when a context is current; true when the
    // buffers exist.
    bool upload();

private:
    std::vector<kvl_obj_shape_range> shapes;
    // The parsed mesh until it is uploaded.
    kvl_obj_mesh pending;
};

class kvl_3D_selectable_group_member_obj : public kvl_filebased_3D_selectable_group_member, public kvl_obj_object {
public:
    kvl_3D_selectable_group_member_obj(kvl_3D_selectable_group* group, wxString path);
    ~kvl_3D_selectable_group_member_obj() override = default;

    void render() override { kvl_obj_object::render(); }
    void render_vertex() override { kvl_filebased_3D_selectable_group_member::render_vertex(); }
    void render_vertex_select() override { kvl_filebased_3D_selectable_group_member::render_vertex_select(); }
    // "SelectableGroupMemberOBJObject3D": "SelectableObject3D", then "OBJObject3D".
    void save(TiXmlElement& parent) override;
    // The mesh first, then the selected vertices that refer to it.
    void load(TiXmlElement& element, long loadoffset) override;
};
