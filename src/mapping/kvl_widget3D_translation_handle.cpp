/*
 * Draws a gizmo of arrows, rings and a scale grip, and keeps the translation, scale and rotation
 * that it edits. Mouse drags, the dialog, the ImGui panel, the menu's reset and the file all write
 * these same three fields, and base_transformation turns them into the matrix for drawing and
 * picking. A drag needs the left press first, because event_happened stores there the start values
 * that later motions are measured from. transform_to_dialog and dialog_to_transform carry values
 * to and from the dialog, clamping on the way. needs_redraw, raised by the setters, drags and
 * dialog input, is handed out and cleared by redraw_needed.
 */
#include "mapping/kvl_widget3D_translation_handle.h"

#include <tinyxml.h>

#include <imgui.h>
#include <wx/menu.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "mapping/kvl_dialog_3Dtransformation.h"
#include "mapping/kvl_obj_object.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_xml.h"

namespace {

// The place in this list becomes the index into handle_parts, which the part_ constants select, so
// a new order here needs the same order there.
const char* const part_files[kvl_widget3D_translation_handle::part_count] = {
    "handle_x.obj", "handle_y.obj", "handle_z.obj", "handle_scale.obj",
    "handle_xrot.obj", "handle_yrot.obj", "handle_zrot.obj",
};
const glcolor gizmo_colour(80.0f / 255.0f, 165.0f / 255.0f, 241.0f / 255.0f, 1.0f);
// Serves both the arrows and the scale grip: a drag of 100 pixels moves by 1 unit or adds 1 to the
// scale.
constexpr float units_per_pixel = 0.01f;
// A drag of 360 pixels makes a quarter turn.
constexpr float ring_degrees_per_pixel = 0.25f;
constexpr float degrees_to_radians = 0.017453292f;
constexpr double radians_to_degrees = 57.295780181884766;
// The gizmo's size as a share of its distance to the eye.
constexpr double gizmo_size = 0.1125;

// A vec4 group read only where its attributes are finite numbers: missing
// components keep what `v` holds.
void load_vec4_keeping(const TiXmlElement& e, const std::string& name, glm::vec4& v)
{
    // The group name and a suffix make the attribute name, so "transform" reads transform.x to
    // transform.w.
    const char* comps[4] = {".x", ".y", ".z", ".w"};
    for (int i = 0; i < 4; ++i)
        if (const std::optional<double> d = tixml_finite_double(e, (name + comps[i]).c_str()))
            if (std::isfinite(float(*d))) // a double beyond float's range is no number here
                v[i] = float(*d);
}

} // namespace

// The cast to a matrix expects a unit quaternion, hence the division. A zero, NaN or infinite
// length gives no direction to turn to and yields the identity; the negated test catches NaN as
// well.
glm::mat4 kvl_widget3D_translation_handle::rotation_of(const glm::quat& q)
{
    const float len = glm::length(q);
    if (!(len > 0) || !std::isfinite(len))
        return glm::mat4(1.0f);
    return glm::mat4_cast(q / len);
}

kvl_widget3D_translation_handle::kvl_widget3D_translation_handle(kvl_3D_selectable_group* owner)
    : kvl_3D_selectable_group_member(owner)
{
    init();
}

kvl_widget3D_translation_handle::kvl_widget3D_translation_handle() : kvl_3D_selectable_group_member(nullptr)
{
    init();
}

// The handle owns its parts and its dialog. The parts are deleted directly, while the dialog goes
// through Destroy, the wxWidgets way to end a top-level window that may still have events pending.
kvl_widget3D_translation_handle::~kvl_widget3D_translation_handle()
{
    for (kvl_3D_selectable_group_member_obj* p : handle_parts)
        delete p;
    handle_parts.clear();
    if (transformation_dialog) {
        transformation_dialog->Destroy();
        transformation_dialog = nullptr;
    }
}

