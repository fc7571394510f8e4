// How the operator works a 3D projection element: hovering (mouse focus and
// the picking pass of the mode), clicks that select and place calibration
// vertices or paint facets into slots, the orbit camera's mouse receiver,
// the right-click menus and the element's side-panel section.
#include "mapping/kvl_keystone2element_3D.h"

#include <imgui.h>
#include <wx/intl.h>
#include <wx/menu.h>

#include <cmath>
#include <string>

#include "mapping/kvl_keystone2.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_gldraw.h"
#include "widgets/kvl_imgui_helpers.h"

namespace {

using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

// The order follows t_mode, because captions are looked up by offset from mode_2D_warp. Index 2,
// for instance, stands for id 5999 + 2 = 6001, which is mode_3D_setup. A new mode needs its place
// here, in mode_help and in the loops that run to 4.
const wxString mode_names[4] = {"2D Warp", "3D Calibrate", "3D Setup", "3D Facets"};
const wxString mode_help[4] = {"Warp calibrated result", "Select and position vertices",
                               "3D Mode for mapping setup", "Assign facets to visuals and layers"};
// Ordered like t_preview: entry p belongs to id preview_white_raster + p, in the popup and in the
// panel's combo box alike.
const wxString preview_names[3] = {"White Raster", "Black Raster", "Render Output"};
const wxString preview_help[3] = {"White Raster as preview texture", "Black Raster as preview texture",
                                  "Main output as preview texture"};
const ImVec4 count_reached(0, 1, 0, 1);
const ImVec4 count_short(0.6f, 0, 0, 1);
constexpr unsigned calibration_vertices = 4;

// Builds an ImGui label. What follows "##" is not drawn but counts towards the widget's id, so two
// widgets with the same caption stay apart as long as their numbers differ.
std::string label(const wxString& caption, int number)
{
    return (wxGetTranslation(caption) + wxString::Format("##3d%d", number)).utf8_string();
}

wxString translated(const wxString& text)
{
    return wxGetTranslation(text);
}

} // namespace

// ---------------------------------------------------------------- pointer

wxRealPoint kvl_keystone2element_3D::canvas_point(const wxMouseEvent& event)
{
    // Mouse events count y downwards, so it is flipped against the canvas height: with hoehe at
    // 1080, an event at y 200 becomes 880. The start of a drag and its later points both pass
    // through here and can therefore be compared.
    return wxRealPoint(event.GetX(), double(kvl_frameclock::hoehe) - event.GetY());
}

// Sends each pointer state to its handler. The handlers run in 2D Warp too, and those for a 3D
// mode test current_mode themselves. The base class gets the same event afterwards, and only in 2D
// Warp with the element in construction mode, so pivots cannot be dragged from a 3D view.
void kvl_keystone2element_3D::pointer_callback(ZEIGERSTATUS& zs)
{
    switch (zs.state) {
    case kvl_zs::hover:
        handle_passivemotion(zs);
        break;
    case kvl_zs::drag:
        handle_motion(zs);
        break;
    case kvl_zs::press:
        handle_buttondown(zs);
        break;
    case kvl_zs::release:
        handle_buttonup();
        break;
    case kvl_zs::double_click:
        handle_buttondclk();
        break;
    case kvl_zs::leave:
        handle_mouseleave();
        break;
    case kvl_zs::right_release:
        handle_rbuttonup();
        break;
    case kvl_zs::wheel_end:
        store_checkpoint();
        break;
    default:
        break;
    }
    // In 2D Warp the grid is edited as on every element.
    if (current_mode == mode_2D_warp && construction_mode == mode_element)
        kvl_pivot::pointer_callback(zs);
}

// Choosing the current mode again returns early and keeps the picks. On a real change they have to
// go: handle_rbuttonup tests for a picked object in whatever mode is current, so an object pick
// left from 3D Setup could hold back the menu of the next view.
void kvl_keystone2element_3D::set_view(int mode)
{
    if (mode == current_mode)
        return;
    current_mode = mode;
    kvl_3D_selectable_object::clear_picks();
}

