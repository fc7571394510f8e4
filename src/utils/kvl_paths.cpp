/*
 * Works out per-user, cache and resource paths and names thumbnails by a key of their media file.
 * Per-user paths start at the home folder; the thumbnail functions create their folder on the way
 * and pass an empty string up when that fails. The resource base is fixed once and shared by all
 * later calls. Separate helpers convert between path text and bytes on disk, and check relative
 * paths by their text alone.
 */
#include "kvl_paths.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <wx/strconv.h>
#include <wx/tokenzr.h>

#include "kvl_hash.h"
#include "kvl_log.h"

namespace {

wxString home_dir()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return wxString::FromUTF8(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // A zero return with found still null means the user has no entry. pw_dir points into buf, so
    // it must be copied before this function returns.
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_dir)
        return wxString::FromUTF8(found->pw_dir);
    return "/tmp";
}

std::once_flag g_resource_once;
wxString g_resource_base;

} // namespace

namespace kvl_paths_detail {

bool make_private_dirs(const wxString& dir)
{
    const wxScopedCharBuffer utf8 = dir.utf8_str();
    std::string path(utf8.data(), utf8.length());
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return false;
    struct stat st {};
    // An existing folder is accepted as it is, with its permissions unchanged; an existing file of
    // that name gives false.
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Create every missing level, parents first.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        // Starting at 1 skips the leading slash, so no empty level is tried. "/a/b" stops at 2 for
        // "/a" and at 4, the end, for "/a/b".
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string level = path.substr(0, pos);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST above also covers a plain file or a folder another process has just made, so only
    // this second look tells whether a folder is there.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace kvl_paths_detail

namespace {

// The toolkit's conversion under a UTF-8 file-name encoding, for when its own
// cannot take a name (before the application has set it up).
const wxMBConv& utf8_with_stand_ins()
{
    static const wxMBConvUTF8 conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return conv;
}

} // namespace

std::string kvl_path_bytes(const wxString& path)
{
    if (path.empty())
        return {};
    // An empty result for a non-empty path means the conversion failed, and the next one is tried.
    if (const wxCharBuffer b = path.mb_str(*wxConvFileName); b.data() && b.length() > 0)
        return std::string(b.data(), b.length());
    if (const wxCharBuffer b = path.mb_str(utf8_with_stand_ins()); b.data() && b.length() > 0)
        return std::string(b.data(), b.length());
    return path.utf8_string();
}

wxString kvl_path_text(const char* bytes)
{
    if (!bytes || !*bytes)
        return {};
    wxString s(bytes, *wxConvFileName);
    if (s.empty())
        s = wxString(bytes, utf8_with_stand_ins());
    return s;
}

wxString kvl_user_data_dir()
{
    return home_dir() + "/.korvalith";
}

wxString kvl_user_local_data_dir()
{
    return kvl_user_data_dir();
}

wxString getResourceFilePath(const wxString& relpath)
{
    // The once flag lets several threads make the first call together; after it the base is only
    // read.
    std::call_once(g_resource_once, [] {
        char buf[4096];
        if (getcwd(buf, sizeof(buf)))
            g_resource_base = wxString::FromUTF8(buf);
        g_resource_base += "/";
    });
    return g_resource_base + relpath;
}

wxString get_cache_dir(const wxString& name)
{
    wxString dir = kvl_user_local_data_dir() + "/" + name + "/";
    if (!kvl_paths_detail::make_private_dirs(dir)) {
        // The wxString picks the text overload, which respects `loglevel`; a bare literal would
        // pick the printf one.
        KVL_INFO(wxString("S001:Thumbnail directory does not exist ( cannot create? )"));
        return wxString();
    }
    return dir;
}

wxString get_thumbnailcache_dir()
{
    return get_cache_dir("fileinfo_cache");
}

wxString get_thumbnailcache_filename(const wxString& name)
{
    wxString dir = get_cache_dir("fileinfo_cache");
    // A bare name would land in the working directory, which is the resource folder.
    if (dir.empty())
        return wxString();
    return dir + name + ".thumbnail";
}

wxString get_hashed_thumbnailcache_filename(const wxString& mediapath)
{
    wxFileName fn(mediapath);
    uint64_t key = get_filehash_fullpath_modtime(fn);
    return get_thumbnailcache_filename(wxString::Format("%llu", static_cast<unsigned long long>(key)));
}

uint64_t get_filehash_fullpath_modtime(const wxFileName& file)
{
    // The buffer of utf8_str() belongs to its string, so keep the string.
    const std::string utf8 = file.GetFullPath().utf8_string();
    // A known time is below 2^31 and the hash has 32 bits, so the key stays below 2^32: time 1000
    // and hash 24 give 1008. With -1 the upper 32 bits are all set, so a key without a time never
    // equals one with a time.
    int64_t seconds = -1;
    struct stat st {};
    if (!utf8.empty() && stat(utf8.c_str(), &st) == 0 && st.st_mtime >= 0 && st.st_mtime < 2147483647)
        seconds = static_cast<int64_t>(st.st_mtime);
    uint32_t hash = MurmurHash2(utf8.data(), utf8.size(), 0);
    return static_cast<uint64_t>(seconds) ^ static_cast<uint64_t>(hash);
}

wxString default_abs_cachepath()
{
    // The per-user data folder, as every other per-user file of the system.
    wxFileName fn(kvl_user_data_dir() + "/cache/");
    fn.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                 wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    // The trailing slash in the constructor's argument makes wxFileName take "cache" as a folder,
    // not a file name, so the separator survives here.
    return fn.GetFullPath();
}

wxString default_abs_cachepath_tag()
{
    return "abspath";
}

bool check_file_path_sanity(const wxString& relpath)
{
    int depth = 0;
    // STRTOK mode drops empty parts. Otherwise the doubled slash in "a//../.." would count as a
    // level and hide the climb; as it is, the depth goes 1, 0, and the second ".." is refused.
    wxStringTokenizer parts(relpath, "/", wxTOKEN_STRTOK);
    while (parts.HasMoreTokens()) {
        wxString part = parts.GetNextToken();
        if (part == "..") {
            if (depth == 0)
                return false;
            --depth;
        } else if (part != ".") {
            ++depth;
        }
    }
    return true;
}
