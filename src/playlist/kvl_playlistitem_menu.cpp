// The cell's kind changes, the common kind of a selection and the cell's
// context menu.
#include "playlist/kvl_playlistitem.h"

#include "playlist/imgui_panel_scope.h"

#include <imgui.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <wx/intl.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {
// A menu text through the catalogue, as ImGui takes it.
std::string menu_text(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

std::string shortcut(const char* key)
{
    return (kvl_get_modifier_key_name() + "+" + key).utf8_string();
}

// The main frame's Cut, Copy and Paste: the pressed widget is the focused one.
enum class clipboard_command { cut, copy, paste };
void run_clipboard_command(clipboard_command what)
{
    kvl_widgetregistry* mr = kvl_widget::mr;
    if (!mr)
        return;
    if (what != clipboard_command::paste)
        mr->copied_widget = mr->pressed_widget;
    kvl_widget* focused = mr->pressed_widget.get();
    if (!focused)
        return;
    if (what == clipboard_command::cut)
        focused->on_cut();
    else if (what == clipboard_command::copy)
        focused->on_copy();
    else
        focused->on_paste();
}

// The kinds that cannot be edited together.
bool alone_only(int type)
{
    return type == kvl_plitem_keystone || type == kvl_plitem_cond_time || type == kvl_plitem_cond_date;
}

struct kind_entry {
    const char* label;
    t_playlist_item_type type;
};
} // namespace

// ------------------------------------------------------------ kind changes

std::set<kvl_wptr<kvl_playlistitem>> kvl_playlistitem::playlistitem_set_type_on_selected(
    kvl_playlistcontainer& container, t_playlist_item_type kind)
{
    const std::set<kvl_wptr<kvl_playlistitem>> selection = container.selected_items;
    std::set<kvl_wptr<kvl_playlistitem>> made;
    for (const kvl_wptr<kvl_playlistitem>& old : selection) {
        const wxPoint place = old->pos; // an empty handle throws "Null pointer"
        kvl_wptr<kvl_playlistitem> cell = container.grid_create_item_at(place, kind);
        container.set_active_item_at(place);
        made.insert(cell);
    }
    container.playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    return made;
}

kvl_wptr<kvl_playlistitem> kvl_playlistitem::playlistitem_set_type_on_singular(wxPoint place,
                                                                             kvl_playlistcontainer& container,
                                                                             t_playlist_item_type kind)
{
    if (!container.get_item_at(place))
        return {};
    kvl_wptr<kvl_playlistitem> cell = container.grid_create_item_at(place, kind);
    container.set_active_item_at(place);
    container.playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    return cell;
}

int kvl_playlistitem::common_type_of(const std::set<kvl_wptr<kvl_playlistitem>>& selection)
{
    size_t cells = 0;
    for (const auto& h : selection)
        if (h)
            ++cells;
    if (cells == 0)
        return kvl_plitem_nothing_selected;
    int common = -1;
    for (const auto& h : selection) {
        const kvl_playlistitem* cell = h.get();
        if (!cell)
            continue;
        if (common == -1)
            common = cell->item_type;
        if (cells >= 2 && alone_only(cell->item_type))
            return kvl_plitem_no_common_kind;
        if (cell->item_type != common)
            return kvl_plitem_no_common_kind;
    }
    return common;
}

// ------------------------------------------------------------ context menu

wxString kvl_playlistitem::get_context_popup_name() const
{
    return wxString::Format("p%d_%d", pos.x, pos.y);
}

void kvl_playlistitem::show_imgui_contextmenu()
{
    if (!container || container->active_item.get() != this || !imgui_panel_scope::frame_open())
        return;
    if (!(pointer_inside() || keep_imgui_contextmenu_open))
        return;
    // A kind change in the menu replaces this cell in the grid; it stays alive
    // until the menu is done with it.
    std::shared_ptr<kvl_playlistitem> hold;
    {
        const std::shared_ptr<kvl_playlistitem> key(std::shared_ptr<kvl_playlistitem>(), this);
        auto it = kvl_playlistcontainer::created_playlistitems.find(key);
        if (it != kvl_playlistcontainer::created_playlistitems.end())
            hold = *it;
    }
    const std::string name = get_context_popup_name().utf8_string();
    // ImGui would open the menu where it last saw the pointer over one of its
    // windows: over the widget tree it is given no pointer. The menu opens at
    // the pointer that opened it, as the cue comment's does.
    const wxPoint pointer = getMousePositionInWindowsPixels();
    ImGui::SetNextWindowPos(ImVec2(float(pointer.x), float(pointer.y)), ImGuiCond_Appearing, ImVec2(0, 0));
    if (ImGui::BeginPopupContextVoid(name.c_str(), ImGuiPopupFlags_MouseButtonRight)) {
        show_imgui_contextmenu_content(pos);
        ImGui::EndPopup();
    }
    keep_imgui_contextmenu_open = ImGui::IsPopupOpen(name.c_str());
}

