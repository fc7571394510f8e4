#pragma once
// The "Video Projector" of a 3D projection element: a virtual projector with
// a body position, a target point, an up direction, a vertical field of view
// and an aspect. Gives the element its projection and view matrices; drawn
// as a frustum with a translation handle at the body and one at the target;
// moved by those handles, its ImGui window, its right-click menu, its
// modeless dialog and the 2D-3D calibration. A zero or parallel up keeps the
// last orientation, so the view matrix is never NaN. Owned by its element;
// main thread with the GL context current for drawing.
#include <functional>
#include <map>

#include <glm/glm.hpp>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "mapping/kvl_3D_selectable_group.h"
#include "mapping/kvl_3D_selectable_object.h"
#include "mapping/kvl_widget3D_translation_handle.h"

class TiXmlElement;
class wxMenu;
class kvl_dialog_3Dtransformation_camera;
struct kvl_calibration_2D3D_result;

class kvl_widget3D_camera : public kvl_3D_selectable_group, public kvl_3D_selectable_object {
public:
    enum : int {
        id_show_dialog = 5999,
        id_raise_dialog = 6000,
        id_reset_projector = 6001,
        id_reset_view = 6002,
    };
    static constexpr float fov_default = 30.0f;
    static constexpr float aspect_default = 16.0f / 9.0f;
    // One range of the field of view everywhere: file, panel, dialog.
    static constexpr float fov_min = 1.0f;
    static constexpr float fov_max = 120.0f;
    static constexpr float aspect_min = 0.1f;
    static constexpr float aspect_max = 10.0f;
    static constexpr float near_plane = 0.1f;
    static constexpr float far_plane = 50.0f;
    // Limit of the positions the dialog and the panel show and read.
    static constexpr float position_limit = 20.0f;

    kvl_widget3D_camera();
    ~kvl_widget3D_camera() override;

    void set_camera_translation(const glm::vec3& p);
    void set_target_translation(const glm::vec3& p);
    glm::vec3 get_camera_translation() const;
    glm::vec3 get_target_translation() const;
    glm::vec3 get_camera_upvector() const;
    void set_camera_upvector(const glm::vec3& up);
    void set_fov(float f);
    void set_aspect(float a);
    float get_fov() const { return fov; }
    float get_aspect() const { return aspect; }

    void get_modelview_matrix(glm::mat4& projection, glm::mat4& view) const;
    glm::mat4 view_matrix() const;
    void update_camera_orientation();

    void render() override;
    void render_frustum();
    void selection_render() override;
    bool redraw_needed();
    void toggle_render_handles();
    void reset_projectors();
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    void camera_menu_fn();
    void build_popupmenu(wxMenu& menu);
    void show_popupmenu();
    void OnPopupClick(wxCommandEvent& event);
    void show_transformation_dialog(unsigned char show);
    void transform_to_dialog();
    void dialog_to_transform();
    void signal_values_updated() { needs_redraw = true; }
    void signal_values_updated_by_handle();
    void signal_values_updated_by_dialog();
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& element, long loadoffset) override;
    wxString get_dialog_title() override;
    void on_selection() override { on_member_selection(); }
    void on_deselection() override { on_member_deselection(); }

    // The calibration from placed vertices (world coordinates) on an output
    // of `render_rect`'s size.
    static unsigned calibration_current_positioned_vertice_count(const std::map<unsigned, t_selected_vertex>& v);
    static bool can_calibrate_2D3D_openCV(const std::map<unsigned, t_selected_vertex>& v);
    void calibrate_2D3D_openCV(const std::map<unsigned, t_selected_vertex>& v, const wxRect& render_rect);
    // Writes a solved calibration into the camera.
    void apply_calibration(const kvl_calibration_2D3D_result& r);

    kvl_dialog_3Dtransformation_camera* get_dialog() const { return transformation_dialog; }

    // Shows a built menu; the default pops it up at the pointer with the
    // camera as handler. Tests put their own.
    using t_popup_runner = std::function<void(kvl_widget3D_camera& camera, wxMenu& menu)>;
    static t_popup_runner& popup_runner();

    float fov = fov_default;
    float reset_fov = fov_default;
    float aspect = aspect_default;
    float reset_aspect = aspect_default;
    kvl_widget3D_translation_handle body_handle;
    kvl_widget3D_translation_handle target_handle;
    bool show_handles = false;
    bool needs_redraw = false;
    float body_roll = 0;
    bool transformation_dialog_shown = false;

private:
    kvl_dialog_3Dtransformation_camera* transformation_dialog = nullptr;
};
