// The 3D projection element's model: construction and slot defaults, the
// initial placement, the creation dialog, its node in keystone files, its undo
// state and its removal.
#include "mapping/kvl_keystone2element_3D.h"

#include <tinyxml.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/kvl_dialog_keystoneelement3D.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"

namespace {

constexpr const char* config_section = "/keystone/";
constexpr const char* object_default = "./skin/objects/examples/sphere.obj";
constexpr int element_pivots = 8;
constexpr int element_precision = 20;
constexpr int construction_pivot_mode = 2;
const glm::vec4 uv_projector_base(-0.5f, 1.5f, 4.0f, 0.0f);
const glm::vec3 reset_eye(10, 10, 10), reset_look(0, 1, 0), reset_up(0, 1, 0);
// The table has one byte per facet: a slot holds no more facets than that.
constexpr long max_facets_per_slot = long(kvl_keystone2element_3D::lookup_entries);

// The single %ld takes the slot as a long, so callers must pass a long and not the unsigned key of
// the facet maps.
const char* blob_fault = "LS002: facet assignment slot %ld: facet data does not decode; the slot is skipped.";

// The attribute as an int within [lo, hi]; the field keeps its value when it
// is missing or outside.
void read_int_in(const TiXmlElement& node, const char* name, int lo, int hi, int& field)
{
    // QueryIntAttribute reports success only for a present attribute that parses as a number. A
    // value outside the range is dropped and not clamped: with 0 .. 2 allowed, a 5 leaves the
    // field as it was.
    int v = 0;
    if (node.QueryIntAttribute(name, &v) == TIXML_SUCCESS && v >= lo && v <= hi)
        field = v;
}

void read_flag(const TiXmlElement& node, const char* name, bool& field)
{
    // Any number other than 0 counts as true. A missing or unreadable attribute keeps the field's
    // present value.
    int v = 0;
    if (node.QueryIntAttribute(name, &v) == TIXML_SUCCESS)
        field = v != 0;
}

// The vector unless a component of the file's is not finite.
void read_vec3(const TiXmlElement& node, const char* name, glm::vec3& field)
{
    // The vector goes into a local first, so the field is replaced as a whole or not at all. One
    // infinite or NaN component is enough to reject it.
    glm::vec3 v(0);
    glm_load_vec3(node, name, v);
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        field = v;
}

void read_mat4(const TiXmlElement& node, const char* name, glm::mat4& field)
{
    // Reading into a local keeps the field whole: the first element that is not finite returns
    // before the assignment, so no half-read matrix can reach the field.
    glm::mat4 m(0.0f);
    glm_load_mat4(node, name, m);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return;
    field = m;
}

// One part of the node: a fault is reported and the reading goes on.
void read_part(const std::function<void()>& part)
{
    // What a part has assigned before it throws stays assigned, as nothing is rolled back. The
    // parts after it in load_node still run.
    try {
        part();
    } catch (const std::exception& e) {
        KVL_ERROR(e.what());
    } catch (...) {
        // An exception not derived from std::exception carries no text to show, so a fixed message
        // stands in for it.
        KVL_ERROR(kvl_keystone2element_3D::load_fault);
    }
}

} // namespace

kvl_keystone2element_3D::kvl_keystone2element_3D()
    : kvl_keystone2element(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), element_pivots,
                           element_precision, kind_element)
{
    box = BBOX(0, 0, 1, 1);
    element_center = wxRealPoint(0.5, 0.5);
    // The translation takes the centre set on the line above, so the two must keep this order.
    set_translation_xy(element_center);
    set_construction_mode(keystone2element_construction_mode_t(construction_pivot_mode));
    active_slot = 1;
    kvl_singleton_ref<kvl_config> cfg;
    // The value stays 64 bits wide until it has been checked; narrowing it first could turn a huge
    // number into a plausible count. A configured -1 or anything above max_slots gives max_slots,
    // while 0 is accepted.
    const int64_t configured = cfg->getLong(config_section, "facet_assignment_slot_count", max_slots);
    // A negative count read as unsigned is above the limit as well.
    facet_assignment_slot_count =
        (configured < 0 || configured > int64_t(max_slots)) ? max_slots : unsigned(configured);
    // This reads facet_assignment_slot_count, so the count has to be settled before the call.
    fill_slot_defaults();
    current_projector_mode = projector_uv_from_obj;
    current_mode = mode_3D_setup;
    show_texture_projection_shape = true;
    show_projector_with_target = true;
    active_vertex_id = no_vertex;
    keystone3D_element_preview_texture = preview_white_raster;
    keystone_element_name = wxGetTranslation(getElementTypeString());
}

