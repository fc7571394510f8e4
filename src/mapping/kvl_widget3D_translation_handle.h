#pragma once
// The gizmo that places a thing in the 3D scene: three arrows move it along
// its own axes, a cube scales it, up to three rings turn it about its own
// axes. Holds the thing's transform (translation, rotation, scale, the pivot
// called the handle offset, and a reset transform), draws the gizmo at a
// constant size on screen, turns drags on a picked part into transform
// changes, and offers the transform in a modeless dialog, an ImGui panel and
// a right-click menu. It is the group of its seven parts; it may itself be a
// member of an owner's group. Owned by the thing it places; main thread with
// the GL context current for drawing.
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "mapping/kvl_3D_selectable_group.h"
#include "mapping/kvl_3D_selectable_group_member.h"

class TiXmlElement;
class wxMenu;
class kvl_3D_selectable_group_member_obj;
class kvl_dialog_3Dtransformation;

class kvl_widget3D_translation_handle : public kvl_3D_selectable_group, public kvl_3D_selectable_group_member {
public:
    // Gizmo parts by index.
    enum t_part : int {
        part_arrow_x = 0,
        part_arrow_y = 1,
        part_arrow_z = 2,
        part_scale = 3,
        part_ring_x = 4,
        part_ring_y = 5,
        part_ring_z = 6,
        part_count = 7,
    };
    // Bits of rotation_ring_mask.
    static constexpr int ring_x_bit = 2;
    static constexpr int ring_y_bit = 1;
    static constexpr int ring_z_bit = 4;

    // Menu command ids.
    enum : int {
        id_auto_scale = 5999,
        id_auto_center = 6000,
        id_reset_translation = 6001,
        id_show_dialog = 6002,
        id_raise_dialog = 6003,
        id_reset_view = 6004,
    };

    // Limits of the values the dialog shows and reads.
    static constexpr float translation_limit = 20.0f;
    static constexpr float scale_max = 1000.0f;
    // Smallest scale anywhere: 0 or below would flatten or mirror the thing
    // and make its matrices singular.
    static constexpr float scale_min = 0.00001f;

    explicit kvl_widget3D_translation_handle(kvl_3D_selectable_group* owner);
    kvl_widget3D_translation_handle();
    ~kvl_widget3D_translation_handle() override;

    void init();

    void translate_base(const glm::vec4& t);
    void scale_base(const glm::vec4& s);
    void rotate_base(const glm::mat4& r);
    void store_current_as_reset_transformation();
    void reset_transformation();
    void base_transformation(unsigned char with_scale);
    void do_transforms() { base_transformation(1); }
    glm::mat4 get_transform_matrix() const;
    void unit_scale();

    void render() override;
    void selection_render() override;
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    void on_member_selection() override { kvl_3D_selectable_group::on_member_selection(); }
    void on_member_deselection() override { kvl_3D_selectable_group::on_member_deselection(); }
    wxString get_dialog_title() override;

    void clamp_translation_values();
    void transform_to_dialog();
    void dialog_to_transform();
    void signal_values_updated() { needs_redraw = true; }
    void signal_values_updated_by_handle();
    void signal_values_updated_by_dialog();
    bool redraw_needed();

    void show_transformation_dialog(unsigned char show);
    void shape_menu_fn();
    virtual void show_popupmenu();
    virtual void extend_menu(wxMenu& menu);
    virtual void OnPopupClick(wxCommandEvent& event);
    // Builds the right-click menu as show_popupmenu shows it.
    void build_popupmenu(wxMenu& menu);

    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& element, long loadoffset) override;

    // The rotation as the dialog shows it: angles in degrees about x, y and
    // z, with rotation = Rz(z) Ry(y) Rx(x).
    glm::vec3 rotation_degrees() const;
    static glm::mat4 rotation_from_degrees(const glm::vec3& degrees);
    // The rotation of a quaternion after normalising it; the identity for one
    // of no length.
    static glm::mat4 rotation_of(const glm::quat& q);

    kvl_dialog_3Dtransformation* get_dialog() const { return transformation_dialog; }

    // Shows a built menu; the default pops it up at the pointer with the
    // handle as handler. Tests put their own in its place.
    using t_popup_runner = std::function<void(kvl_widget3D_translation_handle& handle, wxMenu& menu)>;
    static t_popup_runner& popup_runner();
    // The pointer in GL pixels (y upwards) as drags read it; tests put their own.
    static std::function<wxPoint()>& pointer_source();

    std::function<void()> shape_choice_callback;
    bool needs_redraw = true;
    int32_t rotation_ring_mask = 7;
    std::vector<kvl_3D_selectable_group_member_obj*> handle_parts;
    wxPoint drag_start_pointer{0, 0};
    glm::vec4 reset_translation{0, 0, 0, 0};
    glm::vec4 reset_scale{1, 1, 1, 0};
    glm::mat4 reset_rotation{1.0f};
    glm::vec4 translation{0, 0, 0, 0};
    glm::vec4 drag_start_local_translation{0, 0, 0, 0};
    glm::vec4 scale{1, 1, 1, 0};
    glm::vec4 drag_start_scale{1, 1, 1, 0};
    glm::mat4 rotation{1.0f};
    glm::mat4 drag_start_rotation{1.0f};
    glm::vec4 handle_offset{0, 0, 0, 0};
    bool auto_scale = false;
    bool auto_center = false;
    bool own_menu_enabled = true;
    bool transformation_dialog_shown = false;

private:
    // Draws the parts in their order under the ring mask, each with `draw`.
    void for_each_drawn_part(const std::function<void(kvl_3D_selectable_group_member_obj&)>& draw);
    void limit_scale_below();

    kvl_dialog_3Dtransformation* transformation_dialog = nullptr;
};
