// A cell's pointer handling, the cue lists' clipboard elements, and what is
// dropped on a cell: another cell's selection or media files.
#include <stdexcept>

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// An installed shift_held hook answers in place of the keyboard; without one the key is read at
// the moment of the call.
bool shift_down()
{
    return kvl_playlistitem::shift_held ? kvl_playlistitem::shift_held() : wxGetKeyState(WXK_SHIFT);
}

bool ctrl_down()
{
    return kvl_playlistitem::ctrl_held ? kvl_playlistitem::ctrl_held() : kvl_check_modifierkey_pressed();
}

// Null when nothing is hovered or when the hovered widget is no cell.
kvl_playlistitem* hovered_cell()
{
    kvl_widget* w = kvl_widget::mr ? kvl_widget::mr->drop_target.get() : nullptr;
    return w && w->getType() == kvl_wt::playlistitem ? dynamic_cast<kvl_playlistitem*>(w) : nullptr;
}

} // namespace

// ------------------------------------------------------------- clipboard

void kvl_playlistitem::copy_to_temp_xml(std::set<kvl_wptr<kvl_playlistitem>>& cells, TiXmlElement& target,
                                        bool cut)
{
    // Earlier content of the element is dropped, so it ends up holding just these cells.
    target.Clear();
    for (const auto& h : cells) {
        kvl_playlistitem* c = h.get();
        // A handle whose cell has gone ends the copy by exception. The emptying loop comes later,
        // so a cut that fails here has emptied nothing.
        if (!c)
            throw std::runtime_error("Null pointer");
        c->save(target);
    }
    if (!cut)
        return;
    // Emptying starts only after every cell has been written, and each handle is looked up again
    // as its turn comes.
    for (const auto& h : cells) {
        kvl_playlistitem* c = h.get();
        if (c && c->container)
            playlistitem_set_type_on_singular(c->pos, *c->container, kvl_plitem_none);
    }
}

// Puts each element at its stored position plus the offset: column 1, cue 4 with offset (2, -1)
// lands at (3, 3). A missing position attribute counts as 0. Nothing here checks the range, so the
// drop code calls test_paste_or_drop_range first.
void kvl_playlistitem::paste_from_temp_xml(kvl_playlistcontainer* container, TiXmlElement& source, wxPoint offset)
{
    if (!container)
        return;
    // An exception ends the loop but not the program: cells pasted before it stay, and the
    // remaining elements are not pasted.
    try {
        for (TiXmlElement* e = source.FirstChildElement(); e; e = e->NextSiblingElement()) {
            int kind = 0;
            // An element without an integer Type is skipped and the next one is tried.
            if (e->QueryIntAttribute("Type", &kind) != TIXML_SUCCESS)
                continue;
            int col = 0, cue = 0;
            e->QueryIntAttribute("PreviousPosCol", &col);
            e->QueryIntAttribute("PreviousPosCue", &cue);
            const wxPoint place(offset.x + col, offset.y + cue);
            // The type is set before loading, because load has to run on an object of the stored
            // kind.
            const kvl_wptr<kvl_playlistitem> cell =
                playlistitem_set_type_on_singular(place, *container, t_playlist_item_type(kind));
            if (kvl_playlistitem* c = cell.get())
                c->load(*e, long(millis));
        }
    } catch (...) {
        KVL_ERROR(paste_error_text);
    }
}

// All or nothing: the first cell that would land outside brings up one message and refuses the
// whole set. In a grid of 4 columns and 10 cues, a cell at (2, 8) moved by (1, 2) would reach (3,
// 10), and cue 10 is already outside.
bool kvl_playlistitem::test_paste_or_drop_range(kvl_playlistcontainer* container,
                                                std::set<kvl_wptr<kvl_playlistitem>>& cells, wxPoint offset)
{
    if (!container)
        return false;
    const wxPoint size = container->get_elementgrid_size();
    for (const auto& h : cells) {
        kvl_playlistitem* c = h.get();
        if (!c)
            throw std::runtime_error("Null pointer");
        const wxPoint p = c->pos + offset;
        if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y) {
            kvl_ask_question_modal(wxGetTranslation(outside_text), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
            return false;
        }
    }
    return true;
}

bool kvl_playlistitem::on_copy()
{
    return container && container->copy_items();
}

bool kvl_playlistitem::on_cut()
{
    return container && container->cut_items();
}

bool kvl_playlistitem::on_paste()
{
    if (!container || !mr)
        return false;
    // Only a copy made from another cell is pasted.
    kvl_widget* source = mr->copied_widget.get();
    if (!source || source == this || source->getType() != kvl_wt::playlistitem)
        return false;
    return container->paste_items();
}

// ------------------------------------------------------------- pointer

