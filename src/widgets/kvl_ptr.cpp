#include "widgets/kvl_ptr.h"

#include <algorithm>

namespace {
// Most widgets have a handful of handles: a linear search is cheapest there,
// and only larger lists pay for keeping themselves sorted.
constexpr size_t kLinearLimit = 8;
} // namespace

kvl_ptrbase::kvl_ptrbase()
{
    weak_addresses.reserve(kLinearLimit);
}

void kvl_ptrbase::insert_address(void* handle)
{
    const std::less<void*> less;
    if (weak_addresses.size() <= kLinearLimit) {
        if (std::find(weak_addresses.begin(), weak_addresses.end(), handle) != weak_addresses.end())
            return;
        weak_addresses.push_back(handle);
        if (weak_addresses.size() > kLinearLimit)
            std::sort(weak_addresses.begin(), weak_addresses.end(), less);
        return;
    }
    // Sorted: insert in place, which leaves it sorted as appending and sorting would.
    auto it = std::lower_bound(weak_addresses.begin(), weak_addresses.end(), handle, less);
    if (it != weak_addresses.end() && *it == handle)
        return;
    weak_addresses.insert(it, handle);
}

void kvl_ptrbase::remove_address(void* handle)
{
    auto it = weak_addresses.end();
    if (weak_addresses.size() > kLinearLimit) {
        it = std::lower_bound(weak_addresses.begin(), weak_addresses.end(), handle, std::less<void*>());
        if (it != weak_addresses.end() && *it != handle)
            it = weak_addresses.end();
    } else {
        it = std::find(weak_addresses.begin(), weak_addresses.end(), handle);
    }
    if (it != weak_addresses.end())
        weak_addresses.erase(it); // shifts the rest down: a sorted list stays sorted
}

void kvl_ptrbase::clear_handles()
{
    for (void* a : weak_addresses)
        static_cast<kvl_wptr_slot*>(a)->target_.store(nullptr, std::memory_order_relaxed);
}

kvl_ptr::kvl_ptr(kvl_widget* w, kvl_ptrbase* pb) : widget(w), ptrbase(w ? pb : nullptr)
{
    if (ptrbase) {
        wxMutexLocker lock(ptrbase->ptr_mutex);
        ++ptrbase->strong_count;
    }
}

kvl_ptr::~kvl_ptr()
{
    if (!ptrbase)
        return;
    wxMutexLocker lock(ptrbase->ptr_mutex);
    if (--ptrbase->strong_count <= 0) {
        ptrbase->strong_count = 0;
        ptrbase->clear_handles();
    }
    ptrbase = nullptr;
}
