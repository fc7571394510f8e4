#pragma once
// The drop-down list: one row showing the selected string of a list, unfolding
// into a column of rows from which the operator picks another one with the
// pointer, the wheel or the keyboard (with type-ahead search). The owner keeps
// the string list alive for the combo's lifetime, may change it in place, and
// hears every choice as a kind 1 callback {callback id, 0, 0, 1}.
//
// Geometry: the box starts at the origin of the drawing transform and is one
// unit high; the selection button covers it up to the last unit on the right,
// which is the arrow cell that opens and closes the list.
#include <cstdint>
#include <set>
#include <vector>

#include <wx/arrstr.h>
#include <wx/event.h>
#include <wx/string.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class alignas(64) kvl_combo : public virtual kvl_widget,
                              public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                              public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    // Callback ids the combo gives its own buttons.
    static constexpr int selection_button_id = 43;
    static constexpr int first_row_id = 44;

    kvl_combo();
    ~kvl_combo() override;

    kvl_wtype getType() override { return kvl_wt::combo; }
    // Right edge of the combo; the selection button ends one unit before it.
    void set_w(float w) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    // Pointer states of the selection button (id 43) and the rows (44 on).
    void callback(KVL_CALLBACK cb) override;
    // Replies selection, shown text, item count and "item,item,...,".
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    // "select" followed by an item text, or an item number counted from 1.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // A "Choice2" element with the selected index as "value".
    void save(TiXmlElement& parent) override;
    // e is the "Choice2" element itself.
    void load(TiXmlElement& e, long load_offset) override;
    // The selected index over the item count; 0 without items.
    float getValue() const override;
    // The raw value is an index counted from 0; the event's value is stored and
    // the owner hears a choice in every case.
    void setValue(const t_event& e) override;
    using kvl_widget::setValue;

    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    // The strings, owned by the caller; null empties the combo's rows.
    void setItemArray(const wxArrayString* a);
    const wxArrayString* getItemArray() const { return items; }
    // Rebuilds the rows for that many rows of the unfolded list.
    void setPositions(int rows);
    int64_t getPositions() const { return positions; }

    // Out-of-range indexes and unknown texts change nothing; no callback.
    void setSelection(int index);
    void setSelection(wxString text);
    int getSelectionInt() const { return selection; }
    wxString getStringSelection() const;

    void updateSelectedButton();
    // Row texts from the list, and the scrollbar position from first_visible.
    void updateDisplayPosition();
    // Refreshes every live combo; for whoever changed a list they show.
    static void updateChoices();

    // Opens (1) or folds (0): takes or gives back the mouse and key events.
    void go_unfolded(unsigned char u);
    bool is_unfolded() const { return unfolded != 0; }
    // {callback id, 0, 0, kind} to the owner, when there is one.
    void trigger_callback(int kind);
    // Forgets the list and folds; the row buttons stay.
    void clear();

    // ---------------------------------------------------------------- state
    std::vector<kvl_wptr<kvl_textbutton>> entries; // one per row, owned by the registry
    kvl_textbutton selection_button;
    uint8_t unfolded = 0;
    uint8_t opens_upwards = 0; // owners set it after construction
    BBOX list_extents;         // screen pixels covered by the open list last frame
    uint8_t needs_scrollbar = 0;
    int32_t offset_at_open = -1;
    kvl_scrollbar scrollbar; // vertical, beside all rows but the first
    int64_t positions = 0;
    float first_visible = 0; // item index in the first row; fractional while scrolling
    int32_t selection = 0;
    uint8_t chosen_in_list = 0;
    const wxArrayString* items = nullptr;
    int32_t match_cycle = 0; // Tab presses since the search text last grew

    // Every live combo.
    static inline std::set<kvl_combo*> kvl_combo_set;
    // One type-ahead text for all combos; every fold empties it.
    static inline wxString search_string;
    // 1 after a key event, 0 after a mouse event reached a combo.
    static inline int current_master = 0;

    static inline const glcolor base_colour{0.45f, 0.45f, 0.45f, 1};
    static inline const glcolor arrow_colour{0.05f, 0.05f, 0.05f, 1};
    static inline const glcolor disabled_arrow_colour{0.35f, 0.35f, 0.35f, 1};
    static inline const glcolor odd_row_colour{0.45f * 0.7f, 0.45f * 0.7f, 0.45f * 0.7f, 1};
    static inline const glcolor even_row_colour{0.45f * 0.65f, 0.45f * 0.65f, 0.45f * 0.65f, 1};

private:
    // Folds and forgets the list geometry and the selection.
    void fold_and_reset();
    int item_count() const { return items ? int(items->GetCount()) : 0; }
    bool valid_index(int64_t i) const { return items && i >= 0 && i < int64_t(items->GetCount()); }
    // Selects the row's item after a click and folds.
    void choose_row(int row);
    // Selects the first item containing the search text (lower-cased items).
    void search_and_select(int fallback);
};
