/*
 * Draws one browser row and turns pointer and menu events on it into calls on the browser, which
 * holds the selection and the clipboard. set_filename puts the row on a path and clears what was
 * known of the former one; render then fetches the file's record through check_fileinfo, which
 * builds the texts and uploads the thumbnail. A release over another widget runs from
 * pointer_callback to drop_selection_on, and a drop on a folder row comes in through
 * on_drop_files. The browser pointer may be null, so methods test it before use. Rendering and
 * destruction touch a GL texture and need its context current.
 */
#include "browser/kvl_filebrowseritem.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "browser/kvl_browser_fileops.h"
#include "browser/kvl_filebrowser.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_operator_request.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr float height_names = 1.0f;
constexpr float height_info = 2.25f;
constexpr float height_thumbs = 4.0f;
// Width in pixels a row must exceed before render draws the thumbnail; on narrower rows it would
// cover the text.
constexpr float thumbnail_min_item_px = 200.0f;
constexpr int default_position = -33;
// Target types a release drops the selection on.
constexpr kvl_wtype type_bottom_left_panel = kvl_wt::linksunten;
constexpr kvl_wtype type_layer_manager = 4;
constexpr kvl_wtype type_editor = 9;
// 53 and 54 are this class's own file_type and shortcut_type, so a release over another row ends
// in that row's on_drop_files.
constexpr kvl_wtype drop_types[] = {13, 14, 26, 41, 53, 54, 60};

// Opens a path as media and makes a clip of it; empty when it is no media.
kvl_wptr<kvl_clip> clip_of(const wxString& path)
{
    if (!kvl_widget::mc || !kvl_track::create_clip_hook)
        return {};
    kvl_cached_media* media = kvl_widget::mc->openMedia(path, 0, 0);
    if (!media)
        return {};
    return kvl_track::create_clip_hook(media);
}

} // namespace

kvl_filebrowseritem::kvl_filebrowseritem(uint8_t shortcut) : is_shortcut(shortcut)
{
    // Bound without an id, so a command from whichever menu fill_menu built reaches on_menu, which
    // sorts them by id.
    Bind(wxEVT_MENU, &kvl_filebrowseritem::on_menu, this);
}

kvl_filebrowseritem::~kvl_filebrowseritem()
{
    // 0 means no thumbnail was ever uploaded, so there is nothing to delete. The GL context must
    // still be current here.
    if (texture) {
        GLuint t = texture;
        glDeleteTextures(1, &t);
    }
}

kvl_filebrowser* kvl_filebrowseritem::browser() const
{
    return kvl_widget::fb;
}

void kvl_filebrowseritem::set_filename(const wxString& path, uint8_t parent)
{
    // A shortcut with an empty path stands for "This PC"; the parent flag wins over all other
    // naming. A bare drive such as "C:" is shown whole instead of being split by wxFileName.
    filename = path;
    if (parent)
        display_name = "..";
    else if (is_shortcut)
        display_name = path.empty() ? _("This PC") : path;
    else if (path.length() == 2 && path[1] == ':')
        display_name = path;
    else
        display_name = wxFileName(path).GetFullName();
    // Drops the record, the texts and the thumbnail flag of the former path, so the row can't show
    // another file's information. The GL texture itself stays and is refilled by the next upload.
    fileinfo = kvl_fileinfo();
    texture_filled = false;
    // Tested once per path, which keeps drawing free of disk access for it; fill_menu and
    // on_drop_files ask the disk again before they act.
    directory_flag = !path.empty() && wxFileName::DirExists(path);
    size_text.clear();
    info_text.clear();
}

float kvl_filebrowseritem::get_render_height() const
{
    if (is_shortcut)
        return height_names;
    const kvl_filebrowser* b = browser();
    switch (b ? b->get_detail_grade() : 0) {
    case 2:
        return height_thumbs;
    case 1:
        return height_info;
    default:
        return height_names;
    }
}

