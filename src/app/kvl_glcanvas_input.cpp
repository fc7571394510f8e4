// Kept apart from the canvas so that it can be used without the application object.
#include "app/kvl_glcanvas.h"

#include "widgets/kvl_widget.h"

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