kvl_keystone2element_3D::~kvl_keystone2element_3D()
{
    go_active_element(0);
    // OpenGL calls need a current context, so the render size is reset to an empty rectangle only
    // while there is one.
    if (kvl_gl_context_current())
        set_render_resolution(wxRect());
    facet_assignments.clear();
    facet_content.clear();
}

// Slots 1 to n - 1 first show a layer, then slots 1 and 2 are switched to tracks 0 and 1. With a
// count of 4, slot 3 keeps the layer preview with the number 2, and slot 0 gets no entry.
void kvl_keystone2element_3D::fill_slot_defaults()
{
    facet_content.clear();
    const unsigned n = facet_assignment_slot_count;
    for (unsigned k = 1; k < n; ++k)
        facet_content[k] = t_facetcontent{t_facetcontent::layer_preview, 0, int(k) - 1};
    // Indexing creates a missing entry, so slots 1 and 2 exist after this even when the count is
    // below 3 and the loop did not make them.
    facet_content[2].render_track_layer = t_facetcontent::track_preview;
    facet_content[1].render_track_layer = t_facetcontent::track_preview;
    facet_content[1].track_index = 0;
    facet_content[2].track_index = 1;
}

// ---------------------------------------------------------------- making

void kvl_keystone2element_3D::init(const wxRect& output, const wxRect& render, const wxString& file)
{
    // The load stands first in the condition so that it runs for an empty file name too. Swapping
    // the two tests would skip it. The name changes only when the load returns 1 and there is a
    // file name to show.
    if (object.load_object(file) == 1 && !file.empty())
        keystone_element_name =
            wxGetTranslation(getElementTypeString()) + " " + wxFileName(file).GetFullName();

    // Both corners stay at the origin when there is no member or its box is empty, and the camera
    // and its target are then placed around the origin.
    glm::vec3 lo(0), hi(0);
    if (const kvl_filebased_3D_selectable_group_member* m = object.get_member(); m && !m->bbox_is_empty()) {
        lo = glm::vec3(m->bbox_min[0], m->bbox_min[1], m->bbox_min[2]);
        hi = glm::vec3(m->bbox_max[0], m->bbox_max[1], m->bbox_max[2]);
    }
    uv_projector.translate_base(uv_projector_base);
    uv_projector.scale_base(glm::vec4(hi.x - lo.x, hi.y - lo.y, 1, 1));
    // This has to follow the shift and the scale, so that the stored reset transformation contains
    // both.
    uv_projector.store_current_as_reset_transformation();
    if (object.get_texture_projection_suggestion() == 1)
        current_projector_mode = projector_uv_from_texture_object;
    // The target sits 1 in front of the box's centre along z, the camera 2 above and 6 in front.
    // For a box from (0, 0, 0) to (2, 2, 2) the centre is (1, 1, 1), the target (1, 1, 2) and the
    // camera (1, 3, 7).
    const glm::vec3 c = (lo + hi) / 2.0f;
    projector_camera.set_target_translation(glm::vec3(c.x, c.y, c.z + 1));
    projector_camera.set_camera_translation(glm::vec3(c.x, c.y + 2, c.z + 6));

    output_rect = output;
    // The hook may be unset or report failure, and x then stays as given. Otherwise x becomes
    // relative to the output window, unless that would make it negative: a monitor at 1920 with
    // the window at 1920 gives 0.
    int wx_ = 0, wy_ = 0;
    if (kvl_output_window_position_hook && kvl_output_window_position_hook(&wx_, &wy_) &&
        output_rect.x >= wx_)
        output_rect.x -= wx_;

    int W = 0, H = 0;
    kvl_get_render_size(&W, &H);
    // The doubles keep the divisions below from being cut to whole numbers.
    const double x = output_rect.x, y = output_rect.y, w = output_rect.width, h = output_rect.height;
    float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (W > 0 && H > 0) {
        x0 = float(x / W);
        x1 = float((x + w) / W);
        // Screen y runs downwards and the box's y upwards, so the rectangle is flipped. A 960 x
        // 540 rectangle at (0, 0) in a 1920 x 1080 render size has top 0 and height 0.5, which
        // gives y 0.5 .. 1 and x 0 .. 0.5, the upper left quarter.
        const double top = y / H, height = (y + h) / H - top;
        y0 = float(1 - top - height);
        y1 = float(y0 + height);
    }
    // A rectangle that reaches past the render size or has no area is reported and replaced by the
    // whole output. With W = 1920, a 1920 wide rectangle at x = 960 gives x1 = 1.5 and is refused.
    // When W or H is not positive, the unit box from above passes without a report.
    const auto unit = [](float v) { return std::isfinite(v) && v >= 0 && v <= 1; };
    if (!(unit(x0) && unit(y0) && unit(x1) && unit(y1) && x1 > x0 && y1 > y0)) {
        KVL_ERROR(size_fault);
        x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    }
    set_box(BBOX(x0, y0, x1, y1));
    element_center = wxRealPoint((x1 - x0) / 2.0 + x0, (y1 - y0) / 2.0 + y0);
    set_translation_xy(element_center);
    uv_box = BBOX(0, 0, 1, 1);
    // The same size as the box but centred on the origin, since the place itself is held by the
    // translation. A box of x 0 .. 0.5 gives -0.25 .. 0.25 here and a translation of 0.25.
    position_box = BBOX(-(x1 - x0) / 2, -(y1 - y0) / 2, (x1 - x0) / 2, (y1 - y0) / 2);
    clearPivots();
    // The pivots are cleared and set up again after box, uv_box and position_box have their new
    // values. reset_keystoneelement passes 1 where this passes 0.
    initPivots(0);

    set_render_resolution(render);
    redraw_requests |= render_interactive_view_type;
    eye = reset_eye, look = reset_look, up = reset_up;
    rebuild_lookup_table();
}

