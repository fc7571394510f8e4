#include "app/kvl_frame.h"

#include "app/kvl_frame_services.h"
#include "app/kvl_menubar.h"
#include "app/kvl_messagebox.h"
#include "app/kvl_password_protector.h"
#include "canvas/kvl_glcanvas.h"
#include "render/kvl_render.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frame_events.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_poweroff.h"
#include "utils/kvl_runlock_scope.h"
#include "utils/kvl_window_defaults.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

#include <string>

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>

namespace {

const char* const mru_section = "/filesaving/lastfile/";
const char* const main_section = "/windows/main/";
constexpr int64_t default_x = kvl_window_defaults::main_pos_x;
constexpr int64_t default_y = kvl_window_defaults::main_pos_y;
constexpr int64_t default_width = kvl_window_defaults::main_width;
constexpr int64_t default_height = kvl_window_defaults::main_height;
// Keys "mru_showfile0" to "mru_showfile9"; the list itself keeps nine.
constexpr int mru_keys = 10;

std::string mru_key(int n)
{
    return "mru_showfile" + std::to_string(n);
}

kvlFrame::t_question_runner g_question_runner;

} // namespace

kvlFrame::kvlFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxFrame(parent, wxID_ANY, title, pos, size, style),
      m_filehistory(kvl_cmd::recent_count, kvl_cmd::recent_first)
{
    load_mru();
}

kvlFrame::~kvlFrame()
{
    if (shell.frame_gone)
        shell.frame_gone(this);
}

void kvlFrame::SetFocus()
{
    if (m_canvas)
        m_canvas->SetFocus();
}

// ---- placement

void kvlFrame::check_window_position(wxPoint& pos, wxSize& size)
{
    kvl_singleton_ref<kvl_config> conf;
    if (conf->getBool(main_section, "rememberorspecify", true)) {
        pos = wxPoint(int(conf->getLong(main_section, "posX", default_x)),
                      int(conf->getLong(main_section, "posY", default_y)));
        size = wxSize(int(conf->getLong(main_section, "sizeX", default_width)),
                      int(conf->getLong(main_section, "sizeY", default_height)));
    } else {
        pos = wxPoint(int(conf->getLong(main_section, "lastposX", default_x)),
                      int(conf->getLong(main_section, "lastposY", default_y)));
        size = wxSize(int(conf->getLong(main_section, "lastsizeX", default_width)),
                      int(conf->getLong(main_section, "lastsizeY", default_height)));
    }
}

void kvlFrame::check_window_position()
{
    wxPoint pos;
    wxSize size;
    check_window_position(pos, size);
    if (kvl_singleton_ref<kvl_config>()->getBool(main_section, "rememberorspecify", true)) {
        // The specified size is the client area's.
        SetClientSize(size);
        Move(pos);
    } else {
        // The size stored at the exit is the outer one; -1 leaves a side to the toolkit.
        SetSize(pos.x, pos.y, size.x, size.y, wxSIZE_AUTO);
    }
}

void kvlFrame::OnMoveFrameWindow(wxMoveEvent& event)
{
    event.Skip();
    if (kvl_frameclock::startingup || kvl_frameclock::shuttingdown || kvl_check_modifierkey_pressed())
        return;
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool(main_section, "lock_window", false))
        return;
    const wxSize size(int(conf->getLong(main_section, "sizeX", default_width)),
                      int(conf->getLong(main_section, "sizeY", default_height)));
    const wxPoint pos(int(conf->getLong(main_section, "posX", default_x)),
                      int(conf->getLong(main_section, "posY", default_y)));
    SetClientSize(size);
    // Moving back raises another move event, which finds the frame in place.
    if (GetPosition() != pos)
        Move(pos);
}

// ---- recent-show list

void kvlFrame::load_mru()
{
    kvl_singleton_ref<kvl_config> conf;
    // From the oldest key down, so that the key ending in 0 ends up first.
    for (int n = mru_keys - 1; n >= 0; --n) {
        const wxString path = conf->getString(mru_section, mru_key(n), "");
        if (!path.empty())
            m_filehistory.AddFileToHistory(path);
    }
}

void kvlFrame::add_to_mru(const wxString& path)
{
    m_filehistory.AddFileToHistory(path);
    kvl_singleton_ref<kvl_config> conf;
    for (size_t i = 0; i < m_filehistory.GetCount(); ++i)
        conf->setString(mru_section, mru_key(int(i)), m_filehistory.GetHistoryFile(i));
}

