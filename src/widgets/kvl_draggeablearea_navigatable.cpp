/*
 * Turns pointer, wheel and key input into the scale and translation of an embedded navigator and
 * hands these to the owner as a matrix. Alt key events set a flag that decides whether later
 * pointer input pans the view or pulls the drag box. Drawing runs in two halves: render_full draws
 * the area and its menu, and the end of the content scope lays the drag box and the navigator over
 * what the owner drew in between. The two display flags are loaded at construction, changed by Tab
 * and the menu, and stored at destruction.
 */
#include "widgets/kvl_draggeablearea_navigatable.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/cursor.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_helpers.h"

namespace {

// Sizes at a content scale of 1; the getters multiply them by gcs(), so a scale of 2 makes the
// open column 360 pixels wide.
constexpr float menu_width_px = 180.0f;
constexpr float margin_px = 15.0f;
constexpr float dragbar_px = 10.0f;
constexpr float least_height_px = 100.0f;

// The clip of the content: the area's extents less the margin on every side.
BBOX content_clip(const kvl_draggeablearea_navigatable& a)
{
    BBOX e = a.getExtents().ordered();
    e.shrink(a.get_margin());
    return e;
}

// ImGui windows may be opened only between NewFrame and EndFrame. A missing context counts as no
// frame.
bool imgui_frame_running()
{
    const ImGuiContext* c = ImGui::GetCurrentContext();
    return c && c->WithinFrameScope;
}

} // namespace

kvl_draggeablearea_navigatable::kvl_draggeablearea_navigatable(wxString name) : area_name(std::move(name))
{
    const std::string key = get_config_key().utf8_string();
    {
        kvl_singleton_ref<kvl_config> conf;
        show_navigator = conf->getBool(key, "show_navigator", true);
    }
    {
        kvl_singleton_ref<kvl_config> conf;
        hide_dialog = conf->getBool(key, "hide_dialog", true);
    }
}

kvl_draggeablearea_navigatable::~kvl_draggeablearea_navigatable()
{
    try {
        // Built anew from area_name, so the flags go under the name the area has now. Areas with
        // equal names share one section, and the last one destroyed decides what stays.
        const wxString key = get_config_key();
        kvl_singleton_ref<kvl_config> conf;
        conf->setBool(key, "show_navigator", show_navigator);
        conf->setBool(key, "hide_dialog", hide_dialog);
    } catch (...) {
        // A destructor must not throw; the flags keep their stored values.
    }
}

wxString kvl_draggeablearea_navigatable::get_config_key() const
{
    return wxString(config_section) + kvl_config::make_ascii7bit_config_key(area_name);
}

float kvl_draggeablearea_navigatable::get_menu_area_width() const
{
    return hide_dialog ? 0.0f : menu_width_px * gcs();
}

float kvl_draggeablearea_navigatable::get_margin() const
{
    return margin_px * gcs();
}

float kvl_draggeablearea_navigatable::get_dragbar_width() const
{
    return dragbar_px * gcs();
}

bool kvl_draggeablearea_navigatable::should_render() const
{
    // The limit itself is too low: at scale 1 a height of 100 gives false, 101 gives true.
    const BBOX e = extents.ordered();
    return e.y2 - e.y1 > least_height_px * gcs();
}

void kvl_draggeablearea_navigatable::do_translations(glm::mat4& m) const
{
    const float w = box.x2 - box.x1;
    const float h = box.y2 - box.y1;
    const float z = navigator.view_scale;
    // glm multiplies on the right, so a point is scaled first and moved afterwards. The shift is a
    // fraction of the box and does not grow with the zoom: for w = 2, translation 0.25 and z = 2,
    // x = 0.1 lands at 0.2 + 0.5 = 0.7.
    m = glm::translate(
        m, glm::vec3(float(navigator.view_translation_x) * w, float(navigator.view_translation_y) * h, 0));
    m = glm::scale(m, glm::vec3(z, z, 1));
}

// ---------------------------------------------------------------- input

void kvl_draggeablearea_navigatable::pointer_callback(ZEIGERSTATUS& zs)
{
    // While Alt is held the base handler is skipped, so the drag box stays as it was and the
    // target gets no notice from there. The switch below runs in both modes.
    if (alt_drag)
        navigator.handle_movement(zs, navigator.view_scale, extents, glm::vec2(-1, -1));
    else
        kvl_draggeablearea::pointer_callback(zs);

    switch (zs.state) {
    case kvl_zs::double_click:
        navigator.reset_translation();
        break;
    case kvl_zs::hover:
        // Repeated hovers add nothing while the area is at the front of the lists; leave takes out
        // every entry.
        kvl_receive_mouse_and_keys(*this, *this, true);
        break;
    case kvl_zs::leave:
        kvl_receive_mouse_and_keys(*this, *this, false);
        break;
    default:
        break;
    }
}

void kvl_draggeablearea_navigatable::callback(KVL_CALLBACK cb)
{
    // Nothing makes an area a callback target; a stray record is dropped
    // rather than unwinding whoever sent it.
    wxLogDebug("kvl_draggeablearea_navigatable \"%s\" ignores callback id %d kind %d", area_name,
               cb.id_number(), cb.kind_number());
}

t_eventreceiver_event_result kvl_draggeablearea_navigatable::event_happened(wxMouseEvent event)
{
    return navigator.event_happened(event);
}

