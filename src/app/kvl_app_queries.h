#pragma once
// What the application object answers the whole system between start and end:
// the output size, the Capture menu's two recording switches and the main
// window's title with its branding and saved mark. kvlApp's queries forward
// here with the windows and menu they read, so the rules hold without an
// application object (the render and result sizes are the foundation's one
// rule, kvl_get_render_size, fed the output size from here). Main thread only.
#include <wx/string.h>

class wxMenu;
class wxTopLevelWindow;

// Check items of the Capture menu.
constexpr int kvl_capture_fixed_frame_times_id = 6042; // "Record in fixed frame times"
constexpr int kvl_capture_before_keystone_id = 6043;   // "Record before keystone"

namespace kvl_app_queries {

// The output window's client size while it exists, is shown and is not
// iconized (true); false otherwise, when the configured output size holds
// (kvl_get_out_win_size).
bool shown_output_size(const wxTopLevelWindow* outframe, int* width, int* height);

// False without Capture menu; else true unless "Record in fixed frame times" is checked.
bool render_in_realtime(const wxMenu* capturemenu);
// True without Capture menu; else whether "Record before keystone" is checked.
bool render_before_keystone(const wxMenu* capturemenu);

// The branding word of a branding file: "tarn_mesa" when the file holds exactly
// that (any encoding, no blank or line break), else empty. Sets
// `/windows/branding` `tarn_mesa_branding` when it answers the word.
wxString branding_of_file(const wxString& path);
// The title before the file name; the branding word is the one the first call
// of the run found in the resource "branding.txt".
wxString title_base();
// The window title: the base, a blank and the last opened file's path.
wxString app_title(const wxString& lastopenedfilename);
// The title with the saved mark: " " when saved, "*" when not. While the
// system starts up the window keeps its title.
void set_saved_title(wxTopLevelWindow* mainframe, const wxString& lastopenedfilename, bool saved);

} // namespace kvl_app_queries

// The branding word of the resource "branding.txt" (empty without the file).
wxString get_branding();
