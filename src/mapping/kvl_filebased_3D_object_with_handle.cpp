/*
 * Holds at most one mesh and puts it under the placement of a translation handle. A file path or a
 * stored element decides which kind of member is made; the new member is loaded on its own,
 * replaces the old one only when that worked, and then the handle's offset is recomputed from its
 * bounds. Drawing, picking and the world form of the selected vertices share
 * get_mesh_to_world_matrix, so a change there moves all three together. Selected vertices stay in
 * the mesh's own coordinates and are converted only when read.
 */
#include "mapping/kvl_filebased_3D_object_with_handle.h"

#include <tinyxml.h>

#include <imgui.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/translation.h>

#include <cmath>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "mapping/kvl_obj_object.h"
#include "mapping/kvl_svg3D_object.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"

namespace {

// The extension is lowered first, so "Part.OBJ" gives an OBJ member. Any other extension gives
// null, which load_object answers with 0.
std::unique_ptr<kvl_filebased_3D_selectable_group_member> new_member_for(const wxString& path,
                                                                         kvl_3D_selectable_group* group)
{
    const wxString ext = wxFileName(path).GetExt().Lower();
    if (ext == "obj")
        return std::make_unique<kvl_3D_selectable_group_member_obj>(group, wxString());
    if (ext == "svg")
        return std::make_unique<kvl_3D_selectable_group_member_svg3D>(group, wxString());
    return nullptr;
}

} // namespace

kvl_filebased_3D_object_with_handle::kvl_filebased_3D_object_with_handle()
{
    shape_choice_callback = [this] { shape_menu_callback_fn(); };
}

kvl_filebased_3D_object_with_handle::~kvl_filebased_3D_object_with_handle()
{
    // The member was given this object as its group, so it goes first, while the group is still
    // whole.
    member_object.reset();
}

kvl_filebased_3D_object_with_handle::t_file_chooser& kvl_filebased_3D_object_with_handle::file_chooser()
{
    // One chooser serves the whole process: assigning through the returned reference replaces it
    // for every object of this class.
    static t_file_chooser chooser = [](const wxString& current, wxString& chosen) {
        const wxFileName f(current);
        wxFileDialog d(kvl_get_main_frame_as_window_ptr(), wxGetTranslation("Open file"),
                       f.GetPath(wxPATH_GET_VOLUME),
                       f.GetFullName(), wxGetTranslation("SVG and OBJ files (*.svg;*.obj)|*.svg;*.obj"),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (d.ShowModal() != wxID_OK)
            return false;
        chosen = d.GetPath();
        return true;
    };
    return chooser;
}

int kvl_filebased_3D_object_with_handle::load_object(wxString path)
{
    if (path.empty()) {
        member_object.reset();
        return 1;
    }
    // The new mesh is made beside the old one: a file that fails leaves the
    // object and its calibration vertices as they were.
    std::unique_ptr<kvl_filebased_3D_selectable_group_member> fresh = new_member_for(path, this);
    // The null test comes first, so an unknown extension never reaches the loader. On failure
    // `fresh` dies here and the current member is untouched.
    if (!fresh || fresh->load_object(path) != 1)
        return 0;
    member_object = std::move(fresh);
    // Must follow the move: it reads the bounds of the member now in place.
    check_handle_offset();
    return 1;
}

void kvl_filebased_3D_object_with_handle::check_handle_offset()
{
    if (!member_object)
        return;
    // The bounds are in the mesh's own units; only the gap is scaled. With a top at z = 2 and a z
    // scale of 3 the offset is 2 + 0.05 * 3 = 2.15. Without a mesh the last offset stays.
    const double z = double(member_object->bbox_max[2]) + handle_gap * double(scale.z);
    handle_offset = glm::vec4(0, 0, float(z), 0);
}

glm::mat4 kvl_filebased_3D_object_with_handle::get_mesh_to_world_matrix() const
{
    const glm::vec3 o(handle_offset);
    // The handle's placement: T(t) T(o) R S T(-o).
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(translation));
    // Rotation and scale turn about the offset point, not the mesh's origin. With o = (0, 0, 2),
    // no translation or rotation and a scale of 2, the point at z = 2 stays there while the origin
    // goes to 2 + 2 * (0 - 2) = -2.
    m = glm::translate(m, o);
    m = m * rotation;
    m = glm::scale(m, glm::vec3(scale));
    m = glm::translate(m, -o);
    if (member_object) {
        if (auto_scale) {
            const float k = auto_scale_extent * member_object->get_normalizing_scale_aspect();
            // A degenerate mesh can give an infinite, undefined or zero factor, which would spoil
            // the whole matrix; it is then drawn without the auto scale. A normalizing factor of
            // 0.125 gives k = 0.5.
            if (std::isfinite(k) && k > 0)
                m = glm::scale(m, glm::vec3(k));
        }
        // Multiplied last, so it acts on a vertex first: the centring is in the mesh's own units,
        // before any scaling.
        if (auto_center)
            m = glm::translate(m, member_object->get_centering_transform());
    }
    return m;
}