void kvl_playlistitem::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget* hovered = mr ? mr->drop_target.get() : nullptr;
    // While this cell or the hovered widget is being resized, the pointer belongs to the resizing,
    // so selection and drag are left alone.
    if (!container || resizing_inaction() || (hovered && hovered->resizing_inaction())) {
        kvl_textbutton::pointer_callback(zs);
        return;
    }
    kvl_playlistcontainer& list = *container;
    const kvl_wptr<kvl_playlistitem> me(this);
    switch (zs.state) {
    case kvl_zs::press:
        // The order decides: Ctrl wins over Shift. Shift on a selected cell makes it the active
        // one, while Shift on an unselected cell selects from the active cell up to it.
        if (ctrl_down())
            list.select_item(me);
        else if (shift_down() && list.is_item_selected(me))
            list.set_active_item(me);
        else if (shift_down())
            list.select_items_from_active_to(me);
        else
            list.set_active_item(me);
        list.drag_offset = wxPoint(0, 0);
        break;
    case kvl_zs::right_press:
        list.set_active_item(me);
        list.drag_offset = wxPoint(0, 0);
        break;
    case kvl_zs::drag: {
        const wxPoint at{int(mouse_now[0]), int(mouse_now[1])};
        // When the list uses the drag for scrolling, the event ends here: the drag offset stays as
        // it was and the base class is not called.
        if (list.playlist.handle_plitem_drag_by_scrolling(at))
            return;
        // The offset counts grid cells, not pixels: dragging from (1, 2) over (3, 7) gives (2, 5).
        // It is set only when the grabbed cell is selected; otherwise the hovered cell merely gets
        // its outline.
        if (kvl_playlistitem* over = hovered_cell(); over && over != this) {
            if (list.is_item_selected(me)) {
                list.playlist.halt_func(true);
                list.drag_offset = over->pos - pos;
            }
            over->outline_once = true;
        } else {
            list.drag_offset = wxPoint(0, 0);
        }
        break;
    }
    case kvl_zs::release:
        // A release over the cell itself is a plain click and drops nothing.
        if (hovered && hovered != this) {
            {
                // The lock's block must close before the checkpoint below, which is requested with
                // kvl_undo_store_unless_locked and covers the drop as a whole.
                kvl_undo_store_lock lock;
                if (hovered->getType() == kvl_wt::linksunten) {
                    handle_drop_on_linksunten();
                } else if (hovered->getType() == kvl_wt::playlistitem) {
                    list.playlist.halt_func(false);
                    handle_drop_on_playlistitem(list);
                }
            }
            list.playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
        }
        break;
    default:
        break;
    }
    kvl_textbutton::pointer_callback(zs);
}

// ------------------------------------------------------------- drops

void kvl_playlistitem::handle_drop_on_playlistitem(kvl_playlistcontainer& list)
{
    kvl_playlistitem* target = hovered_cell();
    if (!target)
        return;
    // A copy of the set, so the loops over it do not depend on the list's selection, which is
    // cleared before the paste.
    std::set<kvl_wptr<kvl_playlistitem>> cells = list.selected_items;
    const kvl_wptr<kvl_playlistitem> me(this);
    if (cells.size() == 1 && item_type == kvl_plitem_none)
        return; // a single empty cell was dragged
    if (!list.is_item_selected(me))
        return;
    // The grabbed cell sets the distance and every selected cell moves by it, so the selection
    // keeps its shape.
    const wxPoint offset = target->pos - pos;
    list.drag_offset = wxPoint(0, 0);
    const kvl_wptr<kvl_playlistitem> active = list.active_item;
    // Tested before anything is cut, so a refused drop leaves the cells in place.
    if (!test_paste_or_drop_range(&list, cells, offset))
        return;
    // Shift held at the release copies; otherwise the cells are moved.
    const bool copying = shift_down();
    TiXmlElement root("root");
    // Worked out before the cut, while the active cell can still be asked for its position. With
    // no active cell the grabbed one stands in.
    const wxPoint active_place = (active ? active->pos : pos) + offset;
    // Sources are emptied before the paste so that a move may overlap itself. Moving cues 0 and 1
    // down by one writes cue 1 again; emptying afterwards would wipe what had just arrived there.
    copy_to_temp_xml(cells, root, !copying);
    list.clear_selection();
    paste_from_temp_xml(&list, root, offset);
    list.set_active_item_at(active_place);
}

// Clears the whole selection, whichever cell was grabbed.
void kvl_playlistitem::handle_drop_on_linksunten()
{
    if (!container)
        return;
    for (const auto& h : container->selected_items) {
        kvl_playlistitem* c = h.get();
        if (!c)
            throw std::runtime_error("Null pointer");
        c->clear();
    }
}

// Fills the column downwards from this cell, one file per cue, in the set's sorted order. Returns
// false only without a container or files; true does not mean that a file was placed.
bool kvl_playlistitem::on_drop_files(const std::set<wxString>& files)
{
    if (!container || files.empty())
        return false;
    kvl_playlistcontainer& list = *container;
    // Files beyond the column's last cue have no cell: they are neither loaded
    // nor placed, and the operator is told how many.
    const long cues = list.get_playlist_length();
    // With 10 cues and a drop on cue index 7, room is 3, so five files leave a surplus of 2.
    const long room = std::max<long>(0, cues - pos.y);
    const long surplus = long(files.size()) - room;
    if (surplus > 0)
        kvl_ask_question_modal(wxString::Format(wxGetTranslation("PL105: %ld dropped files do not fit into the "
                                                                 "column below the cell and were not loaded"),
                                                surplus),
                               wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    long cue = pos.y;
    for (const wxString& f : files) {
        if (cue >= cues)
            break;
        const std::optional<long> place = kvl_playlist::services.load_preload(f);
        // A file that yields no place ends the drop; triggers filled before it stay.
        if (!place)
            break;
        const wxPoint at(pos.x, int(cue));
        kvl_wptr<kvl_playlistitem> cell = list.get_item_at(at);
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(cell.get());
        // A trigger already at this place is reused and only its index changes; any other cell
        // gives way to a new trigger.
        if (!t || t->item_type != kvl_plitem_trigger)
            t = dynamic_cast<kvl_playlistitem_trigger*>(list.grid_create_item_at(at, kvl_plitem_trigger).get());
        // The stored index is one above the returned place: place 0 becomes 1.
        if (t)
            t->PreloadIndex = *place + 1;
        ++cue;
    }
    // Requested once after the loop, not per file.
    list.playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    return true;
}
