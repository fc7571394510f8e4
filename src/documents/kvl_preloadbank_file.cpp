// The bank's queue and files: the load map served one entry per frame, the
// free-place search, the import of media files with its start place and reset
// policy, drops, and the preload file.
#include "documents/kvl_preloadbank.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "documents/kvl_preload_resetdialogs.h"
#include "documents/kvl_showfile.h"
#include "media/kvl_cachedpicturefolder.h"
#include "media/kvl_operator_request.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"

namespace {
// A long file shows about this many progress steps.
constexpr int progress_steps = 20;

t_clip_setmedia_behaviour behaviour_of_policy(int policy)
{
    switch (policy) {
    case reset_all::policy_reset:
        return setmedia_reset;
    case reset_all::policy_keep:
        return setmedia_keep;
    default:
        return setmedia_ask;
    }
}

// Opens the load progress window for its lifetime, when there is one to open.
class progress_window_scope {
public:
    explicit progress_window_scope(bool wanted) : open(wanted && bool(kvl_preloadbank::progress_window))
    {
        if (open)
            kvl_preloadbank::progress_window(true);
    }
    ~progress_window_scope()
    {
        if (open)
            kvl_preloadbank::progress_window(false);
    }
    progress_window_scope(const progress_window_scope&) = delete;
    progress_window_scope& operator=(const progress_window_scope&) = delete;

private:
    const bool open;
};

void report_load_failure(const wxString& path, const wxString& why)
{
    KVL_ERROR(wxString("Could not load preload: " + path + ": " + why).utf8_str());
}
} // namespace

void kvl_preloadbank::before_render_frame()
{
    check_loadmap();
    kvl_widget::before_render_frame();
}

void kvl_preloadbank::check_loadmap()
{
    if (loadmap.empty())
        return;
    auto first = loadmap.begin();
    const int index = first->first;
    t_loaditem item = std::move(first->second);
    loadmap.erase(first);
    // A later init can leave fewer places than were queued for.
    if (index < 0 || size_t(index) >= places.size())
        return;
    kvl_preloadclip& clip = place_at(size_t(index)).preload_clip;
    std::optional<kvl_operator_request> by_hand;
    if (item.by_operator)
        by_hand.emplace();
    try {
        if (!item.path.IsEmpty())
            clip.setMedia(item.path, item.behaviour);
        else if (item.element)
            clip.load(*item.element, long(millis.load()));
    } catch (const kvl_preload_cancel_all&) {
        loadmap.clear();
    } catch (const std::exception& e) {
        KVL_ERROR(wxString::Format("Could not load preload %d: %s", index + 1, e.what()).utf8_str());
    }
    // A served element of a file's document goes now, as an entry's own copy
    // would: the document does not hold every element until the last one.
    if (item.element)
        if (TiXmlNode* parent = item.element->Parent())
            parent->RemoveChild(item.element.get());
    // The document's last load is done: a picture opened later by other
    // means is a question of its own again.
    if (loadmap.empty())
        kvl_cachedpicturefolder::set_pictures_named_singly({});
}

kvl_wptr<kvl_preloadclip> kvl_preloadbank::get_first_free_preeload_or_append_free_place()
{
    for (size_t i = 0; i < places.size(); ++i) {
        kvl_preloadclip& clip = place_at(i).preload_clip;
        if (clip.holds_medium())
            continue;
        const auto queued = loadmap.find(int(i));
        // A stored preload still queued holds its place as much as a path.
        if (queued == loadmap.end() || queued->second.empty())
            return kvl_wptr<kvl_preloadclip>(&clip);
    }
    return kvl_wptr<kvl_preloadclip>(&append_preload_place().preload_clip);
}

int kvl_preloadbank::load_preload_at_free_index(const wxString& path)
{
    const kvl_wptr<kvl_preloadclip> free = get_first_free_preeload_or_append_free_place();
    const int index = int(free->place_index);
    loadmap[index].path = path;
    return index;
}