// The dialog comes before the element is made, so a cancelled dialog returns null and leaves
// nothing to clean up. A caller must be ready for the null.
kvl_keystone2element* kvl_keystone2element_3D::kvl_keystone2element_3D_factory()
{
    wxRect output, render;
    wxString file;
    if (!init_static(output, render, file))
        return nullptr;
    auto* e = adopt<kvl_keystone2element_3D>();
    e->init(output, render, file);
    return e;
}

bool kvl_keystone2element_3D::init_static(wxRect& output, wxRect& render, wxString& file)
{
    wxString proposed;
    long monitor = 0;
    {
        // The braces end this config reference before the dialog opens. present_dialog takes its
        // own when it writes the file name back.
        kvl_singleton_ref<kvl_config> cfg;
        proposed = cfg->getString(config_section, "widget3D_obj_default",
                                  getResourceFilePath(object_default).utf8_string());
        monitor = long(cfg->getLong(config_section, "widget3D_monitordefault", 0));
    }
    // Where long is wider than int, a plain conversion could wrap a large configured index into a
    // different valid one. The clamp keeps it at the end of the range.
    return present_dialog(proposed, int(std::clamp<long>(monitor, INT32_MIN, INT32_MAX)), output, render,
                          file);
}

bool kvl_keystone2element_3D::present_dialog(const wxString& proposed_file, int monitor_index, wxRect& output,
                                             wxRect& render, wxString& file)
{
    kvl_dialog_keystoneelement3D dialog(nullptr, wxID_ANY, wxGetTranslation("3D Keystone Element"));
    dialog.fill_monitors(get_system_monitors(), kvl_render_size());
    dialog.text_object_file->SetValue(proposed_file);
    dialog.select_monitor(monitor_index);
    // When run_modal is set it answers in place of ShowModal, so the element can be created
    // without a user at the dialog. Its result is compared with wxID_OK in the same way.
    const auto& run = kvl_dialog_keystoneelement3D::run_modal;
    const int answer = run ? run(dialog) : dialog.ShowModal();
    wxRect monitor;
    // On a cancel or without a chosen monitor, the three output arguments and the config stay
    // untouched, so callers may use them only after true.
    if (answer != wxID_OK || !dialog.chosen_monitor(monitor))
        return false;
    output = monitor;
    // The render area has the monitor's size but starts at the origin: a 1920 x 1080 monitor at x
    // = 1920 gives (0, 0, 1920, 1080).
    render = wxRect(0, 0, monitor.width, monitor.height);
    file = dialog.text_object_file->GetValue();
    kvl_singleton_ref<kvl_config> cfg;
    // The confirmed name becomes the next proposal. It is stored before the object is loaded, so a
    // file that then fails to load is proposed again as well.
    cfg->setString(config_section, "widget3D_obj_default", file);
    return true;
}

