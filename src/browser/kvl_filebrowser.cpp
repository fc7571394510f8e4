/*
 * Draws the media browser in an ImGui window and turns clicks, keys and menu choices into folder
 * changes, selections and file operations. change_directory sets the path at once and asks the
 * listing thread for the entries; drawing takes them over when they are ready, and the old entries
 * stay until then. A set of reused row widgets shows a stretch of directory_entries: the scroll
 * position gives first_entry, and relink_needed has the rows named anew. Cursor 0 is the parent
 * row and cursor n is directory_entries[n - 1], an offset that runs through all the index
 * arithmetic.
 */
#include "browser/kvl_filebrowser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "browser/kvl_browser_fileops.h"
#include "browser/kvl_filebrowseritem.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr const char* section = "/filebrowser/";
const glcolor body_colour{0.25f, 0.25f, 0.25f, 1};
const glcolor row_base{0.45f, 0.45f, 0.45f, 1};
const glcolor selected_colour{0.3f, 0, 0, 1};
const glcolor cursor_colour{0.75f, 0.75f, 0.75f, 1};
constexpr float detail_step = 0.1f;
constexpr float scroll_step = 0.1f;
constexpr float min_panel_width = 1.5f;

wxString home_folder()
{
    return wxGetHomeDir();
}

// The parent as wxPathOnly gives it, with the root kept as "/".
wxString parent_of(const wxString& path)
{
    wxString p = wxPathOnly(path);
    // change_directory reads an empty path as the home folder, so the parent of a top-level folder
    // must not come out empty.
    if (p.empty() && path.StartsWith("/"))
        p = "/";
    return p;
}

glcolor row_colour(size_t i)
{
    // Rows alternate between two greys: 0.45 * 0.65 = 0.2925 for even ones and 0.45 * 0.7 = 0.315
    // for odd ones.
    const float f = (i % 2 == 0) ? 0.65f : 0.7f;
    return glcolor(row_base.r * f, row_base.g * f, row_base.b * f, 1);
}

} // namespace

kvl_filebrowser::kvl_filebrowser() : kvl_filebrowser(get_thumbnailcache_dir()) {}

kvl_filebrowser::kvl_filebrowser(const wxString& cache_dir)
    : t_kvl_imgui_sizer_member(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)), "kvl_filebrowser"),
      reload_button(wxRect(378, 432, 64, 119), 0), dock_choice(wxRect(308, 371, 0, 64))
{
    construct(cache_dir);
}

void kvl_filebrowser::construct(const wxString& cache_dir)
{
    // Made first: a folder change drops its pending requests.
    worker = std::make_unique<kvl_fileinfo_worker>(cache_dir);
    scrollbar_enabled = true;
    lock_width = lock_height = true;
    kvl_widget::fb = this;
    // Makes the parent row, which change_directory below expects in file_buttons[0] to give it its
    // name.
    clear_buttons(1);
    path_field.set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)), id_path_field);
    path_field.set_message_and_caption("Enter new path", "Change Path");
    {
        kvl_singleton_ref<kvl_config> conf;
        change_directory(conf->getString(section, "lastpath", home_folder().utf8_string()));
    }
    // The first folder is there at once, as the engine starts.
    if (m_waiting_for) {
        // Polls until take_listing sets m_waiting_for to 0. A stored path that is no folder any
        // more starts no listing, so there is nothing to wait for and the loop is not entered.
        while (!apply_finished_listing() && m_waiting_for)
            wxMilliSleep(1);
    }
    load_shortcuts();
    selection_anchor.clear();
    first_entry = 0;
    cursor = 0;
    range_anchor = no_range;
    reload_button.set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)), id_reload);
    reload_button.set_tooltip(_("Reload directory"));
    detail_slider.horizontal = 1;
    {
        kvl_singleton_ref<kvl_config> conf;
        detail_slider.setValue(static_cast<float>(conf->getDouble(section, "detail_slider_value", 0.0)));
        dock_choice.setValue(conf->getBool(section, "auto_close", true) ? 1.0f : 0.0f);
    }
    dock_choice.set_tooltip(_("Dock Filebrowser when collapsed"));
}

kvl_filebrowser::~kvl_filebrowser()
{
    // The worker goes first: it stops and drops its thumbnails.
    worker.reset();
    // An exception that left a destructor would end the program, so a failure to save the settings
    // is logged and goes no further.
    try {
        kvl_singleton_ref<kvl_config> conf;
        conf->setString(section, "lastpath", path_field.getText());
        conf->setBool(section, "auto_close", dock_choice.getValue() > 0.5f);
        conf->setDouble(section, "detail_slider_value", detail_slider.getValue());
        save_shortcuts();
    } catch (...) {
        KVL_DEBUG("kvl_filebrowser", "severe exception at %s (%i)", __FILE__, __LINE__);
    }
    clear_buttons(0);
    // Cleared only while it still points here, so that another browser that has set it since keeps
    // its entry.
    if (kvl_widget::fb == this)
        kvl_widget::fb = nullptr;
}

