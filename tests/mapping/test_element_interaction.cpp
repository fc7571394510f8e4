// An element under the operator's pointer on a real canvas: which events it
// takes in which construction mode, double-clicks stepping the mode, hovering
// taking the canvas's raw events, dragging the selection in Element Mode, the
// right-click popup with its checked mode and delete entry, and the rename
// and delete reports of its children.
#include <gtest/gtest.h>

#include <wx/menu.h>

#include <string>
#include <vector>

#include "mapping/kvl_bitmask.h"
#include "test_element_interaction_fixture.h"
#include "widgets/input_events.h"
#include "widgets/kvl_eventreceiver.h"

namespace {

using kvl_element_ui_test::element_selection;
using kvl_element_ui_test::element_ui;
using kvl_element_ui_test::pivot_selection;
using mode_t_ = keystone2element_construction_mode_t;
using mouse_receivers = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
using key_receivers = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

// Short names for the tables below. The popup test casts 0, 1 and 2 to this type and expects Lock,
// Element Mode and Pivot Mode to be checked in that order.
constexpr mode_t_ lock = keystone2element_lock;
constexpr mode_t_ element_mode = keystone2element_element_mode;
constexpr mode_t_ pivot_mode = keystone2element_pivot_mode;

// What a popup menu held when it was shown.
struct menu_item {
    // Copied out as plain values, so a test can check the entries after the popup runner has
    // returned without touching the wxMenu again.
    int id;
    std::string text, help;
    wxItemKind kind;
    bool checked;
};
struct shown_menu {
    std::string title;
    std::vector<menu_item> items;
};

shown_menu read_menu(wxMenu& m)
{
    shown_menu out{m.GetTitle().utf8_string(), {}};
    for (size_t i = 0; i < m.GetMenuItemCount(); ++i) {
        // Separators have a position too and land in the list: three modes, a separator and the
        // delete entry read as five items.
        const wxMenuItem* it = m.FindItemByPosition(i);
        // The label is taken without mnemonics and accelerators. IsCheckable is asked first, so
        // IsChecked is called for check and radio items alone; a separator or a plain entry reads
        // as unchecked.
        out.items.push_back({it->GetId(), it->GetItemLabelText().utf8_string(), it->GetHelp().utf8_string(),
                             it->GetKind(), it->IsCheckable() && it->IsChecked()});
    }
    return out;
}

// Replaces the element's popup and deletion hooks by recorders, so that a test drives the pointer
// and then looks at which menus were shown and which elements were handed over for deletion.
class ElementPointer : public element_ui {
protected:
    void SetUp() override
    {
        element_ui::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before ks and element are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Tests start with the element hovered; those that need another state set the handle
        // themselves.
        ks->hovered_element = kvl_wptr<kvl_keystone2element>(element);
        // Menus are read and answered instead of shown.
        kvl_keystone2element::popup_runner() = [this](kvl_keystone2element&, wxMenu& m) {
            // The menu is read before the pick is sent, because the command may change the mode or
            // delete the element and the record must show the menu as it was offered.
            menus.push_back(read_menu(m));
            // With pick at 0 the menu counts as closed without a choice; another value is sent as
            // the command of the entry with that id.
            if (pick)
                m.SendEvent(pick);
        };
        kvl_keystone2element::delete_element_hook = [this](kvl_wptr<kvl_keystone2element> e) {
            // Noted before the editor acts on it. The pointer is kept to compare addresses, and it
            // owns nothing.
            deleted.push_back(e.get());
            ks->element_delete(e);
        };
    }

    // The pointer in the Mapping View with its panning on (or off).
    void mapping_view_navigates(bool on)
    {
        // The view spans the whole W x H canvas, so a pointer anywhere on it lies inside the view
        // and the panning flag alone makes the difference.
        ks->mapping_view.extents = BBOX(0, 0, float(W), float(H));
        ks->mapping_view.alt_drag = on;
    }

