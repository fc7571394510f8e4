#pragma once
// The modal windows open at the moment, innermost last: every box and dialog
// the toolkit runs a loop of its own for (the system's dialogs and wizards, the
// toolkit's message boxes, among them the log's, and its file dialogs) passes
// through this hook. A stop from outside ends them innermost first, each once
// the one inside it has returned, and runs its shut-down only when the last
// has: the caller of an outer form still stands on the stack while an inner
// one runs. While a stop is under way no new modal window is shown (each
// answers Cancel at once). The application makes it before any window and
// keeps it for the run; main thread only.
#include <wx/event.h>
#include <wx/modalhook.h>

#include <functional>
#include <vector>

class wxDialog;

class kvl_modal_windows : public wxModalDialogHook, public wxEvtHandler {
public:
    // Registers itself; the destructor unregisters.
    kvl_modal_windows();
    ~kvl_modal_windows() override;
    kvl_modal_windows(const kvl_modal_windows&) = delete;
    kvl_modal_windows& operator=(const kvl_modal_windows&) = delete;

    // Ends every open modal window, innermost first, then runs `then`. Each
    // step runs from an event loop, never inside a yield that only draws (a
    // progress box's while a show opens). A second stop while one is under way
    // keeps the first's `then`.
    void stop_all(std::function<void()> then);
    bool stopping() const { return m_stopping; }
    size_t open_count() const { return m_open.size(); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    // The next step, from the event loop: a thread event, which a yield for
    // drawing leaves for later.
    void post_step();
    void on_step(wxThreadEvent&);
    // Ends the innermost window, or runs the shut-down once none is left.
    void step();
    // Ends one modal window, whichever loop runs it (the toolkit's own or the
    // native one of a message box); false when it cannot.
    static bool end(wxDialog& dialog);

    struct t_open {
        wxDialog* dialog = nullptr;
        // A dialog may pass the hook twice (a file dialog's show runs the
        // dialog's own), once for each level.
        int depth = 1;
        bool ended = false;
    };
    std::vector<t_open> m_open;
    bool m_stopping = false;
    std::function<void()> m_then;
};
