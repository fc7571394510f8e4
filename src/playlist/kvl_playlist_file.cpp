// The playlist document ("*.kvlplaylist"): the root "korvalith_playlist_file"
// with one list element per cue list, written whole, read under the undo
// store lock in replace or insert mode.
#include "playlist/kvl_playlist.h"

#include <exception>
#include <vector>

#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml_document.h"

namespace {

// The list elements of a root: the first one of the current name, then
// every sibling after it whatever its name.
std::vector<TiXmlElement*> list_elements(TiXmlElement& root)
{
    std::vector<TiXmlElement*> out;
    for (TiXmlElement* e = root.FirstChildElement(kvl_playlist::list_name); e; e = e->NextSiblingElement())
        out.push_back(e);
    return out;
}

} // namespace

bool kvl_playlist::saveToFile(wxFileName file)
{
    return savePlaylist(file.GetFullPath());
}

bool kvl_playlist::openFromFile(wxFileName file)
{
    return loadPlaylist(file.GetFullPath(), -1, -1);
}

void kvl_playlist::save_to_xml_doc(TiXmlDocument& doc)
{
    TiXmlElement root(root_name);
    root.SetAttribute(version_name, file_version);
    for (auto& l : lists)
        l->save(root);
    doc.InsertEndChild(root);
}

bool kvl_playlist::savePlaylist(const wxString& path)
{
    try {
        TiXmlDocument doc;
        save_to_xml_doc(doc);
        if (write_whole_xml_file(wxFileName(path), doc))
            return true;
    } catch (const std::exception& e) {
        KVL_DEBUG("playlist", "saving failed: %s", e.what());
    } catch (...) {
    }
    KVL_ERROR(save_error_text);
    return false;
}

bool kvl_playlist::loadPlaylist(const wxString& path, int column_offset, int cue_offset)
{
    // Nothing the read changes stores a checkpoint.
    kvl_undo_store_lock lock;
    wxString why;
    try {
        TiXmlDocument doc;
        if (kvl_read_xml_document(path, doc, root_name, why) &&
            load_from_xml_doc(doc, column_offset, cue_offset, why))
            return true;
    } catch (const std::exception& e) {
        why = wxString::FromUTF8(e.what());
    }
    // An empty reason: the read reported its own message.
    if (!why.empty())
        KVL_ERROR(wxString::Format(load_error_format, path, why).utf8_str());
    return false;
}

bool kvl_playlist::load_from_xml_doc(TiXmlDocument& doc, int column_offset, int cue_offset, wxString& why)
{
    struct load_mark {
        bool& flag;
        bool was;
        explicit load_mark(bool& f) : flag(f), was(f) { flag = true; }
        ~load_mark() { flag = was; }
        load_mark(const load_mark&) = delete;
        load_mark& operator=(const load_mark&) = delete;
    } mark(preparing_for_load);
    glcontextfence fence;
    TiXmlElement* root = doc.FirstChildElement(root_name);
    if (!root) {
        why = wxString::Format("no \"%s\" element", root_name);
        return false;
    }
    int version = 0;
    root->QueryIntAttribute(version_name, &version); // read, not used

    const std::vector<TiXmlElement*> elements = list_elements(*root);
    if (elements.empty() && root->FirstChildElement(old_list_name)) {
        // Old documents are not read; only a replace says so.
        if (column_offset < 0) {
            KVL_ERROR(old_format_text);
            why.clear();
            return false;
        }
        return true;
    }
    // Every list element is checked before any list changes.
    for (size_t n = 0; n < elements.size(); ++n) {
        wxString list_why;
        const wxPoint size = n < lists.size() ? lists[n]->get_elementgrid_size() : wxPoint(0, 0);
        if (!kvl_playlistcontainer::check_element(*elements[n], column_offset, cue_offset, size, list_why)) {
            why = wxString::Format("list %lu: %s", static_cast<unsigned long>(n + 1), list_why);
            return false;
        }
    }

    gofirst_func();
    const bool replace = column_offset < 0;
    if (replace && !elements.empty()) {
        // The lists the document holds are reset by their own read.
        for (size_t n = elements.size(); n < lists.size(); ++n)
            lists[n]->grid_reset();
        // The history held the cells the lists had: they go with it.
        history.clear();
        undo_cursor = 0;
    }
    wxString problems;
    for (size_t n = 0; n < elements.size(); ++n) {
        if (lists.size() < n + 1)
            create_container();
        const wxString p =
            lists[n]->load_with_col_and_cue(*elements[n], column_offset, cue_offset, long(millis));
        if (!p.empty())
            problems += wxString::Format("list %lu: %s", static_cast<unsigned long>(n + 1), p);
    }
    if (replace)
        for (auto& l : lists)
            l->release_unreferenced_cells();
    set_active_list(0);
    gofirst_func();
    if (!problems.empty()) {
        problems.Trim();
        why = problems;
        return false;
    }
    return true;
}
