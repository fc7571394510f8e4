#pragma once
// The 3D projection element (kind 0): content projected onto a 3D object as a
// virtual video projector sees it, rendered each frame into the element's own
// output texture, which the keystone output pass then draws through the
// element's ordinary warped pivot grid. Owns the object (a mesh with its
// handle), the "UV Projector", the "Video Projector", up to eight content
// slots, the facet-to-slot assignment and the textures and frame buffers of
// its views. Made, loaded and saved without a GL context; everything that
// renders needs the main context current. Owned like every element (the
// manager's owner set); main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <glm/glm.hpp>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "mapping/kvl_3D_selectable_group.h"
#include "mapping/kvl_filebased_3D_object_with_handle.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_widget3D_camera.h"
#include "mapping/kvl_widget3D_texture_projector_shape_planar.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_instancecounted.h"

class kvl_glslproxy;
class wxMenu;
class wxCommandEvent;

// What one content slot shows.
struct t_facetcontent {
    enum : int { main_result = 0, track_preview = 1, layer_preview = 2 };
    int render_track_layer = main_result; // any other value shows black
    int track_index = 0;                  // from 0
    int layer_index = 0;                  // from 0, a layer slot of that track
    bool operator==(const t_facetcontent&) const = default;
};

// One undo state of the element.
struct t_keystone_3d_undoable {
    glm::vec3 eye{0}, look{0}, up{0};
    std::map<unsigned, t_selected_vertex> selected_vertices; // object coordinates
    std::map<unsigned, t_facetcontent> facet_content;
    std::map<unsigned, std::set<unsigned>> facet_assignments;
    std::shared_ptr<void> element_state;
    // The projector's pose, so that a calibration can be undone.
    glm::vec3 camera_position{0}, camera_target{0}, camera_up{0, 1, 0};
    float camera_fov = kvl_widget3D_camera::fov_default;
    float camera_aspect = kvl_widget3D_camera::aspect_default;
};

