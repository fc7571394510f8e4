#pragma once
// Where the system finds its resources and keeps its per-user files and caches.
#include <cstdint>
#include <string>

#include <wx/filename.h>
#include <wx/string.h>

// A path's bytes on disk by the toolkit's file-name conversion: a name read
// from disk whose bytes are no UTF-8 (a Latin-1 name from an old camera) gets
// those very bytes back. Any thread.
std::string kvl_path_bytes(const wxString& path);
// Bytes of a path or name on disk as text, by the same conversion; bytes that
// are no UTF-8 become the toolkit's stand-in characters, which show and which
// kvl_path_bytes turns back. Never empty for a non-empty name. Any thread.
wxString kvl_path_text(const char* bytes);

// The per-user data folder ($HOME/.korvalith), no trailing separator; not created.
wxString kvl_user_data_dir();
// The per-user local data folder (the same folder on Linux), no trailing separator.
wxString kvl_user_local_data_dir();

// The resource folder (the working directory at the first call, kept for the
// run, with a trailing separator) followed by `relpath` unchanged.
wxString getResourceFilePath(const wxString& relpath);

// The folder `name` below the user local data folder, with a trailing separator,
// created (0700) when missing; empty when it cannot be made.
wxString get_cache_dir(const wxString& name);
wxString get_thumbnailcache_dir();
// The thumbnail cache file of `name`; empty when the cache folder cannot be made.
wxString get_thumbnailcache_filename(const wxString& name);
// The thumbnail cache file of a media file, named by its file key.
wxString get_hashed_thumbnailcache_filename(const wxString& mediapath);
// Modification time (seconds, -1 when unknown) XOR MurmurHash2 of the UTF-8 full
// path; changes when either changes.
uint64_t get_filehash_fullpath_modtime(const wxFileName& file);

// The folder "cache/" in the per-user data folder ($HOME/.korvalith/cache/),
// absolute, with a trailing separator; not created.
wxString default_abs_cachepath();
// The configuration key under `/filecache/` that holds the absolute cache folder.
wxString default_abs_cachepath_tag();

// False when the relative path climbs above its start ("." keeps the depth).
bool check_file_path_sanity(const wxString& relpath);

namespace kvl_paths_detail {
// Creates `dir` with every missing parent, each new level 0700 (never wider).
// True when the folder exists afterwards.
bool make_private_dirs(const wxString& dir);
} // namespace kvl_paths_detail
