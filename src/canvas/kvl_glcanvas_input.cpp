// Keys and the pointer on the main canvas, split between the ImGui panels,
// the exclusive event receivers and the widget tree; the wheel with the end
// of its bursts; the per-frame pointer decision for ImGui and the dialogs that
// follow the pointer while Ctrl and Shift are held.
#include "canvas/kvl_glcanvas.h"

#include <chrono>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widget_transformset_member.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// The toolkit's button numbers start at 1 (left); the widget tree's at 0.
int tree_button(const wxMouseEvent& event)
{
    return event.GetButton() == wxMOUSE_BTN_NONE || event.GetButton() == wxMOUSE_BTN_ANY
               ? -1
               : event.GetButton() - 1;
}

bool any_button_held(const wxMouseEvent& event)
{
    return event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() || event.Aux1IsDown() ||
           event.Aux2IsDown();
}

bool pointer_inside_canvas()
{
    const wxPoint p = getMousePositionInWindowsPixels();
    return p.x >= 0 && p.y >= 0 && p.x <= kvl_widget::breite && p.y <= kvl_widget::hoehe;
}

} // namespace

void kvlGLCanvas::release_capture()
{
    if (HasCapture())
        ReleaseMouse();
}

void kvlGLCanvas::OnMouse(wxMouseEvent& event)
{
    if (kvl_widget::shuttingdown) {
        event.Skip();
        return;
    }
    // The event's own position: a jump and a press that come in one batch
    // would otherwise act where the pointer rested when the frame began.
    kvl_pointer_at_event(event.GetPosition());
    // Moving out of the canvas with no button held ends the capture a press took.
    const bool drag = event.GetEventType() == wxEVT_MOTION && any_button_held(event);
    if (HasCapture() && !drag && !pointer_inside_canvas()) {
        ReleaseMouse();
        event.Skip();
        return;
    }
    handle_mousewheel(event);

    if (ImGui_ImplKVL_TakesPointerEvent(kvl_widget::mr && kvl_widget::mr->active_widget,
                                         getMousePositionInWindowsPixels())) {
        // ImGui reads the pointer itself when the next frame starts.
        kvl_widget::mouse_update_last_active(kvl_wptr<kvl_widget>());
        event.Skip();
        return;
    }

    // Everything this event changes undoes as one step.
    undomanager_undo_group_scope undo_group;
    glcontextfence fence;
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(event);

    const int button = tree_button(event);
    if (event.GetEventType() == wxEVT_MOTION) {
        if (!any_button_held(event))
            kvl_widget::mouse(-1, kvl_zs::hover);
        else if (!m_after_double_click)
            kvl_widget::mouse(-1, kvl_zs::drag);
    } else if (event.ButtonDClick()) {
        m_after_double_click = true;
        kvl_widget::mouse(button, kvl_zs::double_click);
    } else if (event.ButtonDown()) {
        m_after_double_click = false;
        if (!HasCapture())
            CaptureMouse();
        kvl_widget::mouse(button,
                          event.GetButton() == wxMOUSE_BTN_RIGHT ? kvl_zs::right_press : kvl_zs::press);
    } else if (event.ButtonUp()) {
        if (m_after_double_click)
            return;
        release_capture();
        kvl_widget::mouse(button,
                          event.GetButton() == wxMOUSE_BTN_RIGHT ? kvl_zs::right_release : kvl_zs::release);
    }
}

void kvlGLCanvas::handle_mousewheel(wxMouseEvent& event)
{
    const int rotation = event.GetWheelRotation();
    if (rotation == 0)
        return;
    ImGui_ImplKVL_ScrollCallback(nullptr, 0, rotation > 0 ? 1.0 : -1.0);
    m_last_wheel_event = event;
    if (!m_wheel_watch) {
        kvl_wheel_end_watch::t_io io;
        // Not the wall clock: a step of it would end a burst early or hold its end back.
        io.clock_ms = [] {
            using namespace std::chrono;
            return int64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
        // Runs on the worker; the watch goes before the canvas, so `this` is alive.
        io.post = [this] {
            auto* e = new wxCommandEvent(wxEVT_KVL_MOUSEWHEEL_END, -1);
            e->SetClientData(&m_last_wheel_event);
            wxQueueEvent(this, e);
        };
        m_wheel_watch = std::make_unique<kvl_wheel_end_watch>(std::move(io));
    }
    m_wheel_watch->arm();
}

void kvlGLCanvas::OnEndMousewheelScroll(wxCommandEvent&)
{
    if (kvl_widget::shuttingdown)
        return;
    kvl_widget::mouse(0, kvl_zs::wheel_end);
}

void kvlGLCanvas::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    wxLogDebug("kvlGLCanvas::OnMouseCaptureLost");
    if (!kvl_widget::mr)
        return;
    kvl_widget::mr->active_widget.release();
    kvl_widget::mr->pressed_widget.release();
    kvl_widget::mr->copied_widget.release();
    kvl_widget::mr->drop_target.release();
}

// ---- keys

bool kvlGLCanvas::should_forward_keyboard_input()
{
    if (kvl_widget::startingup || kvl_widget::shuttingdown)
        return false;
    return !ImGui_ImplKVL_WantsKeyboardInput();
}

void kvlGLCanvas::forward_key(const wxKeyEvent& event, int32_t kind)
{
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent(event, kind));
}

