#pragma once
// The base of the input handlers (DMX, MIDI, timer, keyboard, TUIO): each one
// is registered while it lives, takes simulated input by its name and applies
// the events it queued at the end of every frame. So far the handlers
// themselves are not built; the frame and the start-up command reach them
// through the two statics here. Main thread only.
#include <wx/string.h>

#include <vector>

class kvl_iobase {
public:
    // How a simulated event changes the value it reaches.
    enum t_simulated_mode { simulated_set = 0, simulated_increment = 1, simulated_decrement = 2 };

    // Registers the handler under its name (matched without regard to case).
    explicit kvl_iobase(const wxString& name);
    virtual ~kvl_iobase();
    kvl_iobase(const kvl_iobase&) = delete;
    kvl_iobase& operator=(const kvl_iobase&) = delete;

    const wxString& getName() const { return m_name; }

    // Turns the event text of a simulated event into the handler's two source
    // keys; false when the handler cannot read it.
    virtual bool read_simulated_event(const wxString& event_text, wxString& key1, wxString& key2) = 0;
    // Queues an event as if it had been received.
    virtual void queue_simulated_event(const wxString& key1, const wxString& key2, double value,
                                       t_simulated_mode mode) = 0;
    // Applies the events queued since the last frame.
    virtual void on_frame_end() = 0;

    // The end-of-frame step of every registered handler, in registration order.
    static void process_events();
    // Runs a text of simulated input events: pieces separated by commas, each
    // "<receiver> <event> [<value> [Increment|Decrement]]". A piece that fails
    // is reported and skipped; the others still run. An empty text does nothing.
    static void simulate_event(const wxString& commands);

    static const std::vector<kvl_iobase*>& handlers();

    // Makes the script engine and its "kvl" object anew, as every show open
    // does. There is no script engine yet: the call only counts, so that the
    // show's open can be seen to ask for it.
    static void js_global_recreate_and_set_kvl_object();
    static int js_recreations();

private:
    wxString m_name;
};