// Sets the dialog pointer to null without destroying a dialog, so it belongs to construction,
// before one can exist. The reset values start equal to the current ones, so a reset on a new
// handle changes nothing.
void kvl_widget3D_translation_handle::init()
{
    transformation_dialog = nullptr;
    rotation_ring_mask = 7;
    auto_scale = auto_center = transformation_dialog_shown = false;
    own_menu_enabled = true;
    needs_redraw = true;
    handle_offset = glm::vec4(0.0f);
    reset_translation = translation = glm::vec4(0.0f);
    reset_scale = scale = glm::vec4(1, 1, 1, 0);
    reset_rotation = rotation = glm::mat4(1.0f);
    for (kvl_3D_selectable_group_member_obj* p : handle_parts)
        delete p;
    handle_parts.clear();
    for (const char* f : part_files)
        handle_parts.push_back(
            new kvl_3D_selectable_group_member_obj(this, getResourceFilePath(wxString("skin/objects/") + f)));
}

// Hands out a reference to one source shared by all handles, so assigning to it replaces the
// pointer for each of them. event_happened calls it unchecked, so it must hold a callable.
std::function<wxPoint()>& kvl_widget3D_translation_handle::pointer_source()
{
    static std::function<wxPoint()> source = [] { return getMousePositionInGLPixels(); };
    return source;
}

kvl_widget3D_translation_handle::t_popup_runner& kvl_widget3D_translation_handle::popup_runner()
{
    static t_popup_runner runner = [](kvl_widget3D_translation_handle& h, wxMenu& menu) {
        kvl_show_rightclick_popupmenu(&h, menu);
    };
    return runner;
}

// When a dialog exists, transform_to_dialog also clamps the fields, so the value kept can differ
// from the one passed in.
void kvl_widget3D_translation_handle::translate_base(const glm::vec4& t)
{
    translation = t;
    transform_to_dialog();
    needs_redraw = true;
}

void kvl_widget3D_translation_handle::scale_base(const glm::vec4& s)
{
    scale = s;
    // The limit comes before the dialog update, so the fields never show a scale below scale_min
    // from this call.
    limit_scale_below();
    transform_to_dialog();
    needs_redraw = true;
}

void kvl_widget3D_translation_handle::rotate_base(const glm::mat4& r)
{
    rotation = r;
    transform_to_dialog();
    needs_redraw = true;
}

void kvl_widget3D_translation_handle::store_current_as_reset_transformation()
{
    reset_translation = translation;
    reset_scale = scale;
    reset_rotation = rotation;
}

// Goes back to the last stored placement, which after a load is the one from the file.
void kvl_widget3D_translation_handle::reset_transformation()
{
    translation = reset_translation;
    scale = reset_scale;
    rotation = reset_rotation;
    transform_to_dialog();
    needs_redraw = true;
}

// GL applies the last call first: a point is scaled about the pivot, turned about the pivot and
// then moved. With offset 0.5 and scale 2, x = 1 becomes (1 - 0.5) * 2 + 0.5 = 1.5. It multiplies
// onto the current matrix, so the caller has to save that matrix if it is needed later.
void kvl_widget3D_translation_handle::base_transformation(unsigned char with_scale)
{
    kvl_glTranslated(translation.x, translation.y, translation.z);
    kvl_glTranslated(handle_offset.x, handle_offset.y, handle_offset.z);
    kvl_glMultMatrixf(glm::value_ptr(rotation));
    kvl_glTranslated(-handle_offset.x, -handle_offset.y, -handle_offset.z);
    if (with_scale) {
        kvl_glTranslated(handle_offset.x, handle_offset.y, handle_offset.z);
        kvl_glScaled(scale.x, scale.y, scale.z);
        kvl_glTranslated(-handle_offset.x, -handle_offset.y, -handle_offset.z);
    }
}

// Not interchangeable with base_transformation: it turns about the origin, leaves handle_offset
// out and scales the translation too. With scale 2 and translation.x 3, the origin lands at x = 6.
glm::mat4 kvl_widget3D_translation_handle::get_transform_matrix() const
{
    const glm::mat4 s = glm::scale(glm::mat4(1.0f), glm::vec3(scale));
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(translation));
    return s * t * rotation;
}

