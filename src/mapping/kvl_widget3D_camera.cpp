/*
 * Shows a projector as a frustum with two draggable handles, one for its body and one for the
 * point it looks at. The handles hold positions and rotation, this object holds the lens values,
 * and the view and projection matrices are computed from both on demand. Edits come in from the
 * handles, the popup dialog, the ImGui panel or a loaded file. redraw_needed reports them to the
 * drawing side and brings the dialog up to date. The view follows the two points at once, while
 * the stored rotation catches up in update_camera_orientation.
 */
#include "mapping/kvl_widget3D_camera.h"

#include <tinyxml.h>

#include <imgui.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "mapping/kvl_dialog_3Dtransformation_camera.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"

namespace {

const glcolor frustum_line_shown(1.0f, 161.0f / 255.0f, 0.0f, 1.0f);
const glcolor frustum_fill_shown(0.1f, 0.1f, 0.1f, 0.8f);
const glcolor frustum_line_plain(0, 0, 0, 1);
const glcolor frustum_fill_plain(0, 0, 0, 0);
constexpr float frustum_near = 0.2f;
constexpr float frustum_far = 0.8f;
constexpr float frustum_line_width = 2;
constexpr float degrees_to_radians = 0.017453292f;
const glm::vec4 body_start(0.5f, 1.0f, 10.0f, 0.0f);
const glm::vec4 target_start(0.5f, 0.5f, 5.0f, 0.0f);
const glm::vec4 handle_pivot(0, 0, 0.3f, 0);
// Only the z ring is offered: the target point fixes where the projector looks, which leaves the
// roll about that axis as the one free turn.
constexpr int body_rings = kvl_widget3D_translation_handle::ring_z_bit;
constexpr float drag_speed = 0.01f;
// The panel's camera window and its narrow lens fields, in pixels.
const ImVec2 window_min(200, 100), window_max(400, 200), window_first(600, 200);
constexpr float lens_field_width = 80;
constexpr float roll_unchanged = 5e-6f;
// Below this a direction has no length to look along.
constexpr float direction_epsilon = 1e-6f;

bool finite3(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A look-at from eye to target with up is defined: the two points differ and
// up is neither zero nor along the viewing direction.
bool look_is_defined(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up)
{
    if (!finite3(eye) || !finite3(target) || !finite3(up))
        return false;
    const glm::vec3 f = target - eye;
    const float fl = glm::length(f), ul = glm::length(up);
    // Written as a negated "greater than" so that a NaN length is refused too.
    if (!(fl > direction_epsilon) || !(ul > direction_epsilon))
        return false;
    // The cross product of two unit vectors has the sine of their angle as its length. Looking
    // straight down with up along y gives 0, and no sideways axis could be derived.
    return glm::length(glm::cross(f / fl, up / ul)) > direction_epsilon;
}

glm::vec3 limited(const glm::vec3& v, float limit)
{
    return glm::clamp(v, glm::vec3(-limit), glm::vec3(limit));
}

// Limits a field of view in degrees; NaN or infinity gives `keep` instead. The test comes first
// because std::clamp would hand a NaN through.
float clamped_fov(float f, float keep)
{
    return std::isfinite(f) ? std::clamp(f, kvl_widget3D_camera::fov_min, kvl_widget3D_camera::fov_max) : keep;
}

// The roll the dialog shows: the z angle of the rotation's unit quaternion.
float roll_of(const glm::mat4& r)
{
    const glm::quat q = glm::normalize(glm::quat_cast(glm::mat3(r)));
    // The result is in radians. A quarter turn about z has w = z = 0.7071 and x = y = 0, which
    // gives atan2(1, 0) = 1.5708.
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return float(std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z));
}

} // namespace

kvl_widget3D_camera::kvl_widget3D_camera() : body_handle(this), target_handle(this)
{
    body_handle.translate_base(body_start);
    target_handle.translate_base(target_start);
    // The start positions must be in place before they are stored, because reset_projectors below,
    // and each later reset, goes back to what is stored here.
    body_handle.store_current_as_reset_transformation();
    target_handle.store_current_as_reset_transformation();
    reset_projectors();
}

kvl_widget3D_camera::~kvl_widget3D_camera()
{
    // The dialog is a child of the main window but was given a pointer to this camera, so it has
    // to go when the camera does.
    if (transformation_dialog) {
        transformation_dialog->Destroy();
        transformation_dialog = nullptr;
    }
}

