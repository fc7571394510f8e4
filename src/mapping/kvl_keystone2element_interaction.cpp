// How an element reacts to the operator in the keystone editor: which pointer
// events it takes in which construction mode, double-clicks stepping the
// mode, hovering taking the canvas's raw events, the right-click popup menu,
// renaming and deleting.
#include <algorithm>
#include <optional>

#include <wx/intl.h>
#include <wx/menu.h>

#include "dialogs/kvl_dialog_elementname.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_desktop.h"

namespace {

using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

// The events an element takes in every mode, when it is the hovered one.
bool taken_in_every_mode(int32_t state)
{
    // States not listed, such as press and leave, remain subject to the mode test in
    // confirm_under_cursor.
    switch (state) {
    case kvl_zs::double_click:
    case kvl_zs::right_press:
    case kvl_zs::right_release:
    case kvl_zs::hover:
        return true;
    default:
        return false;
    }
}

} // namespace

// A press in Lock Mode fails at the mode test, while a double-click there skips both mode and
// motion tests and depends only on being the hovered element. Without an editor instance nothing
// is confirmed.
bool kvl_keystone2element::confirm_under_cursor(ZEIGERSTATUS& zs)
{
    kvl_keystone2* ks = kvl_keystone2::instance;
    if (!taken_in_every_mode(zs.state)) {
        // Lock and Pivot Mode let presses and drags through to the pivots and views.
        if (construction_mode != mode_element)
            return false;
        if (ks && !ks->element_should_handle_motion())
            return false;
    }
    return ks && ks->is_hovered_element(kvl_wptr<kvl_keystone2element>(this));
}

void kvl_keystone2element::pointer_callback(ZEIGERSTATUS& zs)
{
    switch (zs.state) {
    case kvl_zs::press:
        // Selecting comes before the kvl_pivot call at the end, so the pressed element already
        // belongs to the selection that a drag moves.
        ensure_be_selected(1);
        break;
    case kvl_zs::double_click:
        toggle_construction_display();
        break;
    // Undoes what hover registered, without asking whether the element has been pseudo-deleted in
    // the meantime.
    case kvl_zs::leave:
        kvl_receive_mouse_and_keys(*this, *this, false);
        break;
    case kvl_zs::right_release:
        show_popup_menu();
        break;
    case kvl_zs::hover: {
        kvl_keystone2* ks = kvl_keystone2::instance;
        // A pseudo-deleted element must not start taking the canvas's mouse and key events.
        if (ks && !ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(this)))
            kvl_receive_mouse_and_keys(*this, *this, true);
        break;
    }
    default:
        break;
    }
    // The element's own pivot drags the translation of the whole selection.
    if (construction_mode == mode_element)
        kvl_pivot::pointer_callback(zs);
}

t_eventreceiver_event_result kvl_keystone2element::event_happened(wxMouseEvent event)
{
    if (kvl_keystone2::instance)
        kvl_keystone2::instance->event_happened_in_element(event);
    // Reported as consumed even when there is no editor to forward to.
    return consumed;
}

t_eventreceiver_event_result kvl_keystone2element::event_happened(kvl_wxkeyevent event)
{
    if (kvl_keystone2::instance)
        kvl_keystone2::instance->event_happened_in_element(event);
    return consumed;
}

void kvl_keystone2element::toggle_construction_display()
{
    // Cycles through the values 0, 1, 2 and back to 0: from 2, (2 + 1) % 3 gives 0.
    const auto next = keystone2element_construction_mode_t((int(construction_mode) + 1) % 3);
    set_construction_mode(next);
    // Entering either unlocked mode selects the element and returning to lock deselects it. Its
    // pivots are deselected on every step, so no pivot selection carries over into the next mode.
    ensure_selection_state(next != mode_lock ? 1 : 0);
    for (auto& h : pivots)
        h->ensure_be_deselected();
}

// ---------------------------------------------------------------- popup menu

kvl_keystone2element::t_popup_runner& kvl_keystone2element::popup_runner()
{
    // Returned by reference, so a caller can put another runner in place of the default; with an
    // empty one show_popup_menu builds the menu but does not show it.
    static t_popup_runner runner = [](kvl_keystone2element& element, wxMenu& menu) {
        kvl_show_rightclick_popupmenu(&element, menu);
    };
    return runner;
}

void kvl_keystone2element::build_popup_menu(wxMenu& menu)
{
    menu.SetTitle(keystone_element_name);
    // The item ids run on from popup_mode_lock_id in mode order; OnPopupClick relies on this when
    // it subtracts that id to get the mode back.
    for (int m = 0; m < 3; ++m)
        menu.AppendRadioItem(popup_mode_lock_id + m, construction_mode_names[m], wxEmptyString);
    // Keeps Check on an id that was appended above: a mode of 3 would tick item 2.
    const int mode = std::clamp(int(construction_mode), 0, 2);
    menu.Check(popup_mode_lock_id + mode, true);
    menu.AppendSeparator();
    if (can_delete())
        menu.Append(delete_button_id, wxGetTranslation("Delete Element"),
                    wxGetTranslation("Delete keystone element"));
}

void kvl_keystone2element::show_popup_menu()
{
    // The menu lives on this stack frame, so a runner must have finished with it by the time it
    // returns.
    wxMenu menu;
    build_popup_menu(menu);
    menu.Bind(wxEVT_MENU, &kvl_keystone2element::OnPopupClick, this);
    const t_popup_runner& run = popup_runner();
    if (run)
        run(*this, menu);
}

void kvl_keystone2element::OnPopupClick(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == delete_button_id) {
        // Asked again here, so a delete id that arrives without its menu item still cannot remove
        // a protected element.
        if (can_delete())
            delete_through_editor();
    } else if (id >= popup_mode_lock_id && id <= popup_mode_pivot_id) {
        // Unlike toggle_construction_display, this handler does not itself touch the selection of
        // the element or its pivots.
        set_construction_mode(keystone2element_construction_mode_t(id - popup_mode_lock_id));
    }
}

// ---------------------------------------------------------------- rename, delete

void kvl_keystone2element::edit_element_name()
{
    // An empty optional leaves the name as it was.
    if (const std::optional<wxString> name = kvl_dialog_elementname::ask(keystone_element_name))
        keystone_element_name = *name;
}

void kvl_keystone2element::delete_through_editor()
{
    const kvl_wptr<kvl_keystone2element> self(this);
    // A hook, when set, replaces the editor's own deletion. No member is used after either call,
    // so the element need not outlive it.
    if (delete_element_hook)
        delete_element_hook(self);
    else if (kvl_keystone2::instance)
        kvl_keystone2::instance->element_delete(self);
}
