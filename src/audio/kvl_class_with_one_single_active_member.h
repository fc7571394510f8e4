#pragma once
// One active object per class: the beat timeline's timelines, sequence
// containers and sequences each keep which of them the operator works on. A
// second base of those widgets (after kvl_widget); each class T has its own
// active_member. Main thread only.

template <class T> class kvl_class_with_one_single_active_member {
public:
    kvl_class_with_one_single_active_member() = default;
    kvl_class_with_one_single_active_member(const kvl_class_with_one_single_active_member&) = delete;
    kvl_class_with_one_single_active_member&
    operator=(const kvl_class_with_one_single_active_member&) = delete;

    // This object becomes the active one, then hears of it.
    virtual void set_active()
    {
        active_member = static_cast<T*>(this);
        on_activate();
    }
    virtual void on_activate() {}
    virtual ~kvl_class_with_one_single_active_member() = default;

    // Only ever compared, never followed. The classes clear it in their
    // destructors, so an object made later at the same address is not taken
    // for the active one.
    static inline T* active_member = nullptr;
};