// Takes (nonzero) or gives up (zero) the mouse focus, which consists of the reset-view handler,
// the registration for orbit events and mouse_focus_held. handle_mouseleave gives it up through
// here, while hovering takes it in handle_passivemotion.
void kvl_keystone2element_3D::go_active_element(unsigned char active)
{
    if (active) {
        // The handler captures this, so it must not stay set beyond the element's life.
        reset_current_3D_view_set_handler([this] { reset_view(); });
        mouse_receiver::mutual_receiver_register_for_receiving();
        mouse_focus_held = true;
        return;
    }
    // The handler is removed only by an element that holds the focus. One that never took it would
    // otherwise clear a handler it had not set.
    if (mouse_focus_held)
        reset_current_3D_view_unset_handler();
    mouse_receiver::mutual_receiver_unregister_for_receiving();
    mouse_focus_held = false;
}

// Hovering takes the focus and asks for the picking pass of the current mode. Nothing is picked
// here: the request is a bit in redraw_requests that rendering serves later, so a click acts on
// the result of an earlier hover.
void kvl_keystone2element_3D::handle_passivemotion(ZEIGERSTATUS& zs)
{
    // A pseudo-deleted element leaves before it can take the focus or request a pass.
    kvl_keystone2* ks = kvl_keystone2::instance;
    if (ks && ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(this)))
        return;
    reset_current_3D_view_set_handler([this] { reset_view(); });
    mouse_focus_held = true;
    // Skipped while an item is picked, so that hovering over the item does not claim the mouse for
    // the orbit camera.
    if (!kvl_3D_selectable_object::valid_item_selected())
        mouse_receiver::mutual_receiver_register_for_receiving();
    switch (current_mode) {
    case mode_3D_setup:
        redraw_requests |= render_object_selection;
        break;
    case mode_3D_facets:
        redraw_requests |= render_facet_selection;
        break;
    case mode_3D_calibrate: {
        redraw_requests |= render_vertex_selection;
        // Stores the pointer as a fraction of the element's extents, for check_vertex_action to
        // place a vertex with. With extents from x 200 to 600, a pointer at 300 gives 0.25. Empty
        // extents would divide by zero, so the last position is kept for them.
        const BBOX e = getExtents();
        if (e.x2 > e.x1 && e.y2 > e.y1) {
            pointer_position_2D[0] = float((zs.x - e.x1) / (e.x2 - e.x1));
            pointer_position_2D[1] = float((zs.y - e.y1) / (e.y2 - e.y1));
        }
        break;
    }
    default:
        break;
    }
}

// Dragging paints facets into the active slot. A drag does not pass through handle_passivemotion,
// so the next picking pass is requested by assign_selected_facet itself. No checkpoint is stored
// here, only on release, which makes a whole stroke one undo step.
void kvl_keystone2element_3D::handle_motion(ZEIGERSTATUS&)
{
    if (current_mode == mode_3D_facets && kvl_3D_selectable_object::valid_facet_selected())
        assign_selected_facet();
}

void kvl_keystone2element_3D::handle_buttondown(ZEIGERSTATUS&)
{
    ensure_be_selected(1);
}

// A click in 3D Calibrate has two meanings. With no vertex waiting for a position it toggles the
// selection of the picked vertex; after "Position Vertex" in the popup has set active_vertex_id,
// it gives that vertex its place in the output.
void kvl_keystone2element_3D::check_vertex_action()
{
    if (current_mode != mode_3D_calibrate)
        return;
    if (active_vertex_id == no_vertex) {
        object.toggle_selected_vertex();
    } else {
        // The position is the one stored by the last hover, in fractions of the extents and not in
        // pixels.
        object.map2D_selected_vertex(unsigned(active_vertex_id),
                                     wxRealPoint(pointer_position_2D[0], pointer_position_2D[1]));
        // Ends the placing, so the next click toggles a selection again.
        active_vertex_id = no_vertex;
    }
    redraw_requests |= render_interactive_view_type;
}

