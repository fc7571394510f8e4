// The element's node: its settings as attributes, its own pivot, the grid's
// pivots and the two helper pivots; reading it back, and duplicating through it.
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include <tinyxml.h>
#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"

namespace {

constexpr const char* pivot_tag = "Pivot";
constexpr const char* grid_pivot_tag = "Keystone2Pivot";
constexpr const char* uv_pivot_tag = "BasePivotUV";
constexpr const char* name_pivot_tag = "BasePivotName";
constexpr const char* other_fault = "cannot load keystone2 element";
constexpr const char* duplicate_fault = "M010: Cannot duplicate keystone2 element";

// The black-level element as the keystone file makes it.
const BBOX blacklevel_position(-0.25f, -0.5f, 0, 0.5f);
const BBOX full_uv(0, 0, 1, 1);
constexpr int blacklevel_pivots = 2;
constexpr int blacklevel_precision = 2;

// The "Pivot" child of a helper node ("BasePivotUV", "BasePivotName"), if any.
TiXmlElement* helper_pivot(TiXmlElement& node, const char* tag)
{
    // Null means either no helper node or a helper node without a pivot inside. load_base_node
    // treats both alike and leaves that helper pivot as it is.
    TiXmlElement* h = node.FirstChildElement(tag);
    return h ? h->FirstChildElement(pivot_tag) : nullptr;
}

void save_helper(kvl_pivot& p, const char* tag, TiXmlElement& node)
{
    TiXmlElement h(tag);
    // The qualified call skips any override of save, so a helper writes its plain pivot data
    // whatever its own type is. The load side mirrors this with kvl_pivot::load.
    p.kvl_pivot::save(h);
    node.InsertEndChild(h);
}

void save_base_node(kvl_keystone2element& e, TiXmlElement& parent)
{
    TiXmlElement node(kvl_keystone2element::xml_base_tag);
    int mode = int(e.construction_mode);
    int type = int(e.element_type);
    txml(node) << tf("frotation", e.frotation) << tf("fopacity", e.fopacity) << tf("iprecision", e.iprecision)
               << tf("inumpivots", e.inumpivots) << tf("iscale", e.iscale)
               << tf("video_track_number", e.video_track_number)
               << tf("video_layer_number", e.video_layer_number)
               << tf("keystone_element_name", e.keystone_element_name)
               << tf("helper_texture", e.helper_texture) << tf("helper_texture_size", e.helper_texture_size)
               << tf("bshow_in_uv", e.bshow_in_uv) << tf("construction_mode", mode) << tf("type", type);
    // The element's own pivot sits directly under the node, while the helpers' pivots are wrapped
    // in nodes of their own. A search for a direct "Pivot" child therefore finds this one and not
    // a helper's.
    e.kvl_pivot::save(node);
    for (const auto& h : e.pivots)
        h->save(node);
    save_helper(e.base_pivot_uv, uv_pivot_tag, node);
    save_helper(e.base_pivot_name, name_pivot_tag, node);
    // TinyXML inserts a copy, so the attributes and children must all be in the node by now; later
    // changes to the local node would not reach the parent.
    parent.InsertEndChild(node);
}

keystone2element_construction_mode_t read_mode(const TiXmlElement& node)
{
    // A missing, unreadable or out-of-range mode falls back to lock. The range is checked on the
    // int, before the cast, so that no value outside the enum gets through.
    int mode = keystone2element_lock;
    if (node.QueryIntAttribute("construction_mode", &mode) != TIXML_SUCCESS || mode < keystone2element_lock ||
        mode > keystone2element_pivot_mode)
        return keystone2element_lock;
    return keystone2element_construction_mode_t(mode);
}

void load_base_node(kvl_keystone2element& e, TiXmlElement& node, long offset)
{
    txml(node) >> tf("frotation", e.frotation) >> tf("fopacity", e.fopacity) >>
        tf("iprecision", e.iprecision) >> tf("inumpivots", e.inumpivots) >> tf("iscale", e.iscale) >>
        tf("video_track_number", e.video_track_number) >> tf("video_layer_number", e.video_layer_number) >>
        tf("keystone_element_name", e.keystone_element_name) >> tf("helper_texture", e.helper_texture) >>
        tf("helper_texture_size", e.helper_texture_size) >> tf("bshow_in_uv", e.bshow_in_uv);
    // Counts from a file are outside input: the grid and the mesh have fixed
    // bounds, and a scale of 0 would divide by zero on the next change.
    using K = kvl_keystone2element;
    // The counts are bounded before initPivots rebuilds the grid from them further down.
    e.inumpivots = K::clamp_count(e.inumpivots, K::min_pivots, K::max_pivots, "pivots");
    e.iprecision = K::clamp_count(e.iprecision, K::min_precision, K::max_precision, "precision");
    e.iscale = K::clamp_count(e.iscale, K::min_scale, K::max_scale, "scale");
    // 0 stands for all tracks or all layers, so a stored -3 becomes "all".
    e.video_track_number = std::max(0, e.video_track_number);
    e.video_layer_number = std::max(0, e.video_layer_number);

    // Later rotation and scale changes apply relative to the loaded values.
    e.rotate_pivots();
    // Rotation and scale are applied before any pivot is read. The stored positions that come
    // later are taken as they are and not turned or scaled a second time.
    e.scale_pivots();
    e.set_construction_mode(read_mode(node));
    // The default name is translated at load time and then belongs to the element, so it is saved
    // like a typed one.
    if (e.keystone_element_name.IsEmpty())
        e.keystone_element_name = wxGetTranslation(e.getElementTypeString());
    if (e.helper_texture.IsEmpty())
        e.helper_texture = "Video";

    if (TiXmlElement* p = node.FirstChildElement(pivot_tag))
        e.kvl_pivot::load(*p, offset);
    if (TiXmlElement* p = helper_pivot(node, uv_pivot_tag))
        e.base_pivot_uv.kvl_pivot::load(*p, offset);
    e.initPivots(0);
    // This is read after initPivots, so a stored name position has the last word over the rebuild.
    if (TiXmlElement* p = helper_pivot(node, name_pivot_tag))
        e.base_pivot_name.kvl_pivot::load(*p, offset);

    // Only pivot nodes count: a short list must not read the helper nodes as
    // pivots. Pivots without a node keep the resampled grid.
    size_t stored = 0;
    TiXmlElement* xml_pivot = node.FirstChildElement(grid_pivot_tag);
    for (; xml_pivot; xml_pivot = xml_pivot->NextSiblingElement(grid_pivot_tag)) {
        if (stored < e.pivots.size())
            e.pivots[stored]->load(*xml_pivot, offset);
        // Surplus nodes are counted but not loaded. With 4 pivots in the grid and 6 nodes, the
        // first four are read and stored ends at 6, which the check at the end reports.
        ++stored;
    }

    // Both boxes start inside out, so the first pivot within -10 to 10 replaces every side. Pivots
    // at x -0.25 and 0.5 give x1 = -0.25 and x2 = 0.5.
    BBOX pos(10, 10, -10, -10), uv(10, 10, -10, -10);
    for (const auto& h : e.pivots) {
        const kvl_keystone2pivot& p = *h;
        pos.x1 = std::min(pos.x1, p.translation_x);
        pos.x2 = std::max(pos.x2, p.translation_x);
        pos.y1 = std::min(pos.y1, p.translation_y);
        pos.y2 = std::max(pos.y2, p.translation_y);
        uv.x1 = std::min(uv.x1, float(p.get_uv_u()));
        uv.x2 = std::max(uv.x2, float(p.get_uv_u()));
        uv.y1 = std::min(uv.y1, float(p.get_uv_v()));
        uv.y2 = std::max(uv.y2, float(p.get_uv_v()));
    }
    e.position_box = pos;
    e.uv_box = uv;
    e.trigger_mesh_vao_update();

    // The count is checked last, when pivots, boxes and mesh already agree. load can then log the
    // mismatch and keep a usable element, while duplicate throws its copy away.
    if (stored != e.pivots.size())
        throw std::runtime_error(wxString::Format("keystone element \"%s\": %zu pivots stored, %zu expected",
                                                  e.keystone_element_name, stored, e.pivots.size())
                                     .utf8_string());
}

} // namespace

