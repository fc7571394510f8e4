#pragma once
// One row of the media browser (kvl_filebrowser): a file, a folder, the ".."
// entry, or a shortcut (a stored folder, or "This PC"). It draws itself at the
// browser's detail grade (names; names and an information line; names,
// information and a thumbnail), asks the browser's info worker for its file
// information while it shows it, offers a right-click menu of the browser's
// file operations, drops the browser's selection onto other widgets by their
// type, and moves paths dropped onto a folder item there after a question
// (No by default).
//
// Made, laid out and deleted by the browser, which is its callback target.
// Main thread only.
#include <cstdint>
#include <set>

#include <wx/event.h>
#include <wx/string.h>

#include "browser/kvl_fileinfo.h"
#include "widgets/kvl_textbutton.h"

class kvl_filebrowser;

class kvl_filebrowseritem : public wxEvtHandler, public kvl_textbutton {
public:
    // Menu command ids.
    enum : int {
        id_copy = 5999,
        id_cut = 6000,
        id_paste = 6001,
        id_rename = 6002,
        id_delete = 6003,
        id_create_directory = 6004,
        id_add_to_shortcuts = 6005,
        id_open_in_explorer = 6006,
        id_edit_path = 6007,
        id_add_home = 6008,
        id_add_this_pc = 6009,
    };
    static constexpr kvl_wtype file_type = 53;
    static constexpr kvl_wtype shortcut_type = 54;
    // Seconds the button must be held before the drag preview shows.
    static constexpr double drag_preview_after_s = 0.25;

    explicit kvl_filebrowseritem(uint8_t shortcut);
    ~kvl_filebrowseritem() override;

    void render() override;
    void render_during_drag() override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    bool on_drop_files(const std::set<wxString>& files) override;
    kvl_wtype getType() override { return is_shortcut ? shortcut_type : file_type; }

    void set_filename(const wxString& path, uint8_t parent);
    bool is_directory() const { return directory_flag != 0; }
    // 1 for shortcuts; else 1, 2.25 or 4 by the browser's detail grade.
    float get_render_height() const;
    // Takes the information from the worker while the item has none.
    void check_fileinfo();
    // The information line of a record (1920x1080 / 25 fps / 01:30 / h264/aac).
    static wxString info_line(const kvl_fileinfo& f);
    // The drag preview's text for a selection of n paths (" 3 Files").
    static wxString drag_text(size_t n);

    // What a release over another widget does with the browser's selection,
    // by the widget's type; false when the type takes nothing.
    bool drop_selection_on(kvl_widget& target);

    // Menus, with this item handling their commands.
    void fill_menu(class wxMenu& menu);

    uint8_t is_shortcut;
    uint8_t directory_flag = 0;
    wxString filename;
    wxString display_name;
    wxString size_text;
    wxString info_text;
    kvl_fileinfo fileinfo;
    uint32_t texture = 0;
    // Grade 2 drawing only: whether the thumbnail was uploaded.
    bool texture_filled = false;

private:
    void on_menu(wxCommandEvent& e);
    void OnEditPath();
    void upload_thumbnail();
    kvl_filebrowser* browser() const;
};
