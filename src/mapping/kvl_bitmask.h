#pragma once
// The mask painter of the keystone manager: one BGRA mask the size of the
// keystone result (255 lets the image through, 0 blacks it out), laid on the
// mesh of its own host element so that dragging the host's four corners warps
// the whole mask. The operator paints it with a soft brush, a crosshair, a
// crosshair with a comment and filled polygons, imports and exports it as a
// picture, and undoes every edit. The manager holds exactly one as a member
// and owns nothing of it; the painter owns its host element. Main thread only,
// with the main GL context current.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_instancecounted.h"
#include "utils/kvl_utils_gl.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class TiXmlElement;
class kvl_glslproxy;
class kvl_keystone2element;
class kvl_keystone2element_bitmask;

// One undo state: the mask of that size, LZF-compressed, or its raw bytes
// when compression did not shrink them.
struct t_bitmask_undo {
    std::shared_ptr<uint8_t> compressed_data; // released with free
    uint64_t compressed_size = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool raw = false;
};

class kvl_bitmask : public kvl_widget,
                    public kvl_filesaveable,
                    public kvl_undoable<t_bitmask_undo>,
                    public kvl_instancecounted<kvl_bitmask>,
                    public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                    public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    // The tools, positions in marker_types.
    enum t_marker : int32_t { marker_brush = 0, marker_crosshair = 1, marker_comment = 2, marker_polygon = 3 };
    static constexpr uint8_t visible = 255;
    static constexpr int bytes_per_pixel = 4;
    // The host's grid: the four corners, a 33 x 33 vertex mesh.
    static constexpr int host_pivots = 2;
    static constexpr int host_precision = 32;
    // A polygon closes on a release this many widget pixels from its first corner.
    static constexpr double close_distance_px = 40;
    static constexpr const char* node_tag = "Bitmask";
    static constexpr const char* load_fault = "M008: Cannot load keystone2 bitmask";
    static constexpr const char* undo_no_memory = "M009: Cannot store keystone2 bitmask undo: no memory left";
    static constexpr const char* unknown_format = "unknown image format ";
    static constexpr const char* cannot_open_format = "cannot open image format ";
    static constexpr const char* cannot_save = "M019: Cannot save keystone2 bitmask: ";
    static constexpr const char* default_comment = "Screen 1";

    kvl_bitmask();
    ~kvl_bitmask() override;

    // ---- widget slots
    kvl_wtype getType() override { return kvl_wt::bitmask; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    void save(TiXmlElement& root) override;
    void load(TiXmlElement& root, long offset) override;
    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    bool confirm_under_cursor(ZEIGERSTATUS& zs) override;

    // ---- own slots
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;
    virtual bool bitmask_menu_fn();
    bool saveToFile(wxFileName file) override;
    bool openFromFile(wxFileName file) override;
    t_bitmask_undo get_state() override;
    void put_state(t_bitmask_undo state) override;

    // ---- sizing
    // The mask at the keystone result size.
    void initSize();
    // The mask of that size, all 255, with a new texture, host and history. A
    // size outside 1 .. the largest rectangle texture each way leaves the mask
    // without a buffer; false then.
    bool initSize(wxSize size);
    // All 255, a new texture and a new host (the old one freed), the whole
    // mask uploaded, a checkpoint.
    void clear();
    void syncTextureAll();
    // Uploads the rectangle (x, y, w, h) of the mask, clipped to it.
    void syncTextureRect(int x, int y, int w, int h);

    // ---- painting
    // One dab of the current tool at mask_position.
    void doStroke(ZEIGERSTATUS& zs);
    // Draws `what` into an offscreen copy of the mask and reads it back.
    void general_draw(void (kvl_bitmask::*what)());
    void comment_draw();
    void polygon_draw();
    bool polygon_almost_close() const;
    void polygon_vectors_store();
    void polygon_vectors_clear();
    void marker_render(unsigned char force);

    // ---- mask coordinate under the pointer
    // The host's surface through the coordinate program: every pixel of it
    // carries its mask coordinate. The program is compiled at the first call
    // (tried once); nothing is drawn when it did not compile.
    void render_coordinates();
    void read_pixel_under_mousepointer();
    // Reads the frame-buffer pixel at `gl_pixel` into mask_position.
    void read_pixel_at(wxPoint gl_pixel);
    // The coordinate program's encoding of one BGRA pixel: (-1, -1) for black.
    static wxRealPoint decode_mask_position(const unsigned char* bgra);

    // Whether every mask byte is 255 as last uploaded (the mask pass then
    // needs not read the mask).
    bool mask_all_visible() const { return all_visible; }
    // The host, throwing "Null pointer" while there is none.
    kvl_keystone2element& host();
    // The pixel at (x, y), rows from the bottom.
    uint8_t* pixel(int x, int y) { return &mask_data[(size_t(y) * size_t(mask_width) + size_t(x)) * 4]; }

    static void on_first_instance();
    static void on_last_instance();
    // Whether the editor shows the keystone tab; the editor installs it.
    static inline std::function<bool()> keystone_active_hook;

    int32_t mask_width = 0;
    int32_t mask_height = 0;
    GLuint mask_texture = 0;
    std::vector<uint8_t> mask_data;
    uint64_t mask_size = 0;
    float overlay_opacity = 1.0f;
    int32_t pen_weight = 100;
    int32_t pen_size = 150;
    int32_t pen_sharpness = 10;
    int32_t pen_brightness = 0;
    int32_t marker_type = marker_brush;
    kvl_wptr<kvl_keystone2element> host_element;
    wxRealPoint view_position{0, 0};
    wxRealPoint mask_position{0, 0};
    kvl_glpbograbber pixel_reader;
    std::vector<wxRealPoint> polygon_mask_points;
    std::vector<wxRealPoint> polygon_view_points;

    static inline wxArrayString marker_types;
    static inline kvl_glslproxy* bitmask_shader_ui = nullptr;
    // A broken program is reported once, not every frame.
    static inline bool coordinate_program_tried = false;

private:
    void update_view_position(const ZEIGERSTATUS& zs);
    bool dab_allowed();
    void release_host();

    std::shared_ptr<kvl_keystone2element_bitmask> host_owner;
    bool all_visible = false;
};