class kvl_keystone2element_3D : public kvl_keystone2element,
                                public kvl_instancecounted<kvl_keystone2element_3D> {
public:
    static constexpr const char* tag = "Keystone2Element3D";
    static constexpr const char* duplicate_fault = "M011: Cannot duplicate this type of keystone2 element";
    static constexpr const char* size_fault =
        "M004: 3D keystone element error: size either null or too large";
    static constexpr const char* load_fault = "LS002: Cannot load keystone element. Possibly corrupted file.";

    // Element modes; also popup command ids.
    enum t_mode : int {
        mode_2D_warp = 5999,
        mode_3D_calibrate = 6000,
        mode_3D_setup = 6001,
        mode_3D_facets = 6002,
    };
    // Where the texture coordinates come from.
    enum t_projector_mode : int {
        projector_uv_from_obj = 6009,
        projector_uv_from_texture_object = 6010,
    };
    // What the object shows in the 3D Setup view.
    enum t_preview : int {
        preview_white_raster = 6019,
        preview_black_raster = 6020,
        preview_render_output = 6021,
    };
    // The views; also the bits of redraw_requests.
    enum t_rendertype : int {
        render_object_selection = 1,
        render_interactive_view_type = 2,
        render_shadow = 4,
        render_output_view = 8,
        render_vertex_selection = 16,
        render_facet_selection = 32,
    };
    enum t_popupmenu_mode : int { popup_element = 0, popup_vertex = 1 };
    // Popup command ids besides the modes, projector modes and previews.
    enum : int {
        id_show_video_projector = 6011,
        id_show_uv_projector = 6012,
        id_reset_view = 6099,
        id_reset_2D_warp = 6100,
        id_delete_element = 6101,
        id_deselect_vertex = 6102,
        id_position_vertex = 6103,
        id_clear_vertex_selection = 6104,
        id_calibrate = 6105,
        id_clear_assignment = 6106,
        id_slot_render_output = 6107,
        id_slot_track_output = 6108,
        id_slot_layer_output = 6109,
        id_track_selection = 6110,
        id_layer_selection = 6111,
        id_slot_first = 6199,
        id_track_first = 6299,
        id_layer_first = 6399,
    };
    static constexpr int menu_track_count = 4;
    static constexpr int menu_layer_count = 16;
    // Slots the output binds; the configured count is held to it.
    static constexpr unsigned max_slots = 8;
    // The facet-to-slot table: one byte per facet, four per texel.
    static constexpr int lookup_edge = 512;
    static constexpr unsigned lookup_entries = unsigned(lookup_edge) * unsigned(lookup_edge) * 4u;
    static constexpr int no_vertex = -33;
    static constexpr double pivots_precision = 20;

    kvl_keystone2element_3D();
    ~kvl_keystone2element_3D() override;

    static void on_first_instance();
    static void on_last_instance();

    // ---- making (kvl_keystone2element_3D.cpp)
    // Initial placement of a new element on the monitor rectangle `output`
    // of the render image, at the render resolution `render`, showing the
    // object of `file`.
    void init(const wxRect& output, const wxRect& render, const wxString& file);
    // The dialog, then a new initialised element; null when cancelled.
    static kvl_keystone2element* kvl_keystone2element_3D_factory();
    static bool init_static(wxRect& output, wxRect& render, wxString& file);
    static bool present_dialog(const wxString& proposed_file, int monitor_index, wxRect& output,
                               wxRect& render, wxString& file);

    // ---- identity and lifecycle
    const char* xml_tag() const override { return tag; }
    wxString getElementTypeString() const override { return "3D Element"; }
    kvl_wptr<kvl_keystone2element> duplicate() override;
    bool can_duplicate() override { return false; }
    bool can_display_helper_textures() override { return false; }
    void on_pseudo_delete() override;
    void reset_keystoneelement();
    void read_and_map_vertices(unsigned char opacity, unsigned char uv) override;

    // ---- file
    void save(TiXmlElement& parent) override;
    void load_node(TiXmlElement& node, long offset) override;

    // ---- undo
    std::shared_ptr<void> get_state() override;
    void put_state(std::shared_ptr<void> state) override;
    void store_checkpoint();

    // ---- rendering (kvl_keystone2element_3D_render.cpp)
    void set_render_resolution(const wxRect& r);
    void before_draw_and_render() override;
    bool has_frame_work() const override { return true; }
    virtual void render_output();
    void draw() override;
    void render() override;
    void render_uv() override {}
    void bind_current_draw_texture() override;
    void bind_current_render_texture() override;
    void draw_base();
    GLuint get_preview_texture();
    // The slot of every facet, one byte each, into lookup_texture; the output
    // and the facet view read it. Runs at once with a context, else at the
    // next frame.
    void rebuild_lookup_table();
    // The table as the last rebuild wrote it (for the views and tests).
    bool lookup_table_pending() const { return lookup_dirty; }

    // ---- views (kvl_keystone2element_3D_views.cpp)
    void render_interactive_view(t_rendertype t);
    void update_interactive_view(t_rendertype t) { redraw_requests |= int(t); }
    void reset_view();
    // Shows another view (the menu's and the panel's choice); the picks of
    // the one left go with it.
    void set_view(int mode);
    glm::mat4 get_interactive_perspective() const;
    void get_shadow_light_matrix(glm::mat4& projection, glm::mat4& view) const;
    void orbit(wxRealPoint pointer);
    void orbit_zoom(float factor);
    void orbit_pan(wxRealPoint shift);
    void orbit_orbit(wxRealPoint angles);
    virtual void render_selection();
    virtual void render_selection_vertex();
    virtual void render_interactive_vertex();
    virtual void render_selection_facet();
    virtual void render_interactive_facet();
    virtual void render_interactive();
    virtual void render_interactive_shadow();
    virtual void render_2D_calibration_cross();

    // ---- pointer and menus (kvl_keystone2element_3D_pointer.cpp)
    void pointer_callback(ZEIGERSTATUS& zs) override;
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    using kvl_keystone2element::event_happened;
    void go_active_element(unsigned char active);
    void handle_passivemotion(ZEIGERSTATUS& zs);
    void handle_buttondown(ZEIGERSTATUS& zs);
    void handle_buttonup();
    void handle_buttondclk();
    void handle_mouseleave();
    void handle_motion(ZEIGERSTATUS& zs);
    void handle_rbuttonup();
    void check_vertex_action();
    void check_facet_action();
    bool confirm_under_cursor(ZEIGERSTATUS& zs) override;
    void toggle_construction_display() override;
    void element_menu_worker() override;
    void add_uv_selector(wxMenu& menu);
    // Fills `menu` as show_popupmenu shows it.
    void build_popupmenu(wxMenu& menu, t_popupmenu_mode mode);
    void show_popupmenu(t_popupmenu_mode mode);
    void OnPopupClick(wxCommandEvent& event);
    static wxString facet_content_text(const t_facetcontent& c);
    void assign_selected_facet();
    void update_menu_commandhandler(wxMenu*) {}
    // The entry of the active slot, created when missing.
    t_facetcontent& active_slot_content();
    // The pointer in canvas pixels (y upwards) of a mouse event.
    static wxRealPoint canvas_point(const wxMouseEvent& event);

    // ---- members
    wxRealPoint element_center{0.5, 0.5};
    int redraw_requests = 0;
    // Made at the first render size with a context: their constructors
    // need GL, and an element is made and read without one.
    std::unique_ptr<Renderbuffer> depth_renderbuffer;
    std::unique_ptr<FramebufferObject> view_fbo;
    std::unique_ptr<FramebufferObject> shadow_fbo;
    int keystone3D_element_preview_texture = preview_white_raster;
    GLuint interactive_texture = 0;
    GLuint selection_texture = 0;
    GLuint output_texture = 0;
    GLuint shadow_depth_texture = 0;
    bool show_texture_projection_shape = true;
    bool show_projector_with_target = true;
    int current_projector_mode = projector_uv_from_obj;
    int current_mode = mode_3D_setup;
    wxRect output_rect;
    wxRect render_rect;
    kvl_filebased_3D_object_with_handle object;
    kvl_widget3D_texture_projector_shape_planar uv_projector;
    kvl_widget3D_camera projector_camera;
    float pointer_position_2D[2] = {0, 0};
    int active_vertex_id = no_vertex;
    int output_modelviewprojectionmatrix = 0;
    glm::mat4 calib_proj{1.0f};
    glm::mat4 calib_view{1.0f};
    GLuint lookup_texture = 0;
    unsigned facet_assignment_slot_count = max_slots;
    int active_slot = 1;
    std::map<unsigned, t_facetcontent> facet_content;
    std::map<unsigned, std::set<unsigned>> facet_assignments;
    glm::vec3 eye{0}, look{0}, up{0};
    wxRealPoint drag_origin{0, 0};
    glm::mat4 projection_matrix{1.0f};
    glm::mat4 view_matrix{1.0f};

    static inline kvl_glslproxy* shader_interactive = nullptr;
    static inline kvl_glslproxy* shader_interactive_base = nullptr;
    static inline kvl_glslproxy* shader_interactive_shadow = nullptr;
    static inline kvl_glslproxy* shader_output = nullptr;

private:
    // Compiles the four programs once a context is current.
    static void ensure_programs();
    GLuint get_texture(int width, int height, bool mipmapped);
    void release_texture(GLuint* name);
    void upload_lookup_table();
    void fill_slot_defaults();
    // The element's extents on the canvas as the picking passes read them.
    BBOX pick_box() const { return getExtents(); }
    bool lookup_dirty = true;
    bool mouse_focus_held = false;
};