void kvl_keystone2element_3D::check_facet_action()
{
    if (current_mode == mode_3D_facets && kvl_3D_selectable_object::valid_facet_selected())
        assign_selected_facet();
}

// Both actions test the mode themselves, so at most one of them takes effect. They come before the
// checkpoint so that the stored state contains their result. After a drag, the facet under the
// pointer may be assigned a second time, which leaves the sets as they were.
void kvl_keystone2element_3D::handle_buttonup()
{
    check_vertex_action();
    check_facet_action();
    store_checkpoint();
}

// The toggle has an effect only in 2D Warp, whereas the element is selected in every mode.
void kvl_keystone2element_3D::handle_buttondclk()
{
    toggle_construction_display();
    ensure_be_selected(1);
}

void kvl_keystone2element_3D::handle_mouseleave()
{
    go_active_element(0);
}

// A right click does nothing while an object is picked. In 3D Calibrate it cancels a vertex that
// is waiting for its position, or opens the vertex menu when none is. The other modes get the
// element menu.
void kvl_keystone2element_3D::handle_rbuttonup()
{
    if (kvl_3D_selectable_object::valid_object_selected())
        return;
    if (current_mode != mode_3D_calibrate)
        show_popupmenu(popup_element);
    else if (active_vertex_id == no_vertex)
        show_popupmenu(popup_vertex);
    else
        active_vertex_id = no_vertex;
}

// Receives the raw mouse events of the orbit camera while this element is registered for them. It
// reports each one as consumed, including those it does not use.
t_eventreceiver_event_result kvl_keystone2element_3D::event_happened(wxMouseEvent event)
{
    const int wheel = event.GetWheelRotation();
    if (event.GetEventType() == wxEVT_MOUSEWHEEL && wheel != 0) {
        // Only the sign of the rotation counts: forwards passes 0.95 and backwards 1.05, however
        // far the wheel turned in this event.
        orbit_zoom(wheel > 0 ? 0.95f : 1.05f);
        redraw_requests |= render_interactive_view_type;
    }
    // The press sets the origin before the first drag event can reach orbit, and in the same
    // upward-counting coordinates that orbit is given.
    if (event.LeftDown())
        drag_origin = canvas_point(event);
    if (event.Dragging() || (event.Moving() && event.ButtonIsDown(wxMOUSE_BTN_ANY))) {
        orbit(canvas_point(event));
        redraw_requests |= render_interactive_view_type;
    } else if (event.Moving()) {
        redraw_requests |= render_interactive_view_type;
    }
    return consumed;
}

bool kvl_keystone2element_3D::confirm_under_cursor(ZEIGERSTATUS& zs)
{
    // The 3D views have no finer hit test of their own and accept any position they are asked
    // about. In 2D Warp the base class decides.
    if (current_mode == mode_2D_warp)
        return kvl_keystone2element::confirm_under_cursor(zs);
    return true;
}

void kvl_keystone2element_3D::toggle_construction_display()
{
    if (current_mode == mode_2D_warp)
        kvl_keystone2element::toggle_construction_display();
}

// Needs a valid facet pick, which both callers check first.
void kvl_keystone2element_3D::assign_selected_facet()
{
    const unsigned f = kvl_3D_selectable_object::get_selected_facet_id();
    // Removing the facet from all slots before inserting it keeps each facet in at most one slot.
    // If facet 12 is in slot 1 and slot 3 is active, set 1 loses it and set 3 gains it. A set that
    // becomes empty stays in the map.
    for (auto& [slot, facets] : facet_assignments)
        facets.erase(f);
    facet_assignments[unsigned(active_slot)].insert(f);
    redraw_requests |= render_facet_selection;
    // Must follow the changes to the sets, since the table is built from them.
    rebuild_lookup_table();
}

