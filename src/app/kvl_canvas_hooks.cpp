/*
 * Hands the canvas one shell of callbacks into the application object and gives the IO dialog two
 * key handlers that pass keys on to the main canvas. The lambdas capture nothing and ask
 * wxGetApp() on each call, so they follow windows made or removed later. Those that act on the
 * main window do nothing while it is null.
 */
#include "app/kvl_canvas_hooks.h"

#include "app/kvl_address_roots.h"
#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "canvas/kvl_glcanvas.h"
#include "dialogs/kvl_IOdialog.h"

namespace {

// Runs a command handler of the main window, while there is one.
template <typename Handler>
void main_window_command(Handler handler)
{
    kvlFrame* frame = wxGetApp().m_mainframe;
    if (!frame)
        return;
    // The handlers want a command event; this one is default-made, so they can learn nothing from
    // its id or source.
    wxCommandEvent none;
    (frame->*handler)(none);
}

} // namespace

void kvl_install_canvas_hooks()
{
    // Filled completely before it is handed over, so no half-filled shell is installed.
    kvl_glcanvas_shell shell;
    shell.delayed_init = [] { wxGetApp().delayed_linux_init(); };
    shell.events_pending = [] { return wxGetApp().Pending(); };
    shell.frame_events_recorded_only = [] { return wxGetApp().kvl_updateframes_events_recorded_only(); };
    shell.render_in_realtime = [] { return wxGetApp().renderinRealtime(); };
    shell.check_out_window = [](bool show) { wxGetApp().checkOutWindow(show); };
    // May answer null, as the output window's pointer starts out null.
    shell.out_frame = [] { return wxGetApp().m_outframe; };
    shell.frame_end = [] {
        if (kvlFrame* frame = wxGetApp().m_mainframe)
            frame->on_frame_end();
    };
    // Points to the application's own member, so the pointer holds no longer than that object.
    shell.out_cursor = [] { return &wxGetApp().outcursor(); };
    shell.log_window_collect = [](const wxPoint& where) { wxGetApp().log_window_collect(where); };
    // Ctrl+V, Ctrl+X and Ctrl+C released on the canvas: the main window's clipboard commands.
    shell.paste = [] { main_window_command(&kvlFrame::OnPaste); };
    shell.cut = [] { main_window_command(&kvlFrame::OnCut); };
    shell.copy = [] { main_window_command(&kvlFrame::OnCopy); };
    shell.register_address_roots = [](kvl_widgetresolver& resolver) { kvl_register_address_roots(resolver); };
    kvl_glcanvas_install_shell(std::move(shell));
    // Keys reaching the IO dialog itself are handled as on the main canvas.
    kvl_IOdialog::canvas_key_down = [](wxKeyEvent& e) {
        kvlFrame* frame = wxGetApp().m_mainframe;
        // The canvas is tested as well as the frame, since a key may arrive while the frame has
        // none.
        if (frame && frame->m_canvas)
            frame->m_canvas->OnKeyDown(e);
    };
    kvl_IOdialog::canvas_key_up = [](wxKeyEvent& e) {
        kvlFrame* frame = wxGetApp().m_mainframe;
        if (frame && frame->m_canvas)
            frame->m_canvas->OnKeyUp(e);
    };
}

void kvl_clear_canvas_hooks()
{
    // The dialog's two handlers are not part of the shell, so clearing the shell would leave them
    // set.
    kvl_IOdialog::canvas_key_down = nullptr;
    kvl_IOdialog::canvas_key_up = nullptr;
    kvl_glcanvas_clear_shell();
}
