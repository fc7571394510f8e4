#pragma once
// The keystone manager: the projection-mapping document. It holds the element
// list (drawing order), the mask painter, the pivot animation controller, the
// two editor work areas and the framebuffers and programs of the output
// correction pass that the renderer runs every frame through the editor. The
// list and its undo states own their elements; everybody else holds handles.
// One manager in the system (the editor's member); main thread only, GL work
// with the context current.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include <glm/mat4x4.hpp>

#include "mapping/kvl_owner_set.h"
#include "mapping/kvl_animationcontroller.h"
#include "mapping/kvl_bitmask.h"
#include "mapping/kvl_keystone2elementcontrol.h"
#include "mapping/kvl_keystone2grabbercontrol_dmx.h"
#include "mapping/kvl_keystone2pivotcontrol.h"
#include "mapping/kvl_vaultmap_pass.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_picking.h"
#include "utils/kvl_utils_gl.h"
#include "widgets/kvl_draggeablearea_navigatable.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class TiXmlDocument;
class TiXmlElement;
class kvl_keystone2element;
class kvl_keystone2pivot;
struct ImDrawList;
struct ImDrawCmd;

// One state of the list history: the handles in drawing order and the owners
// that keep those elements alive while the state is stored.
struct t_keystone2_list_state {
    foreach_vector<kvl_wptr<kvl_keystone2element>> elements;
    std::vector<std::shared_ptr<kvl_keystone2element>> owners;
};

