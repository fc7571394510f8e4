#pragma once
// The names made up for new text and rich-text media: a base and a running
// number, never one that the media cache already holds for another media (a
// text of a loaded show keeps its own). Main thread; takes the registry lock.
#include <cstdint>

#include <wx/string.h>

class kvl_cached_media;

// base + counter ("%u"), the counter raised past every number in use; the
// counter is left at the next number to try.
wxString kvl_unregistered_media_name(const wxString& base, uint32_t& counter, const kvl_cached_media* self);

// Whether another media than `self` is registered under the name.
bool kvl_media_name_taken(const wxString& name, const kvl_cached_media* self);
