#pragma once
// One control point of a keystone element's N x N grid: a draggable handle
// whose translation is relative to its element, with a texture coordinate held
// by its UV twin, a vertex colour, an undo history of all three and stored
// animation states. Owned by a shared pointer in
// kvl_keystone2element::created_keystone_element_pivots (freed once nothing
// refers to it any more); everybody else holds handles. Main thread only.
#include <cstdint>
#include <memory>

#include <wx/gdicmn.h>

#include "mapping/kvl_animateable.h"
#include "mapping/kvl_keystone2pivot_uv.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_selectablepivot.h"

class kvl_keystone2element;

// One animation state of a pivot.
struct t_keystone_pivot_animateable {
    double trans_x = 0;
    double trans_y = 0;
    glcolor color{1, 1, 1, 1};
};

// One undo state of a pivot (handed around as std::shared_ptr<void>).
struct t_keystone_pivot_undoable {
    wxRealPoint uv;
    wxRealPoint position;
    glcolor color{1, 1, 1, 1};
};

class kvl_keystone2pivot : public kvl_animateable<t_keystone_pivot_animateable>,
                           public kvl_selectablepivot<kvl_keystone2pivot> {
public:
    // index counts from 1; it becomes the tooltip, by which addresses name it.
    // The pivot puts its own owner into the element class's set.
    static kvl_keystone2pivot* create(kvl_keystone2element* element, int index);
    ~kvl_keystone2pivot() override;

    // ---- animation
    void animateable_go(float t) override;
    t_keystone_pivot_animateable animatable_get_current_state() override;
    void animateable_save(TiXmlElement& parent) override;
    void animateable_load(TiXmlElement& node, long offset) override;

    // ---- widget and pivot
    kvl_wtype getType() override { return kvl_wt::keystone2pivot; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void callback(KVL_CALLBACK cb) override;
    void render() override;
    void render_uv();
    // A "Keystone2Pivot" element appended to parent.
    void save(TiXmlElement& parent) override;
    // node is the "Keystone2Pivot" element itself.
    void load(TiXmlElement& node, long offset) override;
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    void put_state(std::shared_ptr<void> state) override;
    std::shared_ptr<void> get_state() override;
    void notify_changed() override;
    void notify_changing() override;

    bool get_can_be_selected() const;
    void trigger_parent_element_mesh_vao_update();

    // ---- position: absolute = translation + element translation
    wxRealPoint get_absolute_position() const;
    double get_absolute_position_x() const;
    double get_absolute_position_y() const;
    void set_absolute_position(wxRealPoint p);

    // ---- texture coordinate (the twin's translation)
    wxRealPoint get_uv() const;
    double get_uv_u() const;
    double get_uv_v() const;
    void set_u(double u);
    void set_v(double v);
    void set_uv(wxRealPoint uv);
    void set_initial_uv(wxRealPoint uv);
    wxRealPoint get_uv_normalized() const { return uv_normalized; }
    void set_uv_normalized(wxRealPoint p) { uv_normalized = p; }

    glcolor get_color() const { return color; }
    void set_color(glcolor c);

    // r << 24 | g << 16 | b << 8 | a, each channel clamped to 0..255.
    static uint32_t pack_rgba(const glcolor& c);

    kvl_keystone2element* const element; // not owned
    kvl_keystone2pivot_uv uv_pivot;
    wxRealPoint uv_normalized{0, 0};
    glcolor color{1, 1, 1, 1};

    static inline int64_t live_count = 0;

private:
    kvl_keystone2pivot(kvl_keystone2element* element, int index);
};
