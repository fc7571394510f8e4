#pragma once
// Base of the pixel grabbers (DMX kind 4, Art-Net kind 5): a keystone element
// marking an axis-parallel rectangle of the output (pivots 0 and 3 are its
// corners; 1 and 2 follow them), which every frame reads that rectangle of
// the uncorrected mix back at its own small grab size, runs the pixels
// through the kind's colour correction and hands them to the kind. It draws
// nothing into the output; in the editor it shows the grabbed pixels. Owned
// like every element; main thread only, GL work with the context current.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>

#include "mapping/kvl_keystone2element.h"
#include "utils/kvl_fbo.h"

class kvl_colormatrix_control;
class TiXmlElement;
struct ImDrawList;
struct ImDrawCmd;

class kvl_keystone2grabber : public kvl_keystone2element {
public:
    static constexpr const char* duplicate_fault = "M011: Cannot duplicate this type of keystone2 element";
    static constexpr const char* null_pivot_fault = "Null pointer";
    // A pivot reports the end of a move.
    static constexpr int pivot_released_kind = kvl_cb::pivot_moved;
    // kvl_render::bindRenderResult's argument for the mix before the correction.
    static constexpr unsigned char uncorrected_mix = 1;
    static constexpr float colormatrix_width = 2 * 14.25f + 0.1f;
    static constexpr float colormatrix_height = 5.8f - 1 - 0.1f;
    static inline const glcolor handle_colour{0, 0, 0, 0};
    static inline const glcolor outline_colour{0.55f, 0.55f, 0.55f, 1.0f};
    static inline const glcolor colormatrix_colour{0.15f, 0.15f, 0.15f, 1.0f};

    explicit kvl_keystone2grabber(t_keystoneelement kind);
    ~kvl_keystone2grabber() override;

    void callback(KVL_CALLBACK cb) override;
    // Keeps the mesh buffers current; draws nothing.
    void draw() override;
    void render() override;
    // The base step: reads the rectangle of the bound texture back.
    void before_draw_and_render() override;
    bool has_frame_work() const override { return true; }
    kvl_wptr<kvl_keystone2element> duplicate() override;
    bool can_duplicate() override { return false; }
    bool can_display_helper_textures() override { return false; }
    // The last completed read: grab width x height x 4 bytes, RGBA, rows
    // bottom-up; zeros before the first read of the current size.
    void get_data(unsigned char* buffer) override;
    wxSize get_grabsize() const override { return grab_size; }
    // The "Grabber Base" section: the rectangle in pixels of the render size.
    void element_menu_worker() override;

    virtual bool bind_texture() { return false; }
    virtual bool init() = 0;
    virtual void init_with_size(wxSize size);

    // Corners A (pivot 0) and B (pivot 3) with the element's translation, in
    // texture coordinates of the render result.
    std::pair<wxRealPoint, wxRealPoint> get_lowerleft_upperright_absolute_position() const;
    void sync_to_square();
    // The panel's edit: the rectangle in pixels of the render size, at least
    // one pixel wide and high, the element's own translation at 0.
    void set_pixel_rectangle(int left, int right, int bottom, int top);

    // The kind's colour correction.
    virtual kvl_colormatrix_control& colormatrix() = 0;

    // Draw-list callbacks of the colour-correction windows (user data: the grabber).
    static void render_colormatrix_control_static(const ImDrawList* list, const ImDrawCmd* cmd);
    static void render_colormatrix_control_dmx_static(const ImDrawList* list, const ImDrawCmd* cmd);

    // The frame step of both kinds up to the hand-over: read back into the
    // zeroed buffer of grab width x height x 4 bytes, correct it, upload the
    // preview. False when there is nothing to hand over (no area).
    bool frame_step(unsigned char* buffer, size_t bytes);
    // Bytes of one grab.
    size_t grab_bytes() const;
    // The checkbox and, while shown, the colour-correction window.
    void colormatrix_section(bool& shown, const char* title, int id, void (*draw)(const ImDrawList*, const ImDrawCmd*));
    // Binds the frame's preview texture; false without one.
    bool bind_preview_texture();

    // Made at the first frame step with a GL context (elements are also made
    // and loaded without one), then kept at the grab size.
    std::unique_ptr<kvl_framebuffer_grabber> reader;
    wxSize grab_size{0, 0};
    // The pixels of the last completed read (zeros before the first).
    std::vector<unsigned char> last_read;
    // Used by the kinds: the start channel, the Art-Net universe, the output type.
    int start_channel = 0;
    int universe = 0;
    int output_type = 0;

protected:
    // Appends the element base's own node to the kind's node.
    void append_element_node(TiXmlElement& node);
    // Runs a kind's node reading: false from it (a number out of range, not
    // taken) and any exception are reported with their text or `fault`; the
    // grabber keeps what was read.
    static void guarded_load(const std::function<bool()>& read, const char* fault);
    // The reader to size 0 and gone: its buffers are freed.
    void release_reader();
    // Loaded numbers outside their panel range are reported with the
    // kind's load text and not taken.
    static bool in_range(long v, long lo, long hi);
    kvl_keystone2pivot& pivot_checked(size_t index) const;
};
