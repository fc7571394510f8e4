// Kept apart from the canvas so that it can be used without the application object.
#include "app/kvl_glcanvas.h"

int kvlGLCanvas::pointer_state_of(const wxMouseEvent& event)
{
    if (event.ButtonDClick())
        return 2;
    if (event.ButtonDown())
        return event.GetButton() == wxMOUSE_BTN_RIGHT ? 6 : 0;
    if (event.ButtonUp())
        return event.GetButton() == wxMOUSE_BTN_RIGHT ? 7 : 1;
    if (event.Moving())
        return -2;
    if (event.Dragging())
        return -1;
    return no_state;
}