t_facetcontent& kvl_keystone2element_3D::active_slot_content()
{
    // A missing entry is inserted with the defaults (main result, track 0, layer 0), so even a
    // read can make the map grow. The reference stays valid when entries for other slots are
    // added, as std::map does not move its nodes. active_slot must not be negative, because it is
    // converted to unsigned.
    return facet_content[unsigned(active_slot)];
}

// Indices count from 0 and are shown from 1: a layer preview with track_index 1 and layer_index 4
// reads " (Track 2 Layer 5)" when untranslated. A kind outside the three gives empty brackets.
wxString kvl_keystone2element_3D::facet_content_text(const t_facetcontent& c)
{
    wxString s = " (";
    switch (c.render_track_layer) {
    case t_facetcontent::main_result:
        s += translated("Render Output");
        break;
    case t_facetcontent::track_preview:
        s += translated("Track ") + wxString::Format("%d", c.track_index + 1);
        break;
    case t_facetcontent::layer_preview:
        s += translated("Track ") + wxString::Format("%d", c.track_index + 1) + translated(" Layer ") +
             wxString::Format("%d", c.layer_index + 1);
        break;
    default:
        break;
    }
    return s + ")";
}

// ---------------------------------------------------------------- popup menu

void kvl_keystone2element_3D::add_uv_selector(wxMenu& menu)
{
    menu.AppendRadioItem(projector_uv_from_obj, translated("Use UV from .obj "),
                         translated("Use embedded UV values for content placement"));
    menu.AppendRadioItem(projector_uv_from_texture_object, translated("Use UV from Texture Mapping Object"),
                         translated("Use texture mapping object for content placement"));
    // Check needs an id that exists in the menu, so an unexpected mode value is left unmarked.
    if (current_projector_mode == projector_uv_from_obj ||
        current_projector_mode == projector_uv_from_texture_object)
        menu.Check(current_projector_mode, true);
    menu.AppendSeparator();
}