wxString kvl_filebrowseritem::info_line(const kvl_fileinfo& f)
{
    wxString t;
    if (f.width && f.height)
        t << f.width << "x" << f.height;
    // Still pictures are recorded with 1 fps and 1 frame, so both tests leave rate and length out
    // of their line.
    if (f.fps > 1) {
        t << " / " << f.fps << " fps";
        if (f.frames > 1) {
            // Whole seconds by integer division: 2250 frames at 25 fps are 90 s, shown as "01:30";
            // from 3600 s on the hours are added, so 5400 s reads "01:30:00".
            const uint64_t seconds = f.frames / f.fps;
            const wxTimeSpan span = wxTimeSpan::Seconds(static_cast<wxLongLong_t>(seconds));
            t << " / " << span.Format(seconds < 3600 ? "%M:%S" : "%H:%M:%S");
        }
    }
    if (!f.video_codec.empty())
        t << " / " << f.video_codec;
    if (!f.audio_codec.empty())
        t << "/" << f.audio_codec;
    return t;
}

wxString kvl_filebrowseritem::drag_text(size_t n)
{
    // An empty selection still counts as one file, the row under the pointer: 0 gives " 1 File", 3
    // gives " 3 Files".
    n = std::max<size_t>(n, 1);
    return wxString::Format(" %zu File%s", n, n > 1 ? "s" : "");
}

void kvl_filebrowseritem::check_fileinfo()
{
    // Called on each drawing at grade 1 or 2, so this test ends the asking: a valid record is
    // kept, and requestable 0 marks a file that gave none. Until one of these holds, the next
    // drawing asks the browser again.
    if (fileinfo.valid == 1 || fileinfo.requestable == 0 || directory_flag || filename.empty())
        return;
    kvl_filebrowser* b = browser();
    if (!b)
        return;
    fileinfo = b->get_fileinfo(filename);
    size_text = fileinfo.size_text;
    info_text = info_line(fileinfo);
    if (fileinfo.has_pixels())
        upload_thumbnail();
}

void kvl_filebrowseritem::upload_thumbnail()
{
    // The texture name is made once and reused for later paths, so changing the path leaks no
    // texture.
    if (!texture) {
        GLuint t = 0;
        glGenTextures(1, &t);
        texture = t;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The thumbnail rows follow each other without padding; a larger alignment could make GL read
    // past a row's end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kvl_fileinfo::thumb_side, kvl_fileinfo::thumb_side, 0, GL_BGR,
                 GL_UNSIGNED_BYTE, fileinfo.pixels());
    // The minifying filter set above reads mipmaps; without them the texture would be incomplete
    // and not sample properly.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    texture_filled = true;
}

void kvl_filebrowseritem::render()
{
    if (is_shortcut) {
        // Shows just the last folder: "/Volumes/Show/Clips" becomes "Clips". A path that ends in a
        // slash leaves nothing after it, so the next line falls back to the whole name.
        const wxString shown = filename.empty() ? display_name : display_name.AfterLast('/');
        button_text = shown.empty() ? display_name : shown;
        kvl_textbutton::render();
        return;
    }
    const kvl_filebrowser* b = browser();
    const int grade = b ? b->get_detail_grade() : 0;
    if (grade >= 1)
        check_fileinfo();
    const BBOX full = box;
    // Folders, and files whose record has not come yet, are drawn as a plain name over the full
    // row, even at the higher grades.
    const bool info = grade >= 1 && !directory_flag && fileinfo.valid == 1;
    if (!info) {
        button_text = display_name;
        kvl_textbutton::render();
    } else {
        const float h = full.y2 - full.y1;
        // The name on top, the information line below it, both on the row's
        // colour: the label leaves its text colour current.
        glcolor row;
        row.read_current();
        // kvl_textbutton draws into box, so box is narrowed for each of the two texts. y grows
        // upwards: the half from the middle to y2 is the upper one.
        box = BBOX(full.x1, full.y1 + h * 0.5f, full.x2, full.y2);
        button_text = display_name;
        kvl_textbutton::render();
        row.set_color();
        box = BBOX(full.x1, full.y1, full.x2, full.y1 + h * 0.5f);
        button_text = size_text + " " + info_text;
        kvl_textbutton::render();
        // Must be put back before getExtents, which is to measure the full row, and before render
        // returns, since the row is more than its lower half.
        box = full;
        const BBOX px = getExtents();
        if (grade == 2 && std::abs(px.x2 - px.x1) > thumbnail_min_item_px && fileinfo.width && fileinfo.height &&
            texture_filled) {
            // The thumbnail takes the middle 80% of the row's height at 4:3, with a gap of 0.05 to
            // the right edge: for h = 4 it is 3.2 high and about 4.27 wide.
            const float th = h * 0.8f, tw = th * 4.0f / 3.0f * (px.y2 - px.y1 != 0 ? 1.0f : 1.0f);
            const BBOX thumb(full.x2 - tw - 0.05f, full.y1 + h * 0.1f, full.x2 - 0.05f, full.y1 + h * 0.9f);
            draw_textured_outlined_rect(thumb, BBOX(0, 0, 1, 1), texture, 1, glcolor(1, 1, 1, 1),
                                        glcolor(0.75f, 0.75f, 0.75f, 1));
        }
    }
}