// Handed out by reference so that the way the menu is shown can be replaced; show_popupmenu skips
// an empty runner.
kvl_widget3D_camera::t_popup_runner& kvl_widget3D_camera::popup_runner()
{
    static t_popup_runner runner = [](kvl_widget3D_camera& c, wxMenu& menu) { kvl_show_rightclick_popupmenu(&c, menu); };
    return runner;
}

void kvl_widget3D_camera::set_camera_translation(const glm::vec3& p)
{
    if (finite3(p))
        body_handle.translate_base(glm::vec4(p, 0));
}

void kvl_widget3D_camera::set_target_translation(const glm::vec3& p)
{
    if (finite3(p))
        target_handle.translate_base(glm::vec4(p, 0));
}

glm::vec3 kvl_widget3D_camera::get_camera_translation() const
{
    return glm::vec3(body_handle.translation);
}

glm::vec3 kvl_widget3D_camera::get_target_translation() const
{
    return glm::vec3(target_handle.translation);
}

glm::vec3 kvl_widget3D_camera::get_camera_upvector() const
{
    // The second column of the rotation is the body's local y axis in world space.
    return glm::vec3(body_handle.rotation[1]);
}

void kvl_widget3D_camera::set_camera_upvector(const glm::vec3& up)
{
    // A zero up, or one along the viewing direction, keeps the orientation.
    if (!look_is_defined(get_camera_translation(), get_target_translation(), up))
        return;
    glm::mat4 r = body_handle.rotation;
    // Puts the wanted up vector in as it is, so the matrix need not be a proper rotation for the
    // moment. update_camera_orientation reads this column back and rebuilds all three axes at
    // right angles, so it has to follow.
    r[1] = glm::vec4(up, 0);
    body_handle.rotate_base(r);
    update_camera_orientation();
}

void kvl_widget3D_camera::set_fov(float f)
{
    // A value that is not finite keeps the present field of view; others are held to fov_min and
    // fov_max.
    fov = clamped_fov(f, fov);
    needs_redraw = true;
}

void kvl_widget3D_camera::set_aspect(float a)
{
    if (std::isfinite(a))
        aspect = std::clamp(a, aspect_min, aspect_max);
    needs_redraw = true;
}

// Built from the two points and the up vector rather than from the stored rotation, so the view is
// right during a drag, before the rotation has been updated.
glm::mat4 kvl_widget3D_camera::view_matrix() const
{
    const glm::vec3 eye = get_camera_translation(), target = get_target_translation(), up = get_camera_upvector();
    if (look_is_defined(eye, target, up))
        return glm::lookAt(eye, target, up);
    // The last orientation the handles hold, at the body.
    glm::mat4 pose = body_handle.rotation;
    // Rotation and eye position together form the camera's pose in the world; the view matrix is
    // its inverse.
    pose[3] = glm::vec4(eye, 1);
    return glm::inverse(pose);
}

void kvl_widget3D_camera::get_modelview_matrix(glm::mat4& projection, glm::mat4& view) const
{
    // glm takes the vertical field of view in radians, while fov is kept in degrees: 90 becomes
    // 1.5708.
    projection = glm::perspective(fov * degrees_to_radians, aspect, near_plane, far_plane);
    view = view_matrix();
}

void kvl_widget3D_camera::update_camera_orientation()
{
    const glm::vec3 eye = get_camera_translation(), target = get_target_translation(), up = get_camera_upvector();
    if (!look_is_defined(eye, target, up))
        return;
    // The inverse of a look-at is the camera's pose, whose local z points from the target back to
    // the eye. From the start positions, (0.5, 1, 10) looking at (0.5, 0.5, 5), that axis is about
    // (0, 0.0995, 0.995).
    glm::mat4 r = glm::inverse(glm::lookAt(eye, target, up));
    // The handles keep their positions apart from the rotation, so the eye position is taken out.
    // Both handles get the same axes.
    r[3] = glm::vec4(0, 0, 0, 1);
    body_handle.rotate_base(r);
    target_handle.rotate_base(r);
}

