#include "app/kvl_progress_drawing.h"

#include <wx/evtloop.h>
#include <wx/window.h>

void kvl_let_progress_draw(wxWindow& box)
{
    if (!box.IsShown())
        return;
    box.Refresh();
    box.Update();
    // A window is drawn only when the toolkit gets to handle its events; the
    // work runs inside one of them, so they are handled here, drawing only.
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) {
        active->YieldFor(wxEVT_CATEGORY_UI);
        return;
    }
    // Before the main loop runs (a show opened during the start).
    wxGUIEventLoop loop;
    wxEventLoopActivator on(&loop);
    loop.YieldFor(wxEVT_CATEGORY_UI);
}