// Scales the gizmo in step with its distance to the eye, so moving away does not shrink it on
// screen. It must follow the move to the pivot, because the distance is measured from the current
// origin.
void kvl_widget3D_translation_handle::unit_scale()
{
    glm::mat4 m(1.0f), p(1.0f);
    kvl_glGetFloatv(GL_MODELVIEW_MATRIX, glm::value_ptr(m));
    kvl_glGetFloatv(GL_PROJECTION_MATRIX, glm::value_ptr(p));
    // The fourth column of the inverse model-view matrix is the eye's position in local
    // coordinates, so its length is the distance.
    const glm::vec4 e = glm::inverse(m)[3];
    const float d = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    // For a perspective projection, p[1][1] is 1 / tan(fov / 2). With a field of view of 90
    // degrees k is 1, and at distance 10 the factor is 10 * 0.1125 / 2 = 0.5625.
    const float fov = float(2.0 * std::atan(1.0 / double(p[1][1])) * radians_to_degrees);
    const float k = std::tan(fov * 0.5f * degrees_to_radians);
    const float f = float(double(d) * gizmo_size / (2.0 * double(k)));
    // An orthographic or broken projection gives no size: keep the unit one.
    if (std::isfinite(f) && f > 0)
        kvl_glScaled(f, f, f);
}

// Drawing and picking share this walk, so a ring hidden by the mask cannot be picked either. With
// fewer parts than part_count nothing is drawn, which keeps the indexing in range.
void kvl_widget3D_translation_handle::for_each_drawn_part(
    const std::function<void(kvl_3D_selectable_group_member_obj&)>& draw)
{
    if (handle_parts.size() < size_t(part_count))
        return;
    // Both callers switch the depth test off, so later parts cover earlier ones and the scale grip
    // ends up on top.
    const int order[] = {part_arrow_x, part_ring_x, part_arrow_y, part_ring_y, part_arrow_z, part_ring_z, part_scale};
    for (int i : order) {
        if (i == part_ring_x && !(rotation_ring_mask & ring_x_bit))
            continue;
        if (i == part_ring_y && !(rotation_ring_mask & ring_y_bit))
            continue;
        if (i == part_ring_z && !(rotation_ring_mask & ring_z_bit))
            continue;
        draw(*handle_parts[size_t(i)]);
    }
}

// Leaves the model matrix changed; the caller must push it first. The bound shader program is put
// aside for the fixed-function drawing and bound again at the end.
void kvl_widget3D_translation_handle::render()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glUseProgram(0);
    // Scale is left out, so the gizmo is not stretched along with the object. base_transformation
    // ends with the pivot moved back, hence the second move to handle_offset.
    base_transformation(0);
    kvl_glTranslated(handle_offset.x, handle_offset.y, handle_offset.z);
    unit_scale();
    glautorestorer texture(GL_TEXTURE_2D, 0);
    glautorestorer depth(GL_DEPTH_TEST, 0);
    gizmo_colour.set_color();
    for_each_drawn_part([](kvl_3D_selectable_group_member_obj& p) { p.render(); });
    glUseProgram(GLuint(program));
}

// Repeats the transforms and the part order of render, so that the spot picked is the spot seen.
// Unlike render, it saves the model matrix itself.
void kvl_widget3D_translation_handle::selection_render()
{
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    base_transformation(0);
    kvl_glTranslated(handle_offset.x, handle_offset.y, handle_offset.z);
    unit_scale();
    glautorestorer texture(GL_TEXTURE_2D, 0);
    glautorestorer depth(GL_DEPTH_TEST, 0);
    for_each_drawn_part([](kvl_3D_selectable_group_member_obj& p) { p.selection_render(); });
}

