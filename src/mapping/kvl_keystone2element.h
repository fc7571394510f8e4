#pragma once
// One warp region of the keystone output: an N x N grid of keystone pivots
// (list index column * N + row) turned into a spline-warped, textured,
// vertex-coloured mesh drawn from GPU buffers. The element is itself a pivot:
// its translation shifts the whole element, and the grid's translations are
// relative to it. Kinds (soft edge, black level, grabbers, mask host) derive
// from it. Owned by a shared pointer in kvl_keystone2::created_keystone_elements
// and freed once neither the manager's list nor an undo state refers to it;
// everybody else holds handles. Main thread only, with the GL context current
// for the mesh and drawing operations.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "utils/kvl_geometry.h"
#include "utils/kvl_instancecounted.h"
#include "utils/kvl_utils_gl.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_selectablepivot.h"
#include "widgets/kvl_undo.h"

class TiXmlElement;
class wxMenu;
class kvl_keystone2pivot;
class kvl_keystone2elementcontrol;

// How the element is edited.
enum keystone2element_construction_mode_t : int {
    keystone2element_lock = 0,
    keystone2element_element_mode = 1,
    keystone2element_pivot_mode = 2,
};

// The geometry and settings of an element; the undo state derives from it.
struct t_kvl_keystone2element_base {
    t_kvl_keystone2element_base() = default;
    t_kvl_keystone2element_base(const t_kvl_keystone2element_base&) = default;
    t_kvl_keystone2element_base& operator=(const t_kvl_keystone2element_base&) = default;
    virtual ~t_kvl_keystone2element_base() = default;
    virtual void set_construction_mode(keystone2element_construction_mode_t m) { construction_mode = m; }

    BBOX position_box;
    BBOX uv_box;
    int iprecision = 10;
    int inumpivots = 2;
    int iscale = 100;
    int applied_scale = 100;
    float fopacity = 0.2f;
    float frotation = 0;
    float applied_rotation = 0;
    foreach_vector<kvl_wptr<kvl_keystone2pivot>> pivots;
    keystone2element_construction_mode_t construction_mode = keystone2element_lock;
};

// The element's undo state.
struct t_kvl_keystone2element_undoable : t_kvl_keystone2element_base {
    wxRealPoint element_translation;
    // The pivots the state lists stay alive while the state does.
    std::vector<std::shared_ptr<kvl_keystone2pivot>> pivot_owners;
};