// ---------------------------------------------------------------- lifecycle

kvl_wptr<kvl_keystone2element> kvl_keystone2element_3D::duplicate()
{
    // This kind of element cannot be copied: the call always throws and never returns a pointer,
    // so callers have to handle the exception.
    throw std::runtime_error(duplicate_fault);
}

void kvl_keystone2element_3D::on_pseudo_delete()
{
    object.show_transformation_dialog(0);
    uv_projector.show_transformation_dialog(0);
    projector_camera.show_transformation_dialog(0);
    // Kept for undo, the element must not hold the canvas's mouse events nor
    // the reset handler, and none of its groups either.
    go_active_element(0);
    // The camera's two handles are groups of their own and are listed beside the camera. A
    // selectable group added to this element later needs an entry here too. The casts give the
    // list one pointer type.
    for (kvl_3D_selectable_group* g :
         {static_cast<kvl_3D_selectable_group*>(&object),
          static_cast<kvl_3D_selectable_group*>(&uv_projector),
          static_cast<kvl_3D_selectable_group*>(&projector_camera),
          static_cast<kvl_3D_selectable_group*>(&projector_camera.body_handle),
          static_cast<kvl_3D_selectable_group*>(&projector_camera.target_handle)})
        g->mutual_receiver_unregister_for_receiving();
}

void kvl_keystone2element_3D::reset_keystoneelement()
{
    // Nothing in this method assigns the view vectors or the facet maps; it deals with the pivots
    // and puts the translation back to element_center.
    initPivots(1);
    set_initial_translation_xy(element_center);
}

void kvl_keystone2element_3D::read_and_map_vertices(unsigned char, unsigned char)
{
    // Both arguments are ignored, and the base class is called with zeros whatever the caller
    // passed.
    kvl_keystone2element::read_and_map_vertices(0, 0);
}

// ---------------------------------------------------------------- file