void kvl_keystone2element::save(TiXmlElement& parent)
{
    if (std::string(xml_tag()) == xml_base_tag) {
        save_base_node(*this, parent);
        return;
    }
    TiXmlElement outer(xml_tag());
    save_base_node(*this, outer);
    parent.InsertEndChild(outer);
}

void kvl_keystone2element::load_node(TiXmlElement& node, long offset)
{
    TiXmlElement* base = &node;
    // A kind's own node holds the base node; an old file's remapped kinds
    // stored the base node alone.
    if (node.ValueStr() != xml_base_tag) {
        base = node.FirstChildElement(xml_base_tag);
        if (!base)
            throw std::runtime_error(std::string(node.Value()) + " without a " + xml_base_tag + " node");
    }
    try {
        load_base_node(*this, *base, offset);
    } catch (const std::exception&) {
        // Standard exceptions keep their own text. Anything else becomes a runtime_error, so
        // callers can rely on what().
        throw;
    } catch (...) {
        throw std::runtime_error(other_fault);
    }
}

void kvl_keystone2element::load_base_of_kind_node(TiXmlElement& node, long offset, const char* old_file_notice)
{
    if (TiXmlElement* base = node.FirstChildElement(xml_base_tag)) {
        kvl_keystone2element::load_node(*base, offset);
        return;
    }
    KVL_INFO(wxString::FromUTF8(old_file_notice));
    // Old versions wrote the base attributes on the node itself.
    TiXmlElement flat(node);
    flat.SetValue(xml_base_tag);
    // The qualified call stays in this class, so a kind that calls this function from its own
    // load_node is not entered again.
    kvl_keystone2element::load_node(flat, offset);
}