// Menu ids are the enum values themselves, which lets OnPopupClick store them or subtract a base
// without a table. The modes come first and reset and delete last; what stands between depends on
// `mode` and, for the element menu, on current_mode.
void kvl_keystone2element_3D::build_popupmenu(wxMenu& menu, t_popupmenu_mode mode)
{
    for (int m = 0; m < 4; ++m)
        menu.AppendRadioItem(mode_2D_warp + m, translated(mode_names[m]), translated(mode_help[m]));
    if (current_mode >= mode_2D_warp && current_mode <= mode_3D_facets)
        menu.Check(current_mode, true);
    menu.AppendSeparator();
    if (mode == popup_element) {
        switch (current_mode) {
        case mode_2D_warp:
            menu.Append(id_reset_2D_warp, translated("Reset 2D Warp"));
            menu.AppendSeparator();
            break;
        case mode_3D_setup: {
            add_uv_selector(menu);
            if (current_projector_mode == projector_uv_from_texture_object) {
                const wxString text = translated("Show ") + translated("UV Projector");
                menu.AppendCheckItem(id_show_uv_projector, text, text);
                menu.Check(id_show_uv_projector, show_texture_projection_shape);
            }
            const wxString text = translated("Show ") + translated("Video Projector");
            menu.AppendCheckItem(id_show_video_projector, text, text);
            menu.Check(id_show_video_projector, show_projector_with_target);
            // Submenus are created with new and never deleted here, because the menu they are
            // appended to takes ownership.
            auto* preview = new wxMenu;
            for (int p = 0; p < 3; ++p)
                preview->AppendRadioItem(preview_white_raster + p, translated(preview_names[p]),
                                         translated(preview_help[p]));
            if (keystone3D_element_preview_texture >= preview_white_raster &&
                keystone3D_element_preview_texture <= preview_render_output)
                preview->Check(keystone3D_element_preview_texture, true);
            menu.AppendSubMenu(preview, translated("Preview Source"));
            menu.AppendSeparator();
            break;
        }
        case mode_3D_facets: {
            auto* slots = new wxMenu;
            for (unsigned i = 0; i < facet_assignment_slot_count; ++i) {
                // Uses find and not operator[], so that listing the slots does not create entries
                // for those never set up.
                const auto it = facet_content.find(i);
                const t_facetcontent c = it == facet_content.end() ? t_facetcontent() : it->second;
                slots->AppendRadioItem(id_slot_first + int(i), translated("Slot ") +
                                                                   wxString::Format("%u", i) +
                                                                   facet_content_text(c));
            }
            if (active_slot >= 0 && unsigned(active_slot) < facet_assignment_slot_count)
                slots->Check(id_slot_first + active_slot, true);
            menu.AppendSubMenu(slots,
                               translated("Active Assignment Slot") + wxString::Format(" (%d)", active_slot));
            // This does create the active slot's entry, so the submenu below describes something
            // that a click can then change.
            const t_facetcontent& c = active_slot_content();
            auto* content = new wxMenu;
            content->AppendRadioItem(id_slot_render_output, translated("Render Output"),
                                     translated("Use the main output"));
            content->AppendRadioItem(id_slot_track_output, translated("Track Output"),
                                     translated("Use the result of a track"));
            content->AppendRadioItem(id_slot_layer_output, translated("Layer Output"),
                                     translated("Use the result of a layer"));
            auto* tracks = new wxMenu;
            for (int k = 0; k < menu_track_count; ++k)
                tracks->AppendRadioItem(id_track_first + k,
                                        translated("Track") + wxString::Format("%d", k + 1),
                                        translated("Track Number"));
            auto* layers = new wxMenu;
            for (int k = 0; k < menu_layer_count; ++k)
                layers->AppendRadioItem(id_layer_first + k,
                                        translated("Layer") + wxString::Format("%d", k + 1),
                                        translated("Layer Number"));
            // Appended with ids of their own, so that the two submenus can be enabled or greyed
            // below.
            content->Append(id_track_selection, translated("Track Selection"), tracks);
            content->Append(id_layer_selection, translated("Layer Selection"), layers);
            if (c.render_track_layer >= 0 && c.render_track_layer <= 2)
                content->Check(id_slot_render_output + c.render_track_layer, true);
            // An index beyond the menu's range stays in the content as it is and simply gets no
            // mark.
            if (c.track_index >= 0 && c.track_index < menu_track_count)
                tracks->Check(id_track_first + c.track_index, true);
            if (c.layer_index >= 0 && c.layer_index < menu_layer_count)
                layers->Check(id_layer_first + c.layer_index, true);
            // The kinds are ordered by how much they need: the main result (0) takes no index, a
            // track (1) needs the track, and a layer (2) needs both track and layer.
            content->Enable(id_track_selection, c.render_track_layer > 0);
            content->Enable(id_layer_selection, c.render_track_layer > 1);
            menu.AppendSubMenu(content, translated("Active Slot Content") + facet_content_text(c));
            menu.AppendSeparator();
            menu.Append(id_clear_assignment, translated("Clear assignment"),
                        translated("Clear all facet assignments"));
            menu.AppendSeparator();
            break;
        }
        default:
            break;
        }
    } else {
        // These two entries act on the picked vertex, so they appear only when there is one. The
        // others concern the whole selection.
        if (kvl_3D_selectable_object::valid_vertex_selected()) {
            menu.Append(id_position_vertex, translated("Position Vertex"),
                        translated("Position this vertex in output"));
            menu.Append(id_deselect_vertex, translated("Deselect Vertex"), translated("Deselect Vertex"));
        }
        menu.Append(id_clear_vertex_selection, translated("Clear Vertex Selection"),
                    translated("Deselect all vertices"));
        menu.AppendSeparator();
        menu.Append(id_calibrate, translated("Calibrate"),
                    translated("Calibrate from selected and positioned vertices"));
        menu.AppendSeparator();
        menu.AppendSeparator();
    }
    menu.Append(id_reset_view, translated("Reset View"), translated("Reset View to default positions"));
    menu.Append(id_delete_element, translated("Delete Element"), translated("Delete keystone element"));
}

