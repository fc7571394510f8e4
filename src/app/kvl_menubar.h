#pragma once
// The main window's menu bar: every menu with its items, their command ids and
// kinds, the Recent files submenu handed to the recent-show list, and the
// accelerator table. Built once at start-up onto the main window, which owns
// it from then on. Main thread only.
#include <span>

#include "app/kvl_app_queries.h"

class wxFileHistory;
class wxFrame;
class wxMenu;

// Command ids of the main window. Exit and the recent files use the toolkit's
// stock ids (wxID_EXIT, wxID_FILE1 to wxID_FILE9); 6038 and 6039 are reached
// by Ctrl+C and Ctrl+V in the accelerator table and have no handler (the
// canvas copies and pastes on key release).
namespace kvl_cmd {
inline constexpr int reload_fx = 6009;
inline constexpr int clear_all_caches = 6010;
inline constexpr int new_show = 6011;
inline constexpr int open_movie = 6012;
inline constexpr int save_set = 6013;
inline constexpr int save_set_as = 6014;
inline constexpr int save_all = 6015;
inline constexpr int save_all_as = 6016;
inline constexpr int load_all = 6017;
inline constexpr int load_set = 6018;
inline constexpr int new_set = 6019;
inline constexpr int import_set = 6020;
inline constexpr int settings_shaders = 6021;
inline constexpr int settings_about = 6022;
inline constexpr int settings_io = 6023;
inline constexpr int settings_stabperf = 6024;
inline constexpr int settings_filecache = 6025;
inline constexpr int open_javascript_console = 6026;
inline constexpr int open_log_window = 6028;
inline constexpr int open_config_dir = 6029;
inline constexpr int settings_media = 6030;
inline constexpr int settings_windows = 6031;
inline constexpr int save_correction = 6032;
inline constexpr int save_correction_as = 6033;
inline constexpr int load_correction = 6034;
inline constexpr int reset_correction = 6035;
inline constexpr int undo = 6036;
inline constexpr int redo = 6037;
inline constexpr int copy_key = 6038;
inline constexpr int paste_key = 6039;
inline constexpr int record_in_fixed_frame_times = kvl_capture_fixed_frame_times_id;
inline constexpr int record_before_keystone = kvl_capture_before_keystone_id;
inline constexpr int make_screenshot = 6044;
inline constexpr int open_preload = 6045;
inline constexpr int clear_preload = 6046;
inline constexpr int import_to_preload = 6047;
inline constexpr int add_preload_places = 6048;
inline constexpr int save_preload = 6049;
inline constexpr int save_preload_as = 6050;
inline constexpr int open_playlist = 6051;
inline constexpr int print_playlist = 6052;
inline constexpr int playlist_export_csv = 6053;
inline constexpr int playlist_import_csv = 6054;
inline constexpr int save_playlist = 6055;
inline constexpr int save_playlist_as = 6056;
inline constexpr int insert_playlist = 6057;
inline constexpr int clear_playlist = 6058;
inline constexpr int triggerbank_to_playlist = 6059;
inline constexpr int set_time_warp = 6060;
inline constexpr int run_time_warp = 6061;
inline constexpr int stop_time_warp = 6062;
inline constexpr int do_only_warps = 6063;
inline constexpr int load_showfile = 6064;
inline constexpr int edit_showfile = 6065;
inline constexpr int save_showfile = 6066;
inline constexpr int go_kiosk = 6067;
inline constexpr int check_update = 6069;
// The recent-show list: entry i has id recent_first + i.
inline constexpr int recent_first = 5051;
inline constexpr int recent_last = 5059;
inline constexpr int recent_count = recent_last - recent_first + 1;
} // namespace kvl_cmd

// One row of the accelerator table: wx accelerator flags, key code, command id.
struct t_kvl_accelerator {
    int flags;
    int key;
    int id;
};
// The rows in table order.
std::span<const t_kvl_accelerator> kvl_menubar_accelerators();

// Builds the menus, hands the Recent files submenu to `history` (which fills it
// with its present entries and keeps it in step), sets the accelerator table
// and then the menu bar on `frame`. Answers the Capture menu, whose two check
// items the application's capture queries read.
wxMenu* kvl_build_menubar(wxFrame& frame, wxFileHistory& history);