void kvl_keystone2element::load(TiXmlElement& node, long offset)
{
    try {
        load_node(node, offset);
    } catch (const std::exception& e) {
        KVL_ERROR(e.what());
    } catch (...) {
        KVL_ERROR(other_fault);
    }
}

kvl_keystone2element* kvl_keystone2element::make_for_tag(const std::string& tag)
{
    if (tag == xml_base_tag) {
        if (!kvl_keystone2::instance)
            return nullptr;
        return kvl_keystone2::instance->create_standard_element().get();
    }
    if (tag == "Keystone2Grabber_DMX")
        return adopt<kvl_keystone2grabber_dmx>();
    if (tag == "Keystone2Grabber_ARTNET")
        return adopt<kvl_keystone2grabber_artnet>();
    if (tag == "Keystone2Element3D")
        return adopt<kvl_keystone2element_3D>();
    if (tag == "Keystone2ElementBlacklevel")
        return adopt<kvl_keystone2element_blacklevel>(blacklevel_position, full_uv, blacklevel_pivots,
                                                      blacklevel_precision);
    if (tag == "Keystone2ElementSoftedge")
        return adopt<kvl_keystone2element_softedge>();
    return nullptr;
}

// The element must not be used after this call, since erasing the entry may destroy it.
void kvl_keystone2element::discard(kvl_keystone2element* e)
{
    if (!e)
        return;
    // A shared_ptr built on an empty owner holds the address of e without owning it, so nothing is
    // deleted when the key goes. Shared pointers compare by address, which lets the key match the
    // owning entry.
    const std::shared_ptr<kvl_keystone2element> key(std::shared_ptr<void>(), e);
    kvl_keystone2::created_keystone_elements.erase(key);
}

kvl_wptr<kvl_keystone2element> kvl_keystone2element::duplicate()
{
    TiXmlElement dummy("dummy");
    save(dummy);
    // The kind's node is the one child of dummy, and its tag selects the type of the copy.
    TiXmlElement* node = dummy.FirstChildElement();
    kvl_keystone2element* copy = node ? make_for_tag(node->ValueStr()) : nullptr;
    if (!copy)
        throw std::runtime_error(duplicate_fault);
    try {
        // load_node is used instead of load because load would only log an error, and a half-read
        // copy would be returned as a success.
        copy->load_node(*node, long(kvl_widget::millis));
    } catch (...) {
        discard(copy);
        throw std::runtime_error(duplicate_fault);
    }
    return kvl_wptr<kvl_keystone2element>(copy);
}

kvl_wptr<kvl_keystone2element> kvl_keystone2element::duplicate_or_throw(const char* fault)
{
    try {
        // The qualified call lets an override of duplicate use this function without calling
        // itself. Whatever went wrong, the caller sees its own fault text.
        return kvl_keystone2element::duplicate();
    } catch (...) {
        throw std::runtime_error(fault);
    }
}

void kvl_keystone2element::read_finite(const TiXmlElement& node, const char* name, float& field)
{
    // Finiteness is tested again after narrowing: 1e300 is finite as a double but not as a float.
    // If either test fails, the field keeps its value.
    if (const std::optional<double> v = tixml_finite_double(node, name))
        if (std::isfinite(float(*v)))
            field = float(*v);
}