void kvl_keystone2element_3D::show_popupmenu(t_popupmenu_mode mode)
{
    // The menu lives on the stack and its handler is bound to this element, so the runner has to
    // be finished with it on return. Without a runner nothing is shown.
    wxMenu menu;
    build_popupmenu(menu, mode);
    menu.Bind(wxEVT_MENU, &kvl_keystone2element_3D::OnPopupClick, this);
    const t_popup_runner& run = popup_runner();
    if (run)
        run(*this, menu);
}

// The id ranges do not overlap: slots use 6199 to 6206 at most, tracks 6299 to 6302 and layers
// 6399 to 6414. Branches that clear `changed` mostly touch settings absent from
// t_keystone_3d_undoable, such as the view, the preview or the active slot, for which a checkpoint
// would record nothing new.
void kvl_keystone2element_3D::OnPopupClick(wxCommandEvent& event)
{
    const int id = event.GetId();
    // What changes the element's state can be undone.
    bool changed = true;
    if (id >= mode_2D_warp && id <= mode_3D_facets) {
        set_view(id);
        changed = false;
    } else if (id == projector_uv_from_obj || id == projector_uv_from_texture_object) {
        current_projector_mode = id;
        changed = false;
    } else if (id == id_show_video_projector) {
        show_projector_with_target = !show_projector_with_target;
        changed = false;
    } else if (id == id_show_uv_projector) {
        show_texture_projection_shape = !show_texture_projection_shape;
        changed = false;
    } else if (id >= preview_white_raster && id <= preview_render_output) {
        keystone3D_element_preview_texture = id;
        changed = false;
    } else if (id == id_reset_view) {
        reset_view();
    } else if (id == id_reset_2D_warp) {
        // The reset stores its own checkpoint.
        reset_keystoneelement();
        changed = false;
    } else if (id == id_delete_element) {
        delete_through_editor();
        // Leaves at once, so that no checkpoint or redraw is requested for an element that has
        // just been deleted.
        return;
    } else if (id == id_deselect_vertex) {
        object.toggle_selected_vertex();
    } else if (id == id_position_vertex) {
        // Only remembers the vertex; the next left click puts it in place. Keeping the id here
        // makes the placing independent of what the pointer picks on its way there.
        if (kvl_3D_selectable_object::valid_vertex_selected())
            active_vertex_id = int(kvl_3D_selectable_object::get_selected_vertex_id());
        changed = false;
    } else if (id == id_clear_vertex_selection) {
        object.clear_selected_vertices();
    } else if (id == id_calibrate) {
        projector_camera.calibrate_2D3D_openCV(object.get_selected_vertex_map(vertex_map_world), render_rect);
    } else if (id == id_clear_assignment) {
        facet_assignments.clear();
        rebuild_lookup_table();
    } else if (id >= id_slot_render_output && id <= id_slot_layer_output) {
        // The ids follow the order of the content kinds: 6108 - 6107 = 1, which is track_preview.
        active_slot_content().render_track_layer = id - id_slot_render_output;
    } else if (id >= id_slot_first && id < id_slot_first + int(facet_assignment_slot_count)) {
        active_slot = id - id_slot_first;
        changed = false;
    } else if (id >= id_track_first && id < id_track_first + menu_track_count) {
        active_slot_content().track_index = id - id_track_first;
    } else if (id >= id_layer_first && id < id_layer_first + menu_layer_count) {
        active_slot_content().layer_index = id - id_layer_first;
    } else {
        changed = false;
    }
    if (changed)
        store_checkpoint();
    redraw_requests |= render_interactive_view_type;
}

// ---------------------------------------------------------------- side panel

