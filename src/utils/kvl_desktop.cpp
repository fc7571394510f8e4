#include "kvl_desktop.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <thread>

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include "kvl_config.h"
#include "kvl_glstate.h"
#include "kvl_log.h"
#include "kvl_singleton.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_spawn_attributes.h"

extern char** environ;

wxDEFINE_EVENT(wxEVT_FILEDROPPED, wxCommandEvent);

namespace {

wxFrame* g_main_frame = nullptr;
wxGLCanvas* g_main_canvas = nullptr;
kvl_popup_scope_hook g_popup_hook;

// The pointer as the first query of a frame, or the latest event, found it.
wxPoint g_mouse_pos(0, 0);
int64_t g_mouse_frame = 0;

wxLocale* g_locale = nullptr;

bool g_vsync_set = false;

std::string utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

int clamp_to_int(int64_t v)
{
    return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "%g" with a decimal point whatever the C library's locale says.
wxString short_number(double v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    return wxString::FromUTF8(buf, size_t(res.ptr - buf));
}

double canvas_w()
{
    return double(kvl_frameclock::breite);
}

double canvas_h()
{
    return double(kvl_frameclock::hoehe);
}

// GL units per pixel; 0 before the canvas has a size, so nothing turns infinite.
double units_per_pixel()
{
    const double w = canvas_w();
    return w > 0 ? 17.0 / w : 0.0;
}

// ---- running a helper program without a shell ----

struct run_result {
    bool started = false;
    bool finished = false; // ended on its own within the time allowed
    std::string out;       // standard output, when captured (bounded)
};

// Runs argv[0] (an absolute path) with the arguments, standard input from
// /dev/null, standard error inherited. The program runs in its own process
// group so that a run that overstays is killed with whatever it started.
run_result run_program(const std::vector<std::string>& args, std::chrono::milliseconds timeout, bool capture)
{
    run_result res;
    if (args.empty())
        return res;
    int fds[2] = {-1, -1};
    if (capture && pipe2(fds, O_CLOEXEC) != 0)
        return res;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture)
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    kvl_spawn_attributes attr(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attr.get(), 0);

    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &fa, attr.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (capture)
        close(fds[1]);
    if (rc != 0) {
        if (capture)
            close(fds[0]);
        return res;
    }
    res.started = true;
    if (capture)
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    constexpr size_t kMaxOutput = 4096;
    auto drain = [&] {
        char buf[512];
        for (;;) {
            ssize_t n = read(fds[0], buf, sizeof(buf));
            if (n > 0) {
                if (res.out.size() < kMaxOutput)
                    res.out.append(buf, std::min(size_t(n), kMaxOutput - res.out.size()));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            res.finished = true;
            break;
        }
        if (w < 0 && errno != EINTR)
            break; // not ours to wait for any more
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (capture) {
            pollfd p{fds[0], POLLIN, 0};
            poll(&p, 1, 20);
            drain();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (capture) {
        drain();
        close(fds[0]);
    }
    return res;
}

// ---- screensaver lock ----

constexpr const char* kScreensaverSchema = "org.gnome.desktop.screensaver";
constexpr const char* kScreensaverKey = "lock-enabled";

// What this run did to the lock. The desktop's settings daemon may be slow or
// absent, so the program runs on a worker; the main thread only waits for an
// earlier run to end (never longer than the timeout) before starting the next.
struct screensaver_state {
    std::mutex mutex;
    std::thread job;
    std::string program = "/usr/bin/gsettings";
    std::chrono::milliseconds timeout{3000};
    bool switched_off = false;  // this run switched the lock off
    std::atomic<int> prior{-1}; // the lock before that: 1 on, 0 off, -1 unknown

    void join()
    {
        if (job.joinable())
            job.join();
    }
    ~screensaver_state() { join(); }
};

screensaver_state& screensaver()
{
    static screensaver_state s;
    return s;
}

void start_screensaver_job(screensaver_state& s, bool read_prior, const char* value)
{
    const std::string program = s.program;
    const std::chrono::milliseconds timeout = s.timeout;
    const std::string v = value ? value : "";
    try {
        s.job = std::thread([&s, program, timeout, read_prior, v] {
            if (read_prior) {
                run_result r =
                    run_program({program, "get", kScreensaverSchema, kScreensaverKey}, timeout, true);
                const wxString out = wxString::FromUTF8(r.out).Trim().Trim(false);
                s.prior = out == "true" ? 1 : out == "false" ? 0 : -1;
            }
            if (!v.empty())
                run_program({program, "set", kScreensaverSchema, kScreensaverKey, v}, timeout, false);
        });
    } catch (const std::system_error&) {
        // No thread, no change of the desktop setting: nothing else depends on it.
    }
}

} // namespace

// ---- the application's windows ----

void kvl_desktop_set_main_window(wxFrame* frame, wxGLCanvas* canvas)
{
    g_main_frame = frame;
    g_main_canvas = canvas;
}

void kvl_desktop_set_popup_scope_hook(const kvl_popup_scope_hook& hook)
{
    g_popup_hook = hook;
}

// ---- monitors and screen ----

namespace kvl_desktop_detail {

void sort_monitors(std::vector<t_mon>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const t_mon& a, const t_mon& b) { return a.geometry.x < b.geometry.x; });
}

t_mon monitor_at(const std::vector<t_mon>& list, const wxPoint& p)
{
    for (const t_mon& m : list)
        if (m.geometry.Contains(p))
            return m;
    if (!list.empty())
        return list.back();
    return t_mon();
}

wxRect virtual_screen_rect(const std::vector<t_mon>& list)
{
    BBOX box(0, 0, 0, 0);
    for (const t_mon& m : list) {
        const wxRect& g = m.geometry;
        box +=
            BBOX(float(g.x), float(g.y), float(g.x + g.width) * m.scale_x, float(g.y + g.height) * m.scale_y);
    }
    return wxRect(int(box.x1), int(box.y1), int(box.x2 - box.x1), int(box.y2 - box.y1));
}

} // namespace kvl_desktop_detail

std::vector<t_mon> get_system_monitors()
{
    std::vector<t_mon> list;
    const unsigned n = wxDisplay::GetCount();
    // Every entry gets the first monitor's factor: the toolkit's display 0 is
    // the default GDK display's monitor 0 and reports its integer factor.
    float scale = 1.0f;
    if (n > 0)
        scale = float(std::lround(wxDisplay(0u).GetScaleFactor()));
    for (unsigned i = 0; i < n; ++i) {
        t_mon m;
        m.geometry = wxDisplay(i).GetGeometry();
        m.index = i;
        m.name = _("Monitor ") + wxString::Format("%u", i);
        m.scale_x = m.scale_y = scale;
        list.push_back(m);
    }
    kvl_desktop_detail::sort_monitors(list);
    return list;
}

t_mon get_system_monitor_at(const wxPoint& p)
{
    return kvl_desktop_detail::monitor_at(get_system_monitors(), p);
}

wxRect getVirtualScreenRect()
{
    return kvl_desktop_detail::virtual_screen_rect(get_system_monitors());
}

wxRealPoint getVirtualScreenSize()
{
    const wxSize s = wxGetDisplaySize();
    return wxRealPoint(s.x, s.y);
}

// ---- pointer, cursor and keyboard ----

wxPoint getMousePositionInWindowsPixels()
{
    // Without the main canvas there is no canvas position to take.
    if (g_main_canvas && kvl_frameclock::framecounter > g_mouse_frame) {
        const float scale = gcs();
        const wxPoint p = g_main_canvas->ScreenToClient(wxGetMousePosition());
        g_mouse_pos = wxPoint(int(float(p.x) * scale), int(float(p.y) * scale));
        g_mouse_frame = kvl_frameclock::framecounter;
    }
    return g_mouse_pos;
}

void kvl_pointer_at_event(const wxPoint& client)
{
    const float scale = gcs();
    g_mouse_pos = wxPoint(int(float(client.x) * scale), int(float(client.y) * scale));
    g_mouse_frame = kvl_frameclock::framecounter;
}

wxPoint getMousePositionInGLPixels()
{
    const wxPoint p = getMousePositionInWindowsPixels();
    return wxPoint(p.x, clamp_to_int(kvl_frameclock::hoehe - p.y));
}

wxRealPoint getMousePositionInGLCoords()
{
    const wxPoint p = getMousePositionInWindowsPixels();
    const double f = units_per_pixel();
    return wxRealPoint(p.x * f, (canvas_h() - p.y) * f);
}

wxPoint getMousePositionInWindowsPixels_KVL_Point()
{
    const wxPoint p = getMousePositionInWindowsPixels();
    const int64_t w = std::max<int64_t>(kvl_frameclock::breite, 0);
    const int64_t h = std::max<int64_t>(kvl_frameclock::hoehe, 0);
    const int64_t x = std::clamp<int64_t>(p.x, 0, w);
    const int64_t y = std::clamp<int64_t>(p.y, 0, h);
    return wxPoint(clamp_to_int(x), clamp_to_int(h - y));
}

wxRealPoint getMousePositionInWindowsPixels_KVL_RealPoint()
{
    const wxPoint p = getMousePositionInWindowsPixels_KVL_Point();
    return wxRealPoint(p.x, p.y);
}

wxRealPoint pixels2window(const wxRealPoint& pixels)
{
    const double f = units_per_pixel();
    return wxRealPoint(pixels.x * f, pixels.y * f);
}

bool mouse_inside_user_interface(const wxPoint& p)
{
    return BBOX(0, 0, float(canvas_w()), float(canvas_h())).has_inside(p);
}

void move_mouse(const wxPoint& p)
{
    if (g_main_frame)
        g_main_frame->WarpPointer(p.x, p.y);
}

void kvl_setcursor(const wxCursor& cursor, bool)
{
    if (g_main_frame)
        g_main_frame->SetCursor(cursor);
}

bool kvl_key_held(wxKeyCode key)
{
    return kvl_key_state_query ? kvl_key_state_query(key) : wxGetKeyState(key);
}

bool kvl_check_modifierkey_pressed()
{
    return kvl_key_held(WXK_CONTROL);
}

wxString kvl_get_modifier_key_name()
{
    return "Ctrl";
}

void kvl_translate_key_event_to_char_event(wxKeyEvent& event)
{
    if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z')
        event.m_keyCode += 32;
}

void setup_keyboard(bool) {}

bool mousewheel_reversed()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool("/windows/misc/", "reverse_mousewheel", false);
}

