// The main window's show loading: opening a show by its path, the load a
// playlist item schedules for the end of the frame, and the Showfile submenu.
#include "app/kvl_show_loading.h"

#include "app/kvl_messagebox.h"
#include "app/kvl_password_protector.h"
#include "app/kvl_progressdialog.h"
#include "dialogs/kvl_run_chooser.h"
#include "documents/kvl_editor.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml_document.h"

#include <array>
#include <memory>

#include <tinyxml.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/stattext.h>

namespace {

constexpr const char* log_component = "kvl_show";

// The editor's playlist, while there is an editor.
bool arm_go_on_editor_playlist(const wxString& condition)
{
    kvl_editor* ed = kvl_widget::ed;
    if (!ed)
        return false;
    ed->playlist.set_conditional_callback(condition, kvl_wptr<kvl_widget>(&ed->playlist),
                                          kvl_show_loading::go_callback_id, 1);
    // True only says that the condition is registered; Go itself comes later, when the condition
    // holds.
    return true;
}

// Callers get false both for an empty opener and for a document that failed to open; only the
// debug line tells them apart.
bool open_document(const kvl_show_documents::t_opener& opener, const char* what, const wxString& path)
{
    if (!opener) {
        KVL_DEBUG(log_component, "no %s yet: %s is not opened", what, path);
        return false;
    }
    return opener(path);
}

// One row per document kind. The member pointer lets the loading loop pick the opener out of
// whichever table it is given, as docs.*m.opener. legacy_steps sizes both the row table and the
// progress gauge, so another row needs that constant raised too.
struct t_legacy_member {
    const char* attribute;
    const char* label; // translated when shown
    kvl_show_documents::t_opener kvl_show_documents::*opener;
    const char* what; // for the debug line of a document that does not exist yet
};

// In the order the list is loaded.
const std::array<t_legacy_member, kvl_show_loading::legacy_steps> legacy_members{{
    {"setfile", "Set", &kvl_show_documents::set, "set"},
    {"preloadfile", "Preload", &kvl_show_documents::preload, "preload bank"},
    {"keystonefile", "Keystone", &kvl_show_documents::keystone, "keystone"},
    {"playlistfile", "Playlist", &kvl_show_documents::playlist, "playlist"},
    {"midifile", "Midi Map", &kvl_show_documents::midi_map, "MIDI input handler"},
    {"dmxfile", "DMX Map", &kvl_show_documents::dmx_map, "DMX input handler"},
    {"keyboardfile", "Keyboard Map", &kvl_show_documents::keyboard_map, "keyboard input handler"},
}};

// True when every document the list names opened (and it names one at least).
bool load_legacy_show_list(const wxString& path, const kvl_show_documents& docs)
{
    TiXmlDocument doc;
    wxString why;
    if (!kvl_read_xml_document(path, doc, "kvl_showfile", why)) {
        KVL_DEBUG(log_component, "not a show list: %s (%s)", path, why);
        return false;
    }
    TiXmlElement* root = doc.RootElement();
    // A readable XML file without this element is not a show list and fails before any document is
    // touched.
    TiXmlElement* members = root->FirstChildElement("showfilemembers");
    if (!members)
        return false;

    // Only for a list there is to step through: an XML file that is none
    // flashes no window.
    auto progress =
        std::make_unique<kvl_progressdialog>(kvl_get_main_frame_as_window_ptr(), wxID_ANY, _("Progress ..."));
    progress->m_headline->SetLabel(_("Load showfile ") + " " + wxFileName(path).GetFullName());
    progress->Refresh();
    progress->m_gauge->SetRange(kvl_show_loading::legacy_steps);
    progress->Refresh();
    // While the splash runs the window stays hidden, but it still exists, so the loop below can
    // update it without a test.
    if (!splash_running())
        progress->Show();
    // An absent attribute leaves its path empty, which the loop treats like an attribute with
    // empty text: the document is not named and keeps its content.
    std::array<wxString, kvl_show_loading::legacy_steps> paths;
    for (size_t i = 0; i < legacy_members.size(); ++i)
        if (const char* a = members->Attribute(legacy_members[i].attribute))
            paths[i] = wxString::FromUTF8(a);
    bool all_opened = true;
    bool any_named = false;
    for (size_t i = 0; i < legacy_members.size(); ++i) {
        const t_legacy_member& m = legacy_members[i];
        // Counted before the empty check, so the gauge makes all seven steps even when the list
        // names only two documents.
        progress->kvl_set_task_current_label_increase_gauge(wxGetTranslation(m.label));
        if (paths[i].empty())
            continue;
        any_named = true;
        // A failure does not end the loop. With a set that fails and a playlist that opens, the
        // playlist is loaded and the answer is still false.
        if (!open_document(docs.*m.opener, m.what, paths[i]))
            all_opened = false;
    }
    // any_named keeps a list without a single path from counting as loaded.
    return any_named && all_opened;
}

} // namespace