// Takes 0 for the top of the list and 1 for its end, and stores the mirror image in the slider:
// 0.25 is kept as 0.75. Values outside the range are clamped.
void kvl_filebrowser::set_scroll_now(float v)
{
    // Rows follow at once: the cursor must be on screen in this frame.
    scrollbar.kvl_slider::setValue(1.0f - std::clamp(v, 0.0f, 1.0f));
}

void kvl_filebrowser::set_box(BBOX b)
{
    kvl_panel::set_box(b);
    // Folded is no width at all: the box the window gives is the open one.
    closed_box = BBOX(b.x1, b.y1, b.x1, b.y2);
}

// A set modifier_held hook answers in place of the real keyboard.
bool kvl_filebrowser::held(int key) const
{
    if (modifier_held)
        return modifier_held(key);
    return wxGetKeyState(static_cast<wxKeyCode>(key));
}

kvl_wptr<kvl_filebrowseritem> kvl_filebrowser::make_item(uint8_t shortcut)
{
    kvl_widgetregistry_active_widget_restorer keep;
    return kvl_wptr<kvl_filebrowseritem>(new kvl_filebrowseritem(shortcut));
}

// ---------------------------------------------------------------- folders

void kvl_filebrowser::change_directory(wxString path)
{
    // goto_parent relies on this: it passes an empty path to get home.
    if (path.empty())
        path = home_folder();
    // A path that is no folder changes nothing: the listing on screen stays.
    if (!wxFileName::DirExists(path))
        return;
    // Without the slash "/music/" and "/music" share one entry in m_scroll_memory. The root is one
    // character long and keeps its slash.
    if (path.length() > 1 && path.EndsWith("/"))
        path.RemoveLast();
    // Must run before setText below, while the field still names the folder being left. For a
    // rescan both are the same folder, so the view keeps its place.
    m_scroll_memory[path_field.getText()] = getVerticalScroll();
    auto remembered = m_scroll_memory.find(path);
    set_scroll_now(remembered != m_scroll_memory.end() ? remembered->second : 0.0f);
    get_fileinfo(kvl_fileinfo_worker::clear_request);
    path_field.setText(path);
    // Row 0 leads to the new parent at once. The other rows still hold full paths of the old
    // folder and lead to their own files until the listing arrives.
    if (!file_buttons.empty())
        file_buttons[0]->set_filename(parent_of(path), 1);
    // Generations start at 1, so a value other than 0 means a listing is awaited.
    m_waiting_for = m_listing.request(path);
}

void kvl_filebrowser::take_listing(kvl_directory_listing_result&& r)
{
    m_waiting_for = 0;
    // Compared with the text the field holds now, which can have changed since the request.
    if (r.path != path_field.getText())
        return;
    // Anchor, selection and cursor belong to the old entries and mean nothing in the new ones.
    // first_entry may differ from the remembered scroll position; update_rows notices that and
    // corrects it.
    selection_anchor.clear();
    selection.clear();
    first_entry = 0;
    cursor = 0;
    range_anchor = no_range;
    // The path stays in the field while the rows are emptied, so Reload can try the same folder
    // again.
    if (!r.opened) {
        directory_entries.clear();
        relink_needed = true;
        KVL_ERROR(
            (wxString(_("The filebrowser cannot open the directory (Wrong permissions?)\n\n")) + r.path).utf8_str());
        return;
    }
    directory_entries = std::move(r.entries);
    relink_needed = true;
}

bool kvl_filebrowser::apply_finished_listing()
{
    // Both render and render_ui call this. take() gives a result once, so the first call to find
    // it applies it and the other does nothing.
    std::optional<kvl_directory_listing_result> r = m_listing.take();
    if (!r)
        return false;
    take_listing(std::move(*r));
    return true;
}

void kvl_filebrowser::rescan_directory()
{
    // Goes the same way as a change of folder, so the selection and the cursor are reset when the
    // listing arrives.
    change_directory(path_field.getText());
}

void kvl_filebrowser::goto_parent()
{
    const wxString path = path_field.getText();
    if (path == "/")
        return;
    // A path without a slash has no parent to go to; the empty string leads to the home folder.
    if (path.find('/') == wxString::npos) {
        change_directory("");
        return;
    }
    // If the folder on screen has been removed meanwhile, the browser stays where it is.
    if (wxFileName::DirExists(path))
        change_directory(parent_of(path));
}

// -------------------------------------------------------------- selection

void kvl_filebrowser::select(int a, int b)
{
    // Takes cursor numbers in either order and turns them into indices: select(3, 1) selects
    // entries 0 to 2. A range that touches cursor 0, the parent row, gives index -1 and leaves the
    // selection empty.
    selection.clear();
    const int i = std::min(a, b) - 1, j = std::max(a, b) - 1;
    const int n = static_cast<int>(directory_entries.size());
    if (i < 0 || i >= n || j >= n)
        return;
    for (int k = i; k <= j; ++k)
        selection.insert(directory_entries[k]);
}