float mousewheel_reversed_factor()
{
    return mousewheel_reversed() ? -1.0f : 1.0f;
}

// ---- frame, dialogs and menus ----

wxWindow* kvl_get_main_frame_as_window_ptr()
{
    return g_main_frame;
}

wxDialog* kvl_get_open_modal_wxdialog()
{
    wxWindow* w = wxWindow::FindFocus();
    if (!w)
        return nullptr;
    while (w->GetParent() && !w->IsTopLevel())
        w = w->GetParent();
    wxDialog* d = wxDynamicCast(w, wxDialog);
    return d && d->IsModal() ? d : nullptr;
}

void kvl_show_rightclick_popupmenu(wxEvtHandler* handler, wxMenu& menu)
{
    if (!g_main_frame)
        return;
    // Building widgets from a menu command empties the registry's active
    // widget; the pointer still belongs to it once the menu is gone.
    struct active_widget_scope {
        void* token = g_popup_hook.enter ? g_popup_hook.enter() : nullptr;
        void (*leave)(void*) = g_popup_hook.leave;
        ~active_widget_scope()
        {
            if (leave)
                leave(token);
        }
    } keep;

    struct pushed_handler {
        wxFrame* frame;
        bool pushed;
        ~pushed_handler()
        {
            if (pushed)
                frame->PopEventHandler(false);
        }
    } pushed{g_main_frame, handler != nullptr};
    if (handler)
        g_main_frame->PushEventHandler(handler);

    // The toolkit places menus in the frame's logical coordinates.
    g_main_frame->PopupMenu(&menu, g_main_frame->ScreenToClient(wxGetMousePosition()));

    if (g_main_canvas) {
        // The widgets learn where the pointer is after the menu.
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(wxGetMousePosition());
        motion.SetEventObject(g_main_canvas);
        motion.SetId(g_main_canvas->GetId());
        g_main_canvas->GetEventHandler()->ProcessEvent(motion);
    }
}