    // GoogleTest builds a new fixture object for each test, so both lists start empty and pick
    // starts at 0.
    std::vector<shown_menu> menus;
    int pick = 0;
    std::vector<kvl_keystone2element*> deleted;
};

// Asks confirm_under_cursor directly instead of sending events through the canvas, so each answer
// depends on the state set up in its row.
TEST_F(ElementPointer, ConfirmUnderCursorByModeHoverAndNavigation)
{
    struct row {
        mode_t_ mode;
        int32_t state;
        bool hovered, navigating, taken;
    };
    // Panning holds back presses and drags but not the double-click: in Element Mode with
    // navigating on, a press gives false while a double-click gives true, so the mode can still be
    // stepped while the view pans.
    const row rows[] = {
        // Lock: presses and drags pass through; the rest is taken when hovered.
        {lock, kvl_zs::press, true, false, false},
        {lock, kvl_zs::drag, true, false, false},
        {lock, kvl_zs::release, true, false, false},
        {lock, kvl_zs::double_click, true, false, true},
        {lock, kvl_zs::right_press, true, false, true},
        {lock, kvl_zs::right_release, true, false, true},
        {lock, kvl_zs::hover, true, false, true},
        {lock, kvl_zs::double_click, false, false, false},
        // Element Mode: the element itself is dragged, unless the view pans.
        {element_mode, kvl_zs::press, true, false, true},
        {element_mode, kvl_zs::drag, true, false, true},
        {element_mode, kvl_zs::release, true, false, true},
        {element_mode, kvl_zs::press, false, false, false},
        {element_mode, kvl_zs::press, true, true, false},
        {element_mode, kvl_zs::drag, true, true, false},
        {element_mode, kvl_zs::double_click, true, true, true},
        // Pivot Mode: presses and drags go on to the pivots.
        {pivot_mode, kvl_zs::press, true, false, false},
        {pivot_mode, kvl_zs::drag, true, false, false},
        {pivot_mode, kvl_zs::hover, true, false, true},
        {pivot_mode, kvl_zs::right_release, false, false, false},
    };
    // One pointer position serves all rows, which leaves mode, event, hover and panning to decide
    // the answer.
    point(mid_x, mid_y);
    for (const row& r : rows) {
        element->set_construction_mode(r.mode);
        // An empty handle stands for a pointer that hovers no element.
        ks->hovered_element =
            r.hovered ? kvl_wptr<kvl_keystone2element>(element) : kvl_wptr<kvl_keystone2element>();
        // Set again for each row, since the flag would otherwise carry over from the row before.
        mapping_view_navigates(r.navigating);
        ZEIGERSTATUS zs{mid_x, mid_y, r.state, 0};
        EXPECT_EQ(element->confirm_under_cursor(zs), r.taken)
            << "mode " << r.mode << " state " << r.state << " hovered " << r.hovered << " navigating "
            << r.navigating;
    }
    // Outside the Mapping View its panning does not matter.
    ks->hovered_element = kvl_wptr<kvl_keystone2element>(element);
    element->set_construction_mode(element_mode);
    ks->mapping_view.extents = BBOX(0, 0, 10, 10);
    ks->mapping_view.alt_drag = true;
    ZEIGERSTATUS zs{mid_x, mid_y, kvl_zs::press, 0};
    // The same press with panning on was refused in the table, where the view covered the pointer;
    // with the view shrunk to 10 x 10 it is taken.
    EXPECT_TRUE(element->confirm_under_cursor(zs));
}

TEST_F(ElementPointer, DoubleClicksStepTheModeAndItsSelection)
{
    show_element();
    over_element();
    // Locked, a press passes through: nothing selects the element.
    press(mid_x, mid_y);
    release();
    EXPECT_FALSE(element->is_selected());
    EXPECT_EQ(element->construction_mode, lock);

    struct step {
        mode_t_ mode;
        bool selected;
    };
    // One full round and one step more: Lock to Element, Pivot, back to Lock, then Element again,
    // which shows that the cycle wraps. Reaching Lock drops the element's selection and leaving it
    // selects the element again.
    const step steps[] = {{element_mode, true}, {pivot_mode, true}, {lock, false}, {element_mode, true}};
    for (const step& s : steps) {
        // A pivot is selected before each double-click, so the empty set checked below comes from
        // the step itself and not from there having been nothing to deselect.
        element->pivots[1]->ensure_be_selected(0);
        show_element();
        point(mid_x, mid_y);
        kvl_widget::mouse(0, kvl_zs::double_click);
        EXPECT_EQ(element->construction_mode, s.mode);
        EXPECT_EQ(element->is_selected(), s.selected) << "mode " << s.mode;
        EXPECT_TRUE(pivot_selection::get_selected_set().empty()) << "every pivot deselected";
    }
}

TEST_F(ElementPointer, AHoveredElementTakesTheCanvasEventsUntilLeft)
{
    // A receiver that stands behind the mutually exclusive one. It counts what gets through and
    // passes it on, so its count tells whether the element consumed an event.
    struct permanent_mouse : mouse_receivers {
        t_eventreceiver_event_result event_happened(wxMouseEvent) override
        {
            ++seen;
            return pass_on;
        }
        int seen = 0;
    } behind;
    mouse_receivers::permanent_receiver.insert(&behind);

    show_element();
    over_element();
    // The element has one receiver base for mouse events and one for keys, both with a member of
    // this name, so the base has to be spelled out.
    EXPECT_TRUE(element->mouse_receivers::mutual_receiver_is_receiving());
    EXPECT_TRUE(element->key_receivers::mutual_receiver_is_receiving());
    mouse_receivers::forward_event(wxMouseEvent(wxEVT_MOUSEWHEEL));
    EXPECT_EQ(behind.seen, 0) << "the element consumes what it takes";

    show_element();
    hover(350, 20); // off the element: it is left
    EXPECT_FALSE(element->mouse_receivers::mutual_receiver_is_receiving());
    EXPECT_FALSE(element->key_receivers::mutual_receiver_is_receiving());
    mouse_receivers::forward_event(wxMouseEvent(wxEVT_MOUSEWHEEL));
    // The same wheel event that was swallowed above now arrives: the count goes from 0 to 1 once
    // the element has let go.
    EXPECT_EQ(behind.seen, 1);

    // Taken off the list, hovering it takes nothing.
    ks->element_delete(kvl_wptr<kvl_keystone2element>(element)); // kept alive by its undo state
    // A pseudo-deleted element is off the list but still exists, so the pointer may be used below
    // to show that hovering it no longer takes the canvas's events.
    ASSERT_TRUE(ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(element)));
    show_element();
    over_element();
    EXPECT_FALSE(element->mouse_receivers::mutual_receiver_is_receiving());
    EXPECT_FALSE(element->key_receivers::mutual_receiver_is_receiving());
    mouse_receivers::permanent_receiver.erase(&behind);
}