void kvl_keystone2element_3D::element_menu_worker()
{
    // Immediate-mode panel: every call draws the controls and applies their input at the same
    // time. Edits that should be undoable set `changed`, which leads to a single checkpoint at the
    // end however many there were.
    const float s = gcs();
    bool changed = false;
    ImGui::PushItemWidth(100 * s);
    int mode_index = std::clamp(current_mode - mode_2D_warp, 0, 3);
    const char* modes[4];
    std::string mode_texts[4];
    // ImGui takes plain char pointers, so the translated strings are held in mode_texts until the
    // combo box has been drawn.
    for (int m = 0; m < 4; ++m) {
        mode_texts[m] = translated(mode_names[m]).utf8_string();
        modes[m] = mode_texts[m].c_str();
    }
    // Runs before the switch, so the controls of a newly chosen view already appear in this pass.
    if (ImGui::Combo(label("View", 1).c_str(), &mode_index, modes, 4))
        set_view(mode_2D_warp + mode_index);
    ImGui::PopItemWidth();
    ImGui::Separator();

    switch (current_mode) {
    case mode_2D_warp:
        if (ImGui::Button(label("Reset 2D Warp", 2).c_str()))
            reset_keystoneelement();
        ImGui::Separator();
        break;
    case mode_3D_calibrate: {
        ImGui_ImplKVL_ShowHelpMarker(
            translated(
                "1. Select four or more object edge vertices\n2. Position vertices in output \n3. Calibrate")
                .utf8_string()
                .c_str());
        ImGui::Spacing();
        const auto map = object.get_selected_vertex_map(vertex_map_world);
        const unsigned n = unsigned(map.size());
        const unsigned m = kvl_widget3D_camera::calibration_current_positioned_vertice_count(map);
        ImGui::TextColored(
            n >= calibration_vertices ? count_reached : count_short, "%s",
            translated(wxString::Format("Selected %u", n).utf8_string().c_str()).utf8_string().c_str());
        ImGui::TextColored(
            m >= calibration_vertices ? count_reached : count_short, "%s",
            translated(wxString::Format("Positioned %u", m).utf8_string().c_str()).utf8_string().c_str());
        ImGui::PushItemWidth(140 * s);
        if (ImGui::Button(label("Clear Selection", 3).c_str())) {
            object.clear_selected_vertices();
            changed = true;
        }
        // The same limit of four that turns the count green. Below it the button is not drawn at
        // all, because the count is tested first.
        if (m > 3 && ImGui::Button(label("Calibrate", 4).c_str())) {
            projector_camera.calibrate_2D3D_openCV(map, render_rect);
            changed = true;
        }
        ImGui::PopItemWidth();
        ImGui::Separator();
        break;
    }
    case mode_3D_facets: {
        for (unsigned i = 0; i < facet_assignment_slot_count; ++i) {
            // Numbers from 100 upwards keep the slots' ids clear of the fixed ones used by the
            // panel's other controls.
            ImGui::RadioButton(label(translated("Slot") + wxString::Format(" %u", i), 100 + int(i)).c_str(),
                               &active_slot, int(i));
            ImGui::SameLine();
            // Red repeats every 2 slots, green every 4 and blue every 8, so up to eight slots get
            // different colours. Slot 0 is black; slot 3 gives red 1.0 * 127.5 = 127, green 1.5 *
            // 127.5 = 191 and blue 0.75 * 127.5 = 95.
            const int r = int(std::fmod(double(i), 2.0) * 127.5) % 256;
            const int g = int(std::fmod(0.5 * i, 2.0) * 127.5) % 256;
            const int b = int(std::fmod(0.25 * i, 2.0) * 127.5) % 256;
            const ImVec4 c(r / 255.0f, g / 255.0f, b / 255.0f, 1);
            // The swatch is a button whose click is ignored. All three button states get the same
            // colour so that it does not change under the pointer, and the pop below must match
            // these three pushes.
            ImGui::PushStyleColor(ImGuiCol_Button, c);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, c);
            ImGui::Button((std::string("  ##3dswatch") + std::to_string(i)).c_str());
            ImGui::PopStyleColor(3);
        }
        ImGui::Separator();
        t_facetcontent& c = active_slot_content();
        // Copied after the entry exists, so creating it does not count as an edit. The widgets
        // below write straight into the map entry, and comparing it with this copy shows whether
        // any of them changed it.
        const t_facetcontent before = c;
        ImGui::RadioButton(label("Render Output", 20).c_str(), &c.render_track_layer, 0);
        ImGui::RadioButton(label("Track Output", 21).c_str(), &c.render_track_layer, 1);
        ImGui::RadioButton(label("Layer Output", 22).c_str(), &c.render_track_layer, 2);
        ImGui::PushItemWidth(80 * s);
        if (c.render_track_layer > 0) {
            int v = c.track_index + 1;
            // The slider counts from 1 and the index from 0. ImGui also lets a value be typed into
            // a slider, which can exceed its limits; a typed 9 is clamped to 4 and stored as index
            // 3.
            if (ImGui::SliderInt(label("Track", 23).c_str(), &v, 1, menu_track_count, "%d"))
                c.track_index = std::clamp(v, 1, menu_track_count) - 1;
        }
        if (c.render_track_layer > 1) {
            int v = c.layer_index + 1;
            if (ImGui::SliderInt(label("Layer", 24).c_str(), &v, 1, menu_layer_count, "%d"))
                c.layer_index = std::clamp(v, 1, menu_layer_count) - 1;
        }
        ImGui::PopItemWidth();
        ImGui::Separator();
        changed = changed || !(before == c);
        break;
    }
    case mode_3D_setup: {
        ImGui::PushItemWidth(100 * s);
        // The combo box needs an index from 0 to 2, so a stored value outside the preview ids is
        // shown as the nearest entry. The member itself changes only when the user picks one.
        int preview = std::clamp(keystone3D_element_preview_texture - preview_white_raster, 0, 2);
        const char* previews[3];
        std::string preview_texts[3];
        for (int p = 0; p < 3; ++p) {
            preview_texts[p] = translated(preview_names[p]).utf8_string();
            previews[p] = preview_texts[p].c_str();
        }
        if (ImGui::Combo(label("Content", 5).c_str(), &preview, previews, 3))
            keystone3D_element_preview_texture = preview_white_raster + preview;
        ImGui::PopItemWidth();
        ImGui::RadioButton(label("Use UV from .obj ", 6).c_str(), &current_projector_mode,
                           projector_uv_from_obj);
        ImGui::RadioButton(label("Use UV from Texture Mapping Object", 7).c_str(), &current_projector_mode,
                           projector_uv_from_texture_object);
        ImGui::NewLine();
        if (current_projector_mode == projector_uv_from_texture_object)
            ImGui::Checkbox(label(translated("Show ") + translated("UV Projector"), 8).c_str(),
                            &show_texture_projection_shape);
        ImGui::Checkbox(label(translated("Show ") + translated("Video Projector"), 9).c_str(),
                        &show_projector_with_target);
        ImGui::NewLine();
        ImGui::Text("%s", translated("Object Panels").utf8_string().c_str());
        projector_camera.camera_menu_fn();
        object.shape_menu_fn();
        uv_projector.shape_menu_fn();
        ImGui::Separator();
        break;
    }
    default:
        break;
    }
    // Not offered in 2D Warp, which has its own reset above. The orbit camera's eye, look and up
    // are part of the undo state, hence the checkpoint.
    if (current_mode != mode_2D_warp && ImGui::Button(label("Reset View", 10).c_str())) {
        reset_view();
        changed = true;
    }
    // Requested on every pass, so that edits which do not set `changed`, such as the checkboxes,
    // show up in the view as well.
    redraw_requests |= render_interactive_view_type;
    if (changed)
        store_checkpoint();
    // Kept last, so that nothing here touches the element after the user may have deleted it.
    element_menu_delete();
}