void kvlFrame::OnMRUShowfile(wxCommandEvent& event)
{
    if (!pass_gate())
        return;
    const int index = event.GetId() - kvl_cmd::recent_first;
    if (index < 0 || size_t(index) >= m_filehistory.GetCount())
        return;
    const wxString path = m_filehistory.GetHistoryFile(size_t(index));
    if (!path.empty())
        load_file_internal(path);
}

// ---- clipboard

void kvlFrame::OnCopy(wxCommandEvent&)
{
    kvl_widgetregistry* mr = kvl_widget::mr;
    if (!mr)
        return;
    // A handle of its own: it reads empty once the widget is gone.
    mr->copied_widget = mr->pressed_widget;
    if (kvl_widget* focused = mr->pressed_widget.get())
        focused->on_copy();
}

void kvlFrame::OnCut(wxCommandEvent)
{
    kvl_widgetregistry* mr = kvl_widget::mr;
    if (!mr)
        return;
    mr->copied_widget = mr->pressed_widget;
    if (kvl_widget* focused = mr->pressed_widget.get())
        focused->on_cut();
}

void kvlFrame::OnPaste(wxCommandEvent&)
{
    kvl_widgetregistry* mr = kvl_widget::mr;
    if (!mr)
        return;
    // The copy source stays: one copy pastes many times.
    if (kvl_widget* focused = mr->pressed_widget.get())
        focused->on_paste();
}

// ---- exit

void kvlFrame::OnExit(wxCloseEvent&)
{
    try {
        DoExit(1);
    } catch (...) {
    }
}

void kvlFrame::OnExitMenu(wxCommandEvent&)
{
    try {
        DoExit(1);
    } catch (...) {
    }
}

void kvlFrame::software_shutdown(wxCommandEvent& event)
{
    const bool power_off = event.GetInt() == kvl_softwareshutdown_then_poweroff;
    const long seconds = event.GetExtraLong();
    {
        kvl_runlock_scope runlock(true);
        try {
            DoExit(0);
        } catch (...) {
        }
    }
    // A refused gate (or no engine to take down) leaves the machine on.
    if (power_off && m_shut_down)
        kvl_poweroff::start_after(seconds);
}

void kvlFrame::DoExit(unsigned char ask_first)
{
    // A second close while the question is up, or once the sequence runs.
    if (m_exiting || m_shut_down)
        return;
    m_exiting = true;
    struct reset {
        bool& flag;
        ~reset() { flag = false; }
    } exiting{m_exiting};
    if (!pass_gate())
        return;
    // The editor's live flag ("Go Kiosk Mode" sets it); the stored key only
    // while there is no editor.
    const bool kiosk = services
                           ? services->is_kiosk()
                           : kvl_singleton_ref<kvl_config>()->getBool("/windows/misc/", "kiosk_mode", false);
    if (ask_first && !kiosk) {
        const int answer =
            ask(wxGetTranslation("Do you want to shut down ") + wxGetTranslation("?"),
                wxGetTranslation("Shutdown"), wxYES_NO | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP);
        if (answer != wxID_YES)
            return;
    }
    shut_down();
}

void kvlFrame::shut_down()
{
    if (m_shut_down)
        return;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (wxMenuBar* bar = GetMenuBar()) {
            if (wxMenuItem* warps = bar->FindItem(kvl_cmd::do_only_warps))
                conf->setBool("/io/dialog_timewarp", "do_only_warps", warps->IsChecked());
        }
        if (!IsIconized()) {
            // The window's place for the next start.
            const wxPoint pos = GetPosition();
            const wxSize size = GetSize();
            conf->setLong(main_section, "lastposX", pos.x);
            conf->setLong(main_section, "lastposY", pos.y);
            conf->setLong(main_section, "lastsizeX", size.x);
            conf->setLong(main_section, "lastsizeY", size.y);
        }
    }
    if (!m_canvas)
        return;
    m_shut_down = true;
    // From here the frame tick does nothing.
    kvl_frameclock::shuttingdown = 1;
    SetDropTarget(nullptr);
    m_canvas->SetDropTarget(nullptr);
    if (shell.close_output_window)
        shell.close_output_window();
    Iconize(true);
    if (shell.before_shutdown_gl)
        shell.before_shutdown_gl();
    m_canvas->ShutdownGL();
    kvl_desktop_set_main_window(nullptr, nullptr);
    kvlGLCanvas* canvas = m_canvas;
    m_canvas = nullptr;
    delete canvas;
    Destroy();
}