TEST_F(ElementPointer, ItsRawEventsReachTheMappingViewOnlyInsideIt)
{
    show_element();
    over_element();
    // Without this the second row would pass for the wrong reason: an element that receives
    // nothing forwards nothing either.
    ASSERT_TRUE(element->mouse_receivers::mutual_receiver_is_receiving());
    struct row {
        BBOX view;
        bool reaches;
    };
    const row rows[] = {{BBOX(0, 0, float(W), float(H)), true}, {BBOX(0, 0, 50, 50), false}};
    for (const row& r : rows) {
        ks->mapping_view.extents = r.view;
        // Both values are read anew in each row, because the first row has already changed the
        // zoom and toggled the map.
        const double zoom = ks->mapping_view.navigator.view_scale;
        const bool navigator = ks->mapping_view.show_navigator;
        mouse_receivers::forward_event(kvl_scenetest::wheel(120));
        key_receivers::forward_event(kvl_scenetest::key(WXK_TAB, kvl_wxkeyevent::key_down));
        EXPECT_EQ(ks->mapping_view.navigator.view_scale != zoom, r.reaches) << "the wheel zooms the view";
        EXPECT_EQ(ks->mapping_view.show_navigator != navigator, r.reaches) << "Tab shows or hides its map";
    }
}

TEST_F(ElementPointer, ElementModeDragsTheWholeSelectionUnlessTheViewPans)
{
    // A second element, listed and selected like the first but never pressed, shows whether the
    // drag moves the selection or just the element under the pointer.
    auto* other = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8,
                                               kvl_keystone2element::kind_element);
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(other));
    element->set_construction_mode(element_mode);
    element->set_translation_xy(0.5f, 0.5f);
    other->set_translation_xy(0.25f, 0.75f);
    element->ensure_be_selected(0);
    other->ensure_be_selected(0);

    struct row {
        bool navigating;
        float moved;
    };
    // The panning row comes first and must leave both elements where they were; the same gesture
    // then moves them by 20.
    const row rows[] = {{true, 0}, {false, 20}};
    for (const row& r : rows) {
        mapping_view_navigates(r.navigating);
        // Movement is measured from where each row starts, so the elements' different positions do
        // not matter.
        const float ex = element->translation_x, ox = other->translation_x;
        show_element();
        press(mid_x, mid_y);
        drag(mid_x + 10, mid_y);
        // Two drags in a row tell steps from totals: 10 and then 10 more must give 20. Adding the
        // whole distance from the press each time would give 10 + 20 = 30.
        drag(mid_x + 20, mid_y);
        release();
        // The box is drawn one unit a pixel, so 20 pixels move 20 units.
        EXPECT_FLOAT_EQ(element->translation_x - ex, r.moved) << "navigating " << r.navigating;
        EXPECT_FLOAT_EQ(other->translation_x - ox, r.moved) << "the other selected element goes along";
        // Pressing one selected element must not narrow the selection to it, or the other would
        // stay behind.
        EXPECT_TRUE(other->is_selected());
    }
}

