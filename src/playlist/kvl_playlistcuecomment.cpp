/*
 * Draws the header of a cue row and runs its popup menu, both from render in each frame. All
 * headers share one popup name, so a static handle to the owning comment decides which of them
 * fills the popup. Edits from the menu change the label, the colour or the whole list's numbering
 * and then ask the playlist for an undo checkpoint. Dragging the edge changes no single header but
 * the list's comment column.
 */
#include "playlist/kvl_playlistcuecomment.h"

#include "playlist/imgui_panel_scope.h"

#include <imgui.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_undo.h"

namespace {

// The default source of the button state, used while right_button_held is null.
bool toolkit_right_button_held()
{
    return wxGetMouseState().RightIsDown();
}

} // namespace

kvl_playlistcuecomment::kvl_playlistcuecomment(kvl_playlistcontainer* c) : container(c)
{
    // Only the right edge can be dragged: it sets the header column's width.
    resizing_enable(kvl_resize_right);
    edge_flags = 8;
}

kvl_playlistcuecomment::~kvl_playlistcuecomment() = default;

void kvl_playlistcuecomment::render()
{
    kvl_textbutton::render();
    bool (*held)() = right_button_held ? right_button_held : &toolkit_right_button_held;
    // The button is asked for only with the pointer inside. show_menu runs even without a request,
    // because ImGui needs an open popup submitted again in every frame.
    const bool open_request = pointer_inside() != 0 && held();
    const wxPoint p = getMousePositionInWindowsPixels();
    show_menu(open_request, float(p.x), float(p.y));
}

void kvl_playlistcuecomment::resize_update_bbox(BBOX& new_box)
{
    double w = double(new_box.x2) - double(new_box.x1);
    // Written as a negated test so that a NaN width also becomes 1.
    if (!(w >= 1))
        w = 1;
    if (container)
        container->set_column_width(-1, w);
}

void kvl_playlistcuecomment::write_text(TiXmlElement& e, const char* attribute) const
{
    kvl_playlistitem::write_text_attribute(e, attribute, getText());
}

bool kvl_playlistcuecomment::read_text(const TiXmlElement& e, const char* attribute)
{
    wxString text;
    if (!kvl_playlistitem::read_text_attribute(e, attribute, text))
        return false;
    setText(text);
    return true;
}

bool kvl_playlistcuecomment::menu_open() const
{
    return menu_owner.get() == this;
}

void kvl_playlistcuecomment::show_menu(bool open_request, float pointer_x, float pointer_y)
{
    // A list drawn outside the canvas's frame (a thumbnail, a benchmark) has no menu.
    if (!imgui_panel_scope::frame_open())
        return;
    if (open_request) {
        // A request on another header simply takes the menu over, as there is one owner for all
        // lists.
        menu_owner = kvl_wptr<kvl_playlistcuecomment>(this);
        ImGui::OpenPopup(popup_name);
    }
    if (menu_owner.get() == this) {
        // Placed only when it appears, so the menu does not follow the pointer afterwards.
        ImGui::SetNextWindowPos(ImVec2(pointer_x, pointer_y), ImGuiCond_Appearing, ImVec2(0, 0));
        if (ImGui::BeginPopup(popup_name)) {
            if (ImGui::Button(wxGetTranslation("Re-Index Cues").utf8_str()) && container) {
                {
                    // The lock ends with this block, before the checkpoint below, which is stored
                    // only while unlocked; the renumbering thus counts as one undo step.
                    kvl_undo_store_lock lock;
                    container->reindex_cuecomments();
                }
                container->playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
            }
            ImGui::Separator();
            // The menu edits a copy, and setText runs only if the text differs, not for a mere
            // colour change.
            wxString label = getText();
            const ImGui::LabelColorMenu menu(label, row_color, kvl_playlistitem::plitem_color_favourites_array);
            if (menu.changed) {
                if (label != getText())
                    setText(label);
                if (container)
                    container->playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
            }
            ImGui::EndPopup();
        }
    }
    // Checked after the popup was drawn, so a menu closed in this frame gives up its owner at
    // once.
    if (!ImGui::IsPopupOpen(popup_name))
        menu_owner.release();
}