void kvl_widget3D_camera::render_frustum()
{
    glLineWidth(frustum_line_width);
    glautorestorer texture(GL_TEXTURE_2D, 0);
    {
        glmodelmatrixpusher keep(t_matrixpushertype::keep);
        // The inverse view places the frustum, drawn in camera space, at the projector's pose. Its
        // drawn depth of 0.2 to 0.8 is for display only; the projection uses near_plane and
        // far_plane.
        const glm::mat4 pose = glm::inverse(view_matrix());
        kvl_glMultMatrixf(glm::value_ptr(pose));
        draw_frustum(fov, aspect, frustum_near, frustum_far, show_handles ? frustum_line_shown : frustum_line_plain,
                     show_handles ? frustum_fill_shown : frustum_fill_plain, 0, 1);
    }
    glLineWidth(1);
}

void kvl_widget3D_camera::render()
{
    render_frustum();
    if (!show_handles)
        return;
    {
        // Each handle draws under its own matrix push, so the body's transformation does not carry
        // over to the target.
        glmodelmatrixpusher keep(t_matrixpushertype::keep);
        body_handle.render();
    }
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    target_handle.render();
}

void kvl_widget3D_camera::selection_render()
{
    if (show_handles) {
        body_handle.selection_render();
        target_handle.selection_render();
    }
    // The camera's own id goes on the frustum alone.
    const bool shown = show_handles;
    // With the flag off, render() stops after the frustum. It is put back right after, so the
    // visible state does not change.
    show_handles = false;
    kvl_3D_selectable_object::selection_render();
    show_handles = shown;
}

// Asking has side effects: a true answer clears the camera's flag and refills the dialog, so a
// second caller in the same frame may miss the change. The test stops at the first true, and the
// handles are not asked when the camera's own flag is set.
bool kvl_widget3D_camera::redraw_needed()
{
    const bool r = needs_redraw || body_handle.redraw_needed() || target_handle.redraw_needed();
    if (r) {
        needs_redraw = false;
        transform_to_dialog();
    }
    return r;
}

void kvl_widget3D_camera::toggle_render_handles()
{
    show_handles = !show_handles;
    needs_redraw = true;
}

void kvl_widget3D_camera::reset_projectors()
{
    body_handle.reset_transformation();
    target_handle.reset_transformation();
    fov = reset_fov;
    aspect = reset_aspect;
    // The body keeps its roll ring; the target gets none, since its rotation is derived from the
    // two points.
    body_handle.rotation_ring_mask = body_rings;
    target_handle.rotation_ring_mask = 0;
    body_handle.own_menu_enabled = false;
    target_handle.own_menu_enabled = false;
    body_handle.handle_offset = handle_pivot;
    target_handle.handle_offset = handle_pivot;
    needs_redraw = true;
}

t_eventreceiver_event_result kvl_widget3D_camera::event_happened(wxMouseEvent event)
{
    if (event.ButtonDClick()) {
        toggle_render_handles();
    } else if (event.RightUp()) {
        show_popupmenu();
    } else if (event.LeftUp()) {
        // The end of a drag is when the stored rotation is brought in line with the moved points.
        update_camera_orientation();
    }
    return consumed;
}

void kvl_widget3D_camera::camera_menu_fn()
{
    // ImGui does not show what follows "##" but counts it into the widget's identity, which keeps
    // equal captions such as the two "Camera" labels apart.
    ImGui::Checkbox((get_dialog_title() + "##239").utf8_str(), &transformation_dialog_shown);
    if (!transformation_dialog_shown)
        return;
    ImGui::SetNextWindowSizeConstraints(window_min, window_max);
    ImGui::SetNextWindowSize(window_first, ImGuiCond_FirstUseEver);
    if (ImGui::Begin((wxGetTranslation("Camera") + "##244").utf8_str(), &transformation_dialog_shown, 0)) {
        // Edited as a copy and stored through the setter after limiting, so a typed value beyond
        // position_limit never reaches the handle.
        glm::vec3 p = get_camera_translation();
        if (ImGui::DragFloat3((wxGetTranslation("Camera") + "##248").utf8_str(), &p.x, drag_speed, -position_limit,
                              position_limit, "%.3f"))
            set_camera_translation(limited(p, position_limit));
        glm::vec3 t = get_target_translation();
        if (ImGui::DragFloat3((wxGetTranslation("Target") + "##254").utf8_str(), &t.x, drag_speed, -position_limit,
                              position_limit, "%.3f"))
            set_target_translation(limited(t, position_limit));
        // The two lens fields write straight into the members. The earlier value is gone by the
        // time an entry is checked, so one that is not finite falls back to the reset value.
        ImGui::PushItemWidth(lens_field_width * gcs());
        // Typed values (Ctrl-click) are not held to the drag's range by ImGui.
        if (ImGui::DragFloat((wxGetTranslation("FOV") + "##260").utf8_str(), &fov, drag_speed, fov_min, fov_max,
                             "%.3f"))
            fov = clamped_fov(fov, reset_fov);
        ImGui::SameLine();
        if (ImGui::DragFloat((wxGetTranslation("Aspect") + "##262").utf8_str(), &aspect, drag_speed, aspect_min,
                             aspect_max, "%.3f"))
            aspect = std::isfinite(aspect) ? std::clamp(aspect, aspect_min, aspect_max) : reset_aspect;
        if (ImGui::Checkbox((wxGetTranslation("Show handles") + "##263").utf8_str(), &show_handles))
            needs_redraw = true;
        ImGui::PopItemWidth();
        if (ImGui::Button((wxGetTranslation("Reset") + "##270").utf8_str()))
            reset_projectors();
    }
    // ImGui needs End for each Begin, even when Begin returned false for a collapsed window.
    ImGui::End();
}