TEST_F(ElementPointer, PopupOffersTheModesWithTheCurrentOneChecked)
{
    element->keystone_element_name = "Left Wall";
    // Each round adds one menu to the list. In round m there are m menus after the press and m + 1
    // after the release; in the last round that is 2, then 3.
    for (int m = 0; m < 3; ++m) {
        element->set_construction_mode(mode_t_(m));
        show_element();
        point(mid_x, mid_y);
        kvl_widget::mouse(2, kvl_zs::right_press);
        EXPECT_TRUE(menus.empty() || int(menus.size()) == m) << "shown on the release only";
        kvl_widget::mouse(2, kvl_zs::right_release);
        ASSERT_EQ(int(menus.size()), m + 1);
        // The reference is good until the next round's release appends to the vector.
        const shown_menu& got = menus.back();
        EXPECT_EQ(got.title, "Left Wall");
        ASSERT_EQ(got.items.size(), 5u);
        const char* names[] = {"Lock", "Element Mode", "Pivot Mode"};
        for (int i = 0; i < 3; ++i) {
            // The mode entries have consecutive ids starting at popup_mode_lock_id, in the order
            // of the modes; the command test below relies on this as well.
            EXPECT_EQ(got.items[size_t(i)].id, kvl_keystone2element::popup_mode_lock_id + i);
            EXPECT_EQ(got.items[size_t(i)].text, names[i]);
            EXPECT_EQ(got.items[size_t(i)].help, "");
            EXPECT_EQ(got.items[size_t(i)].kind, wxITEM_RADIO);
            EXPECT_EQ(got.items[size_t(i)].checked, i == m) << "mode " << m;
        }
        EXPECT_EQ(got.items[3].kind, wxITEM_SEPARATOR);
        EXPECT_EQ(got.items[4].id, kvl_keystone2element::delete_button_id);
        EXPECT_EQ(got.items[4].text, "Delete Element");
        EXPECT_EQ(got.items[4].help, "Delete keystone element");
    }

    // The mask's host (in Pivot Mode) cannot be deleted and offers no delete entry.
    kvl_keystone2element& host = ks->bitmask.host();
    wxMenu menu;
    // The menu is built directly, without a click, so the popup runner and its list play no part
    // here.
    host.build_popup_menu(menu);
    const shown_menu got = read_menu(menu);
    // Three modes and the separator: the separator stays even though no delete entry follows it.
    ASSERT_EQ(got.items.size(), 4u);
    EXPECT_EQ(got.items[2].checked, true);
    EXPECT_EQ(got.items.back().kind, wxITEM_SEPARATOR);
}