kvl_show_documents& kvl_show_loading_documents()
{
    // Built on the first call, so the table can be filled from anywhere without depending on the
    // order in which static objects are set up.
    static kvl_show_documents docs;
    return docs;
}

// Picks the way to load by the exact, case-sensitive end of the path: "a.kvt" goes to the set,
// "a.kvl" to the packed show, and everything else is read as an XML show list. "a.kvlshowfile"
// ends in neither, so it is such a list.
bool kvl_show_loading::load(const wxString& path_given)
{
    wxString path = path_given;
    // An empty path asks for the configured default show; when none is configured, nothing is
    // loaded.
    if (path.empty()) {
        kvl_singleton_ref<kvl_config> conf;
        path = conf->getString("/windows/misc/", "defaultshowfile", "");
        if (path.empty())
            return false;
    }
    const kvl_show_documents& docs = kvl_show_loading_documents();
    if (path.EndsWith("kvt"))
        return open_document(docs.set, "set", path);
    if (path.EndsWith("kvl")) {
        if (!open_document(docs.packed_show, "editor", path))
            return false;
        // Runs only after the show opened, and does not change the answer.
        if (docs.config_check)
            docs.config_check();
        return true;
    }
    return load_legacy_show_list(path, docs);
}

void kvl_show_loading::schedule(wxString& scheduled_file, int64_t& scheduled_go_delay, const wxString& path,
                                int64_t go_delay)
{
    // Only stores the request. A second call before perform_scheduled overwrites the first, so the
    // last one wins.
    scheduled_file = path;
    scheduled_go_delay = go_delay;
}

void kvl_show_loading::perform_scheduled(wxString& scheduled_file, int64_t& scheduled_go_delay)
{
    if (scheduled_file.empty())
        return;
    // Cleared first: a load that fails or throws is not tried again every frame.
    const wxString file = scheduled_file;
    // Both parameters refer to the caller's fields, so their values are copied before the fields
    // are emptied. If the load schedules another show, that request stays in them for the next
    // call.
    const int64_t delay = scheduled_go_delay;
    scheduled_file.clear();
    scheduled_go_delay = nothing_scheduled;
    if (!load(file)) {
        // Go would start the previous show's playlist.
        KVL_INFO(wxString("LS006: The scheduled show did not load") +
                 (delay > 0 ? ", Go is not armed: " : ": ") + file);
        return;
    }
    // Zero or a negative delay means load only, without Go.
    if (delay <= 0)
        return;
    // The due time is counted from the frame clock as it stands after the load. With millis at
    // 5000 and a delay of 250 the text is "millis>5250".
    const wxString condition =
        wxString::Format("millis>%lld", static_cast<long long>(kvl_frameclock::millis + delay));
    const kvl_show_documents& docs = kvl_show_loading_documents();
    // An entry in the table takes the place of the editor's playlist.
    const bool armed = docs.arm_go ? docs.arm_go(condition) : arm_go_on_editor_playlist(condition);
    if (!armed)
        KVL_DEBUG(log_component, "no playlist yet: Go is not armed (%s)", condition);
}

void kvl_show_loading::load_showfile_command()
{
    if (!kvl_password_protector::pass_gate())
        return;
    wxFileDialog dialog(kvl_get_main_frame_as_window_ptr(), _("Load Showfile"), wxEmptyString, wxEmptyString,
                        "*.kvlshowfile", wxFD_OPEN);
    dialog.Centre(wxBOTH);
    wxString chosen;
    const int answer = kvl_run_chooser(dialog, kvl_show_loading::run_file_dialog, chosen);
    // An empty choice is dropped here, because load would take it as a request for the default
    // show.
    if (answer == wxID_OK && !chosen.empty())
        load(chosen);
}

void kvl_show_loading::tell_to_use_packed_show()
{
    kvl_messagebox box(kvl_get_main_frame_as_window_ptr(),
                       _("Please use the new *.kvl showfiles. Simply save under a new name."),
                       _("Please update your show"), wxOK);
    box.ShowModal();
}