wxPoint kvl_get_wxdialog_position(const wxString& name)
{
    if (g_main_frame && kvl_check_modifierkey_pressed())
        return g_main_frame->GetPosition();
    const std::string section = "/dialog" + utf8(name) + "/";
    kvl_singleton_ref<kvl_config> conf;
    const int64_t y = conf->getLong(section, "posy", 50);
    const int64_t x = conf->getLong(section, "posx", 50);
    return wxPoint(clamp_to_int(x), clamp_to_int(y));
}

kvl_filedroptarget::kvl_filedroptarget() = default;

kvl_filedroptarget::kvl_filedroptarget(wxWindow* owner) : m_owner(owner) {}

kvl_filedroptarget::kvl_filedroptarget(const wxArrayString& names) : m_files(names) {}

kvl_filedroptarget::~kvl_filedroptarget() = default;

wxDragResult kvl_filedroptarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    return m_accepting ? wxFileDropTarget::OnDragOver(x, y, def) : wxDragNone;
}

bool kvl_filedroptarget::OnDrop(wxCoord x, wxCoord y)
{
    return m_accepting && wxFileDropTarget::OnDrop(x, y);
}

bool kvl_filedroptarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    if (!m_accepting)
        return false;
    m_files = names;
    if (m_owner) {
        wxCommandEvent ev(wxEVT_FILEDROPPED, -1);
        ev.SetEventObject(m_owner);
        m_owner->GetEventHandler()->ProcessEvent(ev);
    }
    return true;
}