t_eventreceiver_event_result kvl_draggeablearea_navigatable::event_happened(kvl_wxkeyevent event)
{
    // Runs before Tab and Alt are looked at and sees character events too. A key_fn that consumes
    // the Alt release leaves alt_drag set.
    if (key_fn && key_fn(event) == consumed)
        return consumed;
    // Characters must leave here, because the Alt case takes anything but a key down as the
    // release.
    if (event.kind == kvl_wxkeyevent::character)
        return pass_on;
    switch (event.GetKeyCode()) {
    case WXK_TAB:
        if (event.kind == kvl_wxkeyevent::key_down)
            show_navigator = !show_navigator;
        return consumed;
    case WXK_ALT:
        if (event.kind == kvl_wxkeyevent::key_down) {
            kvl_setcursor(wxCursor(wxCURSOR_HAND));
            alt_drag = true;
        } else {
            kvl_setcursor(wxCursor(wxCURSOR_ARROW));
            alt_drag = false;
        }
        return consumed;
    default:
        return pass_on;
    }
}

// ---------------------------------------------------------------- drawing

void kvl_draggeablearea_navigatable::render_full(unsigned char with_dragbox)
{
    kvl_draggeablearea::render_full(with_dragbox);
    // The area itself is drawn in any case; only the menu depends on the height and on a running
    // ImGui frame.
    if (!should_render() || !imgui_frame_running())
        return;

    const BBOX e = extents.ordered();
    float h = e.y2 - e.y1;
    // The window hangs from the top edge, so a smaller height leaves the bottom resize bar
    // uncovered.
    if (resize_flags & (uint64_t(1) << kvl_resize_bottom))
        h -= get_dragbar_width();

    // The open column is pinned to one size, which the auto-resize flag would otherwise fit to the
    // items. Folded, that fit is wanted.
    if (!hide_dialog) {
        const ImVec2 size(get_menu_area_width(), h);
        ImGui::SetNextWindowSize(size);
        ImGui::SetNextWindowSizeConstraints(size, size);
    }
    // Canvas y runs up and ImGui y runs down: with hoehe 1000 and a top edge at 900 the window
    // starts at 100.
    ImGui::SetNextWindowPos(ImVec2(e.x1, float(hoehe) - e.y2), ImGuiCond_Always, ImVec2(0, 0));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    flags |= hide_dialog ? ImGuiWindowFlags_NoScrollbar : ImGuiWindowFlags_NoResize;

    if (!menu_labels_built || area_name != menu_labels_name)
        build_menu_labels();
    ImGui::Begin(window_name_label.c_str(), nullptr, flags);

    // A click shows or hides the items below at once, while size and flags, chosen before Begin,
    // follow in the next frame.
    if (ImGui::Button(name_button_label.c_str()))
        hide_dialog = !hide_dialog;
    ImGui::SameLine();
    ImGui_ImplKVL_ShowHelpMarker(help_label.c_str());

    if (!hide_dialog) {
        if (ImGui::CollapsingHeader(navigation_label.c_str())) {
            if (ImGui::SmallButton(reset_label.c_str()))
                navigator.reset_translation();
            ImGui::SameLine();
            ImGui::Checkbox(navigator_label.c_str(), &show_navigator);
        }
        if (menu_fn)
            menu_fn();
    }
    // ImGui wants End after every Begin, whatever Begin returned.
    ImGui::End();
}

void kvl_draggeablearea_navigatable::build_menu_labels()
{
    // ImGui takes UTF-8 and refuses an empty window name.
    window_name_label =
        area_name.empty() ? "##kvl_navigable_area" + std::to_string(runtime_id) : area_name.utf8_string();
    wxString shown = wxGetTranslation(area_name);
    if (shown.empty())
        shown = "...";
    // ImGui does not display what follows ## but counts it in the item's ID, so equal visible
    // texts stay distinct.
    name_button_label = (shown + "##192").utf8_string();
    help_label = _("Alt-drag - scroll\nDouble-click - reset\nMousewheel - zoom\nTab - show/hide navigator")
                     .utf8_string();
    navigation_label = _("Navigation").utf8_string();
    reset_label = (_("Reset") + "##203").utf8_string();
    navigator_label = _("Navigator").utf8_string();
    // Noted last, so a build that throws is repeated by the next render_full.
    menu_labels_name = area_name;
    menu_labels_built = true;
}

void kvl_draggeablearea_navigatable::render_navigator()
{
    if (!show_navigator)
        return;
    glmodelmatrixpusher keep;
    kvl_glTranslated(box.x2, box.y2, 0);
    // After these steps a unit square at the origin would fill the 6 by 4 units below and left of
    // the box's upper right corner.
    kvl_glTranslated(-6, -4, 0);
    kvl_glScaled(6, 4, 1);
    // The content scope still clips to the margin, so the navigator moves in by it and 2 more: -17
    // at scale 1.
    const double off = -double(get_margin()) - 2.0;
    translate_pixelsize(wxRealPoint(off, off));
    navigator.render();
}

// ---------------------------------------------------------------- content scope

kvl_draggeablearea_navigatable_content_scope::kvl_draggeablearea_navigatable_content_scope(
    kvl_draggeablearea_navigatable& a)
    : scissor(content_clip(a)), area(&a)
{
}

kvl_draggeablearea_navigatable_content_scope::~kvl_draggeablearea_navigatable_content_scope()
{
    // Members die after this body, so the scissor is still in force here. Both overlays use the
    // model matrix current at this point; a zoomed one would zoom the navigator as well.
    glmodelmatrixpusher keep;
    kvl_glTranslated(0, 0, 0.5f);
    area->render_dragbox();
    area->render_navigator();
}