void kvl_preloadbank::openmanyfiles(const std::set<wxString>& given, long start)
{
    if (show_preload_tab)
        show_preload_tab();
    std::set<wxString> files = given;
    // Files the operator chose here or dropped by hand; remote and playlist
    // loads come through the free-place queue and never ask.
    const bool by_operator = given.empty() || kvl_operator_request::may_ask();
    if (files.empty()) {
        const wxArrayString chosen = media_file_asker ? media_file_asker() : wxArrayString();
        files.insert(chosen.begin(), chosen.end());
        if (files.empty())
            return;
    }
    const long n = long(files.size());
    int policy = reset_all::policy_ask;
    if (n > 1 && uint32_t(start) < places.size()) {
        kvl_dialog_preload_reset_all dialog(kvl_get_main_frame_as_window_ptr());
        dialog.spin_start->SetRange(0, int(places.size()) + 1);
        dialog.spin_start->SetValue(int(start) + 1);
        if (dialog.run() != wxID_OK)
            return;
        start = dialog.start_value() - 1;
        policy = dialog.policy();
    }
    // One place more than the media need, within what a file may name.
    const long wanted = std::min<long>(start + n + 1, long(max_file_place));
    if (wanted > long(places.size()))
        resize_preloads(unsigned(wanted));
    else
        handle_slider_ui_zoom();
    long i = 0;
    for (const wxString& file : files) {
        const long place = start + i++;
        if (place < 0 || place >= long(places.size()))
            break;
        t_loaditem& entry = loadmap[int(place)];
        entry.path = file;
        entry.behaviour = behaviour_of_policy(policy);
        entry.by_operator = by_operator;
    }
}

bool kvl_preloadbank::on_drop_files(const std::set<wxString>& files)
{
    openmanyfiles(files, long(places.size()));
    return true;
}

bool kvl_preloadbank::saveToFile(wxFileName file)
{
    return savePreload(file.GetFullPath());
}

bool kvl_preloadbank::openFromFile(wxFileName file)
{
    return loadPreload(file.GetFullPath());
}

bool kvl_preloadbank::savePreload(const wxString& path)
{
    try {
        TiXmlDocument doc;
        auto* root = new TiXmlElement(file_root);
        doc.LinkEndChild(root);
        root->SetAttribute("version", file_version_written);
        for (size_t i = 0; i < places.size(); ++i) {
            TiXmlElement entry(file_entry);
            entry.SetAttribute("place", int(i));
            if (save_place(entry, i))
                root->InsertEndChild(entry);
        }
        if (kvl_filesaveable::write_whole_xml_file(wxFileName(path), doc))
            return true;
    } catch (const std::exception&) {
    }
    KVL_ERROR("Could not save preload");
    return false;
}

bool kvl_preloadbank::save_place(TiXmlElement& entry, size_t i) const
{
    kvl_preloadclip& clip = place_at(i).preload_clip;
    const auto queued = loadmap.find(int(i));
    const t_loaditem* item = queued == loadmap.end() ? nullptr : &queued->second;
    // A load still queued is what the place holds as soon as it is served.
    if (item && !item->path.IsEmpty()) {
        clip.fullsave_importing(entry, item->path, item->behaviour);
        return true;
    }
    if (item && item->element) {
        // As read, "place" first as the writer puts it.
        for (const TiXmlAttribute* a = item->element->FirstAttribute(); a; a = a->Next())
            if (std::string(a->Name()) != "place")
                entry.SetAttribute(a->Name(), a->Value());
        for (const TiXmlNode* child = item->element->FirstChild(); child; child = child->NextSibling())
            entry.InsertEndChild(*child);
        // The queue holds the medium by the path it opens; the file names it
        // as a loaded clip's save does.
        if (TiXmlElement* c = entry.FirstChildElement("Clip"))
            if (const char* movie = c->Attribute("movie"); movie && *movie)
                c->SetAttribute("movie",
                                kvl_clip::stored_media_path(wxString::FromUTF8(movie)).utf8_str().data());
        return true;
    }
    if (!clip.holds_medium())
        return false;
    clip.fullsave(entry);
    return true;
}