// ---- desktop, locale and platform ----

void enable_screensaver(bool on)
{
    screensaver_state& s = screensaver();
    if (!on) {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/stability/", "power_management", true))
            return;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.join();
    if (!on) {
        // The lock's own value is read only once, before this run first changes it.
        const bool first = !s.switched_off;
        s.switched_off = true;
        start_screensaver_job(s, first, "false");
        return;
    }
    // Give back what the user had; a run that never switched the lock off
    // leaves the user's setting alone.
    if (!s.switched_off)
        return;
    s.switched_off = false;
    start_screensaver_job(s, false, s.prior == 0 ? "false" : "true");
}

namespace {

// The whole C library locale to the fixed name (where the C library does not
// know it, its previous locale stays) and the streams' locale to the classic one.
void drop_locale()
{
    delete g_locale;
    g_locale = nullptr;
    std::setlocale(LC_ALL, "En_US");
    std::locale::global(std::locale::classic());
}

wxLocale* make_locale(int language)
{
    // A language the C library lacks is expected here and falls back below.
    wxLogNull quiet;
    wxLocale* l = new wxLocale();
    l->Init(language, wxLOCALE_LOAD_DEFAULT);
    return l;
}

} // namespace

void set_locale()
{
    drop_locale();
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(".");
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxGetCwd());
    g_locale = make_locale(wxLANGUAGE_DEFAULT);
    bool found = false;
    {
        wxLogNull quiet;
        found = g_locale->AddCatalog("internat");
    }
    bool use = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        use = conf->getBool("/windows/misc/", "usetranslation", true);
    }
    if (found && use) {
        std::setlocale(LC_ALL, "");
    } else {
        drop_locale();
        g_locale = make_locale(wxLANGUAGE_ENGLISH);
    }
    set_locale_numeric();
}

void set_locale_numeric()
{
    std::setlocale(LC_NUMERIC, "POSIX");
}

void clear_locale()
{
    drop_locale();
}

bool kvl_is_user_admin()
{
    return geteuid() == 0;
}

std::recursive_mutex* get_main_resource_creation_critical_section()
{
    static std::recursive_mutex mutex;
    return &mutex;
}

void set_vsync()
{
    bool vsync = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        vsync = conf->getBool("/performance/", "vsync", false);
    }
    if (g_vsync_set)
        return;
    g_vsync_set = true;
    typedef int (*swap_interval_fn)(unsigned int);
    auto fn = reinterpret_cast<swap_interval_fn>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    if (!fn)
        return;
    if (fn(vsync ? 1u : 0u) != 0)
        KVL_INFO(wxString("P006: Cannot set VSync"));
}