// ---- Capture menu

void kvlFrame::OnMakeScreenShot(wxCommandEvent&)
{
    if (!pass_gate())
        return;
    kvl_render* render = kvl_widget::rm;
    if (!render)
        return;
    if (render->screenshot_dir.empty()) {
        wxString start;
        {
            kvl_singleton_ref<kvl_config> conf;
            start = conf->getString("/render/", "screenshot_directory", "");
        }
        wxString chosen;
        if (choose_screenshot_folder) {
            chosen = choose_screenshot_folder(this, start);
        } else {
            wxDirDialog dialog(this, _("Select directory for screenshot"), start);
            if (dialog.ShowModal() == wxID_OK)
                chosen = dialog.GetPath();
        }
        if (!chosen.empty()) {
            render->screenshot_dir = chosen + wxFileName::GetPathSeparator();
            kvl_singleton_ref<kvl_config> conf;
            conf->setString("/render/", "screenshot_directory", render->screenshot_dir);
        }
        // Cancelled: nothing armed, and the next command asks again.
        if (render->screenshot_dir.empty())
            return;
    }
    bool virtual_open = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        virtual_open = conf->getBool("/media/virtual/", "open", true);
    }
    if (virtual_open)
        render->make_screenshot_pngfile_set_flags(wxString(), wxRect(0, 0, 0, 0));
    else
        KVL_ERROR("C002: Virtual camera disabled (Settings->Media->Virtual), cannot create screenshots.");
}

// ---- window events

void kvlFrame::OnActivate(wxActivateEvent& event)
{
    event.Skip();
}

void kvlFrame::OnEraseBackground(wxEraseEvent&) {}

void kvlFrame::OnMouseCaptureLost(wxMouseCaptureLostEvent& event)
{
    if (m_canvas)
        m_canvas->OnMouseCaptureLost(event);
}

// ---- seams

void kvlFrame::set_question_runner(t_question_runner runner)
{
    g_question_runner = std::move(runner);
}

int kvlFrame::ask(const wxString& message, const wxString& caption, long style)
{
    kvl_messagebox box(this, message, caption, style);
    return g_question_runner ? g_question_runner(box) : box.ShowModal();
}

bool kvlFrame::pass_gate()
{
    return kvl_password_protector::pass_gate();
}

