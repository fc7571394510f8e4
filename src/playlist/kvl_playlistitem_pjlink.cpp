#include "playlist/kvl_playlistitem_pjlink.h"

#include <imgui.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <wx/intl.h>

#include "io/kvl_pjlink.h"
#include "io/kvl_pjlink_credentials.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"

namespace {

struct action_row {
    const char* name;
    const char* token;
    bool (kvl_pjlink::*operation)();
};

constexpr action_row action_rows[] = {
    {"Power on", "POWER_ON", &kvl_pjlink::On},
    {"Power off", "POWER_OFF", &kvl_pjlink::Off},
    {"Video Mute off", "VIDEO_MUTE_OFF", &kvl_pjlink::pjLink_VMuteOff},
    {"Video Mute on", "VIDEO_MUTE_ON", &kvl_pjlink::pjLink_VMuteOn},
    {"AV Mute off", "AV_MUTE_OFF", &kvl_pjlink::pjLink_AVMuteOff},
    {"AV Mute on", "AV_MUTE_ON", &kvl_pjlink::pjLink_AVMuteOn},
};

const action_row* find_action(const wxString& name)
{
    for (const action_row& row : action_rows)
        if (name == row.name)
            return &row;
    return nullptr;
}

// The projector threads: how many run, and whether they may still log.
// Never destroyed: a thread that outlives the wait at shut-down still finds it.
struct thread_registry {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    bool silent = false;
};

thread_registry& registry()
{
    static thread_registry* r = new thread_registry;
    return *r;
}

// A thread's log line, dropped once shut-down silenced the threads.
void thread_log(const wxString& text)
{
    thread_registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.m);
    if (!r.silent)
        KVL_INFO(text);
}

wxString invalid_host_line(int n, const wxString& entry)
{
    return wxString::Format("%s %d :\"", kvl_playlistitem_pjlink::invalid_host_text, n) + entry + "\"";
}

bool resolves_to_ipv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return r == 0;
}

void projector_thread(std::string host, int port, std::string password, const action_row* row, int n, wxString entry)
{
    set_exception_handlers();
    set_thread_name(kvl_playlistitem_pjlink::thread_name);
    try {
        std::this_thread::sleep_for(kvl_playlistitem_pjlink::thread_start_wait);
        bool silent = false;
        {
            const std::lock_guard<std::mutex> lock(registry().m);
            silent = registry().silent;
        }
        if (!silent) {
            if (!resolves_to_ipv4(host)) {
                thread_log(invalid_host_line(n, entry));
            } else if (row) {
                const kvl_pjlink::report_scope reports(&thread_log);
                kvl_pjlink client;
                client.setup(host, port, 0, password);
                (client.*(row->operation))();
            }
        }
    } catch (...) {
    }
    thread_registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.m);
    --r.running;
    r.cv.notify_all();
}

bool is_label(const std::string& s)
{
    if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-')
        return false;
    for (const unsigned char c : s)
        if (!std::isalnum(c) && c != '-')
            return false;
    return true;
}

} // namespace

const kvl_playlistitem_shape kvl_playlistitem_pjlink::shape_row{
    kvl_plitem_pjlink, "PJLINK Command", "This Item will send a PJLINK Command", true, load_error_text, true, true};

kvl_playlistitem_pjlink::kvl_playlistitem_pjlink(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
    PJlinkAction = default_action;
    PJlinkPassword = kvl_pjlink_credentials::default_token();
    // The first checkpoint holds the cell's own defaults.
    if (!history.empty())
        history.front() = get_state();
}

kvl_playlistitem_pjlink::~kvl_playlistitem_pjlink() = default;

void kvl_playlistitem_pjlink::on_first_instance()
{
    for (const action_row& row : action_rows)
        if (pjlink_actions.Index(row.name) == wxNOT_FOUND)
            pjlink_actions.Add(row.name);
}

