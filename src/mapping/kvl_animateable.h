#pragma once
// What the pivot animation controller drives: an object that stores numbered
// states of type T and moves between them. The controller that adopted it is
// in `controller` (null before); a destroyed animateable leaves that
// controller's set. Main thread only.
#include <cstddef>
#include <vector>

class TiXmlElement;
class kvl_animationcontroller;

class kvl_animateablebase {
public:
    kvl_animateablebase() = default;
    kvl_animateablebase(const kvl_animateablebase&) = delete;
    kvl_animateablebase& operator=(const kvl_animateablebase&) = delete;
    virtual ~kvl_animateablebase();

    virtual void animateable_store_state(int index) = 0;
    virtual void animateable_clear_states() = 0;
    // A position between the stored states (state i at t = i).
    virtual void animateable_go(float t) = 0;

    kvl_animationcontroller* controller = nullptr; // not owned
};

template <class T> class kvl_animateable : public kvl_animateablebase {
public:
    // The current state goes to entry `index`; missing entries before it are
    // filled with copies of it. A negative index does nothing.
    void animateable_store_state(int index) override
    {
        if (index < 0)
            return;
        const T now = animatable_get_current_state();
        while (states.size() <= static_cast<size_t>(index))
            states.push_back(now);
        states[static_cast<size_t>(index)] = now;
    }
    void animateable_clear_states() override { states.clear(); }

    virtual T animatable_get_current_state() = 0;
    virtual void animateable_save(TiXmlElement& parent) = 0;
    virtual void animateable_load(TiXmlElement& node, long offset) = 0;

    std::vector<T> states; // index 0 first
};
