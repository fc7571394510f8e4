#pragma once
// How the rest of the system talks to the desktop: monitors, the screensaver
// lock, the process locale, the pointer in the main canvas's coordinates,
// cursor and modifier key, the main frame and modal dialogs, popup menus,
// remembered dialog positions, file drops, the swap interval, frame-rate
// plausibility warnings, the system file manager and the wheel direction.
//
// Coordinates: canvas pixels start at the top left of the main GL canvas with y
// downwards; GL pixels start at the bottom left; GL units are GL pixels times
// 17 / canvas width. The canvas size is kvl_frameclock::breite x kvl_frameclock::hoehe.
//
// Everything touching windows, the pointer, the locale or GL runs on the main
// thread; check_media_framerate and the resource-creation mutex may be used
// from any thread.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dnd.h>
#include <wx/event.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_geometry.h"

class wxCursor;
class wxDialog;
class wxFrame;
class wxGLCanvas;
class wxKeyEvent;
class wxMenu;
class wxWindow;

// ---- the application's windows ----

// The main frame and its GL canvas, registered by the application as soon as
// they exist and cleared (both null) before they are destroyed. The utilities
// sit below the application shell and reach its windows only through this.
void kvl_desktop_set_main_window(wxFrame* frame, wxGLCanvas* canvas);

// Saves the widget registry's active widget around a popup menu and puts it
// back afterwards: `enter` returns a token (the registry's restorer), `leave`
// ends it. Plugged in by the registry, which sits above these utilities;
// without it menus run without that protection.
struct kvl_popup_scope_hook {
    void* (*enter)() = nullptr;
    void (*leave)(void* token) = nullptr;
};
void kvl_desktop_set_popup_scope_hook(const kvl_popup_scope_hook& hook);

// ---- monitors and screen ----

struct t_mon {
    wxRect geometry;    // logical pixels, as the toolkit reports the display
    uint32_t index = 0; // the toolkit's display index
    wxString name;      // translated "Monitor " + index
    BBOX sparebox;      // always zero here; callers copy it along
    float scale_x = 1.0f;
    float scale_y = 1.0f;
};

// Every display, sorted by geometry x ascending. Each entry carries the scale
// factor of the first monitor.
std::vector<t_mon> get_system_monitors();
// The first monitor containing the point, else the last (right-most); the
// empty entry (scale 1) when there are no monitors.
t_mon get_system_monitor_at(const wxPoint& p);
// The union of the origin and every monitor's box, right and bottom edges
// scaled.
wxRect getVirtualScreenRect();
// The toolkit's display size.
wxRealPoint getVirtualScreenSize();

// ---- pointer, cursor and keyboard ----

// Pointer in canvas pixels times the content scale factor, taken at most once
// per frame counter value: every caller within one frame sees the same point.
wxPoint getMousePositionInWindowsPixels();
// The pointer where an input event of the main canvas found it, in the canvas's
// client coordinates as the event gives them: this frame's position from now
// on. A jump that comes with a press in one batch is seen only by the event.
void kvl_pointer_at_event(const wxPoint& client);
wxPoint getMousePositionInGLPixels();
wxRealPoint getMousePositionInGLCoords();
// Clamped to the canvas, then y flipped.
wxPoint getMousePositionInWindowsPixels_KVL_Point();
wxRealPoint getMousePositionInWindowsPixels_KVL_RealPoint();
// Pixels to GL units.
wxRealPoint pixels2window(const wxRealPoint& pixels);
bool mouse_inside_user_interface(const wxPoint& p);
// Warps the pointer to the point in the main frame's client coordinates.
void move_mouse(const wxPoint& p);
void kvl_setcursor(const wxCursor& cursor, bool unused = false);
// Whether the key is held right now. The keyboard belongs to the whole
// display, so tests put a query of their own in its place.
inline bool (*kvl_key_state_query)(wxKeyCode key) = nullptr;
bool kvl_key_held(wxKeyCode key);
// True while Control is held.
bool kvl_check_modifierkey_pressed();
wxString kvl_get_modifier_key_name();
// Upper-case letter codes become lower case, in place.
void kvl_translate_key_event_to_char_event(wxKeyEvent& event);
void setup_keyboard(bool flag);
bool mousewheel_reversed();
float mousewheel_reversed_factor();