TEST_F(ElementPointer, PopupCommandsSetTheModeOrDeleteTheElement)
{
    struct row {
        int command;
        mode_t_ mode;
    };
    // Each row starts from the mode the one before it left. Beginning in Lock, the first three
    // each make a real change, to Pivot, Element and Lock, and the unknown id must then leave Lock
    // in place.
    const row rows[] = {
        {kvl_keystone2element::popup_mode_pivot_id, pivot_mode},
        {kvl_keystone2element::popup_mode_lock_id + 1, element_mode},
        {kvl_keystone2element::popup_mode_lock_id, lock},
        {10006, lock}, // an id the menu does not hold does nothing
    };
    for (const row& r : rows) {
        wxCommandEvent ev(wxEVT_MENU, r.command);
        element->OnPopupClick(ev);
        EXPECT_EQ(element->construction_mode, r.mode) << r.command;
    }
    // None of the commands so far may have reached the deletion hook.
    EXPECT_TRUE(deleted.empty());

    // Through the menu itself: delete goes to the editor's deletion.
    show_element();
    point(mid_x, mid_y);
    // From here on the popup runner answers with the delete entry, so the right release below both
    // opens the menu and picks from it.
    pick = kvl_keystone2element::delete_button_id;
    kvl_widget::mouse(2, kvl_zs::right_press);
    kvl_widget::mouse(2, kvl_zs::right_release);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], element);
    // Deletion takes the element off the list but leaves its undo state holding it, which is why
    // it can still be asked about and brought back.
    EXPECT_TRUE(ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(element)));
    ks->undo();
    EXPECT_FALSE(ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(element)))
        << "undo brings it back";

    // Without the editor's hook the manager deletes it itself.
    kvl_keystone2element::delete_element_hook = nullptr;
    wxCommandEvent del(wxEVT_MENU, kvl_keystone2element::delete_button_id);
    element->OnPopupClick(del);
    EXPECT_TRUE(ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(element)));
    // Still the one entry from the menu click above: this deletion did not go through the hook.
    EXPECT_EQ(deleted.size(), 1u);
}

TEST_F(ElementPointer, RenameAndDeleteReportsOfTheChildren)
{
    element->keystone_element_name = "Element";
    struct row {
        const char* typed;
        int button;
        const char* name;
    };
    // The rows build on each other. Floor, set by the first, has to survive the empty answer and
    // the cancel before Ceiling, accepted with OK, replaces it.
    const row rows[] = {
        {"Floor", wxID_OK, "Floor"},
        {"", wxID_OK, "Floor"},            // an empty answer keeps the name
        {"Ceiling", wxID_CANCEL, "Floor"}, // so does a cancel
        {"Ceiling", wxID_OK, "Ceiling"},
    };
    for (const row& r : rows) {
        wxString offered;
        // Stands in for showing the dialog: it notes the offered text, types the row's answer and
        // returns the row's button. It refers to locals of this round, which works because the
        // callback below runs it before returning.
        kvl_dialog_elementname::run_modal = [&](kvl_dialog_elementname& d) {
            offered = d.GetValue();
            d.SetValue(r.typed);
            return r.button;
        };
        // Read before the callback changes it: the dialog has to open with the name the element
        // has at that moment.
        const wxString before = element->keystone_element_name;
        // A child reports with its id, as a float, in the first field and the kind of event in the
        // last.
        element->callback(
            KVL_CALLBACK{float(kvl_keystone2element::name_pivot_id), 0, 0, kvl_zs::double_click});
        EXPECT_EQ(offered, before);
        EXPECT_EQ(element->keystone_element_name, r.name) << r.typed;
    }
    // Other kinds from the name button ask nothing.
    bool asked = false;
    kvl_dialog_elementname::run_modal = [&](kvl_dialog_elementname&) {
        asked = true;
        return int(wxID_CANCEL);
    };
    element->callback(KVL_CALLBACK{float(kvl_keystone2element::name_pivot_id), 0, 0, kvl_zs::press});
    EXPECT_FALSE(asked);

    // The delete report: a release deletes, a press does not, the mask's host never.
    kvl_keystone2element& host = ks->bitmask.host();
    // The host gets the very release that deletes an ordinary element, so the empty list below
    // shows that the host refuses it and not that the event was of the wrong kind.
    host.callback(KVL_CALLBACK{float(kvl_keystone2element::delete_button_id), 0, 0, kvl_zs::release});
    element->callback(KVL_CALLBACK{float(kvl_keystone2element::delete_button_id), 0, 0, kvl_zs::press});
    EXPECT_TRUE(deleted.empty());
    element->callback(KVL_CALLBACK{float(kvl_keystone2element::delete_button_id), 0, 0, kvl_zs::release});
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], element);
}

} // namespace