void kvl_widget3D_camera::build_popupmenu(wxMenu& menu)
{
    if (transformation_dialog_shown)
        menu.Append(id_raise_dialog, wxGetTranslation("Raise Translation Dialog"),
                    wxGetTranslation("Raise Translation Dialog"));
    else
        menu.Append(id_show_dialog, wxGetTranslation("Show Translation Dialog"),
                    wxGetTranslation("Show Translation Dialog"));
    menu.AppendSeparator();
    menu.Append(id_reset_projector, wxGetTranslation("Reset Projector"),
                wxGetTranslation("Reset Projector to default position"));
    menu.AppendSeparator();
    menu.AppendSeparator();
    menu.Append(id_reset_view, wxGetTranslation("Reset View"), wxGetTranslation("Reset View"));
}

void kvl_widget3D_camera::show_popupmenu()
{
    wxMenu menu;
    build_popupmenu(menu);
    // The menu is a local object, so the runner must be done with it, clicks included, before it
    // returns.
    menu.Bind(wxEVT_MENU, &kvl_widget3D_camera::OnPopupClick, this);
    const t_popup_runner& run = popup_runner();
    if (run)
        run(*this, menu);
}

void kvl_widget3D_camera::OnPopupClick(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_show_dialog:
        // The show entry is in the menu only while the flag is false, so this turns it on.
        transformation_dialog_shown = !transformation_dialog_shown;
        show_transformation_dialog(transformation_dialog_shown ? 1 : 0);
        break;
    case id_raise_dialog:
        if (transformation_dialog)
            transformation_dialog->Raise();
        break;
    case id_reset_projector:
        reset_projectors();
        break;
    case id_reset_view:
        reset_current_3D_view();
        break;
    default:
        break;
    }
}

void kvl_widget3D_camera::show_transformation_dialog(unsigned char show)
{
    if (!show) {
        if (transformation_dialog)
            transformation_dialog->Show(false);
        return;
    }
    // Made at the first showing and only hidden afterwards. It is filled below, after it exists,
    // because transform_to_dialog does nothing without a dialog.
    if (!transformation_dialog)
        transformation_dialog =
            new kvl_dialog_3Dtransformation_camera(this, kvl_get_main_frame_as_window_ptr(), -1, get_dialog_title());
    transformation_dialog->Show(true);
    transform_to_dialog();
}

void kvl_widget3D_camera::transform_to_dialog()
{
    if (!transformation_dialog)
        return;
    using f = kvl_dialog_3Dtransformation_camera;
    kvl_dialog_3Dtransformation_camera& d = *transformation_dialog;
    // Limits only what is shown; the handles keep their own values.
    const glm::vec3 p = limited(get_camera_translation(), position_limit);
    const glm::vec3 t = limited(get_target_translation(), position_limit);
    float_to_textctrl(p.x, d.field(f::body_x));
    float_to_textctrl(p.y, d.field(f::body_y));
    float_to_textctrl(p.z, d.field(f::body_z));
    // Remembers the roll behind the displayed text. dialog_to_transform turns the body by the
    // difference from this value, so it must be updated whenever the field is.
    body_roll = roll_of(body_handle.rotation);
    float_to_textctrl(body_roll, d.field(f::body_roll));
    float_to_textctrl(t.x, d.field(f::target_x));
    float_to_textctrl(t.y, d.field(f::target_y));
    float_to_textctrl(t.z, d.field(f::target_z));
    float_to_textctrl(clamped_fov(fov, reset_fov), d.field(f::field_of_view));
}

