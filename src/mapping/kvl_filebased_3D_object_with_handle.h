#pragma once
// The 3D object of a 3D projection element: a translation handle that places
// one owned mesh (OBJ or SVG, chosen by the file's extension). Drawing,
// picking and the calibration's world points all go through one
// mesh-to-world matrix (the handle's placement, then the auto scale and auto
// centre), so the vertices the calibration solves for are where the mesh is
// drawn. Offers "Open file" in the handle's panel; a file that fails keeps
// the mesh and its vertices. Owned by its element; main thread, with the GL
// context current for drawing and for loading meshes.
#include <functional>
#include <map>
#include <memory>

#include <glm/glm.hpp>
#include <wx/string.h>

#include "mapping/kvl_filebased_3D_object.h"
#include "mapping/kvl_widget3D_translation_handle.h"

class TiXmlElement;

// What get_selected_vertex_map gives: world (0) or the mesh's own coordinates.
enum t_vertex_map_traits : int {
    vertex_map_world = 0,
    vertex_map_object = 1,
};

class kvl_filebased_3D_object_with_handle : public kvl_widget3D_translation_handle {
public:
    // The auto scale makes the mesh's largest extent this many units.
    static constexpr float auto_scale_extent = 4.0f;
    // The gizmo sits this share of the handle's z scale beyond the mesh.
    static constexpr double handle_gap = 0.05;

    kvl_filebased_3D_object_with_handle();
    ~kvl_filebased_3D_object_with_handle() override;

    // The mesh of `path` (by its extension) in place of the current one; 1
    // on success. An empty path empties the object and answers 1; any other
    // failure keeps the current mesh and its vertices and answers 0.
    virtual int load_object(wxString path);
    virtual void check_handle_offset();

    using kvl_widget3D_translation_handle::render;
    // The mesh under its placement, then the gizmo when `with_handle` and shown.
    void render(unsigned char with_handle);
    void render_vertex(unsigned char with_handle);
    void render_facet(unsigned edge_size) override;
    void selection_render() override;
    // These stand for the selectable object's own operations too.
    void selection_render_vertex() override;
    void selection_render_facet() override;
    void toggle_selected_vertex() override;
    void clear_selected_vertices() override;

    // The mesh's own coordinates to the world's, as the mesh is drawn.
    glm::mat4 get_mesh_to_world_matrix() const;

    void map2D_selected_vertex(unsigned id, wxRealPoint point);
    std::map<unsigned, t_selected_vertex> get_selected_vertex_map(t_vertex_map_traits traits) const;
    void set_selected_vertex_map(const std::map<unsigned, t_selected_vertex>& map);
    int get_texture_projection_suggestion() const;

    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    // "Open file" in the handle's panel.
    void shape_menu_callback_fn();
    // What the button does: asks for a file and loads it.
    void open_file();

    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& element, long loadoffset) override;

    kvl_filebased_3D_selectable_group_member* get_member() const { return member_object.get(); }

    // Asks for a mesh file: the current file, its answer the chosen path,
    // false when cancelled. The default shows the toolkit's file dialog;
    // tests put their own.
    using t_file_chooser = std::function<bool(const wxString& current, wxString& chosen)>;
    static t_file_chooser& file_chooser();

    bool handle_visible = false;

protected:
    // Runs `draw` on the mesh with the model-view matrix placed for it.
    void with_mesh_placed(const std::function<void(kvl_filebased_3D_selectable_group_member&)>& draw);
    std::unique_ptr<kvl_filebased_3D_selectable_group_member> member_object;
};