void kvl_filebrowser::add_to_selection(const wxString& path)
{
    if (held(WXK_CONTROL)) {
        // erase returns 0 for a path that was not selected, so Ctrl toggles the entry.
        if (!selection.erase(path))
            selection.insert(path);
    } else if (held(WXK_SHIFT)) {
        if (!selection_anchor.empty()) {
            auto at = std::find(directory_entries.begin(), directory_entries.end(), path);
            auto anchor = std::find(directory_entries.begin(), directory_entries.end(), selection_anchor);
            // A range reaches only within the listing.
            if (at != directory_entries.end() && anchor != directory_entries.end()) {
                selection.clear();
                auto [lo, hi] = std::minmax(at, anchor);
                for (auto it = lo; it <= hi; ++it)
                    selection.insert(*it);
            }
        }
    } else {
        selection.clear();
        selection.insert(path);
    }
    // The anchor moves on with each click, Shift included: a click on entry 2, then Shift on 5 and
    // on 7 selects 2 to 5 and then 5 to 7.
    selection_anchor = path;
}

void kvl_filebrowser::select_all()
{
    selection = std::set<wxString>(directory_entries.begin(), directory_entries.end());
}

std::vector<wxString> kvl_filebrowser::selection_in_listing_order() const
{
    return kvl_fileops::in_listing_order(selection, directory_entries);
}

void kvl_filebrowser::handle_cursorkey(uint8_t up, uint8_t shift, uint8_t ctrl)
{
    // The first step with Shift fixes the range at the cursor before it moves: from cursor 4,
    // Shift and Down twice selects 4 to 5, then 4 to 6. A step without Shift ends the range.
    if (!shift)
        range_anchor = no_range;
    else if (range_anchor < 0)
        range_anchor = cursor;
    // The upper bound is the number of entries and not one less, because 0 is the parent row.
    cursor = std::clamp(cursor + (up ? -1 : 1), 0, static_cast<int32_t>(directory_entries.size()));
    check_scrollbar_position();
    // Runs after the move, so the range includes the new cursor. Ctrl without Shift moves the
    // cursor and leaves the selection alone.
    if (shift)
        select(cursor, range_anchor);
    else if (!ctrl)
        select(cursor, cursor);
}

// ------------------------------------------------------------------- rows

unsigned kvl_filebrowser::get_visible_button_count()
{
    // Four row units are set aside for the path field, the slider line and the gaps, and one per
    // shortcut. With a height of 30 units, two shortcuts and rows 3 units high, (30 - 6) / 3 = 8
    // rows fit.
    const float h = box.y2 - box.y1;
    const float row = file_buttons.empty() ? row_unit : file_buttons[0]->get_render_height() * row_unit;
    const float n = (h - (static_cast<float>(shortcut_items.size()) + 4) * row_unit) / row;
    // A row height of zero gives infinity or no number, and a low panel can give a negative count;
    // converting those to unsigned would be undefined, so at least the parent row is counted.
    if (!std::isfinite(n) || n < 1)
        return 1;
    return static_cast<unsigned>(n);
}

unsigned kvl_filebrowser::get_start_button()
{
    const unsigned visible = get_visible_button_count();
    const size_t entries = directory_entries.size();
    // The 1 stands for the parent row, which takes a place on screen. When everything fits, the
    // scroll position does not matter.
    if (visible >= entries + 1)
        return 0;
    const float s = std::clamp(getVerticalScroll(), 0.0f, 1.0f);
    // 100 entries and 11 visible rows leave 101 - 11 = 90 as the last start; a scroll of 0.5 gives
    // start 45. At 90, rows 1 to 10 show entries 90 to 99.
    return static_cast<unsigned>(static_cast<float>(entries + 1 - visible) * s);
}

float kvl_filebrowser::get_vertical_step()
{
    return file_buttons.empty() ? 1.0f : file_buttons[0]->get_render_height();
}

int kvl_filebrowser::row_of_cursor(int c) const
{
    if (c == 0)
        return 0;
    // Row i shows entry first_entry + i - 1, which is cursor first_entry + i: with first_entry 45,
    // cursor 48 is in row 3. A cursor scrolled off the rows gives -1.
    const int row = c - first_entry;
    if (row < 1 || row >= static_cast<int>(file_buttons.size()))
        return -1;
    return row;
}