// A press stores the start, and each motion is computed from that start and the total pointer
// travel, not from the last motion. Rounding therefore does not build up during a drag, and
// returning the pointer to its start returns the value.
t_eventreceiver_event_result kvl_widget3D_translation_handle::event_happened(wxMouseEvent event)
{
    if (event.LeftDown()) {
        drag_start_pointer = pointer_source()();
        // The transpose of a rotation is its inverse, so this gives the translation along the
        // handle's own axes. Turned 90 degrees about z, a translation of (0, 3, 0) is stored as
        // (3, 0, 0); dragging the x arrow by 100 pixels makes it (4, 0, 0), which turns back to
        // (0, 4, 0).
        drag_start_local_translation = glm::transpose(rotation) * translation;
        drag_start_rotation = rotation;
        drag_start_scale = scale;
        return pass_on;
    }
    if (event.RightUp() && own_menu_enabled) {
        show_popupmenu();
        return consumed;
    }
    const bool button_down = event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() ||
                             event.Aux1IsDown() || event.Aux2IsDown();
    if (event.GetEventType() != wxEVT_MOTION || !button_down)
        return pass_on;

    // The part being dragged is the one whose id is currently selected; when the selection is
    // something else, the event is passed on.
    const unsigned picked = get_selected_id();
    int part = -1;
    for (size_t i = 0; i < handle_parts.size(); ++i)
        if (handle_parts[i]->get_id() == picked) {
            part = int(i);
            break;
        }
    if (part < 0)
        return pass_on;

    // The arrows and the scale grip leave q alone, so for them the final assignment writes back
    // the rotation the drag began with.
    glm::quat q = glm::quat_cast(glm::mat3(drag_start_rotation));
    const wxPoint now = pointer_source()();
    const float dx = float(now.x - drag_start_pointer.x);
    const float dy = float(now.y - drag_start_pointer.y);
    const glm::vec4 L = drag_start_local_translation;
    // A quaternion holds half the angle: 360 pixels at 0.25 degrees make 90, so w and the axis
    // component are both cos 45 = 0.7071. Multiplying on the right turns about the handle's own
    // axis rather than the world's.
    auto turn = [&](int axis, float degrees_per_pixel) {
        const float half = dx * degrees_per_pixel * degrees_to_radians * 0.5f;
        glm::quat r(std::cos(half), 0, 0, 0);
        r[axis] = std::sin(half);
        q = q * r;
    };
    switch (part) {
    case part_arrow_x:
        translation = rotation * glm::vec4(L.x + units_per_pixel * dx, L.y, L.z, 0);
        break;
    case part_arrow_y:
        translation = rotation * glm::vec4(L.x, L.y + units_per_pixel * dy, L.z, 0);
        break;
    case part_arrow_z:
        translation = rotation * glm::vec4(L.x, L.y, L.z - units_per_pixel * dx, 0);
        break;
    case part_scale:
        // The drag adds the same amount to each component instead of multiplying: (1, 2, 1)
        // dragged by 50 pixels becomes (1.5, 2.5, 1.5).
        for (int c = 0; c < 4; ++c)
            scale[c] = float(double(drag_start_scale[c]) + double(dy) * double(units_per_pixel));
        limit_scale_below();
        break;
    case part_ring_x:
        turn(0, -ring_degrees_per_pixel);
        break;
    case part_ring_y:
        turn(1, ring_degrees_per_pixel);
        break;
    case part_ring_z:
        turn(2, -ring_degrees_per_pixel);
        break;
    default:
        break;
    }
    rotation = rotation_of(q);
    transform_to_dialog();
    needs_redraw = true;
    return consumed;
}

wxString kvl_widget3D_translation_handle::get_dialog_title()
{
    return wxGetTranslation("3D Object");
}

// The negated comparison lets NaN fail as well, so it ends up as scale_min. There is no upper
// limit here, and the fourth component is raised too.
void kvl_widget3D_translation_handle::limit_scale_below()
{
    for (int c = 0; c < 4; ++c)
        if (!(scale[c] >= scale_min))
            scale[c] = scale_min;
}

// Finiteness is tested first because std::clamp would let NaN through. An infinite translation
// becomes 0, not the limit, and an infinite scale becomes 1.
void kvl_widget3D_translation_handle::clamp_translation_values()
{
    for (int c = 0; c < 4; ++c) {
        translation[c] = std::isfinite(translation[c])
                             ? std::clamp(translation[c], -translation_limit, translation_limit)
                             : 0.0f;
        scale[c] = std::isfinite(scale[c]) ? std::clamp(scale[c], scale_min, scale_max) : 1.0f;
    }
}