class kvl_keystone2 : public kvl_widget,
                      public kvl_undoable<t_keystone2_list_state>,
                      public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>,
                      public kvl_filesaveable {
public:
    // Callback ids of the four selection receivers and the two views.
    enum : int {
        select_elements_id = 0,
        select_softedges_id = 1,
        select_grabbers_id = 2,
        select_blacklevel_id = 3,
        mapping_view_id = 4,
        uv_view_id = 5,
    };
    static constexpr float box_width = 30;
    static constexpr float box_height = 31;
    static constexpr float default_uv_view_height = 1.5f;

    kvl_keystone2();
    ~kvl_keystone2() override;

    kvl_wtype getType() override { return kvl_wt::keystone2; }
    void pointer_callback(ZEIGERSTATUS& zs) override { (void)zs; }
    void before_render_frame() override;
    void render() override;
    // The editor's mask view: the framed unit square, the mask painter's own
    // view and its pen marker. Main thread, editor context.
    void render_bitmask();
    // A mid grey unit square (0, 0)-(1, 1) outlined in light grey, the
    // outline in front of it.
    static void render_framed_quad();
    // The UV view's content: the uncorrected output at half strength over the
    // unit square, then every listed element's texture box (all kinds).
    void render_panel_uv();
    // The Mapping View's content: the framed output square, then every listed
    // element of an editor kind with its own texture, later ones above.
    void render_panel_pos();
    // Maps the unit output square into a view: centred right of its menu
    // column, two thirds of its height, at the output's aspect ratio, with
    // the view's pan and zoom.
    glm::mat4 keystone_master_translation(const kvl_draggeablearea_navigatable& view) const;
    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }

    // The keystone tab became active: front key receiver, one whole checkpoint.
    void on_set_keystone_in_editor_active();

    // ---- list undo
    t_keystone2_list_state get_state() override;
    void put_state(t_keystone2_list_state state) override;
    // One undo step: the list, the mask and every listed element with its pivots.
    void trigger_undo_checkpoint_creation(t_lockbehaviour lb);

    // ---- the list
    void reset_keystone();
    void element_delete(kvl_wptr<kvl_keystone2element> e);
    // ---- list operations (kvl_keystone2_list.cpp)
    // Copies of the selected elements, appended on top and selected; one
    // list checkpoint. Nothing selected: M001; the mask first: M003.
    void duplicate_active_elements();
    // Moves the selection in the drawing order (modes below); one list
    // checkpoint when the order changed. Another mode: "cannot swap elements".
    enum t_raise_mode : int { raise_to_top = 0, raise_one_up = 1, lower_one_down = 2, lower_to_bottom = 3 };
    void raise_element(int mode);
    // The moved element takes the target's place, those between close up; both
    // must be listed. No checkpoint.
    void shift_elements(kvl_wptr<kvl_keystone2element> moved, kvl_wptr<kvl_keystone2element> target);
    static constexpr const char* no_element_selected_text = "M001: No element selected";
    static constexpr const char* cannot_duplicate_bitmask_text = "M003: cannot duplicate bitmask";
    static constexpr const char* cannot_swap_text = "cannot swap elements";
    void delete_element_internal(kvl_wptr<kvl_keystone2element> e);
    void clear_elements();
    bool element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element> e) const;
    // ---- what an element asks while the pointer is over it
    // Whether the picking found this element under the pointer.
    bool is_hovered_element(kvl_wptr<kvl_keystone2element> e) const;
    // False while the pointer is in the Mapping View with its navigation
    // (panning) on: then the view, not the element, takes the drags.
    bool element_should_handle_motion() const;
    // The raw events an element takes while hovered; inside the Mapping View
    // a copy goes to the view's own pan, zoom and navigator handling.
    void event_happened_in_element(kvl_wxkeyevent event);
    void event_happened_in_element(wxMouseEvent event);
    // Frees every element that neither the list, a stored state nor the mask
    // painter holds. Runs at each frame start.
    void collect_unreferenced();
    // Lower-case type string up to the first blank -> listed elements of it.
    std::map<wxString, std::vector<kvl_wptr<kvl_keystone2element>>> create_element_type_map() const;

    // ---- factory and panorama
    kvl_wptr<kvl_keystone2element> create_standard_element();
    void createElement(const wxString& label);
    void handle_build_panorama(wxSize grid, bool softedges, bool blacklevel);
    void buildPanorama(wxSize grid, bool softedges, bool blacklevel);
    void factory_menu_fn();

    // ---- layout
    void handle_dragarea_resizing();
    static wxRealPoint keystone_ui_control_base_size() { return wxRealPoint(14.25, 5.8); }

    // ---- addressing and OSC query (kvl_keystone2_address.cpp)
    // The rest of an address behind "keystone": nothing, the manager; one token,
    // its child; a kind and a one-based number or "active", that element,
    // followed by nothing, a child name of the element, or "pivot" with the
    // pivot's address and optionally a child name of the pivot.
    kvl_wptr<kvl_widget> resolve_keystone(wxStringTokenizer& tokens);
    // A kind key (any case) and a one-based number, or "active" for the first
    // element of that kind in the move set (standard elements, soft edges and
    // grabbers only); empty when none.
    kvl_wptr<kvl_keystone2element> resolve_keystone_element(const wxString& kind,
                                                            const wxString& which) const;
    // A kind key (any case) and a zero-based index into its elements.
    kvl_wptr<kvl_keystone2element> get_element(const wxString& kind, int index) const;
    // The first listed element with exactly this name.
    kvl_wptr<kvl_keystone2element> resolve_keystone_element(const wxString& name) const;
    // Per report kind (standard elements, soft edges, grabbers, black levels):
    // the position and name of the last active one, the count and the names.
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    // The selection receivers accept their index and take no action.
    void handle_io_select_indexed(KVL_CALLBACK cb);

    // ---- editing and selection (kvl_keystone2_edit.cpp)
    // Drag ends in the two views select, their resizes clamp the divider, the
    // selection receivers take their index, kind 48 refreshes the pivot panel;
    // anything else is ignored.
    void callback(KVL_CALLBACK cb) override;
    // After a drag rectangle: the Element Mode elements wholly inside it in the
    // Mapping View, or (none, or Ctrl held) the pivots or UV pivots inside it.
    void handle_selection_by_drag_end();
    // A DMX grabber among the candidates selects the first of them alone.
    void handle_element_selection();
    void handle_pivot_selection();
    // Finds the element under the pointer by colour picking (Mapping View only).
    void selection_render();
    // "0,0" at the output's lower left corner, "W,H" above its upper right.
    void render_render_resolution(wxSize size);
    // What the Mapping View shows under the elements: the picking pass, the
    // framed output square and the resolution labels.
    void render_panel_pos_under_elements();
    // Character events: the arrow keys nudge the selection by one result pixel
    // (ten with Shift) and store one undo step; Ctrl with an arrow steps the
    // pivot selection through its grid; Escape in Bitmap mode drops the mask's
    // current polygon. Every other key and every key-up and key-down goes on.
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;
    // Hands a Ctrl+arrow to the element owning the last selected pivot (the
    // view under the pointer says which kind), then refreshes the pivot panel.
    void rotate_selected_pivot(int keycode);
    // Whether the pointer lies in the view's on-screen extents.
    static bool pointer_over(const kvl_widget& view);
    enum t_arrow_key : int { key_left = 314, key_up = 315, key_right = 316, key_down = 317 };
    static constexpr int key_escape = 27;
    // Nudges, in result pixels.
    static constexpr int nudge_step = 1;
    static constexpr int nudge_step_shift = 10;
    // Made at the first picking pass: it needs the GL context.
    std::unique_ptr<kvl_object_selection_render_helper> selection_picker;

    // ---- keystone file (kvl_keystone2_file.cpp)
    static constexpr const char* file_kind = "keystone2";
    static constexpr const char* file_wildcard = "*.kvlkeystone2";
    static constexpr const char* file_title = "Select a Keystone File";
    static constexpr const char* file_root = "KorvalithKeystone2File";
    static constexpr int file_version = 4010;
    bool saveToFile(wxFileName file) override;
    bool openFromFile(wxFileName file) override;
    // Writes the whole mapping; a failure keeps the old file and is logged.
    bool save_to_filename(const wxString& path);
    // Reads a keystone file; a missing, damaged or foreign file changes
    // nothing, is logged and gives false. No frame is drawn meanwhile.
    bool open_from_filename(const wxString& path);
    // Appends the root element with the elements, the mask and the animations.
    void save_to_xmldoc(TiXmlDocument& doc);
    // Loads from the document's root into new elements and swaps them in only
    // when all of them loaded; otherwise false with the reason in `why` and
    // the mapping as it was.
    bool load_from_xmldoc(TiXmlDocument& doc, wxString& why);

    // ---- side panels (kvl_keystone2_panels.cpp, kvl_keystone2_menu.cpp)
    // The "Elements" section: the kind filters of the editor and the output
    // and, newest first, each shown element's own entry.
    void element_menu_fn();
    // The Mapping View's "Pivots" section: the selected pivots.
    void pivot_menu_fn();
    // The UV view's strip: the selected pivots and the owners of the selected
    // UV twins, texture coordinates only.
    void drag_area_uv_menu_fn();
    // Numeric editor of a pivot set; each part is shown for the values all
    // pivots share, and an edit writes only its own field.
    void pivot_menu_fn_worker(const std::set<kvl_wptr<kvl_keystone2pivot>>& pivots, bool texture_coordinates,
                              bool positions, bool colour);
    // The Mapping View's strip: Create, Pivot Animation, Bitmap, then the
    // element or the pivot section.
    void drag_area_pos_menu_fn();
    // The "Pivot Animation" panel and its "Animation Curve" window.
    void pivot_animator_menu_fn();
    // The selected pivots or one of them changed: the pivot panel shows them.
    void handle_pivot_change();

    // ---- the property panel window of the tab (kvl_keystone2_panels_draw.cpp)
    // The pivot panel while keystone pivots are selected, the grabber panel
    // for one selected DMX grabber, else the element panel.
    kvl_widget& shown_side_panel();
    // While the Mapping View is drawn in an ImGui frame and the mask painter
    // does not own it (Bitmap section closed): the shown panel, refreshed
    // when the selection moved on without it, in a window at the view's lower
    // left corner right of its menu column.
    void render_side_panel_window();
    // The window's rectangle for a panel's box (GL pixels, y up) in a view
    // with the given extents and menu column: at full size when the view has
    // room, else scaled down as a whole until it fits inside the view, so
    // every control stays reachable; the empty box when even the smallest
    // unit does not fit.
    static BBOX side_panel_placement(BBOX panel_box, BBOX view, float menu_width, float ui_scale,
                                     wxRealPoint window_padding);
    static constexpr const char* side_panel_window = "##kvl_keystone2_panel";
    // Pixels per panel unit, and the window's distance from the view's
    // corner, at UI scale 1.
    static constexpr float side_panel_unit_px = 12;
    static constexpr float side_panel_margin_px = 4;
    // Below this many pixels per unit the panel is too small to read or hit:
    // the window is left out rather than drawn over its neighbours.
    static constexpr float side_panel_min_unit_px = 4;
    // The panel queued this frame (none when no window was built) and its
    // place in ImGui screen pixels (y down).
    kvl_widget* side_panel_drawn = nullptr;
    BBOX side_panel_area;

    // One row of the kind filter; the table is the process's, built on first use.
    struct t_kind_filter_row {
        wxString label;
        bool editor = true;
        bool output = true;
        int kind = 0;
    };
    static std::vector<t_kind_filter_row>& kind_filter_table();
    static inline bool autoscroll = true;
    static inline bool autoopen = true;
    // An element's entry in the list, given its position in the list; false
    // when it changed the list (the walk stops for this frame). The element's
    // own section; tests put a stand-in here.
    std::function<bool(kvl_keystone2element& e, int n)> element_entry;

    // The title as UTF-8, cut to at most size - 1 bytes at a character
    // boundary and terminated.
    static constexpr size_t animation_title_size = 64;
    static void copy_title_utf8(const wxString& title, char (&buf)[animation_title_size]);
    char animation_title[animation_title_size] = {};
    bool show_animation_curve = false;

    // ---- output pass
    // Draws the texture-bound output through the elements into `target`.
    void draw(GLuint target);
    void check_fbotexture();
    void clear_multisample_targets();
    void draw_bitmask(GLuint texture);
    void draw_blacklevel(GLuint target, GLuint source, wxSize size);
    // With "/windows/vaultmapping/" "open_on_start" set, the dome correction
    // of the keystone result into its own target, which is returned; else the
    // keystone texture.
    GLuint draw_vaultmapping(wxSize size);
    // Whether a listed black-level element is drawn into the output.
    bool draws_blacklevel() const;
    // Binds `texture` (2D or rectangle) as the mask pass's target of `size`,
    // opaque black where the mask element does not reach.
    void begin_mask_target(GLenum kind, GLuint texture, wxSize size);
    // ---- dome correction (kvl_vaultmap_*.cpp)
    // Runs the import wizard modally; true when it was finished (not cancelled).
    static bool VaultmapFXPackCreatorWizard();
    // Draws the correction into the bound framebuffer over the unit square; true.
    bool do_vaultmapshader();
    // One map of the vaultmapping folder as a rectangle texture; 0 when it is
    // missing or unreadable (reported).
    GLuint load_texture(const wxString& name);
    kvl_vaultmap_pass vaultmap;
    // Whether the pass draws through the multisample targets this frame.
    bool multisample_active() const { return msaa_fbo != 0 && msaa_complete; }

    std::unique_ptr<FramebufferObject> keystone_fbo;
    GLuint keystone_texture = 0;
    GLuint msaa_fbo = 0, msaa_color_rb = 0, msaa_depth_rb = 0;
    int multisample_count = 0;
    bool multisample_checked = false;
    bool msaa_complete = false;
    // Helper objects of the pass, kept at the result size.
    GLuint keystone_depth_rb = 0;
    // Whether keystone_fbo holds the depth buffer now (multisampled frames only).
    bool depth_attached = false;
    GLuint before_blacklevel_texture = 0;
    wxSize last_result_size{0, 0};
    wxSize helper_size{0, 0};
    // The vertices of the pass's batched flat elements, kept between frames.
    std::vector<float> flat_vertices;

    int grid_overlap_percent = 10;
    foreach_vector<kvl_wptr<kvl_keystone2element>> elements;
    foreach_vector<kvl_wptr<kvl_keystone2element>> active_elements;
    kvl_ioreceiver_widget_indexed select_elements_indexed{10};
    kvl_ioreceiver_widget_indexed select_softedges_indexed{10};
    kvl_ioreceiver_widget_indexed select_grabbers_indexed{10};
    kvl_ioreceiver_widget_indexed select_blacklevel_indexed{10};
    kvl_keystone2pivotcontrol pivot_control;
    kvl_keystone2elementcontrol element_control;
    kvl_keystone2grabbercontrol_dmx grabber_control;
    wxArrayString factory_labels;
    kvl_bitmask bitmask;
    kvl_animationcontroller animation_controller;
    kvl_draggeablearea_navigatable uv_view{"UV View"};
    kvl_draggeablearea_navigatable mapping_view{"Mapping View"};
    std::set<int> editor_kinds;
    std::set<int> output_kinds;
    bool bitmap_mode = false;
    bool grid_softedges = false;
    bool grid_blacklevel = false;
    kvl_glslproxy bitmask_shader;
    // The mask pass while every mask pixel is visible: the same pixels
    // without reading the mask.
    kvl_glslproxy unmasked_shader;
    bool unmasked_shader_tried = false;
    kvl_glslproxy grid_shader;
    // Each program is built at its first use, once: a missing or broken text
    // is reported once, not every frame.
    bool bitmask_shader_tried = false;
    bool grid_shader_tried = false;
    kvl_wptr<kvl_keystone2element> hovered_element;

    // "Create" panel settings, for the run only.
    int factory_grid[2] = {2, 1};
    int factory_choice = 0;

    // Owner of every element not yet on a stored state (kinds included).
    static inline kvl_owner_set<kvl_keystone2element> created_keystone_elements;
    // The listed elements, in list order, and the owning set's count of
    // changes, when the unreferenced ones were last collected (none: not
    // yet): while both stand, there is nothing to collect.
    std::vector<const kvl_keystone2element*> listed_at_collection;
    std::optional<uint64_t> owner_changes_at_collection;
    // The listed elements, sorted; kept so that a collection reuses the memory.
    std::vector<const kvl_keystone2element*> listed_scratch;
    // The one manager, while it lives (elements report to it).
    static inline kvl_keystone2* instance = nullptr;
};

// Draw-list callback of the "Animation Curve" window; its user data is the
// manager. Nothing is drawn while the clip rectangle is empty.
void render_animator(const ImDrawList* list, const ImDrawCmd* cmd);
// Draw-list callback of the property panel window; its user data is the manager.
void render_side_panel(const ImDrawList* list, const ImDrawCmd* cmd);