void kvl_filebrowser::check_scrollbar_position()
{
    const int s = static_cast<int>(get_start_button());
    const int v = static_cast<int>(get_visible_button_count());
    const int entries = static_cast<int>(directory_entries.size());
    // Rows 1 .. v-1 show cursors s+1 .. s+v-1; the parent row is cursor 0.
    if (cursor == 0 || (cursor >= s + 1 && cursor <= s + v - 1) || entries + 1 <= v)
        return;
    const int span = entries + 1 - v;
    if (span <= 0)
        return;
    // The start that shows the cursor in the second row.
    const int want = std::clamp(cursor - 2, 0, span);
    // The half makes up for the truncation in get_start_button: want 45 of span 90 gives 45.5 /
    // 90, which reads back as 45. Without it float rounding could land one entry too high up.
    set_scroll_now((static_cast<float>(want) + 0.5f) / static_cast<float>(span));
}

void kvl_filebrowser::check_relink_filebuttons(unsigned start)
{
    if (!relink_needed)
        return;
    get_fileinfo(kvl_fileinfo_worker::clear_request);
    // Row 0 keeps its parent path, so naming starts at row 1 with the first entry on screen. Rows
    // past the end of the listing get an empty name, and render_ui leaves those out.
    size_t e = start;
    for (size_t i = 1; i < file_buttons.size(); ++i, ++e)
        file_buttons[i]->set_filename(e < directory_entries.size() ? directory_entries[e] : wxString(), 0);
    relink_needed = false;
}

void kvl_filebrowser::clear_buttons(uint8_t make_parent_item)
{
    // May be null, in which case the vectors are cleared without telling the registry.
    kvl_widgetregistry* mr = kvl_widget::mr;
    for (auto* v : {&file_buttons, &shortcut_items}) {
        // Widgets are reported to the registry last made first, while the vector still holds them;
        // the clear after the loop then lets them go.
        for (auto it = v->rbegin(); it != v->rend(); ++it)
            if (mr && *it)
                mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(it->get())));
        v->clear();
    }
    // The destructor passes 0, as a new parent row would take a pointer to a browser that is going
    // away.
    if (make_parent_item) {
        kvl_wptr<kvl_filebrowseritem> parent = make_item(0);
        parent->set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)), id_parent_item);
        file_buttons.push_back(parent);
    }
}

void kvl_filebrowser::grow_rows()
{
    const unsigned visible = get_visible_button_count();
    // The index goes into the callback id, from which callback() gets the row back. Index 0 exists
    // already with an id of its own. Rows are kept when the panel gets lower; drawing stops at the
    // visible count.
    while (file_buttons.size() < visible) {
        kvl_wptr<kvl_filebrowseritem> row = make_item(0);
        row->set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)),
                          id_first_row + static_cast<int>(file_buttons.size()));
        file_buttons.push_back(row);
        relink_needed = true;
    }
}

void kvl_filebrowser::update_rows()
{
    // Comes before the start is worked out, so that the rows the relink below has to name exist
    // already.
    grow_rows();
    const unsigned start = get_start_button();
    // Scrolling within the same first entry changes no row, so the names are set again only when
    // the start moves.
    if (static_cast<int32_t>(start) != first_entry) {
        first_entry = static_cast<int32_t>(start);
        relink_needed = true;
    }
    const unsigned visible = get_visible_button_count();
    if (visible < directory_entries.size() + 1)
        scrollbar.set_percentage_of_visible_area(static_cast<int>(visible),
                                                 static_cast<int>(directory_entries.size() + 1));
    check_relink_filebuttons(start);
}

void kvl_filebrowser::wheel(bool down, bool ctrl)
{
    // With Ctrl, turning down lowers the detail. Without it a notch is a tenth of the whole list
    // whatever its length: with 90 possible starts, about nine entries.
    if (ctrl)
        detail_slider.setValue(detail_slider.getValue() + (down ? -detail_step : detail_step));
    else
        setVerticalScroll(getVerticalScroll() + (down ? scroll_step : -scroll_step));
}

int kvl_filebrowser::get_detail_grade() const
{
    // Splits the slider in thirds: 0.2 gives 0.6 and grade 0, 0.5 gives 1.5 and grade 1, 0.9 gives
    // 2.7 and grade 2. The cast is there because this method is const and the slider's getValue is
    // not.
    const float r = 3.0f * const_cast<kvl_slider_ui_zoom&>(detail_slider).getValue();
    if (r > 2)
        return 2;
    if (r > 1)
        return 1;
    return 0;
}

// -------------------------------------------------------------- shortcuts

void kvl_filebrowser::add_shortcut(const wxString& path)
{
    // The limit also keeps the callback ids within the range that callback() accepts for
    // shortcuts.
    if (shortcut_items.size() >= max_shortcuts)
        return;
    for (const auto& s : shortcut_items)
        if (s->filename == path)
            return;
    kvl_wptr<kvl_filebrowseritem> item = make_item(1);
    item->set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)),
                       id_first_shortcut + static_cast<int>(shortcut_items.size()));
    item->set_filename(path, 0);
    shortcut_items.push_back(item);
}