// Gives the angles of a turn about x, then y, then z, the order rotation_from_degrees builds. y
// stays within -90 to 90, so a typed y of 120 reads back as the equal turn x 180, y 60, z 180.
glm::vec3 kvl_widget3D_translation_handle::rotation_degrees() const
{
    glm::quat q = glm::quat_cast(glm::mat3(rotation));
    const float len = glm::length(q);
    q = len > 0 && std::isfinite(len) ? q / len : glm::quat(1, 0, 0, 0);
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double ax = std::atan2(2 * (y * z + w * x), w * w - x * x - y * y + z * z);
    // Rounding can push the value slightly past 1, where asin gives NaN; the clamp holds it in
    // range.
    const double ay = std::asin(std::clamp(-2 * (x * z - w * y), -1.0, 1.0));
    const double az = std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
    // The matrix holds floats: a typed 30 comes back as 30.000004. Angles are
    // shown to a ten-thousandth of a degree, so typed values read back as typed.
    auto degrees = [](double a) { return float(std::round(a * radians_to_degrees * 1e4) / 1e4); };
    return glm::vec3(degrees(ax), degrees(ay), degrees(az));
}

// Builds the quaternion from half angles, turning about x first, then y, then z. (0, 0, 90) gives
// w and z of 0.7071 and zeros for x and y. Angles that are not finite end as the identity through
// rotation_of.
glm::mat4 kvl_widget3D_translation_handle::rotation_from_degrees(const glm::vec3& degrees)
{
    const double hx = double(degrees.x * degrees_to_radians) * 0.5, hy = double(degrees.y * degrees_to_radians) * 0.5,
                 hz = double(degrees.z * degrees_to_radians) * 0.5;
    const double cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy), cz = std::cos(hz),
                 sz = std::sin(hz);
    const glm::quat q(float(cx * cy * cz + sx * sy * sz), float(sx * cy * cz - cx * sy * sz),
                      float(cx * sy * cz + sx * cy * sz), float(cx * cy * sz - sx * sy * cz));
    return rotation_of(q);
}

void kvl_widget3D_translation_handle::transform_to_dialog()
{
    if (!transformation_dialog)
        return;
    // Clamping changes the handle's own fields, so the dialog shows what the handle really holds.
    clamp_translation_values();
    kvl_dialog_3Dtransformation& d = *transformation_dialog;
    using f = kvl_dialog_3Dtransformation;
    float_to_textctrl(translation.x, d.field(f::translation_x));
    float_to_textctrl(translation.y, d.field(f::translation_y));
    float_to_textctrl(translation.z, d.field(f::translation_z));
    float_to_textctrl(scale.x, d.field(f::scale_x));
    float_to_textctrl(scale.y, d.field(f::scale_y));
    float_to_textctrl(scale.z, d.field(f::scale_z));
    const glm::vec3 a = rotation_degrees();
    float_to_textctrl(a.x, d.field(f::rotation_x));
    float_to_textctrl(a.y, d.field(f::rotation_y));
    float_to_textctrl(a.z, d.field(f::rotation_z));
}

// The fields are read over the current values, clamped, and written back, so an entry beyond the
// limits is replaced on screen by the value in use.
void kvl_widget3D_translation_handle::dialog_to_transform()
{
    if (!transformation_dialog)
        return;
    kvl_dialog_3Dtransformation& d = *transformation_dialog;
    using f = kvl_dialog_3Dtransformation;
    textctrl_to_float(translation.x, d.field(f::translation_x));
    textctrl_to_float(translation.y, d.field(f::translation_y));
    textctrl_to_float(translation.z, d.field(f::translation_z));
    textctrl_to_float(scale.x, d.field(f::scale_x));
    textctrl_to_float(scale.y, d.field(f::scale_y));
    textctrl_to_float(scale.z, d.field(f::scale_z));
    // An unreadable angle keeps the angle the rotation has now.
    glm::vec3 a = rotation_degrees();
    textctrl_to_float(a.x, d.field(f::rotation_x));
    textctrl_to_float(a.y, d.field(f::rotation_y));
    textctrl_to_float(a.z, d.field(f::rotation_z));
    rotation = rotation_from_degrees(a);
    clamp_translation_values();
    transform_to_dialog();
    needs_redraw = true;
}

