/*
 * Keeps passwords in a text file of tab-separated lines and holds them in memory just for the
 * length of a call. Both read() and set_password() take store_mutex and then go through
 * read_locked(), which loads and parses the file and moves a bad one aside. A change rewrites the
 * whole file from the map; holding the lock from the read to the write keeps two threads from
 * losing each other's entry.
 */
#include "io/kvl_pjlink_store.h"

#include <cstdio>
#include <mutex>

#include <sys/stat.h>

#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_wholefile.h"

namespace {

std::mutex store_mutex;

// The characters that structure the file, and NUL, may stand in neither field; a file with CR LF
// line ends therefore counts as damaged.
bool valid_text(const std::string& s)
{
    for (const unsigned char c : s)
        if (c == '\t' || c == '\n' || c == '\r' || c == 0)
            return false;
    return true;
}

// Every line "host<TAB>password"; nothing when one is not.
std::optional<std::map<std::string, std::string>> parse(const std::string& text)
{
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8.
    if (!text.empty() && wxString::FromUTF8(text.data(), text.size()).empty())
        return std::nullopt;
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return std::nullopt; // cut short: the last line has no end
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            return std::nullopt;
        const std::string host = line.substr(0, tab), password = line.substr(tab + 1);
        if (!valid_text(host) || !valid_text(password))
            return std::nullopt;
        // A host listed twice keeps its last password.
        out[host] = password;
    }
    return out;
}

// The caller must hold store_mutex. It is not recursive, so code under the lock calls this and not
// read().
std::optional<std::map<std::string, std::string>> read_locked()
{
    const std::string path = kvl_pjlink_store::file_path().utf8_string();
    struct stat st {};
    // A file that is not there yet is an empty store, not an error.
    if (::stat(path.c_str(), &st) != 0)
        return std::map<std::string, std::string>();
    std::string text, why;
    std::optional<std::map<std::string, std::string>> entries;
    if (kvl_read_whole_file(path, text, why, kvl_pjlink_store::max_file_bytes))
        entries = parse(text);
    if (!entries) {
        std::rename(path.c_str(), (path + ".damaged").c_str());
        KVL_ERROR(kvl_pjlink_store::damaged_text);
    }
    return entries;
}

} // namespace

wxString kvl_pjlink_store::file_path()
{
    return kvl_user_data_dir() + "/pjlink.txt";
}

std::optional<std::map<std::string, std::string>> kvl_pjlink_store::read()
{
    const std::lock_guard<std::mutex> lock(store_mutex);
    return read_locked();
}

std::string kvl_pjlink_store::password_of(const std::string& host)
{
    const auto entries = read();
    if (!entries)
        return std::string();
    const auto it = entries->find(host);
    return it == entries->end() ? std::string() : it->second;
}

bool kvl_pjlink_store::set_password(const std::string& host, const std::string& password)
{
    if (host.empty() || !valid_text(host) || !valid_text(password))
        return false;
    const std::lock_guard<std::mutex> lock(store_mutex);
    auto entries = read_locked();
    // The damaged file was set aside, so the new one starts from this change alone.
    if (!entries)
        entries.emplace();
    if (password.empty())
        entries->erase(host);
    else
        (*entries)[host] = password;
    std::string text;
    for (const auto& [h, p] : *entries)
        text += h + "\t" + p + "\n";
    if (!kvl_paths_detail::make_private_dirs(kvl_user_data_dir()) ||
        !kvl_write_whole_file(file_path().utf8_string(), text, kvl_file_access::owner_only)) {
        KVL_ERROR(write_failed_text);
        return false;
    }
    return true;
}