void kvl_filebased_3D_object_with_handle::with_mesh_placed(
    const std::function<void(kvl_filebased_3D_selectable_group_member&)>& draw)
{
    if (!member_object)
        return;
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    const glm::mat4 m = get_mesh_to_world_matrix();
    kvl_glMultMatrixf(glm::value_ptr(m));
    draw(*member_object);
}

void kvl_filebased_3D_object_with_handle::render(unsigned char with_handle)
{
    if (!member_object)
        return;
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    with_mesh_placed([](kvl_filebased_3D_selectable_group_member& m) { m.render(); });
    if (with_handle && handle_visible) {
        glmodelmatrixpusher gizmo(t_matrixpushertype::keep);
        kvl_widget3D_translation_handle::render();
    }
}

void kvl_filebased_3D_object_with_handle::render_vertex(unsigned char)
{
    with_mesh_placed([](kvl_filebased_3D_selectable_group_member& m) {
        // This order matters: render_vertex leaves the unique-vertex buffer bound, and the
        // selected vertices are then drawn from it by id.
        m.render_vertex();
        m.render_vertex_selected_and_active();
    });
}

void kvl_filebased_3D_object_with_handle::render_facet(unsigned edge_size)
{
    with_mesh_placed([edge_size](kvl_filebased_3D_selectable_group_member& m) { m.render_facet(edge_size); });
}

void kvl_filebased_3D_object_with_handle::selection_render()
{
    if (!member_object)
        return;
    with_mesh_placed([](kvl_filebased_3D_selectable_group_member& m) { m.selection_render(); });
    // The qualified name is needed, as a plain call would come back to this override without end.
    // A hidden gizmo is not offered to picking either.
    if (handle_visible)
        kvl_widget3D_translation_handle::selection_render();
}

void kvl_filebased_3D_object_with_handle::selection_render_vertex()
{
    if (!member_object)
        return;
    with_mesh_placed([](kvl_filebased_3D_selectable_group_member& m) { m.selection_render_vertex(); });
    if (handle_visible)
        kvl_widget3D_translation_handle::selection_render();
}

void kvl_filebased_3D_object_with_handle::selection_render_facet()
{
    with_mesh_placed([](kvl_filebased_3D_selectable_group_member& m) { m.selection_render_facet(); });
}

void kvl_filebased_3D_object_with_handle::toggle_selected_vertex()
{
    if (member_object)
        member_object->toggle_selected_vertex();
}

void kvl_filebased_3D_object_with_handle::clear_selected_vertices()
{
    if (member_object)
        member_object->clear_selected_vertices();
}

void kvl_filebased_3D_object_with_handle::map2D_selected_vertex(unsigned id, wxRealPoint point)
{
    if (!member_object)
        return;
    // The position handed on is in the mesh's own coordinates, so moving the handle later does not
    // make the stored selection stale.
    const glm::vec3 p = member_object->get_vertex_position3D(id);
    kvl_vertex3D v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    member_object->map2D_selected_vertex(id, point, v);
}