void kvl_playlistitem::show_imgui_contextmenu_content(wxPoint place)
{
    if (!container)
        return;
    kvl_playlistcontainer& list = *container;
    const auto kind = [&list](const kind_entry& k) {
        if (ImGui::MenuItem(menu_text(k.label).c_str()))
            playlistitem_set_type_on_selected(list, k.type);
    };

    kind({"Clip Trigger", kvl_plitem_trigger});
    if (ImGui::MenuItem(menu_text("Clip Subtitle").c_str())) {
        playlistitem_set_type_on_selected(list, kvl_plitem_trigger);
        if (auto* trigger = dynamic_cast<kvl_playlistitem_trigger*>(list.active_item.get()))
            trigger->init_as_textitem();
    }
    kind({"Clip Fade", kvl_plitem_fade});
    kind({"Clip Stop", kvl_plitem_clear});
    ImGui::Separator();
    if (ImGui::MenuItem(menu_text("Clear").c_str(), "Del"))
        playlistitem_set_type_on_selected(list, kvl_plitem_none);
    if (ImGui::MenuItem(menu_text("Cut").c_str(), shortcut("X").c_str()))
        run_clipboard_command(clipboard_command::cut);
    if (ImGui::MenuItem(menu_text("Copy").c_str(), shortcut("C").c_str()))
        run_clipboard_command(clipboard_command::copy);
    if (ImGui::MenuItem(menu_text("Paste").c_str(), shortcut("V").c_str()))
        run_clipboard_command(clipboard_command::paste);
    ImGui::Separator();
    if (ImGui::BeginMenu(menu_text("Progress").c_str())) {
        for (const kind_entry& k : {kind_entry{"Go to Start", kvl_plitem_goto_start},
                                    kind_entry{"Auto Step", kvl_plitem_advance},
                                    kind_entry{"Frame Step", kvl_plitem_frame_step},
                                    kind_entry{"Time Condition", kvl_plitem_cond_time},
                                    kind_entry{"Date Condition", kvl_plitem_cond_date}})
            kind(k);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(menu_text("Timeline").c_str())) {
        if (ImGui::MenuItem(menu_text("Timeline").c_str())) {
            undomanager_undo_group_scope group(kvl_undo_check_none);
            playlistitem_set_type_on_selected(list, kvl_plitem_timeline);
        }
        kind({"Timeline Stop", kvl_plitem_timeline_stop});
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(menu_text("Input/Output").c_str())) {
        for (const kind_entry& k :
             {kind_entry{"IO Command", kvl_plitem_io}, kind_entry{"DMX Command", kvl_plitem_send_dmx},
              kind_entry{"MIDI Command", kvl_plitem_send_midi}, kind_entry{"System Command", kvl_plitem_sys_command},
              kind_entry{"OSC Command", kvl_plitem_send_osc}, kind_entry{"PJLINK Command", kvl_plitem_pjlink},
              kind_entry{"Shutdown Command", kvl_plitem_shutdown}, kind_entry{"Javascript", kvl_plitem_javascript},
              kind_entry{"Reset Counter", kvl_plitem_reset_counter},
              kind_entry{"Load Keystone", kvl_plitem_keystone}, kind_entry{"Load Show", kvl_plitem_load_show}})
            kind(k);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::BeginMenu(menu_text("Change playlist").c_str())) {
        struct alter {
            const char* label;
            unsigned char insert, cue, column;
        };
        for (const alter& a : {alter{"Insert cell", 1, 0, 0}, alter{"Remove cell", 0, 0, 0},
                               alter{"Insert cue", 1, 1, 0}, alter{"Remove cue", 0, 1, 0},
                               alter{"Insert column", 1, 0, 1}, alter{"Remove column", 0, 0, 1}})
            if (ImGui::MenuItem(menu_text(a.label).c_str()))
                list.grid_alter(place, a.insert, a.cue, a.column);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::BeginMenu(menu_text("Color/Label").c_str())) {
        const wxString current = getText();
        wxString label = current;
        ImGui::LabelColorMenu edit(label, cell_color, plitem_color_favourites_array);
        if (edit.changed) {
            const std::set<kvl_wptr<kvl_playlistitem>> selection = list.selected_items;
            const bool label_untouched = label.length() == current.length() && label == current;
            for (const kvl_wptr<kvl_playlistitem>& h : selection) {
                if (label_untouched)
                    h->cell_color = cell_color;
                else
                    h->cell_text = label;
                h->post_edit_base_item();
            }
        }
        ImGui::EndMenu();
    }
}