void kvl_filebrowseritem::render_during_drag()
{
    if (directory_flag)
        return;
    // ImGui windows may be opened only between NewFrame and the end of the frame, so a call at
    // another time draws nothing. The hold time keeps a plain click from flashing the preview.
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope || !ImGui::IsMouseDown(0) ||
        ImGui::GetIO().MouseDownDuration[0] < drag_preview_after_s)
        return;
    const ImVec2 m = ImGui::GetIO().MousePos;
    ImGui::SetNextWindowPos(ImVec2(m.x, m.y + 10), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::Begin("##FileBrowserItemDuringDrag", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
    const kvl_filebrowser* b = browser();
    ImGui::TextUnformatted(drag_text(b ? b->selection.size() : 1).utf8_string().c_str());
    // The v coordinates run from 1 to 0 because the thumbnail's rows are stored bottom row first.
    if (texture_filled)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(80, 45), ImVec2(0, 1),
                     ImVec2(1, 0));
    ImGui::End();
}

bool kvl_filebrowseritem::drop_selection_on(kvl_widget& target)
{
    // A drop of the operator's hand: the media core may ask about what it opens.
    const kvl_operator_request by_hand;
    kvl_filebrowser* b = browser();
    if (!b)
        return false;
    // A copy, so the set handed to the target stays the same even if the browser's selection
    // changes during the drop.
    const std::set<wxString> dropped = b->selection;
    const kvl_wtype type = target.getType();
    // Stands before the test for an empty selection: a delete is passed on with this row and does
    // not need selected paths.
    if (type == type_bottom_left_panel) {
        b->Delete(kvl_wptr<kvl_filebrowseritem>(this));
        return true;
    }
    if (dropped.empty())
        return false;
    if (type == type_layer_manager) {
        // Layers are added in the order the browser lists the files, not in the sorted order of
        // the set. A path that gives no clip is skipped and the rest go on, so the drop counts as
        // taken either way.
        for (const wxString& p : b->selection_in_listing_order()) {
            kvl_wptr<kvl_clip> clip = clip_of(p);
            if (clip && kvl_widget::tr)
                kvl_widget::tr->addLayer(clip, default_position, default_position);
        }
        return true;
    }
    if (type == type_editor) {
        for (const wxString& p : b->selection_in_listing_order())
            clip_of(p);
        return true;
    }
    if (std::find(std::begin(drop_types), std::end(drop_types), type) != std::end(drop_types)) {
        target.on_drop_files(dropped);
        return true;
    }
    return false;
}

void kvl_filebrowseritem::pointer_callback(ZEIGERSTATUS& zs)
{
    // The base class handles the event first, so its button state is up to date before a drop or a
    // menu, which may run for long, begins.
    kvl_textbutton::pointer_callback(zs);
    if (zs.state == kvl_zs::release && kvl_widget::mr) {
        kvl_widget* under = kvl_widget::mr->drop_target.get();
        // A release over the row itself is a click and not a drop.
        if (under && under != static_cast<kvl_widget*>(this))
            drop_selection_on(*under);
    } else if (zs.state == kvl_zs::right_release) {
        wxMenu menu;
        fill_menu(menu);
        kvl_show_rightclick_popupmenu(this, menu);
    }
}