void kvl_filebrowser::remove_shortcut(const wxString& path)
{
    for (auto it = shortcut_items.begin(); it != shortcut_items.end();) {
        if ((*it)->filename == path) {
            if (kvl_widget::mr)
                kvl_widget::mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(it->get())));
            // erase returns the next item, so the loop steps forward by hand only when nothing was
            // removed.
            it = shortcut_items.erase(it);
        } else {
            ++it;
        }
    }
    // callback() turns the id back into an index. Without new ids, the shortcuts behind a removed
    // one would open their neighbour's folder.
    for (size_t i = 0; i < shortcut_items.size(); ++i)
        shortcut_items[i]->set_callback(kvl_wptr<kvl_widget>(static_cast<kvl_panel*>(this)),
                                        id_first_shortcut + static_cast<int>(i));
}

void kvl_filebrowser::load_shortcuts()
{
    kvl_singleton_ref<kvl_config> conf;
    const wxArrayString stored = conf->getStringArray(section, "shortcuts", wxArrayString());
    // add_shortcut also drops doubles and stops at the limit, so a stored list needs no check of
    // its own.
    for (const wxString& s : stored)
        add_shortcut(s);
    // With nothing stored, the home folder gives the list one shortcut to begin with.
    if (shortcut_items.empty())
        add_shortcut(home_folder());
}

void kvl_filebrowser::save_shortcuts()
{
    wxArrayString paths;
    for (const auto& s : shortcut_items)
        paths.Add(s->filename);
    kvl_singleton_ref<kvl_config> conf;
    conf->setStringArray(section, "shortcuts", paths);
}

// ---------------------------------------------------------- file operations

void kvl_filebrowser::Copy(kvl_wptr<kvl_filebrowseritem> item)
{
    // An item outside the selection is selected first, which without modifier keys replaces the
    // selection. The keyboard passes no item, and the selection is taken as it stands.
    if (item && !is_selected(item->filename))
        add_to_selection(item->filename);
    clipboard = selection;
    clipboard_is_copy = true;
}

void kvl_filebrowser::Cut(kvl_wptr<kvl_filebrowseritem> item)
{
    if (item && !is_selected(item->filename))
        add_to_selection(item->filename);
    // Cutting only notes the paths; the files stay in place until Paste moves them.
    clipboard = selection;
    clipboard_is_copy = false;
}

void kvl_filebrowser::Paste(const wxString& target)
{
    // A target that is a file, or an empty one, means the folder on screen.
    const wxString folder = wxFileName::DirExists(target) ? target : get_current_directory();
    // What could not go stays on the clipboard, for another try.
    std::vector<wxString> left;
    kvl_fileops::paste(kvl_fileops::in_listing_order(clipboard, directory_entries), clipboard_is_copy, folder,
                       &left);
    // A paste that went through entirely leaves the clipboard empty, after Copy as well as after
    // Cut.
    clipboard = std::set<wxString>(left.begin(), left.end());
    rescan_directory();
}

void kvl_filebrowser::Paste(kvl_wptr<kvl_filebrowseritem> item)
{
    Paste(item ? item->filename : wxString());
}

void kvl_filebrowser::OnPaste(wxCommandEvent&)
{
    Paste(wxString());
}

void kvl_filebrowser::Rename(kvl_wptr<kvl_filebrowseritem> item)
{
    if (!item)
        return;
    if (!is_selected(item->filename))
        add_to_selection(item->filename);
    wxString name, ext;
    // The name is offered without its extension, as rename_entries gives each entry its own back.
    // For "Take_07.wav" the box shows "Take_07", and accepting that for several files counts on
    // from 07.
    wxFileName::SplitPath(item->filename, nullptr, &name, &ext);
    wxString message, caption;
    if (item->is_directory()) {
        message = _("Enter new directory name");
        caption = _("Rename Directory");
    } else {
        caption = _("Rename File");
        message = selection.size() > 1
                      ? _("Enter name template for multi-rename\n\nName_000.ext -> Name_000.ext, Name_001.ext ..")
                      : _("Enter new file name");
    }
    const std::optional<wxString> typed = kvl_editabletextbutton::ask_text(message, caption, name);
    if (!typed)
        return;
    // Listing order makes the counter follow the rows as they stand on screen.
    kvl_fileops::rename_entries(get_current_directory(), selection_in_listing_order(), *typed);
    rescan_directory();
}

void kvl_filebrowser::Delete(kvl_wptr<kvl_filebrowseritem> item)
{
    if (!item)
        return;
    if (!is_selected(item->filename))
        add_to_selection(item->filename);
    // False means that nothing was removed, so the listing on screen still holds.
    if (kvl_fileops::delete_entries(selection_in_listing_order()))
        rescan_directory();
}

void kvl_filebrowser::CreateDirectory()
{
    const std::optional<wxString> typed =
        kvl_editabletextbutton::ask_text(_("Create Directory"), _("Enter name for new directory"), _("New directory"));
    if (!typed)
        return;
    kvl_fileops::create_directory(get_current_directory(), *typed);
    rescan_directory();
}