// ---- frame, dialogs and menus ----

wxWindow* kvl_get_main_frame_as_window_ptr();
// The modal dialog holding the keyboard focus, or null.
wxDialog* kvl_get_open_modal_wxdialog();
// Shows the menu at the pointer with `handler` receiving its commands; blocks
// until the menu closes, then lets the canvas see the pointer again.
void kvl_show_rightclick_popupmenu(wxEvtHandler* handler, wxMenu& menu);
// Where the dialog `name` is to be placed: `/dialog<name>/` posx, posy (50, 50),
// or the main frame's position while Control is held.
wxPoint kvl_get_wxdialog_position(const wxString& name);

// Sent (identifier -1) to the owner of a kvl_filedroptarget when files are
// dropped; the handler reads the names from the drop target.
wxDECLARE_EVENT(wxEVT_FILEDROPPED, wxCommandEvent);

class kvl_filedroptarget : public wxFileDropTarget {
public:
    kvl_filedroptarget();
    explicit kvl_filedroptarget(wxWindow* owner);
    // Keeps the names; no owner.
    explicit kvl_filedroptarget(const wxArrayString& names);
    ~kvl_filedroptarget() override;

    // Keeps the names and notifies the owner at once; accepts while accepting.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;
    // A refusing target shows the drag as not droppable and takes no drop,
    // so a window can keep one target attached for its whole life.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    bool OnDrop(wxCoord x, wxCoord y) override;

    void set_accepting(bool on) { m_accepting = on; }
    bool is_accepting() const { return m_accepting; }

    const wxArrayString& get_files() const { return m_files; }
    wxWindow* get_owner() const { return m_owner; }

private:
    wxArrayString m_files;
    wxWindow* const m_owner = nullptr;
    bool m_accepting = true;
};

// ---- desktop, locale and platform ----

// false switches the screensaver lock off (unless `/stability/`
// `power_management` is 0); true gives back the setting the lock had before
// this run switched it off. Never blocks on the desktop's settings daemon.
void enable_screensaver(bool on);
void set_locale();
// Numbers are written and read with a decimal point.
void set_locale_numeric();
void clear_locale();
bool kvl_is_user_admin();
std::recursive_mutex* get_main_resource_creation_critical_section();
// Sets the swap interval from `/performance/` `vsync`, once per run.
void set_vsync();
// Warns when the engine's frame duration is not a whole multiple of the
// medium's (`frame_ms` per frame).
void check_media_framerate(double frame_ms, const wxFileName& file);
// Warns for each display whose refresh rate is not a multiple of the engine's.
void check_monitor_framerate();
// Starts the configured file manager on the path without waiting.
void open_in_system_filebrowser(const wxString& path);

namespace kvl_desktop_detail {
// The pure parts of the monitor rules, over a given list.
void sort_monitors(std::vector<t_mon>& list);
t_mon monitor_at(const std::vector<t_mon>& list, const wxPoint& p);
wxRect virtual_screen_rect(const std::vector<t_mon>& list);

struct display_rate {
    wxString name;
    int refresh_hz = 0; // 0 when unknown
};
// The monitor check over a given list of displays.
void check_monitor_framerate_of(const std::vector<display_rate>& displays);

// The program that reads and writes the screensaver setting, and how long one
// run of it may take before it is killed.
void set_gsettings_program(const std::string& path, std::chrono::milliseconds timeout);
// Waits until the screensaver job running in the background has finished.
void wait_for_screensaver_job();
// Forgets what this run did to the screensaver lock.
void reset_screensaver_state();

// Forgets that the swap interval was set, so the next set_vsync acts again.
void reset_vsync();
} // namespace kvl_desktop_detail