// The table runs to the end of the file, unformatted.
// clang-format off
wxBEGIN_EVENT_TABLE(kvlFrame, wxFrame)
    EVT_MENU(kvl_cmd::new_show, kvlFrame::OnNewShow)
    EVT_MENU(kvl_cmd::load_all, kvlFrame::OnLoadAll)
    EVT_MENU(kvl_cmd::save_all, kvlFrame::OnSaveAll)
    EVT_MENU(kvl_cmd::save_all_as, kvlFrame::OnSaveAllAs)
    EVT_MENU(kvl_cmd::open_movie, kvlFrame::OnOpenMovie)
    EVT_MENU(kvl_cmd::undo, kvlFrame::OnUndo)
    EVT_MENU(kvl_cmd::redo, kvlFrame::OnRedo)
    EVT_MENU(wxID_EXIT, kvlFrame::OnExitMenu)
    EVT_MENU(kvl_cmd::go_kiosk, kvlFrame::OnGoKiosk)
    EVT_MENU(kvl_cmd::load_showfile, kvlFrame::OnLoadShowfile)
    EVT_MENU(kvl_cmd::edit_showfile, kvlFrame::OnEditShowfile)
    EVT_MENU(kvl_cmd::save_showfile, kvlFrame::OnSaveShowfile)
    EVT_MENU_RANGE(kvl_cmd::recent_first, kvl_cmd::recent_last, kvlFrame::OnMRUShowfile)
    EVT_MENU(kvl_cmd::load_set, kvlFrame::OnLoadSet)
    EVT_MENU(kvl_cmd::save_set, kvlFrame::OnSaveSet)
    EVT_MENU(kvl_cmd::save_set_as, kvlFrame::OnSaveSetAs)
    EVT_MENU(kvl_cmd::new_set, kvlFrame::OnNewSet)
    EVT_MENU(kvl_cmd::import_set, kvlFrame::OnImportSet)
    EVT_MENU(kvl_cmd::open_preload, kvlFrame::OnOpenPreload)
    EVT_MENU(kvl_cmd::save_preload, kvlFrame::OnSavePreload)
    EVT_MENU(kvl_cmd::save_preload_as, kvlFrame::OnSavePreloadAs)
    EVT_MENU(kvl_cmd::clear_preload, kvlFrame::OnClearPreload)
    EVT_MENU(kvl_cmd::import_to_preload, kvlFrame::OnImportToPreload)
    EVT_MENU(kvl_cmd::add_preload_places, kvlFrame::OnAddPreloadPlaces)
    EVT_MENU(kvl_cmd::open_playlist, kvlFrame::OnOpenPlaylist)
    EVT_MENU(kvl_cmd::save_playlist, kvlFrame::OnSavePlaylist)
    EVT_MENU(kvl_cmd::save_playlist_as, kvlFrame::OnSavePlaylistAs)
    EVT_MENU(kvl_cmd::insert_playlist, kvlFrame::OnInsertPlaylist)
    EVT_MENU(kvl_cmd::clear_playlist, kvlFrame::OnClearPlaylist)
    EVT_MENU(kvl_cmd::triggerbank_to_playlist, kvlFrame::OnTriggerbank2Playlist)
    EVT_MENU(kvl_cmd::print_playlist, kvlFrame::OnPrintPlaylist)
    EVT_MENU(kvl_cmd::playlist_export_csv, kvlFrame::OnPlaylistExport2CSV)
    EVT_MENU(kvl_cmd::playlist_import_csv, kvlFrame::OnPlaylistImportCSV)
    EVT_MENU(kvl_cmd::set_time_warp, kvlFrame::OnSetTimeWarp)
    EVT_MENU(kvl_cmd::run_time_warp, kvlFrame::OnRunTimeWarp)
    EVT_MENU(kvl_cmd::stop_time_warp, kvlFrame::OnStopTimeWarp)
    EVT_MENU(kvl_cmd::reset_correction, kvlFrame::OnResetCorrection)
    EVT_MENU(kvl_cmd::load_correction, kvlFrame::OnLoadCorrection)
    EVT_MENU(kvl_cmd::save_correction, kvlFrame::OnSaveCorrection)
    EVT_MENU(kvl_cmd::save_correction_as, kvlFrame::OnSaveCorrectionAs)
    EVT_MENU(kvl_cmd::settings_io, kvlFrame::OnSettingsIO)
    EVT_MENU(kvl_cmd::settings_media, kvlFrame::OnSettingsMedia)
    EVT_MENU(kvl_cmd::settings_shaders, kvlFrame::OnSettingsShaders)
    EVT_MENU(kvl_cmd::settings_windows, kvlFrame::OnSettingsWindows)
    EVT_MENU(kvl_cmd::settings_stabperf, kvlFrame::OnSettingsStabPerf)
    EVT_MENU(kvl_cmd::settings_filecache, kvlFrame::OnSettingsFilecache)
    EVT_MENU(kvl_cmd::make_screenshot, kvlFrame::OnMakeScreenShot)
    EVT_MENU(kvl_cmd::open_javascript_console, kvlFrame::OnOpenJavascriptConsole)
    EVT_MENU(kvl_cmd::reload_fx, kvlFrame::OnReloadFx)
    EVT_MENU(kvl_cmd::clear_all_caches, kvlFrame::OnClearAllCaches)
    EVT_MENU(kvl_cmd::open_log_window, kvlFrame::OnOpenLogWindow)
    EVT_MENU(kvl_cmd::open_config_dir, kvlFrame::OnOpenConfigDir)
    EVT_MENU(kvl_cmd::check_update, kvlFrame::OnCheckUpdate)
    EVT_MENU(kvl_cmd::settings_about, kvlFrame::OnSettingsAbout)
    EVT_ACTIVATE(kvlFrame::OnActivate)
    EVT_CLOSE(kvlFrame::OnExit)
    EVT_COMMAND(wxID_ANY, wxEVT_KVL_SOFTWARESHUTDOWN, kvlFrame::software_shutdown)
    EVT_MOUSE_CAPTURE_LOST(kvlFrame::OnMouseCaptureLost)
    EVT_ERASE_BACKGROUND(kvlFrame::OnEraseBackground)
    EVT_MOVE(kvlFrame::OnMoveFrameWindow)
wxEND_EVENT_TABLE()
