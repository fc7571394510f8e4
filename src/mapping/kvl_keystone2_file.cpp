// The keystone file: one root "KorvalithKeystone2File" holding the elements in
// drawing order, the mask and the pivot animations. Written whole or not at
// all; read through the guarded document reader into new elements that replace
// the list only when every one of them loaded.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>
#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_undo.h"

namespace {

constexpr const char* bitmask_tag = "Bitmask";
constexpr const char* other_fault = "cannot load keystone2 element";
// More elements than any mapping of a real show holds (an 8 x 8 panorama with
// every soft edge and black level is 384); a file beyond it is refused.
constexpr size_t max_file_elements = 1024;

// Old files stored every kind as a standard node with these kind numbers.
constexpr long old_softedge_a = 5;
constexpr long old_softedge_b = 6;
constexpr long old_gone_a = 7;
constexpr long old_grabber_dmx = 8;
constexpr long old_gone_b = 9;
constexpr long old_grabber_artnet = 10;

// Holds the frame loop off for its lifetime and puts the flag back as it was.
// The undo history as a refused file must leave it: the half-read pivots
// store their first states as they are made, which empties the redo steps and
// leaves their handles in the pending step.
class undo_history_keep {
public:
    undo_history_keep() : redo(kvl_undo_state::redo_stack), pending(kvl_undo_state::pending_group) {}
    undo_history_keep(const undo_history_keep&) = delete;
    undo_history_keep& operator=(const undo_history_keep&) = delete;
    void restore()
    {
        kvl_undo_state::redo_stack = redo;
        kvl_undo_state::pending_group = pending;
    }

private:
    std::deque<t_undo_group> redo;
    t_undo_widget_set pending;
};

class runlock_hold {
public:
    runlock_hold() : before(kvl_frameclock::runlock) { kvl_frameclock::runlock = 1; }
    ~runlock_hold() { kvl_frameclock::runlock = before; }
    runlock_hold(const runlock_hold&) = delete;
    runlock_hold& operator=(const runlock_hold&) = delete;

private:
    const uint8_t before;
};

// The attribute as a whole decimal integer; false when missing or anything else.
bool decimal_attribute(const TiXmlElement& node, const char* name, long& out)
{
    const char* text = node.Attribute(name);
    return text && wxString::FromUTF8(text).ToLong(&out, 10);
}

bool is_element_tag(const std::string& tag)
{
    for (const char* t :
         {kvl_keystone2element::xml_base_tag, "Keystone2Grabber_DMX", "Keystone2Grabber_ARTNET",
          "Keystone2Element3D", "Keystone2ElementBlacklevel", "Keystone2ElementSoftedge"})
        if (tag == t)
            return true;
    return false;
}

// The tag whose class reads this node: a standard node of an old file names
// its kind by an old number. Empty: a kind that no longer exists, skipped.
std::string class_tag_of(const TiXmlElement& node)
{
    const std::string tag = node.ValueStr();
    long n = 0;
    if (tag != kvl_keystone2element::xml_base_tag || !decimal_attribute(node, "type", n) ||
        n < old_softedge_a || n > old_grabber_artnet)
        return tag;
    // The soft edge says so itself as it imports the node.
    if (n == old_softedge_a || n == old_softedge_b)
        return "Keystone2ElementSoftedge";
    KVL_INFO("M013: Warning: keystone file was stored with a lower software version(V5 and lower)");
    switch (n) {
    case old_grabber_dmx:
        return "Keystone2Grabber_DMX";
    case old_grabber_artnet:
        return "Keystone2Grabber_ARTNET";
    case old_gone_a:
    case old_gone_b:
    default:
        KVL_INFO("M015: Warning: V5 keystone element not supported");
        return std::string();
    }
}

// The elements of one load until they are listed; freed unless kept.
class pending_elements {
public:
    pending_elements() = default;
    pending_elements(const pending_elements&) = delete;
    pending_elements& operator=(const pending_elements&) = delete;
    ~pending_elements() { discard_all(); }
    void discard_all()
    {
        for (kvl_keystone2element* e : std::exchange(made, {}))
            kvl_keystone2element::discard(e);
    }
    std::vector<kvl_keystone2element*> release() { return std::exchange(made, {}); }
    std::vector<kvl_keystone2element*> made;
};

} // namespace