bool kvlGLCanvas::key_opens_menu(const wxKeyEvent& event)
{
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    auto* frame = window ? wxDynamicCast(wxGetTopLevelParent(window), wxFrame) : nullptr;
    wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    if (!bar || !bar->IsShown())
        return false;
    const int code = event.GetKeyCode();
    if (code == WXK_F10)
        return event.GetModifiers() == wxMOD_NONE;
    if (event.GetModifiers() != wxMOD_ALT || code <= 0 || code > 0x7f || !wxIsalnum(code))
        return false;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        // The letter after a single "&" ("&&" is an ampersand shown as such).
        const wxString label = bar->GetMenuLabel(i);
        for (size_t k = 0; k + 1 < label.length(); ++k) {
            if (label[k] != '&')
                continue;
            if (label[k + 1] == '&') {
                ++k;
                continue;
            }
            if (wxToupper(label[k + 1]) == wxToupper(code))
                return true;
            break;
        }
    }
    return false;
}

void kvlGLCanvas::OnKeyDown(wxKeyEvent& event)
{
    if (key_opens_menu(event)) {
        // The menu keeps the keyboard until it closes, so the release of the
        // Alt held for it never comes here: it goes up for ImGui and the
        // receivers now (an Alt drag would stay armed otherwise).
        if (event.AltDown()) {
            ImGui_ImplKVL_KeyCallback(WXK_ALT, false);
            if (should_forward_keyboard_input()) {
                wxKeyEvent alt_up(event);
                alt_up.SetEventType(wxEVT_KEY_UP);
                alt_up.m_keyCode = WXK_ALT;
                alt_up.m_uniChar = WXK_NONE;
                alt_up.SetAltDown(false);
                forward_key(alt_up, kvl_wxkeyevent::key_up);
            }
        }
        // Neither handled here nor made into a character: the toolkit opens the menu.
        event.Skip();
        return;
    }
    ImGui_ImplKVL_KeyCallback(event.GetKeyCode(), true);
    undomanager_undo_group_scope undo_group;
    kvl_translate_key_event_to_char_event(event);
    // The toolkit goes on to make the character event.
    event.Skip();
    if (!should_forward_keyboard_input())
        return;
    forward_key(event, kvl_wxkeyevent::key_down);
    // Ctrl held keeps linked widgets from following the next value change.
    if (!kvl_check_modifierkey_pressed())
        kvl_widget_transformset_member::global_do_forward = true;
}

void kvlGLCanvas::OnKeyUp(wxKeyEvent& event)
{
    // Its press went to the menu bar.
    if (key_opens_menu(event)) {
        event.Skip();
        return;
    }
    const int code = event.GetKeyCode();
    ImGui_ImplKVL_KeyCallback(code, false);
    // Ctrl+Shift+C belongs to the menu ("open configuration folder"): the
    // clipboard shortcuts are Ctrl alone.
    if (!ImGui_ImplKVL_WantsKeyboardInput() && kvl_check_modifierkey_pressed() && !kvl_key_held(WXK_SHIFT) &&
        (code == 'V' || code == 'X' || code == 'C')) {
        const kvl_glcanvas_shell& shell = kvl_glcanvas_shell_hooks();
        const std::function<void()>& command = code == 'V'   ? shell.paste
                                               : code == 'X' ? shell.cut
                                                             : shell.copy;
        if (kvl_widget::mr && command)
            command();
        return;
    }
    undomanager_undo_group_scope undo_group;
    kvl_translate_key_event_to_char_event(event);
    if (!should_forward_keyboard_input())
        return;
    forward_key(event, kvl_wxkeyevent::key_up);
    if (!kvl_check_modifierkey_pressed())
        kvl_widget_transformset_member::global_do_forward = true;
}

void kvlGLCanvas::OnChar(wxKeyEvent& event)
{
    if (key_opens_menu(event)) {
        event.Skip();
        return;
    }
    ImGui_ImplKVL_CharCallback(nullptr, unsigned(event.GetKeyCode()));
    if (!should_forward_keyboard_input())
        return;
    forward_key(event, kvl_wxkeyevent::character);
    kvl_widget_transformset_member::global_do_forward = true;
}

// ---- once per frame

bool kvlGLCanvas::check_imgui_mousehandling()
{
    if (ImGui_ImplKVL_LeftDragging())
        return true;
    if (!wxWindow::FindFocus())
        return false;
    if (!get_open_wxdialogs().empty())
        return false;
    if (!kvl_widget::mr)
        return false;
    const wxPoint p = getMousePositionInGLPixels();
    ZEIGERSTATUS zs;
    zs.x = p.x;
    zs.y = p.y;
    const std::vector<kvl_wptr<kvl_widget>> under = kvl_widget::get_widgetptrs_under_cursor(zs);
    return !under.empty() && under.front() && under.front()->getType() == kvl_wt::imgui_dummy;
}

std::vector<wxDialog*> kvlGLCanvas::get_open_wxdialogs()
{
    const kvl_glcanvas_shell& shell = kvl_glcanvas_shell_hooks();
    std::vector<wxDialog*> dialogs;
    if (shell.registered_dialogs)
        dialogs = shell.registered_dialogs();
    if (wxDialog* modal = kvl_get_open_modal_wxdialog())
        dialogs.push_back(modal);
    return dialogs;
}

void kvlGLCanvas::collect_open_wxdialogs()
{
    if (!(kvl_key_held(WXK_SHIFT) && kvl_check_modifierkey_pressed()))
        return;
    const wxPoint at = wxGetMousePosition();
    const std::vector<wxDialog*> dialogs = get_open_wxdialogs();
    if (dialogs.empty()) {
        const kvl_glcanvas_shell& shell = kvl_glcanvas_shell_hooks();
        if (shell.log_window_collect)
            shell.log_window_collect(at);
        return;
    }
    int k = 0;
    for (wxDialog* d : dialogs) {
        if (d)
            d->Move(at.x + dialog_cascade_px * k, at.y + dialog_cascade_px * k);
        ++k;
    }
}
