#pragma once
// The two canvas commands of the effects and caches, as plain operations:
// the effect reload with the rendering context current, and the emptying of
// the three cache folders of the user's data folder (PDF pages, file
// information and thumbnails, shader sources) under the CITP crawler's lock
// with the toolkit's log off. Nothing outside those folders is touched, and
// links inside them are deleted, never followed. Main thread.

// Names of the cache folders below the user's data folder.
inline constexpr const char* kvl_cache_folder_names[] = {"kvl_pdfcache", "fileinfo_cache", "kvl_shadercache"};

void kvl_reload_effects();
void kvl_clear_all_caches();
