#pragma once
// The mask painter of the keystone manager, in its least form: a rectangle
// mask texture at the result size that keeps the whole output visible (255
// everywhere), drawn through a mask element that covers the output, an undo
// history of its mask data, and its "Bitmask" node kept as it was read and
// written back unchanged. Its editing tools, view and pen marker draw nothing
// yet. Owned by the manager; main thread, GL work with the context current.
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/gdicmn.h>

#include "utils/kvl_utils_gl.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class TiXmlElement;
class kvl_keystone2element;

// One mask undo state: the mask bytes (one per pixel) and their width.
struct t_bitmask_undo {
    std::shared_ptr<std::vector<uint8_t>> data;
    int64_t width = 0;
};

class kvl_bitmask : public kvl_widget, public kvl_undoable<t_bitmask_undo> {
public:
    static constexpr uint8_t visible = 255;

    kvl_bitmask();
    ~kvl_bitmask() override;

    kvl_wtype getType() override { return kvl_wt::bitmask; }

    // The mask at the result size, all visible.
    void initSize();
    // The "Bitmask" node, appended to the keystone root as read.
    void save(TiXmlElement& root) override;
    // Reads the "Bitmask" node of the root (kept for saving).
    void load(TiXmlElement& root, long offset) override;
    void render() override {}
    void marker_render(unsigned char into_output) { (void)into_output; }
    void bitmask_menu_fn() {}
    void polygon_vectors_clear() {}

    t_bitmask_undo get_state() override;
    void put_state(t_bitmask_undo state) override;

    // The mask texture (rectangle, one byte a pixel as luminance in red),
    // uploaded when the data changed.
    GLuint get_mask_texture();
    // Whether the mask texture as last uploaded keeps every pixel visible.
    bool texture_all_visible() const { return uploaded_all_visible; }
    // The element that carries the mask pass's geometry (kind 1, covering the
    // output); made on first use.
    kvl_keystone2element& mask_element();

    wxSize size{0, 0};
    std::shared_ptr<std::vector<uint8_t>> mask;

private:
    std::shared_ptr<kvl_keystone2element> element;
    std::unique_ptr<TiXmlElement> stored_node;
    GLuint texture = 0;
    wxSize texture_size{0, 0};
    bool texture_dirty = true;
    bool uploaded_all_visible = false;
};