void kvl_keystone2element_3D::save(TiXmlElement& parent)
{
    // The node is built in a local and joins the parent on the last line. An exception on the way
    // therefore leaves the parent without a half-written element.
    TiXmlElement node(tag);
    node.SetAttribute("render_res_x", render_rect.width);
    node.SetAttribute("render_res_y", render_rect.height);
    glm_store_vec3(node, "eye", eye);
    glm_store_vec3(node, "look", look);
    glm_store_vec3(node, "up", up);
    glm_store_mat4(node, "calib_proj", calib_proj);
    glm_store_mat4(node, "calib_view", calib_view);
    node.SetAttribute("output_modelviewprojectionmatrix", output_modelviewprojectionmatrix);
    node.SetAttribute("current_projector_mode", current_projector_mode);
    node.SetAttribute("keystone3D_element_preview_texture", keystone3D_element_preview_texture);
    node.SetAttribute("show_texture_projection_shape", show_texture_projection_shape ? 1 : 0);
    node.SetAttribute("show_projector_with_target", show_projector_with_target ? 1 : 0);

    // The base node as every element writes it, without a wrapper of its own.
    {
        // The base class writes its data inside a node of its own with the same tag. It writes
        // into a scratch holder here, and the inner base node alone is taken over. InsertEndChild
        // copies, so the holder may go away at the end of the block.
        TiXmlElement holder("holder");
        kvl_keystone2element::save(holder);
        TiXmlElement* outer = holder.FirstChildElement(tag);
        TiXmlElement* base = outer ? outer->FirstChildElement(xml_base_tag) : nullptr;
        if (!base)
            throw std::runtime_error("3D element: no base node written");
        node.InsertEndChild(*base);
    }
    // The object must be saved before the projector: load_node tells the two apart by their order
    // and not by a name.
    object.save(node);
    uv_projector.save(node);
    projector_camera.save(node);

    TiXmlElement assignments("facet_assignments");
    for (const auto& [slot, facets] : facet_assignments) {
        TiXmlElement s("facet_assignment_slot");
        s.SetAttribute("slot_index", int(slot));
        // The count lets the loader size its buffer before it decodes the data. An empty slot is
        // written with 0, and the loader passes over it.
        s.SetAttribute("facet_count", int(facets.size()));
        // Each facet number becomes four bytes, lowest first, whatever the machine's own byte
        // order. Facet 258 is stored as 2, 1, 0, 0. The loader puts them together in the same
        // order, so both sides must change together.
        std::vector<uint8_t> bytes;
        bytes.reserve(facets.size() * 4);
        for (unsigned f : facets)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(uint8_t(f >> (8 * b)));
        tixml_store_blob(bytes.size(), bytes.data(), "data", s);
        assignments.InsertEndChild(s);
    }
    node.InsertEndChild(assignments);

    TiXmlElement content("facet_content");
    for (const auto& [slot, c] : facet_content) {
        TiXmlElement s("facet_content_slot");
        s.SetAttribute("slot_index", int(slot));
        s.SetAttribute("slot_render_track_layer", c.render_track_layer);
        s.SetAttribute("slot_track_index", c.track_index);
        s.SetAttribute("slot_layer_index", c.layer_index);
        content.InsertEndChild(s);
    }
    node.InsertEndChild(content);
    parent.InsertEndChild(node);
}