void kvl_widget3D_translation_handle::signal_values_updated_by_handle()
{
    transform_to_dialog();
    needs_redraw = true;
}

void kvl_widget3D_translation_handle::signal_values_updated_by_dialog()
{
    dialog_to_transform();
    needs_redraw = true;
}

// Reading clears the flag, so one change is reported once; a second caller straight after the
// first gets false.
bool kvl_widget3D_translation_handle::redraw_needed()
{
    const bool r = needs_redraw;
    needs_redraw = false;
    return r;
}

// The dialog is created at the first show and afterwards only hidden, living until the destructor.
// Hiding one that was never made only clears the flag.
void kvl_widget3D_translation_handle::show_transformation_dialog(unsigned char show)
{
    transformation_dialog_shown = show != 0;
    if (show && !transformation_dialog)
        transformation_dialog = new kvl_dialog_3Dtransformation(this, kvl_get_main_frame_as_window_ptr(), -1,
                                                                get_dialog_title());
    if (!transformation_dialog)
        return;
    transformation_dialog->Show(show != 0);
    if (transformation_dialog_shown)
        transform_to_dialog();
}

void kvl_widget3D_translation_handle::shape_menu_fn()
{
    // The checkbox sets the same flag as the wx dialog but neither creates nor shows that dialog.
    // The part after ## is not displayed and keeps the ImGui id distinct.
    ImGui::Checkbox((get_dialog_title() + "##304").utf8_str(), &transformation_dialog_shown);
    if (!transformation_dialog_shown)
        return;
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 100), ImVec2(400, 200));
    ImGui::SetNextWindowSize(ImVec2(600, 200), ImGuiCond_FirstUseEver);
    ImGui::Begin((get_dialog_title() + "##310").utf8_str(), &transformation_dialog_shown, 0);
    // Passing the address of x makes ImGui edit three floats in a row, x to z; the fourth
    // component is not reached.
    ImGui::DragFloat3((wxGetTranslation("Position") + "##312").utf8_str(), &translation.x, 0.01f, -10, 10, "%.3f");
    ImGui::DragFloat3((wxGetTranslation("Scale") + "##317").utf8_str(), &scale.x, 0.01f, 0.001f, 10, "%.3f");
    // A value typed into a drag field can lie outside its range, so the lower limit is applied
    // again.
    limit_scale_below();
    glm::vec3 a = rotation_degrees();
    // The matrix is rebuilt only on an edit. Doing so each frame would feed the rounded angles
    // back into the rotation.
    if (ImGui::DragFloat3((wxGetTranslation("Rotation") + "##321").utf8_str(), &a.x, 0.01f, -180, 180, "%.3f"))
        rotation = rotation_from_degrees(a);
    if (shape_choice_callback)
        shape_choice_callback();
    if (ImGui::Button((wxGetTranslation("Reset") + "##330").utf8_str()))
        reset_transformation();
    ImGui::End();
}

void kvl_widget3D_translation_handle::build_popupmenu(wxMenu& menu)
{
    if (!transformation_dialog_shown)
        menu.Append(id_show_dialog, wxGetTranslation("Show Translation Dialog"),
                    wxGetTranslation("Show Translation Dialog"));
    else
        menu.Append(id_raise_dialog, wxGetTranslation("Raise Translation Dialog"),
                    wxGetTranslation("Raise Translation Dialog"));
    menu.AppendSeparator();
    menu.Append(id_reset_translation, wxGetTranslation("Reset Translation"), wxGetTranslation("Reset Translation"));
    menu.AppendSeparator();
    menu.AppendCheckItem(id_auto_scale, wxGetTranslation("Auto Scale"),
                         wxGetTranslation("Auto-scale to 10.0 world base units"));
    menu.Check(id_auto_scale, auto_scale);
    menu.AppendCheckItem(id_auto_center, wxGetTranslation("Auto Center"),
                         wxGetTranslation("Auto-center to world origin"));
    menu.Check(id_auto_center, auto_center);
    menu.AppendSeparator();
    menu.Append(id_reset_view, wxGetTranslation("Reset View"), wxGetTranslation("Reset View"));
    // Called last, so entries from a derived class come after the standard ones.
    extend_menu(menu);
}

