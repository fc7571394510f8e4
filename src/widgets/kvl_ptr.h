#pragma once
// Widget ownership without raw pointers across frames. The widget registry holds
// the one strong reference of every widget (kvl_ptr); everybody else holds
// kvl_wptr handles. A handle registers its own address with its target, so that
// dropping the last strong reference can empty every handle at once; an empty
// handle throws on dereference instead of touching freed memory.
//
// Handles are bound to their own address: they have no move operations, and
// every copy (also inside a growing container) registers the new address while
// the old object's destructor removes the old one.
//
// This header does not need kvl_widget: handles work for any class T derived
// from kvl_ptrbase. Only construction from a raw pointer and dereferencing need
// T to be complete, so handles to forward-declared classes can be members.
#include <wx/thread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <vector>

class kvl_widget;
class kvl_ptrbase;

// The part of a handle that its target's bookkeeping writes: the target slot is
// emptied from outside when the last strong reference goes. Its address is the
// handle's address, which is what the target lists.
class kvl_wptr_slot {
protected:
    kvl_wptr_slot() = default;
    kvl_wptr_slot(void* t, kvl_ptrbase* pb) : target_(t), ptrbase_(pb) {}
    ~kvl_wptr_slot() = default;
    kvl_wptr_slot(const kvl_wptr_slot&) = delete;
    kvl_wptr_slot& operator=(const kvl_wptr_slot&) = delete;

    // Read without a lock by the handle's owner; written under the target's
    // mutex when the target clears its handles. Atomic so that such a read is
    // well-defined; relaxed order is enough, the mutex orders the rest.
    std::atomic<void*> target_{nullptr};
    // Recorded with the target and kept when the handle is emptied, so it may be
    // stale: touch it only while target_ is set.
    kvl_ptrbase* ptrbase_ = nullptr;

    friend class kvl_ptrbase;
};

// Handle bookkeeping carried by every widget (kvl_widget derives from it).
// The strong count and the handle list each start a cache line of their own.
class alignas(64) kvl_ptrbase {
public:
    kvl_ptrbase();
    ~kvl_ptrbase() = default;
    kvl_ptrbase(const kvl_ptrbase&) = delete;
    kvl_ptrbase& operator=(const kvl_ptrbase&) = delete;

    // All three guarded by ptr_mutex.
    alignas(64) int64_t strong_count = 0;
    // Addresses of the handles pointing here (the handle objects, not targets).
    // Unordered up to 8 entries, sorted ascending from 9 on.
    alignas(64) std::vector<void*> weak_addresses;
    wxMutex ptr_mutex{wxMUTEX_RECURSIVE};

    // The caller holds ptr_mutex for each of these.
    void insert_address(void* handle); // no second entry for a listed address
    void remove_address(void* handle); // keeps the order of the others
    // Empties every listed handle; the list itself stays as it is (those handles
    // no longer touch it, and their destructors do nothing).
    void clear_handles();
};

// The strong reference. Only the widget registry makes and drops them, one per
// registered widget; dropping the last one empties all handles to the widget.
class kvl_ptr {
public:
    kvl_ptr(kvl_widget* w, kvl_ptrbase* pb);
    ~kvl_ptr();
    kvl_ptr(const kvl_ptr&) = delete;
    kvl_ptr& operator=(const kvl_ptr&) = delete;

    kvl_widget* widget = nullptr;
    kvl_ptrbase* ptrbase = nullptr; // null when widget is null, and after the drop
};

