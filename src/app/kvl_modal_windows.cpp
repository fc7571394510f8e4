#include "app/kvl_modal_windows.h"

#include <gtk/gtk.h>

#include <wx/dialog.h>

#include <algorithm>
#include <utility>

#include "utils/kvl_log.h"

kvl_modal_windows::kvl_modal_windows()
{
    Bind(wxEVT_THREAD, &kvl_modal_windows::on_step, this);
    Register();
}

kvl_modal_windows::~kvl_modal_windows()
{
    Unregister();
}

void kvl_modal_windows::stop_all(std::function<void()> then)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_then = std::move(then);
    post_step();
}

void kvl_modal_windows::post_step()
{
    QueueEvent(new wxThreadEvent());
}

void kvl_modal_windows::on_step(wxThreadEvent&)
{
    step();
}

int kvl_modal_windows::Enter(wxDialog* dialog)
{
    // Nothing new comes up while the program is being ended.
    if (m_stopping)
        return wxID_CANCEL;
    if (!m_open.empty() && m_open.back().dialog == dialog)
        ++m_open.back().depth;
    else
        m_open.push_back({dialog, 1, false});
    return wxID_NONE;
}

void kvl_modal_windows::Exit(wxDialog* dialog)
{
    const auto it = std::find_if(m_open.rbegin(), m_open.rend(),
                                 [dialog](const t_open& o) { return o.dialog == dialog; });
    if (it != m_open.rend() && --it->depth == 0)
        m_open.erase(std::next(it).base());
    // The next step once control is back in the loop of the window outside it
    // (or the main loop): the window's owner may still be returning.
    if (m_stopping)
        post_step();
}

void kvl_modal_windows::step()
{
    if (m_open.empty()) {
        if (m_then) {
            std::function<void()> then = std::move(m_then);
            m_then = nullptr;
            then();
        }
        return;
    }
    t_open& innermost = m_open.back();
    if (innermost.ended)
        return;
    innermost.ended = true;
    if (!end(*innermost.dialog))
        KVL_INFO(wxString("S025: A stop from outside cannot close the window \"")
                 << innermost.dialog->GetTitle() << "\"; the program keeps running");
}

bool kvl_modal_windows::end(wxDialog& dialog)
{
    if (dialog.IsModal()) {
        dialog.EndModal(wxID_CANCEL);
        return true;
    }
    // Message boxes run GTK's own dialog loop: a response ends it.
    auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
    if (widget && GTK_IS_DIALOG(widget)) {
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
        return true;
    }
    return false;
}