void kvl_filebrowser::OnCreateDirectory(wxCommandEvent&)
{
    CreateDirectory();
}

void kvl_filebrowser::Move(const wxString& source, const wxString& folder)
{
    kvl_fileops::move_into(source, folder);
}

// ------------------------------------------------------------ input

void kvl_filebrowser::on_activate(uint8_t on)
{
    // Called with 1 on hover and 0 on leaving, so keys and wheel reach the browser while the
    // pointer is on it.
    if (on) {
        mouse_receiver::mutual_receiver_register_for_receiving();
        key_receiver::mutual_receiver_register_for_receiving();
    } else {
        mouse_receiver::mutual_receiver_remove_from_receivers();
        key_receiver::mutual_receiver_remove_from_receivers();
    }
}

t_eventreceiver_event_result kvl_filebrowser::event_happened(kvl_wxkeyevent event)
{
    // Keys that the browser has no use for are answered with consumed as well, here and at the
    // end.
    if (event.kind != kvl_wxkeyevent::character || is_minimized_horizontal())
        return consumed;
    const bool shift = held(WXK_SHIFT), ctrl = held(WXK_CONTROL);
    const int key = event.GetKeyCode();
    const int entries = static_cast<int>(directory_entries.size());
    switch (key) {
    case WXK_BACK:
        goto_parent();
        break;
    case WXK_RETURN: {
        if (cursor == 0) {
            goto_parent();
            break;
        }
        // The cursor can lie past the end of a shorter list, so it is checked before it serves as
        // an index. A file under the cursor is left alone.
        if (cursor >= 1 && cursor <= entries && wxFileName::DirExists(directory_entries[cursor - 1]))
            change_directory(directory_entries[cursor - 1]);
        break;
    }
    case WXK_ESCAPE:
        go_minimized_horizontal();
        // ImGui takes the collapsed state before a window begins, so the fold is noted here and
        // applied by the next render.
        m_collapse_next = true;
        break;
    case WXK_SPACE:
        if (cursor >= 1 && cursor <= entries)
            add_to_selection(directory_entries[cursor - 1]);
        break;
    case WXK_UP:
        handle_cursorkey(1, shift, ctrl);
        break;
    case WXK_DOWN:
        handle_cursorkey(0, shift, ctrl);
        break;
    default:
        if (!ctrl)
            break;
        // Ctrl with a letter arrives as the letter's control code or as the letter.
        switch (key) {
        case 'a':
        case 'A':
        case 1:
            select_all();
            break;
        case 'c':
        case 'C':
        case 3:
            Copy(kvl_wptr<kvl_filebrowseritem>());
            break;
        case 'v':
        case 'V':
        // A control code is the letter's place in the alphabet: V is the 22nd letter.
        case 22:
            // Nothing is pasted while the folder on screen is itself on the clipboard, as it would
            // go into itself.
            if (!clipboard.empty() && !clipboard.count(get_current_directory()))
                Paste(get_current_directory());
            break;
        case 'x':
        case 'X':
        case 24:
            Cut(kvl_wptr<kvl_filebrowseritem>());
            break;
        default:
            break;
        }
    }
    return consumed;
}

t_eventreceiver_event_result kvl_filebrowser::event_happened(wxMouseEvent event)
{
    // A rotation of 0 is a mouse event without the wheel; like a wheel turn outside the panel it
    // is passed on to other receivers.
    if (event.GetWheelRotation() == 0 || is_minimized_horizontal() || !pointer_inside())
        return pass_on;
    bool down = event.GetWheelRotation() <= 0;
    if (mousewheel_reversed())
        down = !down;
    wheel(down, held(WXK_CONTROL));
    return consumed;
}

void kvl_filebrowser::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_panel::pointer_callback(zs);
    if (zs.state == kvl_zs::hover)
        on_activate(1);
    else if (zs.state == kvl_zs::leave || zs.state == kvl_zs::pressed_elsewhere)
        on_activate(0);
    else if (zs.state == kvl_zs::right_release) {
        wxMenu menu;
        // Shown greyed out while the clipboard is empty.
        menu.Append(id_menu_paste, _("Paste"))->Enable(!clipboard.empty());
        menu.Append(id_menu_create_directory, _("Create Directory"));
        menu.Bind(wxEVT_MENU, &kvl_filebrowser::OnPaste, this, id_menu_paste);
        menu.Bind(wxEVT_MENU, &kvl_filebrowser::OnCreateDirectory, this, id_menu_create_directory);
        kvl_show_rightclick_popupmenu(this, menu);
    }
}

