/*
 * Looks up preloaded clips by place number and destroys them from the last place to the first.
 */
#include "show/kvl_preloadbank.h"

#include "show/kvl_preloadclip.h"

#include <stdexcept>

kvl_preloadbank::kvl_preloadbank() = default;

kvl_preloadbank::~kvl_preloadbank()
{
    // The entries go while the bank is still registered, last place first.
    while (!places.empty())
        places.pop_back();
}

kvl_wptr<kvl_preloadclip> kvl_preloadbank::getPreload(unsigned int index) const
{
    // An index of 4294967295 turns into -1 here and yields an empty handle instead of a huge
    // offset.
    const int place = static_cast<int>(index);
    if (place < 0 || static_cast<size_t>(place) >= places.size())
        return {};
    kvl_preloadclip* entry = places[static_cast<size_t>(place)].get();
    if (!entry)
        throw std::runtime_error("Null pointer");
    return kvl_wptr<kvl_preloadclip>(entry);
}