void check_media_framerate(double frame_ms, const wxFileName& file)
{
    int64_t rate = 30;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/performance/", "warn_media_framerate_mismatch", true))
            return;
        rate = conf->getLong("/performance/", "framerate", 30);
    }
    // A rate the settings never produce, or a medium without a usable frame
    // duration, gives nothing to compare.
    if (rate <= 0 || !std::isfinite(frame_ms) || frame_ms <= 0)
        return;
    auto two_decimals = [](double v) { return std::floor(v * 100.0 + 0.5) / 100.0; };
    const double e = two_decimals(1000.0 / double(rate));
    const double m = two_decimals(frame_ms);
    if (m <= 0)
        return;
    if (std::fabs(std::fmod(e, m)) < DBL_EPSILON)
        return;
    KVL_INFO(wxString("Quality Warning: Media Frame Rate of ") + file.GetFullName() + " ( " +
             short_number(m) + " ms per frame ) " + "is not a multiple of the video engine framerate " +
             "( " + short_number(e) + " ms per frame )");
}

namespace kvl_desktop_detail {

void check_monitor_framerate_of(const std::vector<display_rate>& displays)
{
    int64_t rate = 30;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/performance/", "warn_monitor_framerate_mismatch", true))
            return;
        rate = conf->getLong("/performance/", "framerate", 30);
    }
    if (rate <= 0)
        return;
    for (const display_rate& d : displays) {
        if (int64_t(d.refresh_hz) % rate == 0)
            continue;
        KVL_INFO(wxString("Quality Warning: Display Refresh Rate ") + d.name + " (" +
                 wxString::Format("%d", d.refresh_hz) + "Hz) " +
                 "is not a multiple of the video engine framerate " + "(" +
                 wxString::Format("%ld", long(rate)) + "Hz)");
    }
}

} // namespace kvl_desktop_detail

void check_monitor_framerate()
{
    std::vector<kvl_desktop_detail::display_rate> displays;
    const unsigned n = wxDisplay::GetCount();
    for (unsigned i = 0; i < n; ++i) {
        wxDisplay d(i);
        kvl_desktop_detail::display_rate r;
        r.name = d.GetName();
        if (r.name.empty())
            r.name = _("Monitor ") + wxString::Format("%u", i);
        r.refresh_hz = d.GetCurrentMode().GetRefresh();
        displays.push_back(r);
    }
    kvl_desktop_detail::check_monitor_framerate_of(displays);
}

void open_in_system_filebrowser(const wxString& path)
{
    // The program comes from the system configuration only: a show's own
    // configuration must not choose what runs on this machine.
    wxString program;
    {
        kvl_singleton_ref<kvl_config> conf;
        std::lock_guard<std::recursive_mutex> lock(conf->get_mutex());
        wxString project;
        if (!conf->read_config_value_system_vs_project<wxString>(
                "/filesaving/", "platformdefaultexplorer_linux", "nemo", program, project))
            program = conf->getString("/filesaving/", "platformdefaultexplorer_linux", "nemo");
    }
    // Only the setting is split into words; the path stays one argument and
    // no shell sees either.
    std::vector<std::string> args;
    wxStringTokenizer words(program, " \t", wxTOKEN_STRTOK);
    while (words.HasMoreTokens())
        args.push_back(utf8(words.GetNextToken()));
    if (args.empty())
        return;
    args.push_back(utf8(path));
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    wxLogNull quiet;
    wxExecute(argv.data(), wxEXEC_ASYNC);
}

namespace kvl_desktop_detail {

void set_gsettings_program(const std::string& path, std::chrono::milliseconds timeout)
{
    screensaver_state& s = screensaver();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.program = path;
    s.timeout = timeout;
}

void wait_for_screensaver_job()
{
    screensaver_state& s = screensaver();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.join();
}

void reset_screensaver_state()
{
    screensaver_state& s = screensaver();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.join();
    s.switched_off = false;
    s.prior = -1;
}

void reset_vsync()
{
    g_vsync_set = false;
}

} // namespace kvl_desktop_detail