void kvl_filebrowser::callback(KVL_CALLBACK cb)
{
    kvl_panel::callback(cb);
    const int kind = cb.kind_number();
    const int id = cb.id_number();
    if (kind == 0 || kind == 1 || kind == kvl_zs::hover)
        on_activate(1);
    else if (kind == kvl_zs::pressed_elsewhere)
        on_activate(0);
    if (id == id_parent_item && kind == kvl_zs::double_click) {
        goto_parent();
    } else if (id == id_reload && kind == kvl_zs::release) {
        rescan_directory();
    } else if (id == id_path_field && kind == 17) {
        // The field may hold any text; change_directory ignores what is no folder.
        change_directory(path_field.getText());
    } else if (id >= id_first_shortcut && id < id_first_shortcut + static_cast<int>(max_shortcuts) &&
               kind == kvl_zs::double_click) {
        const size_t i = static_cast<size_t>(id - id_first_shortcut);
        // A shortcut may name a file, which is not opened as a folder. One whose target is gone
        // gets past this test, but change_directory then does nothing.
        if (i < shortcut_items.size() && !wxFileName::FileExists(shortcut_items[i]->filename))
            change_directory(shortcut_items[i]->filename);
    } else if (id > id_first_row && id < id_first_row + static_cast<int>(file_buttons.size())) {
        const int i = id - id_first_row;
        kvl_filebrowseritem& row = *file_buttons[static_cast<size_t>(i)];
        if (kind == kvl_zs::release) {
            // A selected row released over a drop target ends a drag. Selecting it as a plain
            // click does would cut the selection down to this one row, so the selection is kept.
            const bool keep = kvl_widget::mr && kvl_widget::mr->drop_target && is_selected(row.filename);
            if (!keep && !row.filename.empty())
                add_to_selection(row.filename);
            // The reverse of row_of_cursor: row 3 with first_entry 45 is cursor 48. The anchor
            // goes along, so a following Shift and arrow key extends from the clicked row.
            cursor = range_anchor = i + first_entry;
        } else if (kind == kvl_zs::double_click && !row.filename.empty()) {
            // Folders are opened here; of the files, those with the extension "kvl" go to the hook
            // if one is set.
            if (wxFileName::DirExists(row.filename))
                change_directory(row.filename);
            else if (wxFileName(row.filename).GetExt() == "kvl" && open_show_hook)
                open_show_hook(row.filename);
        }
    }
}

// --------------------------------------------------------------- drawing

void kvl_filebrowser::render()
{
    // The frame end takes a finished listing over.
    apply_finished_listing();
    const ImGuiContext* g = ImGui::GetCurrentContext();
    // ImGui windows can only be begun inside a frame. The listing was taken over before this test,
    // so it does not depend on one.
    if (!g || !g->WithinFrameScope)
        return;
    if (!floating && sizer_slot_hook) {
        const BBOX slot = sizer_slot_hook(*this);
        ImGui::SetNextWindowSize(ImVec2(slot.x2 - slot.x1, 0.9f * (slot.y2 - slot.y1)), ImGuiCond_Always);
        // The slot counts y from the bottom and ImGui from the top: with a window height of 1000,
        // a slot that ends at 300 starts at 700.
        ImGui::SetNextWindowPos(ImVec2(slot.x1, float(kvl_widget::hoehe) - slot.y2), ImGuiCond_Always);
    }
    // Both flags work for one frame, and folding goes first. Without either, the window starts
    // folded only if ImGui has no state for it yet; after that the user's choice stands.
    if (m_collapse_next) {
        ImGui::SetNextWindowCollapsed(true, ImGuiCond_Always);
        m_collapse_next = false;
    } else if (m_force_open) {
        ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
        m_force_open = false;
    } else {
        ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(100, 100), ImVec2(1000, 1000));
    // With this flag removed, a click brings the browser in front of other windows.
    const int flags = sizer_member_get_imgui_standard_window_flags() & ~ImGuiWindowFlags_NoBringToFrontOnFocus;
    window_open = ImGui::Begin(window_title, nullptr, flags);
    // The draw list keeps the pointer and calls back when the frame is drawn, so the browser must
    // live until then.
    if (window_open)
        ImGui::GetWindowDrawList()->AddCallback(render_filebrowser_cb, this);
    // The window has just been opened or folded; with the dock choice on, it goes back to its
    // slot.
    if (window_open != m_last_open && dock_choice.getValue() > 0.5f)
        floating = false;
    const bool was_floating = floating;
    sizer_member_check_floating_status();
    // Floating changed while the window was neither opened nor folded. This frame's window has
    // already begun, so keeping it open has to wait for the next one.
    if (floating != was_floating && window_open == m_last_open)
        m_force_open = true;
    // Stored after both comparisons above, which need the state of the last frame.
    m_last_open = window_open;
    // ImGui wants End for each Begin, even when Begin returned false.
    ImGui::End();
    // The toolkit's drag feedback serves only its own kinds of widget, and
    // the rows draw inside the window's callback, outside the ImGui frame: a
    // dragged row's preview is opened here.
    if (kvl_widget::mr && kvl_widget::mouse_dragging_distance_in_pixels() > drag_preview_distance_px) {
        kvl_widget* active = kvl_widget::mr->active_widget.get();
        for (const auto& row : file_buttons)
            if (row.get() && static_cast<kvl_widget*>(row.get()) == active)
                row->render_during_drag();
    }
}

