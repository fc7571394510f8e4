// The event-map editor of the IO dialog: the rows of one input handler, their
// editing, learning, and writing them back to the handler.
#include "dialogs/kvl_IOdialog.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <wx/intl.h>
#include <wx/stc/stc.h>

#include "io/kvl_iobase.h"
#include "io/kvl_iokeyboard.h"
#include "ioedit/kvl_IOdialog_rows.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

// Configuration section that keeps the last opened source and the last focused row.
const char* const dialog_settings = "/io/dialogsettings/";
constexpr int column_event = 0;
constexpr int column_target = 1;

// The type a text of the type box names; -1 for none.
int type_of_text(wxComboBox* box)
{
    // The box's selection counts only while its string still equals the text, since an edited text
    // may no longer match it. Otherwise the text is looked up with its case respected, and
    // wxNOT_FOUND is the -1.
    const wxString text = box->GetValue();
    const int selected = box->GetSelection();
    if (selected >= 0 && selected < int(box->GetCount()) && box->GetString(unsigned(selected)) == text)
        return selected;
    return box->FindString(text, true);
}

// Whether the type's time and value boxes take part.
struct t_detail_use {
    bool time, value;
};

t_detail_use detail_use(int type)
{
    // Type 10 uses the time alone. A number that is not listed here, also one outside the known
    // types, gets both boxes.
    switch (type) {
    case 0: case 1: case 2: case 4: case 5: case 11: case 12: case 13:
        return {false, false};
    case 10:
        return {true, false};
    default:
        return {true, true};
    }
}

// Parses by the C locale, so the decimal sign is a point in every language. Text that is not a
// number as a whole, infinities and NaN become 0: "0.5" gives 0.5, "0.5x" gives 0.
double number_or_zero(const wxString& text)
{
    double v = 0;
    if (!text.ToCDouble(&v) || !std::isfinite(v))
        return 0;
    return v;
}

} // namespace

// Guard of the actions that need a handler: without one it reports the missing choice and the
// caller stops.
bool kvl_IOdialog::need_handler()
{
    if (current_io)
        return true;
    KVL_ERROR(wxGetTranslation(select_io_first_text));
    return false;
}

// The row stays owned by io_event_list, so the pointer holds only until that row is erased. An
// index that names no row gives null.
t_eventmap* kvl_IOdialog::row_of_item(long item) const
{
    return row_index(item) ? io_event_list[size_t(item)].get() : nullptr;
}

void kvl_IOdialog::erase_io_event_list()
{
    io_event_list.clear();
}

// ---- reading, filling, writing back

int kvl_IOdialog::read_io_event_list_from_map(int at)
{
    if (!current_io)
        return 0;
    // With no_row the handler's rows replace the list, otherwise they are added to it. In both
    // cases the pending flag and the current row are reset, so a caller that only inserts must set
    // changes_pending again.
    if (at == no_row)
        erase_io_event_list();
    changes_pending = false;
    current_selected = no_row;
    std::vector<std::unique_ptr<t_eventmap>> rows = kvl_iomap_rows_from_element(current_io->getMap());
    const int count = int(rows.size());
    // An index that names no row appends at the end. With three rows and at = 1, two new rows
    // become rows 2 and 3 and the old row 2 becomes row 4.
    if (at == no_row || !row_index(at)) {
        std::move(rows.begin(), rows.end(), std::back_inserter(io_event_list));
    } else {
        io_event_list.insert(io_event_list.begin() + at + 1, std::make_move_iterator(rows.begin()),
                             std::make_move_iterator(rows.end()));
    }
    return count;
}