// Takes over the typed values in a fixed order: positions first, then the roll, then the
// orientation rebuilt from both. Finally the fields are rewritten, so they show the limited
// values.
void kvl_widget3D_camera::dialog_to_transform()
{
    if (!transformation_dialog)
        return;
    using f = kvl_dialog_3Dtransformation_camera;
    kvl_dialog_3Dtransformation_camera& d = *transformation_dialog;
    // A field that holds no number keeps its value.
    glm::vec3 p = get_camera_translation(), t = get_target_translation();
    textctrl_to_float(p.x, d.field(f::body_x));
    textctrl_to_float(p.y, d.field(f::body_y));
    textctrl_to_float(p.z, d.field(f::body_z));
    textctrl_to_float(t.x, d.field(f::target_x));
    textctrl_to_float(t.y, d.field(f::target_y));
    textctrl_to_float(t.z, d.field(f::target_z));
    // Read into a copy, so the present field of view is still there to fall back on.
    float typed_fov = fov;
    textctrl_to_float(typed_fov, d.field(f::field_of_view));
    fov = clamped_fov(typed_fov, fov);
    body_handle.translate_base(glm::vec4(limited(p, position_limit), 0));
    target_handle.translate_base(glm::vec4(limited(t, position_limit), 0));

    float roll = body_roll;
    textctrl_to_float(roll, d.field(f::body_roll));
    const float delta = roll - body_roll;
    // The field shows six decimals: what it reads back unchanged is no turn.
    if (std::fabs(delta) > roll_unchanged) {
        // About the projector's own viewing axis: its local z.
        const glm::quat q = glm::quat_cast(glm::mat3(body_handle.rotation));
        // Multiplying on the right turns about the body's own z; on the left it would turn about
        // the world's. A quaternion takes half the angle: from 0.5 to 0.6 the delta is 0.1, giving
        // cos(0.05) and sin(0.05).
        body_handle.rotate_base(kvl_widget3D_translation_handle::rotation_of(
            q * glm::quat(std::cos(delta / 2), 0, 0, std::sin(delta / 2))));
    }
    // Rebuilds the rotation for the new positions from the up vector just rolled, so the typed
    // roll has to be applied before this.
    update_camera_orientation();
    transform_to_dialog();
}

void kvl_widget3D_camera::signal_values_updated_by_handle()
{
    transform_to_dialog();
    needs_redraw = true;
}

void kvl_widget3D_camera::signal_values_updated_by_dialog()
{
    dialog_to_transform();
    needs_redraw = true;
}

void kvl_widget3D_camera::save(TiXmlElement& parent)
{
    TiXmlElement e("Filebased3DCamera");
    double saved_fov = fov;
    txml(e) << tf("FOV", saved_fov);
    // load tells the handles apart by order alone, so the body must be written before the target.
    body_handle.save(e);
    target_handle.save(e);
    // TinyXML inserts a copy, so the local element may go out of scope.
    parent.InsertEndChild(e);
}

// What the element lacks keeps its present value. A target is only looked for after a body. An
// exception is logged and not passed on, and whatever was loaded before it stays.
void kvl_widget3D_camera::load(TiXmlElement& element, long loadoffset)
{
    try {
        if (TiXmlElement* body = element.FirstChildElement("ObjectHandle3D")) {
            body_handle.load(*body, loadoffset);
            if (TiXmlElement* target = body->NextSiblingElement("ObjectHandle3D"))
                target_handle.load(*target, loadoffset);
        }
        // A missing or unreadable field of view keeps the one the camera has.
        if (const std::optional<double> f = tixml_finite_double(element, "FOV"))
            fov = clamped_fov(float(*f), fov);
        needs_redraw = true;
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR("LS002: Cannot load Filebased3DCamera. Possibly corrupted file.");
    }
}

wxString kvl_widget3D_camera::get_dialog_title()
{
    return wxGetTranslation("Video Projector");
}