class kvl_keystone2element : public wxEvtHandler,
                             public t_kvl_keystone2element_base,
                             public kvl_instancecounted<kvl_keystone2element>,
                             public kvl_selectablepivot<kvl_keystone2element>,
                             public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                             public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    enum t_keystoneelement : int {
        kind_element = 0,
        kind_bitmask = 1,
        kind_softedge = 2,
        kind_blacklevel = 3,
        kind_grabber_dmx = 4,
        kind_grabber_artnet = 5,
    };
    static constexpr int kind_count = 6;
    enum t_attribtype : int { attrib_position = 0, attrib_texcoord = 1, attrib_color = 2 };

    static constexpr keystone2element_construction_mode_t mode_lock = keystone2element_lock;
    static constexpr keystone2element_construction_mode_t mode_element = keystone2element_element_mode;
    static constexpr keystone2element_construction_mode_t mode_pivot = keystone2element_pivot_mode;

    // Limits of the grid: the editor's drawing holds at most max_pivots^2 points.
    static constexpr int min_pivots = 2;
    static constexpr int max_pivots = 8;
    static constexpr int min_precision = 2;
    static constexpr int max_precision = 128;
    static constexpr int min_scale = 1;
    static constexpr int max_scale = 200;

    // Callback ids of the children.
    static constexpr int track_receiver_id = 10003;
    static constexpr int layer_receiver_id = 10004;
    static constexpr int delete_button_id = 10002;
    static constexpr int name_pivot_id = 10010;
    static constexpr int uv_pivot_id = 10011;

    static inline const wxString construction_mode_names[3] = {"Lock", "Element Mode", "Pivot Mode"};

    // Made through adopt (or create), never on its own: the owner set must
    // hold every element.
    kvl_keystone2element(BBOX position_box, BBOX uv_box, int numpivots, int precision,
                         t_keystoneelement kind);
    ~kvl_keystone2element() override;

    // A new element of that kind, owned by kvl_keystone2::created_keystone_elements.
    static kvl_keystone2element* create(BBOX position_box, BBOX uv_box, int numpivots, int precision,
                                        t_keystoneelement kind);
    // A new element of class T, owned likewise.
    template <class T, class... A> static T* adopt(A&&... a)
    {
        std::shared_ptr<T> p(new T(std::forward<A>(a)...));
        own(p);
        return p.get();
    }
    static void own(std::shared_ptr<kvl_keystone2element> e);
    static inline int64_t live_count = 0;

    static void on_first_instance() {}
    static void on_last_instance() {}

    // Counts outside [lo, hi] are logged and brought into it.
    static int clamp_count(int v, int lo, int hi, const char* what);

    // ---- grid
    // Lays the grid out anew (reset, or no pivots yet) or resamples the
    // current one to inumpivots per side; new pivot objects either way.
    void initPivots(unsigned char reset);
    void clearPivots();
    // Pivot at grid column c and row r (from 0), or empty when out of range.
    kvl_wptr<kvl_keystone2pivot> pivot_at(int c, int r) const;

    // ---- identity
    kvl_wtype getType() override { return kvl_wt::keystone2element; }
    virtual wxString getElementTypeString() const;
    wxString get_tooltip() const override;
    virtual void on_pseudo_delete() {}
    virtual bool can_duplicate() { return element_type != kind_bitmask; }
    virtual bool can_delete() { return true; }
    virtual bool can_display_helper_textures() { return true; }
    void set_construction_mode(keystone2element_construction_mode_t m) override;

    // ---- content
    bool get_uses_helper_texture() const;
    virtual GLuint get_current_texture();
    // The skin's helper picture when the element shows one and the skin has
    // it, white otherwise: the content of the kinds that only shape light.
    GLuint helper_texture_or_white() const;
    virtual void bind_current_texture();
    virtual void bind_current_draw_texture();
    virtual void bind_current_render_texture();
    virtual void before_draw_and_render();
    // Whether before_draw_and_render has anything to do: the manager's frame
    // pass calls it only then (a class that does more each frame says so).
    virtual bool has_frame_work() const;

    // ---- read-back (the pixel grabbers)
    // The grab size in pixels; 0 x 0 for an element that grabs nothing.
    virtual wxSize get_grabsize() const { return wxSize(0, 0); }
    // Copies the last read-back pixels into the buffer (grab size x 4 bytes,
    // or 3 at its start by the read-back mode); nothing without a read-back.
    virtual void get_data(unsigned char* buffer) { (void)buffer; }

    // ---- mesh
    void trigger_mesh_vao_update() { mesh_dirty = true; }
    // Rebuilds the buffers when marked or built for another precision, then draws.
    virtual void draw();
    // Rebuilds the buffers as draw does, without drawing.
    void prepare_mesh();
    // The frame's walks over a mapping read a few fields of every element,
    // and a grid of a thousand elements is out of the cache after the
    // frame's pixels. A walk at index i asks for the fields of the elements
    // some places ahead, so that the misses overlap.
    static void prefetch_ahead(const std::vector<kvl_wptr<kvl_keystone2element>>& list, size_t i);
    void draw_vao() const;
    // For an element that draws its corners only: appends the two triangles
    // draw_vao draws, moved by the element's translation and put at depth z,
    // corner_vertex_floats a vertex (x, y, z, r, g, b, a, u, v); false for any
    // other.
    static constexpr int corner_vertex_floats = 9;
    // A vertex of the element's own buffer: x, y, r, g, b, a, u, v.
    static constexpr unsigned mesh_vertex_floats = 8;
    bool append_corner_triangles(std::vector<float>& out, float z) const;
    void selection_render() const { draw_vao(); }
    void update_mesh_vbo();
    // Fills one attribute of every vertex of `data` (stride floats a vertex,
    // written at `offset`); whether that attribute is flat over the grid (its
    // control points an affine image of the regular grid, so every sample
    // lies on the plane of the corners).
    bool spline_interpolate(std::vector<float>& data, t_attribtype which, unsigned offset, unsigned stride);
    // Two triangles per cell of the current precision. The index buffer holds
    // these, then the two triangles through the corners that a standard
    // element flat in all its values is drawn with.
    void create_indices(std::vector<unsigned int>& indices) const;
    // What the buffers hold: the precision they were built with (-1: none).
    int built_precision() const { return mesh_precision; }
    // Whether the last rebuild found the element flat and draws its corners only.
    bool draws_corners_only() const { return draw_index_first != 0; }
    GLuint vertex_buffer() const { return mesh_vbo; }
    GLuint index_buffer() const { return mesh_ibo; }

    // ---- editor drawing (kvl_keystone2element_draw.cpp)
    // The element in the Mapping View, with its texture bound by the caller:
    // the warped content at the editor opacity, grid lines outside Lock, the
    // outline, the pivots in Pivot Mode and the name button.
    void render() override;
    // The texture box as a translucent red patch with its outline, drawn at
    // the UV base pivot; in Pivot Mode the UV twins too. Nothing when the
    // element is not shown in the UV view.
    virtual void render_uv();
    // Loads the pivot grid into GL's 2D evaluator maps (positions or, with
    // `uv`, the uvs as geometry; uvs; colours, alpha the editor opacity with
    // `opacity` for kinds 0 and 1) and sets the evaluation grid. A grid the
    // fixed point arrays cannot hold loads nothing.
    virtual void read_and_map_vertices(unsigned char opacity, unsigned char uv);
    // The filled, textured, coloured surface of the loaded maps.
    virtual void render_textures();
    // The grid lines of the loaded maps (not in Lock, never on the mask host).
    virtual void render_inner_mesh();
    // The four border curves of the surface (of the uvs with `uv`).
    virtual void render_element_outline(unsigned char uv);
    // One Bezier curve of order N through points `stride` floats apart.
    virtual void render_outline_line(const float* points, int stride);
    virtual void set_outline_color();
    // The name button at base_pivot_name, with a leader line to the nearest
    // grid corner while it stands apart from the element. In Lock only while
    // the pointer is over the element or the button, or the button has focus.
    virtual void render_namebutton();
    // The widget box (pointer hit tests, extents) := the bounding box of the
    // pivot translations.
    void fit_box_to_pivots();
    // Pixel size of the name button in units of 100 x the UI content scale.
    static constexpr float name_button_width = 1.5f;
    static constexpr float name_button_height = 0.2f;

    // ---- pivot operations
    void rotate_pivots();
    void scale_pivots();
    // A key code (314..317 left, up, right, down) moves the pivot (uv: the
    // twin) selection one step through the grid, wrapping over the list.
    void rotate_selected_pivot(int keycode, unsigned char uv);
    void store_pivots(foreach_vector<kvl_wptr<kvl_keystone2pivot>>& out) const;
    // The next four tokens: "col", c, "row", r (one-based, at most N).
    kvl_wptr<kvl_keystone2pivot> resolve_pivot(wxStringTokenizer& tokens) const;

    // ---- XML (kvl_keystone2element_xml.cpp)
    static constexpr const char* xml_base_tag = "Keystone2Element";
    // The tag of the node the element writes into a keystone root; kinds other
    // than the standard element wrap the base node in a node of their own.
    virtual const char* xml_tag() const { return xml_base_tag; }
    // Appends the element's node to parent.
    void save(TiXmlElement& parent) override;
    // Reads the element's own node; a fault is logged and the element keeps
    // what was read up to it.
    void load(TiXmlElement& node, long offset) override;
    // As load, but a fault is thrown (std::runtime_error with its text), for
    // readers that must not go on after one.
    virtual void load_node(TiXmlElement& node, long offset);
    // A kind's node: the base node inside it, or for the flat node of old
    // files (no base node inside) the notice and the base read from the node
    // itself.
    void load_base_of_kind_node(TiXmlElement& node, long offset, const char* old_file_notice);
    // A new unlisted element with this one's content, made through its node.
    // Throws "M010: Cannot duplicate keystone2 element" when that fails.
    virtual kvl_wptr<kvl_keystone2element> duplicate();
    // duplicate() for a kind that reports its failure as `fault` instead.
    kvl_wptr<kvl_keystone2element> duplicate_or_throw(const char* fault);
    // A kind's number attribute when present and finite as a float; `field`
    // keeps its value otherwise.
    static void read_finite(const TiXmlElement& node, const char* name, float& field);
    // A new unlisted element of the class that writes nodes of `tag` (as the
    // keystone file makes them); null for any other tag.
    static kvl_keystone2element* make_for_tag(const std::string& tag);
    // Frees an element made for a load that failed before anything listed it.
    static void discard(kvl_keystone2element* e);

    // ---- undo
    std::shared_ptr<void> get_state() override;
    void put_state(std::shared_ptr<void> state) override;
    void trigger_undo_checkpoint_creation(t_lockbehaviour lb);

    // ---- reports of children and pivots
    void callback(KVL_CALLBACK cb) override;
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;

    // ---- pointer, popup menu, rename and side panel
    // (kvl_keystone2element_interaction.cpp, kvl_keystone2element_menu.cpp)
    // Popup menu commands: the construction modes 0..2 and delete_button_id.
    static constexpr int popup_mode_lock_id = 10007;
    static constexpr int popup_mode_pivot_id = 10009;
    // Double-clicks, right presses and releases and hovering reach the
    // element when the manager's picking found it under the pointer; in
    // Element Mode presses and drags too, unless the Mapping View pans.
    bool confirm_under_cursor(ZEIGERSTATUS& zs) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Raw canvas events while hovered go on to the manager; consumed.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;
    // Lock -> Element Mode -> Pivot Mode -> Lock; selected unless locked,
    // every pivot deselected.
    virtual void toggle_construction_display();
    // Fills `menu` as the right-click popup shows it (title, modes with the
    // current one checked, delete when the element can be deleted).
    void build_popup_menu(wxMenu& menu);
    void show_popup_menu();
    void OnPopupClick(wxCommandEvent& event);
    // Asks for a new name; an empty answer or a cancel keeps the old one.
    void edit_element_name();
    // Takes the element off the list through delete_element_hook, or the
    // manager's own deletion when no hook is installed.
    void delete_through_editor();
    // Shows the built popup menu; the default pops it up at the pointer with
    // the element as handler. Tests put their own in its place.
    using t_popup_runner = std::function<void(kvl_keystone2element& element, wxMenu& menu)>;
    static t_popup_runner& popup_runner();
    // The editor's deletion of an element (with its checkpoint); the editor,
    // which sits above the mapping, installs it.
    static inline std::function<void(kvl_wptr<kvl_keystone2element>)> delete_element_hook;

    // The element's section of the keystone side panel (ImGui, inside the
    // manager's panel window): a tree node named after the element that is
    // also a drag source and drop target for reordering. Answers true.
    bool element_menu_fn(int index);
    virtual void element_menu_show_construction();
    virtual void element_menu_worker();
    virtual void element_menu_helpertexture();
    virtual void element_menu_track_layer_number();
    virtual bool element_menu_duplicate();
    virtual bool element_menu_delete();
    virtual void element_menu_name() {}
    virtual void element_menu_show_in_uv();
    // The ImGui payload type of a dragged list entry (an element's address).
    static constexpr const char* list_payload_type = "element_in_list";

    // ---- class-wide
    static void set_controller(kvl_keystone2elementcontrol* c) { controller = c; }
    static void before_rebuilding_elements();
    // Frees every pivot no element and no stored element state refers to.
    static void collect_pivots();
    static void shutdown();

    wxString helper_texture = "Video";
    wxString helper_texture_size;
    bool use_element_uv = true;
    const t_keystoneelement element_type;
    wxString keystone_element_name;
    GLuint element_texture = 0;
    bool mesh_dirty = true;
    int video_track_number = 0;
    int video_layer_number = 0;
    kvl_ioreceiver_widget_indexed track_receiver{10};
    kvl_ioreceiver_widget_indexed layer_receiver{10};
    bool bshow_in_uv = true;
    kvl_pivot base_pivot_uv{0};
    kvl_pivot base_pivot_name{1};

    static inline std::set<std::shared_ptr<kvl_keystone2pivot>> created_keystone_element_pivots;
    static inline kvl_keystone2elementcontrol* controller = nullptr;

private:
    // The lines the output pass and the frame step read in the element
    // itself; then what its helper picture's name points to, read once the
    // element's own line is in.
    void prefetch_pass_fields() const;
    void prefetch_pass_strings() const;

    GLuint mesh_vao = 0;
    GLuint mesh_vbo = 0;
    GLuint mesh_ibo = 0;
    int mesh_precision = -1;
    // The index buffer depends on the precision alone: rebuilt when it changes.
    int index_precision = -1;
    // What draw_vao draws from the index buffer: every cell, or the corners.
    GLsizei draw_index_count = 0;
    size_t draw_index_first = 0;
    // The four corner vertices of the last rebuild that drew the corners only
    // (vertex order of the grid: first, end of the first column, start of the
    // last, last): the pass reads these two lines instead of four scattered
    // ones of the whole grid's array.
    std::array<float, 4 * mesh_vertex_floats> corner_vertices{};
    // The vertex array of the last rebuild, kept so that rebuilds while a
    // pivot is dragged reuse its memory.
    std::vector<float> mesh_scratch;
};