// Non-owning handle to a T (kvl_widget or a class derived from it).
template <class T> class kvl_wptr : private kvl_wptr_slot {
    template <class U> friend class kvl_wptr;

public:
    using element_type = T;

    kvl_wptr() = default;
    kvl_wptr(std::nullptr_t) {}

    // Throws "No strong pointer yet" when p is not (or no longer) registered.
    kvl_wptr(T* p)
    {
        if (!p)
            return;
        kvl_ptrbase* pb = base_of(p);
        wxMutexLocker lock(pb->ptr_mutex);
        if (pb->strong_count <= 0)
            throw std::runtime_error("No strong pointer yet");
        ptrbase_ = pb;
        target_.store(const_cast<void*>(static_cast<const void*>(p)), std::memory_order_relaxed);
        pb->insert_address(address());
    }

    kvl_wptr(const kvl_wptr& o) : kvl_wptr_slot(o.target_.load(std::memory_order_relaxed), o.ptrbase_)
    {
        register_copy();
    }

    // A handle to a derived class converts to a handle to its base.
    template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) kvl_wptr(const kvl_wptr<U>& o)
        : kvl_wptr_slot(nullptr, o.ptrbase_)
    {
        T* t = o.get();
        target_.store(const_cast<void*>(static_cast<const void*>(t)), std::memory_order_relaxed);
        register_copy();
    }

    kvl_wptr& operator=(const kvl_wptr& o)
    {
        if (this == &o)
            return *this;
        // Done with the old target before the new one is locked: never two
        // objects' mutexes at once.
        release();
        void* t = o.target_.load(std::memory_order_relaxed);
        ptrbase_ = o.ptrbase_;
        if (t && ptrbase_) {
            wxMutexLocker lock(ptrbase_->ptr_mutex);
            if (ptrbase_->strong_count > 0) {
                target_.store(t, std::memory_order_relaxed);
                ptrbase_->insert_address(address());
            }
        }
        return *this;
    }

    ~kvl_wptr() { release(); }

    // Empties the handle and takes its address off the target's list.
    void release()
    {
        if (!target_.load(std::memory_order_relaxed) || !ptrbase_)
            return;
        wxMutexLocker lock(ptrbase_->ptr_mutex);
        if (target_.load(std::memory_order_relaxed)) {
            ptrbase_->remove_address(address());
            target_.store(nullptr, std::memory_order_relaxed);
        }
    }

    // Registers this handle's address with the target; the caller holds the
    // target's mutex.
    void try_insert_this()
    {
        if (target_.load(std::memory_order_relaxed) && ptrbase_)
            ptrbase_->insert_address(address());
    }

    // Null when empty. The target can become null between two reads when the
    // widget is unregistered in between: code that uses a widget over several
    // steps keeps a local copy of the handle and tests it.
    T* get() const { return static_cast<T*>(target_.load(std::memory_order_relaxed)); }
    operator T*() const { return get(); }

    T* operator->() const
    {
        T* t = get();
        if (!t)
            throw std::runtime_error("Null pointer");
        return t;
    }
    T& operator*() const { return *operator->(); }

    // Equal when the targets are equal, so all empty handles are equal.
    template <class U> bool operator==(const kvl_wptr<U>& o) const { return get() == o.get(); }
    // Ordered by target address; an emptied handle moves to the front of that
    // order, so ordered containers keyed by handles must drop it first.
    bool operator<(const kvl_wptr& o) const { return std::less<const T*>()(get(), o.get()); }

    // The target's bookkeeping part recorded with the handle (may be stale once
    // the handle is empty).
    kvl_ptrbase* ptrbase() const { return ptrbase_; }

private:
    void* address() { return static_cast<kvl_wptr_slot*>(this); }

    static kvl_ptrbase* base_of(T* p)
    {
        // Also finds the part through a virtual base.
        return const_cast<kvl_ptrbase*>(static_cast<const kvl_ptrbase*>(p));
    }

    void register_copy()
    {
        if (!target_.load(std::memory_order_relaxed) || !ptrbase_)
            return;
        wxMutexLocker lock(ptrbase_->ptr_mutex);
        // A target that lost its last strong reference meanwhile (another
        // thread) would never clear this address again: copy it as empty.
        if (ptrbase_->strong_count > 0)
            ptrbase_->insert_address(address());
        else
            target_.store(nullptr, std::memory_order_relaxed);
    }
};

// Handle to a derived class D from a handle to a base: dynamic cast of the
// target, then construction from the raw pointer. A failed cast gives an empty
// handle.
template <class D, class B> kvl_wptr<D> kvl_wptr_cast(const kvl_wptr<B>& h)
{
    return kvl_wptr<D>(dynamic_cast<D*>(h.get()));
}