// The menu is a local object, so the runner must be finished with it on return. An empty runner
// shows nothing.
void kvl_widget3D_translation_handle::show_popupmenu()
{
    wxMenu menu;
    build_popupmenu(menu);
    menu.Bind(wxEVT_MENU, &kvl_widget3D_translation_handle::OnPopupClick, this);
    const t_popup_runner& run = popup_runner();
    if (run)
        run(*this, menu);
}

void kvl_widget3D_translation_handle::extend_menu(wxMenu&) {}

void kvl_widget3D_translation_handle::OnPopupClick(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_auto_scale:
        auto_scale = !auto_scale;
        needs_redraw = true;
        break;
    case id_auto_center:
        auto_center = !auto_center;
        needs_redraw = true;
        break;
    case id_reset_translation:
        reset_transformation();
        break;
    case id_show_dialog:
        show_transformation_dialog(transformation_dialog_shown ? 0 : 1);
        break;
    case id_raise_dialog:
        // The panel's checkbox can set the shown flag while no dialog has been made, so the menu
        // may offer to raise one that does not exist.
        if (transformation_dialog)
            transformation_dialog->Raise();
        break;
    case id_reset_view:
        reset_current_3D_view();
        break;
    default:
        break;
    }
}

void kvl_widget3D_translation_handle::save(TiXmlElement& parent)
{
    TiXmlElement e("ObjectHandle3D");
    glm_store_vec4(e, "transform", translation);
    glm_store_mat4(e, "rotation", rotation);
    glm_store_vec4(e, "scale", scale);
    kvl_3D_selectable_object::save(parent);
    // TinyXML inserts a copy of the element, so it has to be complete before this call and may
    // then go out of scope.
    parent.InsertEndChild(e);
}

// Values are gathered in locals and assigned only after the reads, so an exception while reading
// leaves the old placement in place. Exceptions are logged and do not reach the caller.
void kvl_widget3D_translation_handle::load(TiXmlElement& element, long loadoffset)
{
    try {
        // What is missing keeps the values of a new handle.
        glm::vec4 t(0.0f), s(1, 1, 1, 0);
        glm::mat4 r(1.0f);
        load_vec4_keeping(element, "transform", t);
        load_vec4_keeping(element, "scale", s);
        // Each column starts from the identity, so a file without rotation attributes gives an
        // unturned handle.
        for (int c = 0; c < 4; ++c) {
            glm::vec4 column = r[c];
            load_vec4_keeping(element, "rotation_v" + std::to_string(c + 1), column);
            r[c] = column;
        }
        // A matrix that does not turn (all zero, or flattened) would collapse the thing.
        if (!(std::fabs(glm::determinant(glm::mat3(r))) > 1e-6f))
            r = glm::mat4(1.0f);
        translation = t;
        // The axes' scales are held above 0; the fourth component comes back
        // as it was stored, so that a file saved again is the same file.
        for (int c = 0; c < 3; ++c)
            if (!(s[c] >= scale_min))
                s[c] = scale_min;
        if (!std::isfinite(s[3]))
            s[3] = 0;
        scale = s;
        rotation = r;
        // Makes the loaded placement the target of a later reset.
        store_current_as_reset_transformation();
        if (TiXmlElement* sel = element.FirstChildElement("SelectableObject3D"))
            kvl_3D_selectable_object::load(*sel, loadoffset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR("LS002: Cannot load kvl_widget3D_translation_handle. Possibly corrupted file.");
    }
}