void kvl_filebrowseritem::fill_menu(wxMenu& menu)
{
    kvl_filebrowser* b = browser();
    if (is_shortcut) {
        if (!filename.empty())
            menu.Append(id_edit_path, _("Edit Path"));
        // Offered only while there are two or more shortcuts, so this menu can't remove the last
        // one. The id is the one for Delete; on_menu tells the two apart by is_shortcut.
        if (b && b->shortcut_items.size() > 1)
            menu.Append(id_delete, _("Remove"));
        auto* add = new wxMenu;
        add->Append(id_add_home, _("Home"), _("Add home directory to shortcuts"));
        menu.AppendSubMenu(add, _("Add Shortcut"), _("Add Shortcut"));
        return;
    }
    menu.Append(id_cut, _("Cut"));
    menu.Append(id_copy, _("Copy"));
    bool paste = b && !b->clipboard.empty();
    // On a row that is not a plain file, Paste is off when the clipboard holds that same path,
    // since a folder can't go into itself.
    if (paste && !wxFileName::FileExists(filename))
        paste = !b->clipboard.count(filename);
    menu.Append(id_paste, _("Paste"))->Enable(paste);
    menu.AppendSeparator();
    menu.Append(id_rename, _("Rename"));
    menu.Append(id_delete, _("Delete"));
    if (wxFileName::DirExists(filename)) {
        menu.AppendSeparator();
        menu.Append(id_add_to_shortcuts, _("Add to shortcuts"));
        menu.Append(id_open_in_explorer, _("Open in Finder"));
    }
}

void kvl_filebrowseritem::on_menu(wxCommandEvent& e)
{
    kvl_filebrowser* b = browser();
    if (!b)
        return;
    kvl_wptr<kvl_filebrowseritem> self(this);
    switch (e.GetId()) {
    case id_copy:
        b->Copy(self);
        break;
    case id_cut:
        b->Cut(self);
        break;
    case id_paste:
        b->Paste(self);
        break;
    case id_rename:
        b->Rename(self);
        break;
    case id_delete:
        if (is_shortcut)
            b->remove_shortcut(filename);
        else
            b->Delete(self);
        break;
    case id_create_directory:
        b->CreateDirectory();
        break;
    case id_add_to_shortcuts:
        b->add_shortcut(filename);
        break;
    case id_open_in_explorer:
        if (!is_shortcut && wxFileName::DirExists(filename))
            open_in_system_filebrowser(filename);
        break;
    case id_edit_path:
        OnEditPath();
        break;
    case id_add_home:
        b->add_shortcut(wxGetHomeDir());
        break;
    case id_add_this_pc:
        // The empty path is the shortcut that set_filename names "This PC".
        b->add_shortcut("");
        break;
    default:
        break;
    }
}

void kvl_filebrowseritem::OnEditPath()
{
    const std::optional<wxString> typed =
        kvl_editabletextbutton::ask_text(_("Edit path for shortcut"), _("Edit Path"), filename);
    // No value leaves the shortcut as it is. An empty text is a value and turns the shortcut into
    // "This PC".
    if (typed)
        set_filename(*typed, 0);
}

bool kvl_filebrowseritem::on_drop_files(const std::set<wxString>& files)
{
    kvl_filebrowser* b = browser();
    // Rows that are no folder accept the drop and do nothing; true only says that it was handled
    // here, not that files were moved.
    if (is_shortcut || !wxFileName::DirExists(filename) || !b)
        return true;
    std::vector<wxString> ordered(files.begin(), files.end());
    // The listing is read again only when move_dropped reports true.
    if (kvl_fileops::move_dropped(ordered, filename))
        b->rescan_directory();
    return true;
}
