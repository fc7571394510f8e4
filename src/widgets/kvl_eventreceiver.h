#pragma once
// Mouse and key events of the main canvas for whoever wants them exclusively.
// The control under the pointer (or the one being edited) registers and gets
// the events first; it consumes them or passes them on down the list, and what
// nobody consumed goes to the permanent receivers (long-lived objects such as
// the keyboard input handler and the playlist). Main thread only, no locks.
#include <wx/event.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

// A receiver's answer: `consumed` ends the delivery of the event; any other
// value (`pass_on` as a rule) lets it go on to the next receiver.
using t_eventreceiver_event_result = int;
inline constexpr t_eventreceiver_event_result consumed = 0;
inline constexpr t_eventreceiver_event_result pass_on = 1;

// A canvas key event together with the handler it came from.
class kvl_wxkeyevent : public wxKeyEvent {
public:
    enum { key_down = 0, key_up = 1, character = 2 };

    kvl_wxkeyevent() = default;
    kvl_wxkeyevent(const wxKeyEvent& event, int32_t kind_) : wxKeyEvent(event), kind(kind_) {}
    kvl_wxkeyevent(const kvl_wxkeyevent&) = default;
    kvl_wxkeyevent& operator=(const kvl_wxkeyevent&) = default;

    wxEvent* Clone() const override { return new kvl_wxkeyevent(*this); }

    // 0 key down, 1 key up, 2 character.
    int32_t kind = key_down;
};

template <class E> class kvl_eventreceiver {
public:
    virtual ~kvl_eventreceiver() {}
    // Gets its own copy of the event.
    virtual t_eventreceiver_event_result event_happened(E event) = 0;
};

template <class E> class kvl_mutual_exclusive_eventreceiver : public kvl_eventreceiver<E> {
protected:
    using receiver = kvl_mutual_exclusive_eventreceiver<E>;

public:
    kvl_mutual_exclusive_eventreceiver() = default;
    // A copy starts outside both lists: the lists hold the original's address.
    kvl_mutual_exclusive_eventreceiver(const kvl_mutual_exclusive_eventreceiver&) : kvl_eventreceiver<E>() {}
    kvl_mutual_exclusive_eventreceiver& operator=(const kvl_mutual_exclusive_eventreceiver&) { return *this; }

    ~kvl_mutual_exclusive_eventreceiver() override
    {
        mutual_receiver_remove_from_receivers();
        permanent_receiver.erase(this);
    }

    bool mutual_receiver_is_receiving() const
    {
        return !current_receiver.empty() && current_receiver.front() == this;
    }

    // Only the front is checked, so a receiver standing deeper in the list is
    // pushed again and then stands in it twice.
    void mutual_receiver_register_for_receiving()
    {
        if (!mutual_receiver_is_receiving())
            current_receiver.push_front(this);
    }

    // Takes out every occurrence, keeping the order of the rest.
    unsigned mutual_receiver_remove_from_receivers()
    {
        auto tail = std::remove(current_receiver.begin(), current_receiver.end(), this);
        auto removed = static_cast<unsigned>(current_receiver.end() - tail);
        current_receiver.erase(tail, current_receiver.end());
        return removed;
    }

    void mutual_receiver_unregister_for_receiving() { mutual_receiver_remove_from_receivers(); }

    // Delivers one event: from the newest receiver down while they pass it on,
    // then to every permanent receiver. Receivers may register, unregister or
    // destroy receivers (themselves included) from inside event_happened, so
    // the walk goes over a copy of each list and skips entries that have left
    // the live list meanwhile; a receiver added during the walk first sees the
    // next event.
    static void forward_event(const E& event)
    {
        const std::vector<receiver*> chain(current_receiver.begin(), current_receiver.end());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            receiver* r = chain[i];
            if (std::find(current_receiver.begin(), current_receiver.end(), r) == current_receiver.end())
                continue;
            try {
                if (r->event_happened(event) == consumed)
                    return;
            } catch (...) {
                drop_visited_entry(chain, i);
                return;
            }
        }

        // Answers do not matter here; what a permanent receiver throws is the
        // caller's to handle.
        const std::vector<receiver*> permanent(permanent_receiver.begin(), permanent_receiver.end());
        for (receiver* r : permanent)
            if (permanent_receiver.count(r) != 0)
                r->event_happened(event);
    }

    // Owners insert themselves at construction; the destructor takes them out.
    inline static std::set<receiver*> permanent_receiver;

protected:
    // Front first; may hold one receiver more than once.
    inline static std::deque<receiver*> current_receiver;

private:
    // A receiver that threw loses the place it was visited at; a second
    // occurrence elsewhere stays. When the list changed during the walk, that
    // place is no longer known, so its first remaining occurrence goes.
    static void drop_visited_entry(const std::vector<receiver*>& chain, std::size_t visited)
    {
        if (std::equal(chain.begin(), chain.end(), current_receiver.begin(), current_receiver.end())) {
            current_receiver.erase(current_receiver.begin() + static_cast<std::ptrdiff_t>(visited));
            return;
        }
        auto it = std::find(current_receiver.begin(), current_receiver.end(), chain[visited]);
        if (it != current_receiver.end())
            current_receiver.erase(it);
    }
};

// Most controls take the wheel and the keys together: registers one object for
// both (mouse first) or takes it out of both lists.
inline void kvl_receive_mouse_and_keys(kvl_mutual_exclusive_eventreceiver<wxMouseEvent>& mouse,
                                       kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>& keys, bool on)
{
    if (on) {
        mouse.mutual_receiver_register_for_receiving();
        keys.mutual_receiver_register_for_receiving();
    } else {
        mouse.mutual_receiver_unregister_for_receiving();
        keys.mutual_receiver_unregister_for_receiving();
    }
}
