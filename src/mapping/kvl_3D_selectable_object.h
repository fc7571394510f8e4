#pragma once
// A 3D thing that colour picking can find: it draws itself with its id (or
// its vertex or facet numbers) as colours into the picking target, and the
// one pixel under the pointer is read back. Holds the class-wide pick state
// (one for the whole program: the object, facet and vertex under the pointer
// at the last pass of each kind) and, per object, the vertices chosen for
// calibration. Objects live, load and save without a GL context; the
// programs are made at the first pass with one. Main thread only.
#include <GL/glew.h>

#include <cstdint>
#include <map>

#include <wx/gdicmn.h>

#include "utils/kvl_geometry.h"
#include "utils/kvl_instancecounted.h"
#include "utils/kvl_xml.h"

class TiXmlElement;
class kvl_glslproxy;
class kvl_glpbograbber;

enum t_selectionmode : int {
    selectionmode_object = 0,
    selectionmode_facet = 1,
    selectionmode_vertex = 2,
};

// A vertex chosen for calibration and where it was placed on the output.
struct t_selected_vertex {
    virtual ~t_selected_vertex() = default;
    // Appends "SelectedVertex" to the parent.
    virtual void save(TiXmlElement& parent) const;
    // Reads a "SelectedVertex" element.
    virtual void load(TiXmlElement& element, long loadoffset);

    int id = 0;
    bool is_positioned = false;
    double p2D_x = 0;
    double p2D_y = 0;
    kvl_vertex3D position3D;
};

class kvl_3D_selectable_object : public kvl_instancecounted<kvl_3D_selectable_object> {
public:
    kvl_3D_selectable_object();
    virtual ~kvl_3D_selectable_object();
    kvl_3D_selectable_object(const kvl_3D_selectable_object&) = delete;
    kvl_3D_selectable_object& operator=(const kvl_3D_selectable_object&) = delete;

    static void on_first_instance();
    static void on_last_instance();

    virtual void render() {}
    virtual void render_outlined_body(float line_width, glcolor colour);
    virtual void render_vertex();
    // The caller has bound the unique-vertex buffer as the vertex array.
    virtual void render_vertex_selected_and_active();
    virtual void render_vertex_select() {}
    virtual void render_facet_select() { render(); }
    virtual void render_facet(unsigned edge_size);
    virtual void selection_render();
    virtual void selection_render_facet();
    virtual void selection_render_vertex();
    virtual void save(TiXmlElement& parent);
    virtual void load(TiXmlElement& element, long loadoffset);
    virtual void on_selection() {}
    virtual void on_deselection() {}
    virtual void toggle_selected_vertex();
    virtual void clear_selected_vertices() { selected_vertices.clear(); }
    virtual void map2D_selected_vertex(unsigned id, wxRealPoint p2D, kvl_vertex3D position3D);
    // How many vertex ids the mesh has; ids at or above it name nothing.
    virtual size_t vertex_id_limit() const { return SIZE_MAX; }

    unsigned get_id() const { return id; }
    bool is_selected() const { return id == get_selected_id(); }

    // ---- class-wide picking ----
    // Reads the pixel at p (relative to the viewport's lower-left corner) of
    // the current read framebuffer, decodes it and stores it under the mode;
    // a point outside the viewport stores 0.
    static unsigned pick_in_mode(wxPoint p, t_selectionmode mode);
    static void update_selected_id(wxPoint p);
    static void update_selected_id(const BBOX& box);
    static void update_selected_vertex_id(wxPoint p) { pick_in_mode(p, selectionmode_vertex); }
    static void update_selected_vertex_id(const BBOX& box);
    static void update_selected_facet_id(wxPoint p) { pick_in_mode(p, selectionmode_facet); }
    static void update_selected_facet_id(const BBOX& box);

    static unsigned get_selected_id() { return mode_value(selectionmode_object); }
    static unsigned get_selected_vertex_id() { return mode_value(selectionmode_vertex) - 1; }
    static unsigned get_selected_facet_id() { return mode_value(selectionmode_facet) - 1; }
    static bool valid_vertex_selected() { return mode_value(selectionmode_vertex) != 0; }
    static bool valid_facet_selected() { return mode_value(selectionmode_facet) != 0; }
    static bool valid_object_selected() { return get_selected_object() != nullptr; }
    static bool valid_item_selected()
    {
        return valid_facet_selected() || valid_object_selected() || valid_vertex_selected();
    }
    static kvl_3D_selectable_object* get_selected_object();
    // Forgets every pick (a picked object is told it is deselected): a view
    // picks only its own kind, so a pick of another view must not outlive it.
    static void clear_picks();

    // Makes the four programs and the grabber when a context is current and
    // they are missing. False without them.
    static bool ensure_programs();

    std::map<unsigned, t_selected_vertex> selected_vertices;

    static inline kvl_glslproxy* selection_shader_object = nullptr;
    static inline kvl_glslproxy* selection_shader_vertex = nullptr;
    static inline kvl_glslproxy* selection_shader_facet = nullptr;
    static inline kvl_glslproxy* render_shader_facet = nullptr;
    static inline kvl_glpbograbber* pixel_grabber = nullptr;
    static inline std::map<t_selectionmode, unsigned> selected_id;
    static inline std::map<unsigned, kvl_3D_selectable_object*> selectable_objects;

protected:
    static unsigned mode_value(t_selectionmode mode)
    {
        const auto it = selected_id.find(mode);
        return it == selected_id.end() ? 0u : it->second;
    }

private:
    unsigned id = 0;
};