bool kvl_keystone2::saveToFile(wxFileName file)
{
    return save_to_filename(file.GetFullPath());
}

bool kvl_keystone2::openFromFile(wxFileName file)
{
    return open_from_filename(file.GetFullPath());
}

void kvl_keystone2::save_to_xmldoc(TiXmlDocument& doc)
{
    TiXmlElement root(file_root);
    root.SetAttribute("Version", file_version);
    const foreach_vector<kvl_wptr<kvl_keystone2element>> walk(elements);
    for (const auto& e : walk)
        e->save(root);
    bitmask.save(root);
    animation_controller.save(root);
    doc.InsertEndChild(root);
}

bool kvl_keystone2::save_to_filename(const wxString& path)
{
    const wxString failed = "Could not save keystone: " + path;
    try {
        TiXmlDocument doc;
        save_to_xmldoc(doc);
        if (write_whole_xml_file(wxFileName(path), doc))
            return true;
        KVL_ERROR(failed.utf8_str());
    } catch (const std::exception& e) {
        KVL_ERROR((failed + ": " + wxString::FromUTF8(e.what())).utf8_str());
    } catch (...) {
        KVL_ERROR(failed.utf8_str());
    }
    return false;
}

bool kvl_keystone2::load_from_xmldoc(TiXmlDocument& doc, wxString& why)
{
    TiXmlElement* root = doc.FirstChildElement(file_root);
    if (!root) {
        why = wxString("no ") + file_root + " element";
        return false;
    }
    long version = 0;
    if (decimal_attribute(*root, "Version", version) && version > file_version)
        KVL_ERROR((wxString("M014: Warning: keystone file was stored with a higher software version: ") +
                   wxString::FromUTF8(root->Attribute("Version")))
                      .utf8_str());

    // One walk in document order: the stored drawing order comes back as it was.
    const long offset = long(kvl_widget::millis);
    pending_elements pending;
    undo_history_keep undo_kept;
    try {
        for (TiXmlElement* node = root->FirstChildElement(); node; node = node->NextSiblingElement()) {
            if (!is_element_tag(node->ValueStr()))
                continue;
            const std::string tag = class_tag_of(*node);
            if (tag.empty())
                continue;
            if (pending.made.size() >= max_file_elements)
                throw std::runtime_error(
                    wxString::Format("more than %zu elements", max_file_elements).utf8_string());
            kvl_keystone2element* e = kvl_keystone2element::make_for_tag(tag);
            if (!e)
                throw std::runtime_error("no element for " + tag);
            pending.made.push_back(e);
            e->load_node(*node, offset);
        }
    } catch (const std::exception& e) {
        why = wxString::FromUTF8(e.what());
        pending.discard_all();
        undo_kept.restore();
        return false;
    } catch (...) {
        why = other_fault;
        pending.discard_all();
        undo_kept.restore();
        return false;
    }

    clear_elements();
    for (kvl_keystone2element* e : pending.release())
        elements.push_back(kvl_wptr<kvl_keystone2element>(e));
    bitmask.load(*root, offset);
    // Its references name the pivots just swapped in, under the same offset.
    animation_controller.load(*root, offset);
    return true;
}

bool kvl_keystone2::open_from_filename(const wxString& path)
{
    runlock_hold no_frames;
    TiXmlDocument doc;
    wxString why;
    bool ok = kvl_read_xml_document(path, doc, file_root, why);
    if (ok) {
        kvl_undo_store_lock lock;
        ok = load_from_xmldoc(doc, why);
    }
    if (!ok) {
        KVL_ERROR(("Could not load keystone: " + path + ": " + why).utf8_str());
        return false;
    }
    trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    return true;
}