// Rebuilds the visible list from io_event_list and must follow each change in the number or order
// of rows. It empties selected_rows and the editing fields, so rows are selected again only after
// it.
void kvl_IOdialog::refill_io_listbox_from_io_event_list()
{
    if (!need_handler())
        return;
    label_iomap->Disable();
    choice_iomap->Disable();
    choice_iomap->Clear();
    const wxArrayString maps = current_io->get_maps();
    // A handler with a single map leaves the choice empty and disabled. Otherwise the active map's
    // name comes from the configuration, with the handler's default name as the fallback.
    if (maps.size() > 1) {
        label_iomap->Enable();
        choice_iomap->Enable();
        choice_iomap->Append(maps);
        kvl_singleton_ref<kvl_config> conf;
        const std::string section = ("/io/" + current_io->getName()).utf8_string();
        const wxString active =
            conf->getString(section, "io_map", current_io->get_mapname_default().utf8_string());
        choice_iomap->SetStringSelection(active);
    }
    selected_rows.clear();
    list_events->ClearAll();
    list_events->InsertColumn(column_event, _("Event"), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    list_events->InsertColumn(column_target, _("Target"), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    // The target column takes the width that the event column leaves, held at 0 when the list is
    // narrower than that column.
    list_events->SetColumnWidth(column_target,
                                std::max(0, list_events->GetClientSize().x - list_events->GetColumnWidth(column_event)));
    text_learn->ChangeValue(wxEmptyString);
    choice_suggestions->Clear();
    choice_suggestions->Append(current_io->giveEventSuggestions());
    put_script(wxEmptyString);
    for (size_t i = 0; i < io_event_list.size(); ++i) {
        const t_eventmap& r = *io_event_list[i];
        // Items are inserted in row order, so that an item's index is also its row's index;
        // row_of_item and selected_rows depend on this.
        const long item = list_events->InsertItem(long(i), current_io->eventToString(r.keyA, r.keyB));
        list_events->SetItem(item, column_target, r.receiver);
        list_events->SetItemPtrData(item, wxUIntPtr(io_event_list[i].get()));
    }
}

TiXmlElement kvl_IOdialog::rows_as_element() const
{
    // Only a carrier for the line elements, in list order. InsertEndChild stores a copy, so each
    // temporary line may end with its statement.
    TiXmlElement vehicle("unused_vehicle");
    for (const auto& r : io_event_list)
        vehicle.InsertEndChild(kvl_iomap_element_of_row(*r));
    return vehicle;
}

// Hands the edited rows to the handler, if there are edits. It has to run while current_io is
// still the handler the rows came from.
void kvl_IOdialog::check_changes_and_update_iobase()
{
    if (current_io && changes_pending) {
        // The script object is recreated before the reload, and the hashes of all handlers are
        // loaded after it; put_tables_back keeps the same order.
        kvl_iobase::js_global_recreate_and_set_kvl_object();
        TiXmlElement vehicle = rows_as_element();
        current_io->reload(vehicle);
        kvl_iobase::loadhash_all_iobase_instances();
    }
    changes_pending = false;
}

// Takes the handlers back to the tables noted in tables_at_opening, and reloads only those whose
// table differs now.
void kvl_IOdialog::put_tables_back()
{
    bool restored = false;
    const auto& live = kvl_iobase::handlers();
    for (auto& [handler, table] : tables_at_opening) {
        // A handler that is no longer listed is skipped. Until this test has passed its pointer is
        // only compared, never followed.
        if (std::find(live.begin(), live.end(), handler) == live.end())
            continue;
        // The tables are compared as printed text, so another order of lines or attributes counts
        // as a difference too.
        TiXmlPrinter before, now;
        table->Accept(&before);
        handler->getMap().Accept(&now);
        if (std::string(before.CStr()) == now.CStr())
            continue;
        // Done once, before the first reload, and not at all when every table is unchanged.
        if (!restored)
            kvl_iobase::js_global_recreate_and_set_kvl_object();
        restored = true;
        handler->reload(*table);
    }
    if (restored)
        kvl_iobase::loadhash_all_iobase_instances();
}

// ---- choosing the source and the rows

void kvl_IOdialog::On_IO_TypeChosen(wxCommandEvent&)
{
    // Has to come before current_io is switched, or the edits would be written to the newly chosen
    // handler.
    check_changes_and_update_iobase();
    button_reindex->Disable();
    const int source = choice_source->GetSelection();
    // This source keeps the handler and rows shown so far, and is not stored as the last opened
    // one.
    if (source == source_wii)
        return;
    if (source == source_dmx)
        button_reindex->Enable();
    if (source >= 0 && source < source_count)
        current_io = handler_for(source);
    // A source without its handler shows nothing of another's rows.
    if (!current_io) {
        erase_io_event_list();
        selected_rows.clear();
        current_selected = no_row;
        list_events->ClearAll();
    }
    // Returns at once when there is no handler, before it would empty the list, which is why the
    // block above clears everything itself.
    read_io_event_list_from_map(no_row);
    // Without the source's handler there is nothing to show (a run without the engine).
    if (current_io)
        refill_io_listbox_from_io_event_list();
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong(dialog_settings, "lastopen", source);
}

// Does not veto the event, so each label may be edited.
void kvl_IOdialog::On_IO_ListedEventBeginEdit(wxListEvent&) {}

void kvl_IOdialog::On_IO_ListedEventEndEdit(wxListEvent& event)
{
    if (event.IsEditCancelled() || !need_handler())
        return;
    if (t_eventmap* r = row_of_item(event.GetIndex())) {
        // stringToEvent works on copies that start with the row's keys, so a key it does not set
        // keeps its value.
        int a = r->keyA, b = r->keyB;
        current_io->stringToEvent(event.GetLabel(), &a, &b);
        r->keyA = a;
        r->keyB = b;
    }
    // Rebuilt after the list has finished its own edit.
    CallAfter([this] { refill_io_listbox_from_io_event_list(); });
    changes_pending = true;
}

// Mirrors the list's selection as row indices. The set keeps them sorted and free of duplicates,
// which move_elements relies on for its order.
void kvl_IOdialog::On_IO_ListedEventSelected(wxListEvent& event)
{
    selected_rows.insert(int(event.GetIndex()));
}

void kvl_IOdialog::On_IO_ListedEventDeselected(wxListEvent& event)
{
    selected_rows.erase(int(event.GetIndex()));
}

void kvl_IOdialog::On_IO_ListedEventFocused(wxListEvent& event)
{
    // The list tells of losing its focus item too, when it is emptied.
    if (!row_index(event.GetIndex()))
        return;
    current_selected = event.GetIndex();
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong(dialog_settings, "lastselected", current_selected);
    }
    const t_eventmap* r = row_of_item(current_selected);
    if (!r)
        return;
    // ChangeValue sends no text event, so filling the boxes does not come back as an edit of the
    // row.
    combo_receiver->ChangeValue(r->receiver);
    combo_time->ChangeValue(wxString::Format("%.5f", r->time));
    combo_value->ChangeValue(wxString::Format("%.5f", r->delta));
    if (r->type >= 0 && r->type < int(combo_type->GetCount()))
        combo_type->SetSelection(r->type);
    put_script(r->script);
    button_learn->Enable();
    text_learn->Enable();
    text_learn->ChangeValue(current_io ? current_io->eventToString(r->keyA, r->keyB) : wxString());
    // SetSelection sends no event either, so the handler is called directly to enable the boxes
    // that the row's type uses.
    wxCommandEvent none;
    On_IO_EventTypeChanged(none);
}

void kvl_IOdialog::select_row(long row, bool focus)
{
    if (row < 0 || row >= list_events->GetItemCount())
        return;
    const long mask = wxLIST_STATE_SELECTED | (focus ? wxLIST_STATE_FOCUSED : 0);
    list_events->SetItemState(row, mask, mask);
    list_events->EnsureVisible(row);
    // The list does not tell of states set from here on every toolkit.
    selected_rows.insert(int(row));
    // The focus handler is called directly with an event made here, so that the row's details are
    // loaded whether or not the list sends one. Callers that rebuilt the list set current_selected
    // to no_row first; otherwise an equal index would pass for a row already shown.
    if (focus && current_selected != row) {
        wxListEvent e(wxEVT_LIST_ITEM_FOCUSED, list_events->GetId());
        e.m_itemIndex = row;
        On_IO_ListedEventFocused(e);
    }
}

void kvl_IOdialog::On_IO_EventTypeChanged(wxCommandEvent&)
{
    // Both boxes start enabled and stay so when the text names no type.
    combo_time->Enable();
    combo_value->Enable();
    const int type = type_of_text(combo_type);
    if (type < 0)
        return;
    const t_detail_use use = detail_use(type);
    combo_time->Enable(use.time);
    combo_value->Enable(use.value);
}

// Writes all the editing fields into the current row, whichever of them was changed.
void kvl_IOdialog::On_IO_EventTraitsChanged(wxCommandEvent&)
{
    if (!row_index(current_selected))
        return;
    if (!need_handler())
        return;
    t_eventmap& r = *io_event_list[size_t(current_selected)];
    wxString script;
    // If the editor cannot be read, the row keeps its script instead of taking an empty one.
    if (take_script(script))
        r.script = script;
    r.receiver = combo_receiver->GetValue();
    // An edited text that names no type keeps the row's.
    const int type = type_of_text(combo_type);
    if (type >= 0)
        r.type = std::clamp(type, 0, most_type);
    r.delta = number_or_zero(combo_value->GetValue());
    r.time = number_or_zero(combo_time->GetValue());
    int a = r.keyA, b = r.keyB;
    current_io->stringToEvent(text_learn->GetValue(), &a, &b);
    r.keyA = a;
    r.keyB = b;
    // Only the two cells are rewritten. A refill would clear the learn text and the script while
    // they are being edited, and drop the selection.
    list_events->SetItem(current_selected, column_event, text_learn->GetValue());
    list_events->SetItem(current_selected, column_target, r.receiver);
    changes_pending = true;
}

// Changes the text field only; the row takes the new event when On_IO_EventTraitsChanged runs.
void kvl_IOdialog::On_IO_SuggestionChosen(wxCommandEvent&)
{
    text_learn->ChangeValue(choice_suggestions->GetStringSelection());
}

// ---- adding, copying, deleting, moving

void kvl_IOdialog::On_IO_MoreEvents(wxCommandEvent&)
{
    if (!need_handler())
        return;
    // The new row goes below the current one, or to the end if there is none: with four rows,
    // current row 1 gives 2 and no current row gives 4.
    const long at = row_index(current_selected) ? current_selected + 1 : long(io_event_list.size());
    io_event_list.insert(io_event_list.begin() + at, std::make_unique<t_eventmap>());
    refill_io_listbox_from_io_event_list();
    current_selected = no_row;
    select_row(at);
    changes_pending = true;
}

void kvl_IOdialog::On_IO_CopyEvent(wxCommandEvent&)
{
    if (!need_handler() || !row_index(current_selected))
        return;
    // Copies the whole row as it stands in the list, including edits not yet handed to the
    // handler.
    auto copy = std::make_unique<t_eventmap>(*io_event_list[size_t(current_selected)]);
    // The copy's script gets a context of its own when the table loads.
    copy->context = nullptr;
    // A DMX copy takes the next channel, or the next pair for a 16-bit line.
    if (current_io == handler_for(source_dmx))
        copy->keyB += copy->type == kvl_iobase::line_set_coarse ? 2 : 1;
    const long at = current_selected + 1;
    io_event_list.insert(io_event_list.begin() + at, std::move(copy));
    refill_io_listbox_from_io_event_list();
    current_selected = no_row;
    select_row(at);
    changes_pending = true;
}

void kvl_IOdialog::On_IO_DelEvent(wxCommandEvent&)
{
    if (!need_handler())
        return;
    // Erasing row by row would shift the indices that selected_rows still holds, so the unselected
    // rows are moved to a new vector and the others end with the old one. With rows 0 to 4 and 1
    // and 3 selected, rows 0, 2 and 4 are kept.
    std::vector<std::unique_ptr<t_eventmap>> kept;
    for (size_t i = 0; i < io_event_list.size(); ++i)
        if (selected_rows.count(int(i)) == 0)
            kept.push_back(std::move(io_event_list[i]));
    io_event_list = std::move(kept);
    selected_rows.clear();
    current_selected = no_row;
    refill_io_listbox_from_io_event_list();
    changes_pending = true;
}

// Empties the dialog's list only; the handler keeps its table until the next write-back.
void kvl_IOdialog::On_IO_ClearAll(wxCommandEvent&)
{
    if (!need_handler())
        return;
    current_selected = no_row;
    erase_io_event_list();
    refill_io_listbox_from_io_event_list();
    changes_pending = true;
}

void kvl_IOdialog::On_IO_EventUp(wxCommandEvent&)
{
    move_elements(-1);
}

void kvl_IOdialog::On_IO_EventDown(wxCommandEvent&)
{
    move_elements(+1);
}

void kvl_IOdialog::move_elements(int step)
{
    if (step == 0 || selected_rows.empty())
        return;
    // Both are copies, because the refill below empties selected_rows. The rows nearest the target
    // edge go first: with rows 1 and 2 and step +1, 2 swaps with 3 and then 1 with 2. In ascending
    // order the first row would be carried along twice.
    std::set<int> moved = selected_rows;
    std::vector<int> order(selected_rows.begin(), selected_rows.end());
    if (step > 0)
        std::reverse(order.begin(), order.end());
    for (const int n : order) {
        // The first row in the order reaches the edge first and stops the whole move, so selected
        // rows keep their distances. With rows 0 and 2 and step -1 nothing moves.
        if (!row_index(n) || !row_index(n + step))
            break;
        std::swap(io_event_list[size_t(n)], io_event_list[size_t(n + step)]);
        moved.erase(n);
        moved.insert(n + step);
    }
    refill_io_listbox_from_io_event_list();
    current_selected = no_row;
    for (const int n : moved)
        select_row(n);
    // Set outright, so that the result does not depend on which selection events the list sent
    // meanwhile.
    selected_rows = moved;
    changes_pending = true;
}

// ---- files

void kvl_IOdialog::On_IO_LoadEvents(wxCommandEvent&)
{
    if (!need_handler())
        return;
    current_io->openfile(false);
    // List and handler hold the same table after this, and the read clears the pending flag
    // accordingly.
    read_io_event_list_from_map(no_row);
    refill_io_listbox_from_io_event_list();
}

void kvl_IOdialog::On_IO_InsertEvents(wxCommandEvent&)
{
    if (!need_handler())
        return;
    if (selected_rows.size() != 1) {
        kvl_ask_question_modal(_("Please select one single insertion point"), _("No events"), wxOK);
        return;
    }
    const int at = *selected_rows.begin();
    // The file becomes the handler's table; the rows as they stand, with the
    // file's inserted, are handed back to it at the next write-back.
    if (!current_io->openfile(false))
        return;
    const int count = read_io_event_list_from_map(at);
    refill_io_listbox_from_io_event_list();
    selected_rows.clear();
    current_selected = no_row;
    // The new rows take the places from at + 1 to at + count, and only the last gets the focus: at
    // = 2 and count = 3 select rows 3, 4 and 5 and focus 5.
    for (int i = 0; i < count; ++i)
        select_row(at + 1 + i, i == count - 1);
    // Set again because the read cleared it. Without it the merged list would not be written back
    // and the handler would keep the file's rows alone.
    changes_pending = true;
}

void kvl_IOdialog::On_IO_SaveEvents(wxCommandEvent&)
{
    // The handler saves its own table, so pending rows have to reach it first.
    check_changes_and_update_iobase();
    if (!need_handler())
        return;
    current_io->save2file_as();
}

void kvl_IOdialog::pagechanging(wxBookCtrlEvent& event)
{
    // Edits are handed over before the page is left, and Skip lets the book carry on with the
    // change.
    check_changes_and_update_iobase();
    event.Skip();
}

// ---- learning

void kvl_IOdialog::learnbutton_goinlearnmode(bool on)
{
    if (!on)
        return;
    button_learn->SetLabel(_("..."));
    // The hook gets a key before the focused control does; OnChar takes the binding off again when
    // a key arrives.
    Bind(wxEVT_CHAR_HOOK, &kvl_IOdialog::OnChar, this);
}

void kvl_IOdialog::On_IO_EventButton(wxCommandEvent&)
{
    if (!current_io)
        return;
    learnbutton_goinlearnmode(true);
    // Button and text field are both registered by window id. learn_ids holds each id once,
    // however often the button is pressed.
    for (const int id : {button_learn->GetId(), text_learn->GetId()}) {
        current_io->add_learn_window(id);
        if (std::find(learn_ids.begin(), learn_ids.end(), id) == learn_ids.end())
            learn_ids.push_back(id);
    }
}

void kvl_IOdialog::OnChar(wxKeyEvent& event)
{
    // The event is not skipped here, so the key goes no further unless canvas_key_up skips it.
    Unbind(wxEVT_CHAR_HOOK, &kvl_IOdialog::OnChar, this);
    if (canvas_key_up)
        canvas_key_up(event);
}

// Passes the key to the keyboard handler, if there is one, and reports it as consumed in either
// case.
t_eventreceiver_event_result kvl_IOdialog::event_happened(kvl_wxkeyevent event)
{
    if (kvl_widget::io_key)
        kvl_widget::io_key->event_happened(event);
    return consumed;
}
