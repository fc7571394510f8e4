// Keys and the pointer on the main canvas: they go to the exclusive event
// receivers first; the pointer then becomes the widget framework's pointer
// state. Input is ignored before the engine is up and after it went.
#include "ui/wx/kvl_glcanvas/kvl_glcanvas.h"

#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widget_transformset_member.h"

// Sorts a mouse event into one pointer state. Buttons other than the right one count as a plain
// press or release; motion is a hover with no button held and a drag otherwise. Wheel, enter and
// leave events match no test and give no_state.
int kvlGLCanvas::pointer_state_of(const wxMouseEvent& event)
{
    if (event.ButtonDClick())
        return kvl_zs::double_click;
    if (event.ButtonDown())
        return event.GetButton() == wxMOUSE_BTN_RIGHT ? kvl_zs::right_press : kvl_zs::press;
    if (event.ButtonUp())
        return event.GetButton() == wxMOUSE_BTN_RIGHT ? kvl_zs::right_release : kvl_zs::release;
    if (event.Moving())
        return kvl_zs::hover;
    if (event.Dragging())
        return kvl_zs::drag;
    return no_state;
}

void kvlGLCanvas::forward_key(wxKeyEvent& event, int32_t kind)
{
    // Skipped before the early return, so the framework goes on with the key in both cases.
    // Without this a handled key-down would produce no character event, and OnChar would miss it.
    event.Skip();
    if (!input_open())
        return;
    // Raised before forwarding, so that code run by the receivers already finds it set.
    kvl_widget_transformset_member::global_do_forward = true;
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent(event, kind));
}

void kvlGLCanvas::OnChar(wxKeyEvent& event)
{
    forward_key(event, kvl_wxkeyevent::character);
}

void kvlGLCanvas::OnKeyDown(wxKeyEvent& event)
{
    forward_key(event, kvl_wxkeyevent::key_down);
}

void kvlGLCanvas::OnKeyUp(wxKeyEvent& event)
{
    forward_key(event, kvl_wxkeyevent::key_up);
}

void kvlGLCanvas::OnMouse(wxMouseEvent& event)
{
    event.Skip();
    if (!input_open())
        return;
    // Receivers get the raw event before it is sorted, so they also see wheel events, which end at
    // the no_state check.
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(event);

    const int state = pointer_state_of(event);
    if (state == no_state)
        return;
    // A double click arrives as press, release, double click, release. The flag swallows that last
    // release and any drag before it, so widgets don't take them for a second click or a move. The
    // next press clears the flag; hovering passes through and leaves it set.
    if (state == kvl_zs::double_click) {
        m_after_double_click = true;
    } else if (state == kvl_zs::press || state == kvl_zs::right_press) {
        m_after_double_click = false;
    } else if (m_after_double_click &&
               (state == kvl_zs::release || state == kvl_zs::right_release || state == kvl_zs::drag)) {
        return;
    }
    // Buttons are passed on counting from 0: left 1 becomes 0, middle 2 becomes 1, right 3 becomes
    // 2. Motion carries button 0 and so gives -1, and wxMOUSE_BTN_ANY, itself -1, is mapped to -1
    // too instead of -2.
    kvl_widget::mouse(event.GetButton() == wxMOUSE_BTN_ANY ? -1 : event.GetButton() - 1, state);
}