void kvl_keystone2element_3D::load_node(TiXmlElement& node, long offset)
{
    // The base node refuses the file as for every kind; the element's own
    // parts are reported and the reading goes on.
    kvl_keystone2element::load_node(node, offset);

    read_part([&] {
        read_vec3(node, "eye", eye);
        read_vec3(node, "look", look);
        read_vec3(node, "up", up);
        read_mat4(node, "calib_proj", calib_proj);
        read_mat4(node, "calib_view", calib_view);
        // The limits are the first and last mode, so the check depends on the order of the enum's
        // values. A new mode outside these two would be refused on loading. The same goes for the
        // preview texture below.
        read_int_in(node, "current_projector_mode", projector_uv_from_obj, projector_uv_from_texture_object,
                    current_projector_mode);
        read_int_in(node, "output_modelviewprojectionmatrix", INT32_MIN, INT32_MAX,
                    output_modelviewprojectionmatrix);
        read_int_in(node, "keystone3D_element_preview_texture", preview_white_raster, preview_render_output,
                    keystone3D_element_preview_texture);
        read_flag(node, "show_projector_with_target", show_projector_with_target);
        read_flag(node, "show_texture_projection_shape", show_texture_projection_shape);
    });

    read_part([&] {
        // A missing attribute leaves 0 for its side.
        int rx = 0, ry = 0;
        node.QueryIntAttribute("render_res_x", &rx);
        node.QueryIntAttribute("render_res_y", &ry);
        // A size no render buffer can hold makes no textures.
        const int limit = kvl_gl_context_current() ? Renderbuffer::GetMaxSize() : 16384;
        if (rx < 0 || ry < 0 || rx > limit || ry > limit) {
            KVL_ERROR(wxString::Format("LS002: 3D element render size %d x %d is outside 0 .. %d; no "
                                       "render textures are made.",
                                       rx, ry, limit)
                          .utf8_string()
                          .c_str());
            // One bad side drops both: 20000 x 100 with a limit of 16384 ends as 0 x 0.
            rx = ry = 0;
        }
        set_render_resolution(wxRect(0, 0, rx, ry));
    });

    read_part([&] {
        // The first node of this name is the object and the next one the projector, matching the
        // order in save. A file with just one of them loads the object and leaves the projector as
        // it is.
        if (TiXmlElement* o = node.FirstChildElement("FilebasedObjectWithHandle3D")) {
            object.load(*o, offset);
            if (TiXmlElement* u = o->NextSiblingElement("FilebasedObjectWithHandle3D"))
                uv_projector.load(*u, offset);
        }
    });
    read_part([&] {
        if (TiXmlElement* c = node.FirstChildElement("Filebased3DCamera"))
            projector_camera.load(*c, offset);
    });

    read_part([&] {
        TiXmlElement* a = node.FirstChildElement("facet_assignments");
        if (!a)
            return;
        // The old assignments go only when the file has a node to replace them. Without one, the
        // return above keeps what the element holds.
        facet_assignments.clear();
        for (TiXmlElement* s = a->FirstChildElement("facet_assignment_slot"); s;
             s = s->NextSiblingElement("facet_assignment_slot")) {
            // A missing slot_index means slot 0, whereas text that is not a number becomes -1 and
            // is refused by the range check below. An unreadable count becomes 0.
            long slot = 0, count = 0;
            if (const char* t = s->Attribute("slot_index"); t && !wxString::FromUTF8(t).ToLong(&slot))
                slot = -1;
            if (const char* t = s->Attribute("facet_count"); t && !wxString::FromUTF8(t).ToLong(&count))
                count = 0;
            // Empty slots are passed over without a report, and before the slot number is checked.
            if (count <= 0)
                continue;
            if (slot < 0 || slot >= long(max_slots)) {
                KVL_ERROR(wxString::Format("LS002: facet assignment slot %ld is outside 0 .. %u; the slot is "
                                           "skipped.",
                                           slot, max_slots - 1)
                              .utf8_string()
                              .c_str());
                continue;
            }
            if (count > max_facets_per_slot) {
                KVL_ERROR(
                    wxString::Format("LS002: facet assignment slot %ld claims %ld facets, more than the "
                                     "%ld a table holds; the count is cut.",
                                     slot, count, max_facets_per_slot)
                        .utf8_string()
                        .c_str());
                // The count comes from the file and decides the size of the buffer below, so it is
                // cut before any memory is taken.
                count = max_facets_per_slot;
            }
            std::vector<uint8_t> bytes(size_t(count) * 4, 0);
            const size_t got = tixml_restore_blob(bytes.size(), bytes.data(), "data", s);
            // Four bytes make a facet, so a length that is not a multiple of four means damaged
            // data. The slot is skipped before it gets an entry in the map.
            if (got == 0 || got % 4 != 0) {
                KVL_ERROR(wxString::Format(blob_fault, slot).utf8_string().c_str());
                continue;
            }
            // Only the facets the data really holds count.
            if (got < bytes.size())
                KVL_ERROR(wxString::Format("LS002: facet assignment slot %ld holds %zu facets, not %ld.",
                                           slot, got / 4, count)
                              .utf8_string()
                              .c_str());
            // The reference stays valid through the loop, because the inner loop erases facets
            // from the sets but never adds or removes a slot of the map.
            std::set<unsigned>& set = facet_assignments[unsigned(slot)];
            for (size_t i = 0; i + 3 < got; i += 4) {
                // The bytes are widened to unsigned before the shift; as plain int, a top byte of
                // 128 or more would be shifted into the sign bit. The bytes 2, 1, 0, 0 give 258.
                const unsigned f = unsigned(bytes[i]) | unsigned(bytes[i + 1]) << 8 |
                                   unsigned(bytes[i + 2]) << 16 | unsigned(bytes[i + 3]) << 24;
                // A facet is in one slot only: a later slot takes it over.
                for (auto& [other, facets] : facet_assignments)
                    if (other != unsigned(slot))
                        facets.erase(f);
                set.insert(f);
            }
        }
    });

    read_part([&] {
        TiXmlElement* c = node.FirstChildElement("facet_content");
        if (!c)
            return;
        // As with the assignments, the present content survives when the file has no such node.
        // When it has one, the constructor's defaults are dropped, and slots the file does not
        // list have no entry.
        facet_content.clear();
        for (TiXmlElement* s = c->FirstChildElement("facet_content_slot"); s;
             s = s->NextSiblingElement("facet_content_slot")) {
            int slot = 0;
            s->QueryIntAttribute("slot_index", &slot);
            if (slot < 0 || slot >= int(max_slots)) {
                KVL_ERROR(wxString::Format("LS002: facet content slot %d is outside 0 .. %u; it is skipped.",
                                           slot, max_slots - 1)
                              .utf8_string()
                              .c_str());
                continue;
            }
            // A fresh value for each slot, so an attribute that is missing keeps the type's
            // default and not the previous slot's number. A slot listed twice takes the later
            // entry.
            t_facetcontent fc;
            s->QueryIntAttribute("slot_render_track_layer", &fc.render_track_layer);
            s->QueryIntAttribute("slot_track_index", &fc.track_index);
            s->QueryIntAttribute("slot_layer_index", &fc.layer_index);
            facet_content[unsigned(slot)] = fc;
        }
    });

    // Mode and active slot are not stored in the file; every load starts in setup mode with slot
    // 1, as the constructor does.
    current_mode = mode_3D_setup;
    active_slot = 1;
    redraw_requests |= render_interactive_view_type;
    // The table is rebuilt after both facet maps have been read, also when one of the parts has
    // failed.
    rebuild_lookup_table();
}