void kvl_filebrowser::render_filebrowser_cb(const ImDrawList*, const ImDrawCmd* cmd)
{
    auto* self = static_cast<kvl_filebrowser*>(cmd->UserCallbackData);
    if (!self)
        return;
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    BBOX px = scope.box;
    self->sizer_member_adapt_windowsize_to_floating_state(px);
    const float w = px.x2 - px.x1, h = px.y2 - px.y1;
    if (w <= 0 || h <= 0)
        return;
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    self->translate_pixelsize(wxRealPoint(px.x1, px.y1));
    self->scale_to_pixelsize(wxRealPoint(w, h));
    self->render_ui();
    // The width is panel_units whatever the window's size, and the height follows its proportions:
    // 400 by 800 pixels give a box twice as high as wide. Set after drawing, it serves the next
    // pass.
    self->set_box(BBOX(0, 0, panel_units, panel_units * h / w));
}

void kvl_filebrowser::render_ui()
{
    // The listing may have finished between render and this callback, so it is asked for once
    // more.
    apply_finished_listing();
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    const float w = box.x2 - box.x1, h = box.y2 - box.y1;
    panel_color = body_colour;
    body_colour.set_color();
    kvl_panel::render();
    enable();
    // Too narrow for any content, as when folded: the body alone is drawn and the scrollbar is
    // switched off.
    if (w < min_panel_width) {
        scrollbar_enabled = false;
        disable();
        return;
    }
    scrollbar_enabled = true;
    // Leaves 0.2 free on the left and 0.5 on the right: a width of 10 gives 9.3 for the content.
    const float content_w = std::max(min_panel_width, w - 0.7f);
    // Starts at the top edge. Each item first moves the origin down by its own height and then
    // draws upwards from it; the small step in z keeps items from sharing one depth.
    kvl_glTranslated(0.2f, box.y1 + h, 0.0001f);
    // From here on one unit of height is one row, which is how the items give their heights.
    kvl_glScaled(1, row_unit, 1);
    size_t parity = 0;
    for (auto& s : shortcut_items) {
        kvl_glTranslated(0, -s->get_render_height(), 0.0001f);
        s->set_box(BBOX(0, 0, content_w, s->get_render_height()));
        row_colour(parity++).set_color();
        s->render();
    }
    // Three gaps of 0.5 and two lines of 1 add up to 3.5 units, within the 4 that
    // get_visible_button_count sets aside.
    kvl_glTranslated(0, -0.5f, 0);
    kvl_glTranslated(0, -1.0f, 0.0001f);
    path_field.set_box(BBOX(0, 0, content_w, 1));
    row_colour(0).set_color();
    path_field.render();
    kvl_glTranslated(0, -0.5f, 0);
    kvl_glTranslated(0, -1.0f, 0.0001f);
    // The slider gets half of what is left beside the two square buttons: 9.3 gives 3.9, with
    // Reload from 4.0 to 5.0 and the dock choice from 5.1 to 6.1. The narrowest panel would give
    // 0, so 0.05 is the least.
    const float slider_w = (content_w - 1.5f) * 0.5f < 0.1f ? 0.05f : (content_w - 1.5f) * 0.5f;
    detail_slider.set_box(BBOX(0, 0, slider_w, 1));
    detail_slider.render();
    reload_button.set_box(BBOX(slider_w + 0.1f, 0, slider_w + 1.1f, 1));
    row_base.set_color();
    reload_button.render();
    dock_choice.set_box(BBOX(slider_w + 1.2f, 0, slider_w + 2.2f, 1));
    dock_choice.render();
    kvl_glTranslated(0, -0.5f, 0);

    // Makes and names the rows before the loop draws them, so that scrolling and a new listing
    // show in this same pass.
    update_rows();
    const unsigned visible = get_visible_button_count();
    const float step = get_vertical_step();
    // More rows may exist than fit, left from a higher panel; they are not drawn.
    for (size_t i = 0; i < file_buttons.size() && i < visible; ++i) {
        kvl_filebrowseritem& row = *file_buttons[i];
        if (row.filename.empty())
            continue;
        kvl_glTranslated(0, -step, 0.0001f);
        row.set_box(BBOX(0, 0, content_w, step));
        // The parent row keeps its plain colour, even if its path is among the selected ones.
        if (i > 0 && is_selected(row.filename))
            selected_colour.set_color();
        else
            row_colour(i).set_color();
        row.render();
        // Drawn after the row, so that the outline lies on top of it.
        if (static_cast<int>(i) == row_of_cursor(cursor)) {
            cursor_colour.set_color();
            row.box.do_gl_outline();
        }
    }
    disable();
}