wxArrayString kvl_playlistitem_pjlink::string2array(const wxString& list)
{
    wxArrayString out;
    size_t at = 0;
    const size_t n = list.length();
    if (n == 0)
        return out;
    // Only commas: one empty entry.
    if (list.find_first_not_of(',') == wxString::npos) {
        out.Add(wxString());
        return out;
    }
    while (at < n && list.find_first_not_of(',', at) != wxString::npos) {
        const size_t comma = list.find(',', at);
        const size_t end = comma == wxString::npos ? n : comma;
        out.Add(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

wxString kvl_playlistitem_pjlink::array2string(wxArrayString entries)
{
    wxString out;
    for (const wxString& e : entries) {
        if (e.empty())
            continue;
        if (!out.empty())
            out += ",";
        out += e;
    }
    return out;
}

const char* kvl_playlistitem_pjlink::dry_run_token(const wxString& action)
{
    const action_row* row = find_action(action);
    return row ? row->token : nullptr;
}

bool kvl_playlistitem_pjlink::is_host_form(const wxString& entry)
{
    const std::string s = entry.utf8_string();
    // A zero byte would end the address where it is read, so that the part
    // before it passed for the whole entry.
    if (s.empty() || s.size() > 253 || s.find('\0') != std::string::npos)
        return false;
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) == 1)
        return true;
    // A host name: dotted labels, the last not all digits (that would be a
    // malformed address, not a name).
    size_t at = 0;
    std::string last;
    for (;;) {
        const size_t dot = s.find('.', at);
        const std::string label = s.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (!is_label(label))
            return false;
        last = label;
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return !std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

void kvl_playlistitem_pjlink::action()
{
    const wxArrayString entries = string2array(BeamerList);
    if (entries.empty())
        return;
    const action_row* row = find_action(PJlinkAction);
    std::optional<std::string> password;
    if (!PJlinkDialog) {
        if (PJlinkPassword.empty())
            password = std::string();
        else if (kvl_pjlink_credentials::is_token(PJlinkPassword))
            password = kvl_pjlink_credentials::password_of(PJlinkPassword);
        else
            password = PJlinkPassword.utf8_string(); // not yet moved into the store
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const int n = int(i) + 1;
        const wxString& entry = entries[i];
        if (!is_host_form(entry)) {
            KVL_INFO(invalid_host_line(n, entry));
            continue;
        }
        if (PJlinkDialog) {
            KVL_INFO(wxString("PJlink connect ") + entry + " command: " + (row ? row->token : ""));
            continue;
        }
        if (!password)
            KVL_ERROR(wxString::Format(unknown_token_text, shown_column(), shown_cue(), PJlinkPassword, n, entry).utf8_str());
        thread_registry& r = registry();
        {
            const std::lock_guard<std::mutex> lock(r.m);
            if (r.silent)
                return;
            ++r.running;
        }
        try {
            const int port = projector_port_for_tests ? projector_port_for_tests(n) : projector_port;
            std::thread(projector_thread, entry.utf8_string(), port, password.value_or(std::string()), row, n, entry)
                .detach();
        } catch (...) {
            const std::lock_guard<std::mutex> lock(r.m);
            --r.running;
        }
    }
}

int kvl_playlistitem_pjlink::running_projector_threads()
{
    const std::lock_guard<std::mutex> lock(registry().m);
    return registry().running;
}

bool kvl_playlistitem_pjlink::stop_projector_threads(std::chrono::milliseconds bound)
{
    thread_registry& r = registry();
    std::unique_lock<std::mutex> lock(r.m);
    r.silent = true;
    const bool ended = r.cv.wait_for(lock, bound, [&] { return r.running == 0; });
    if (ended)
        r.silent = false;
    return ended;
}

std::chrono::milliseconds kvl_playlistitem_pjlink::projector_thread_bound()
{
    return thread_start_wait + 4 * kvl_pjlink::step_timeout() + std::chrono::milliseconds(500);
}

bool kvl_playlistitem_pjlink::secure_password()
{
    if (PJlinkPassword.empty() || kvl_pjlink_credentials::is_token(PJlinkPassword))
        return true;
    const wxString token = kvl_pjlink_credentials::token_for(PJlinkPassword.utf8_string());
    if (token.empty())
        return false;
    PJlinkPassword = token;
    return true;
}

void kvl_playlistitem_pjlink::write_attributes(TiXmlElement& e)
{
    write_text_attribute(e, "PJlinkAction", PJlinkAction);
    txml(e) << tf("PJlinkDialog", PJlinkDialog);
    // Never the password itself: a cell whose password the store could not
    // take writes none.
    write_text_attribute(e, "PJlinkPassword", secure_password() ? PJlinkPassword : wxString());
    write_text_attribute(e, "BeamerList", BeamerList);
}

void kvl_playlistitem_pjlink::read_attributes(const TiXmlElement& e)
{
    read_text_attribute(e, "PJlinkAction", PJlinkAction);
    kvl_playlistitem_shape_read(e, "PJlinkDialog", PJlinkDialog);
    read_text_attribute(e, "PJlinkPassword", PJlinkPassword);
    read_text_attribute(e, "BeamerList", BeamerList);
    secure_password();
}

void kvl_playlistitem_pjlink::render_fields(imgui_panel_scope& scope)
{
    ImGui::PushItemWidth(scope.two_column_width());
    int chosen = pjlink_actions.Index(PJlinkAction);
    const ImGui_ImplKVL_wxArrayComboTranslator2 items(pjlink_actions);
    if (ImGui::Combo("##z", &chosen, items) && chosen >= 0 && size_t(chosen) < pjlink_actions.size())
        scope.update_values(&t_playlistitem_pjlink_data::PJlinkAction, pjlink_actions[size_t(chosen)]);

    bool dry = PJlinkDialog != 0;
    const std::string dry_label = wxGetTranslation("dry-run (no real action, info in log window)").utf8_string();
    if (ImGui::Checkbox(dry_label.c_str(), &dry))
        scope.update_values(&t_playlistitem_pjlink_data::PJlinkDialog, static_cast<unsigned char>(dry ? 1 : 0));

    if (shown_token != PJlinkPassword || !shown_known) {
        shown_token = PJlinkPassword;
        const auto known = PJlinkPassword.empty() ? std::optional<std::string>(std::string())
                                                  : kvl_pjlink_credentials::password_of(PJlinkPassword);
        shown_password = known ? wxString::FromUTF8(*known) : wxString();
        shown_known = true;
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CharsNoBlank;
    if (!display_password)
        flags |= ImGuiInputTextFlags_Password;
    const std::string pw_label = wxGetTranslation("Password").utf8_string();
    ImGui::InputTextResizable(pw_label.c_str(), shown_password, flags);
    // The store takes the password once the edit is done, not per key.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        const wxString token =
            shown_password.empty() ? wxString() : kvl_pjlink_credentials::token_for(shown_password.utf8_string());
        if (shown_password.empty() || !token.empty()) {
            scope.update_values(&t_playlistitem_pjlink_data::PJlinkPassword, token);
            shown_token = token;
        }
    }
    ImGui::SameLine();
    bool show = display_password != 0;
    if (ImGui::Checkbox(wxGetTranslation("(display password)").utf8_string().c_str(), &show))
        display_password = show ? 1 : 0;
    ImGui::PopItemWidth();

    ImGui::PushItemWidth(scope.one_column_width());
    ImGui::TextUnformatted(wxGetTranslation("Beamers:").utf8_string().c_str());
    wxArrayString entries = string2array(BeamerList);
    bool changed = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        wxString text = entries[i];
        const std::string id = "##" + std::to_string(i);
        if (ImGui::InputTextResizable(id.c_str(), text, ImGuiInputTextFlags_EnterReturnsTrue)) {
            text.Replace(",", "");
            entries[i] = text;
            changed = true;
        }
        ImGui::SameLine();
        const std::string x = "X##" + std::to_string(i);
        if (ImGui::Button(x.c_str())) {
            entries[i].clear();
            changed = true;
        }
    }
    if (ImGui::Button(wxGetTranslation("Add a beamer").utf8_string().c_str())) {
        entries.Add(wxGetTranslation("Enter the beamer IP"));
        changed = true;
    }
    if (changed)
        scope.update_values(&t_playlistitem_pjlink_data::BeamerList, array2string(entries));
    ImGui::PopItemWidth();
}