std::map<unsigned, t_selected_vertex>
kvl_filebased_3D_object_with_handle::get_selected_vertex_map(t_vertex_map_traits traits) const
{
    if (!member_object)
        return {};
    // Works on a copy, so the conversion to world coordinates never touches the stored points.
    std::map<unsigned, t_selected_vertex> out = member_object->selected_vertices;
    if (traits == vertex_map_world) {
        const glm::mat4 m = get_mesh_to_world_matrix();
        for (auto& entry : out)
            entry.second.position3D *= m;
    }
    return out;
}

void kvl_filebased_3D_object_with_handle::set_selected_vertex_map(const std::map<unsigned, t_selected_vertex>& map)
{
    // Expects the mesh's own coordinates, as vertex_map_object gives them; a world map put back
    // here would get the placement a second time at the next world read.
    if (member_object)
        member_object->selected_vertices = map;
}

int kvl_filebased_3D_object_with_handle::get_texture_projection_suggestion() const
{
    return member_object ? (member_object->no_texcoords ? 1 : 0) : 1;
}

t_eventreceiver_event_result kvl_filebased_3D_object_with_handle::event_happened(wxMouseEvent event)
{
    // The handle has the first claim on the event; a double click it consumes does not toggle the
    // gizmo.
    if (kvl_widget3D_translation_handle::event_happened(wxMouseEvent(event)) == consumed)
        return consumed;
    if (event.ButtonDClick()) {
        handle_visible = !handle_visible;
        transform_to_dialog();
        needs_redraw = true;
        return consumed;
    }
    return pass_on;
}

void kvl_filebased_3D_object_with_handle::open_file()
{
    const wxString current = member_object ? member_object->get_filename() : wxString();
    wxString chosen;
    const t_file_chooser& choose = file_chooser();
    // An unset chooser counts as a cancel, since calling an empty std::function throws.
    if (!choose || !choose(current, chosen))
        return;
    if (!load_object(chosen))
        KVL_INFO("ME005: Cannot load " + chosen + " as a 3D object; the object keeps its mesh");
}

void kvl_filebased_3D_object_with_handle::shape_menu_callback_fn()
{
    // ImGui shows only the text before "##"; the rest keeps the button's id apart from others with
    // the same label.
    if (ImGui::Button((wxGetTranslation("Open file") + "##944").utf8_str()))
        open_file();
}

void kvl_filebased_3D_object_with_handle::save(TiXmlElement& parent)
{
    TiXmlElement e("FilebasedObjectWithHandle3D");
    if (member_object)
        member_object->save(e);
    kvl_widget3D_translation_handle::save(e);
    // TinyXML inserts a clone, so the local element may go out of scope.
    parent.InsertEndChild(e);
}

void kvl_filebased_3D_object_with_handle::load(TiXmlElement& element, long loadoffset)
{
    try {
        if (TiXmlElement* c = element.FirstChildElement("SelectableGroupMemberOBJObject3D")) {
            auto m = std::make_unique<kvl_3D_selectable_group_member_obj>(this, wxString());
            // Loaded before it is moved into place: if this throws, the current member stays and
            // the handle's own element is not read.
            m->load(*c, loadoffset);
            member_object = std::move(m);
        }
        if (TiXmlElement* c = element.FirstChildElement("SelectableGroupMemberSVGObject3D")) {
            auto m = std::make_unique<kvl_3D_selectable_group_member_svg3D>(this, wxString());
            m->load(*c, loadoffset);
            member_object = std::move(m);
        }
        if (TiXmlElement* c = element.FirstChildElement("ObjectHandle3D"))
            kvl_widget3D_translation_handle::load(*c, loadoffset);
        // Comes last because the offset needs both the mesh's bounds and the handle's loaded
        // scale.
        check_handle_offset();
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR("LS002: Cannot load kvl_filebased_3D_object_with_handle. Possibly corrupted file.");
    }
}