bool kvl_preloadbank::loadPreload(const wxString& path)
{
    if (show_preload_tab)
        show_preload_tab();
    // Shared: the queued entries point into it, so it lives until the last
    // of them has been served. A show's open has parsed and checked its
    // preload entry already.
    std::shared_ptr<TiXmlDocument> doc = kvl_showfile::take_parsed_entry(path);
    wxString why;
    if (!doc && !kvl_read_xml_document(path, *(doc = std::make_shared<TiXmlDocument>()), file_root, why)) {
        report_load_failure(path, why);
        return false;
    }
    bool quiet = splash_running();
    {
        kvl_singleton_ref<kvl_config> conf;
        quiet = quiet || conf->getBool("/windows/misc/", "kiosk_mode", false) ||
                conf->getBool("/io/", "translate_active_to_fixture_mode", false);
    }
    progress_window_scope progress(!quiet);
    try {
        take_preload_document(doc);
    } catch (const std::exception& e) {
        report_load_failure(path, e.what());
        return false;
    }
    return true;
}

void kvl_preloadbank::take_preload_document(const std::shared_ptr<TiXmlDocument>& doc)
{
    TiXmlElement& root = *doc->RootElement();
    int version = 0;
    if (root.QueryIntAttribute("version", &version) == TIXML_SUCCESS)
        file_version = version;

    // The place each element stands for: its "place", else the one before it.
    std::vector<std::pair<TiXmlElement*, int>> stored;
    long needed = 0;
    int place = 0;
    TiXmlElement* first = root.FirstChildElement(file_entry);
    for (TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        e->QueryIntAttribute("place", &place);
        if (place < 0 || place > max_file_place) {
            KVL_ERROR(wxString::Format("Preload place %d out of range, skipped", place).utf8_str());
            continue;
        }
        stored.emplace_back(e, place);
        needed = std::max(needed, long(place) + 1);
    }

    // Pictures of one numbered series named by several places are each a
    // picture of its own: the file leaves the question unanswered, and the
    // sequence it would default to shows the other places' pictures in turn.
    // Each queued clip names its medium by the path it opens from the show's
    // folder now: a save before it is served, into another folder too, then
    // names the file the load would have opened.
    std::vector<wxString> named;
    for (const auto& [element, at] : stored)
        if (TiXmlElement* clip = element->FirstChildElement("Clip"))
            if (const char* movie = clip->Attribute("movie"); movie && *movie) {
                const wxString path = kvl_clip::opened_media_path(wxString::FromUTF8(movie));
                clip->SetAttribute("movie", path.utf8_str().data());
                named.push_back(path);
            }
    kvl_cachedpicturefolder::set_pictures_named_singly(kvl_cachedpicturefolder::pictures_sharing_a_series(named));

    release_live_layers();
    clearPreloads();
    if (long(columns) * rows < needed) {
        const int grown_rows = int(float(needed) / float(std::max(columns, 1)) + 1);
        init(wxSize(columns, grown_rows));
    }

    const size_t n = stored.size();
    const size_t every = n / progress_steps;
    double fraction = 0;
    int shown = 0;
    for (const auto& [element, at] : stored) {
        fraction += 1.0 / double(n);
        if (n < progress_steps || shown % int(every) == 0) {
            progress_display_mayor(fraction);
            progress_display_minor(fraction);
            progress_display_message_mayor(wxString::Format("Preload %i", shown));
            progress_display_message_minor("-");
        }
        shown = at;
        // The entry points into the document instead of holding a copy: a
        // show of many preloads queues them without copying each.
        if (size_t(at) < places.size())
            loadmap[at].element = std::shared_ptr<TiXmlElement>(doc, element);
    }
}
