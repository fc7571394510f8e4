/*
 * Checks how the canvas sorts wx mouse events into the kvl_zs pointer states: a helper builds bare
 * events, and the result of pointer_state_of is compared with a table.
 */
#include <gtest/gtest.h>

#include <wx/defs.h>
#include <wx/event.h>

#include "support/kvl_test_support.h"
#include "ui/wx/kvl_glcanvas/kvl_glcanvas.h"
#include "widgets/kvl_widget.h"

namespace {

wxMouseEvent mouse_event(wxEventType type, bool left_down = false)
{
    // A bare wxMouseEvent has no button marked as held, so the left button's state is set by hand.
    wxMouseEvent e(type);
    e.SetLeftDown(left_down);
    return e;
}

} // namespace

TEST(CanvasInput, MouseEventsBecomePointerStates)
{
    struct row {
        wxEventType type;
        bool left_held;
        int state;
    };
    // Motion is the type listed with both held values: hover without the left button, drag with
    // it.
    const row rows[] = {
        {wxEVT_LEFT_DOWN, true, kvl_zs::press},
        {wxEVT_MIDDLE_DOWN, false, kvl_zs::press},
        {wxEVT_RIGHT_DOWN, false, kvl_zs::right_press},
        {wxEVT_LEFT_UP, false, kvl_zs::release},
        {wxEVT_MIDDLE_UP, false, kvl_zs::release},
        {wxEVT_RIGHT_UP, false, kvl_zs::right_release},
        {wxEVT_LEFT_DCLICK, true, kvl_zs::double_click},
        {wxEVT_RIGHT_DCLICK, false, kvl_zs::double_click},
        {wxEVT_MOTION, false, kvl_zs::hover},
        {wxEVT_MOTION, true, kvl_zs::drag},
        {wxEVT_MOUSEWHEEL, false, kvlGLCanvas::no_state},
        {wxEVT_ENTER_WINDOW, false, kvlGLCanvas::no_state},
    };
    for (const row& r : rows) {
        const wxMouseEvent e = mouse_event(r.type, r.left_held);
        EXPECT_EQ(kvlGLCanvas::pointer_state_of(e), r.state) << "event type " << r.type;
    }
}