// ---------------------------------------------------------------- undo

std::shared_ptr<void> kvl_keystone2element_3D::get_state()
{
    // The shared pointer to void still destroys the state with its real type, because make_shared
    // fixed the deleter. The facet maps are copied, so later edits do not reach a stored state.
    auto s = std::make_shared<t_keystone_3d_undoable>();
    s->eye = eye, s->look = look, s->up = up;
    s->facet_content = facet_content;
    s->facet_assignments = facet_assignments;
    // The base class's state travels as a nested pointer and goes back through the base's own
    // put_state.
    s->element_state = kvl_keystone2element::get_state();
    s->selected_vertices = object.get_selected_vertex_map(vertex_map_object);
    s->camera_position = projector_camera.get_camera_translation();
    s->camera_target = projector_camera.get_target_translation();
    s->camera_up = projector_camera.get_camera_upvector();
    s->camera_fov = projector_camera.get_fov();
    s->camera_aspect = projector_camera.get_aspect();
    return s;
}

void kvl_keystone2element_3D::put_state(std::shared_ptr<void> state)
{
    if (!state)
        return;
    // The cast is not checked: the pointer has to come from get_state of this same class. The
    // calibration matrices, the projector mode and the render size are not among the fields copied
    // here, so undo does not restore them through this class.
    const auto& s = *static_cast<const t_keystone_3d_undoable*>(state.get());
    eye = s.eye, look = s.look, up = s.up;
    facet_content = s.facet_content;
    facet_assignments = s.facet_assignments;
    kvl_keystone2element::put_state(s.element_state);
    object.set_selected_vertex_map(s.selected_vertices);
    projector_camera.set_camera_translation(s.camera_position);
    projector_camera.set_target_translation(s.camera_target);
    projector_camera.set_camera_upvector(s.camera_up);
    projector_camera.set_fov(s.camera_fov);
    projector_camera.set_aspect(s.camera_aspect);
    // The signal comes after the last camera value, so whoever reacts to it sees the restored
    // camera complete and not a mix of old and new values.
    projector_camera.signal_values_updated();
    redraw_requests |= render_interactive_view_type;
    // The facet assignments were replaced above, so the table has to be rebuilt here just as after
    // loading a file.
    rebuild_lookup_table();
}

void kvl_keystone2element_3D::store_checkpoint()
{
    // With the grid's pivots: "Reset 2D Warp" replaces them.
    trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}
