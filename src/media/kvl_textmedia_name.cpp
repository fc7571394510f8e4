/*
 * Looks names up in the shared media registry and counts up until base plus number is free,
 * holding the registry's lock for the whole search.
 */
#include "media/kvl_textmedia_name.h"

#include <mutex>

#include "media/kvl_globalmediacache.h"

bool kvl_media_name_taken(const wxString& name, const kvl_cached_media* self)
{
    std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
    const auto it = kvl_globalmediacache::p_smartmedia.find(name);
    return it != kvl_globalmediacache::p_smartmedia.end() && it->second != self;
}

wxString kvl_unregistered_media_name(const wxString& base, uint32_t& counter, const kvl_cached_media* self)
{
    // kvl_media_name_taken locks this mutex again on the same thread, which works only because it
    // is recursive.
    std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
    wxString name;
    do {
        name = base + wxString::Format("%u", counter++);
    } while (kvl_media_name_taken(name, self));
    return name;
}
