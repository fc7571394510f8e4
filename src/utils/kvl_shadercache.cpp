/*
 * Stores shader texts as binary files named by a key computed from those texts. Writing runs from
 * key and texts through encode to a whole-file write; reading lists the folder, loads each
 * candidate, decodes it and compares its name with the stored key. A file that fails a check is
 * passed over, so one damaged entry does not stop the rest. Both directions depend on the same key
 * computation, so changing it makes existing files fail to decode.
 */
#include "utils/kvl_shadercache.h"

#include "utils/kvl_wholefile.h"

#include <GL/glew.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "utils/kvl_hash.h"
#include "utils/kvl_paths.h"

const std::array<unsigned int, glsl_shader_sources::stage_count> glsl_shader_sources::opengl_shader_types = {
    GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
    GL_GEOMETRY_SHADER};

glsl_shader_sources::glsl_shader_sources()
    : mask{"*.kvv", "*.kvf", "*.kvtc", "*.kvte", "*.kvg"}, shader{0, 0, 0, 0, 0}
{
}

namespace {

constexpr const char* cache_extension = "kvl_shadercache";

// Shifting keeps the file independent of the machine's byte order: 4010 (0x0FAA) becomes AA 0F 00
// 00.
void put_u32(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
    out += char((v >> 16) & 0xFF);
    out += char((v >> 24) & 0xFF);
}

bool get_u32(const std::string& in, size_t& pos, uint32_t& v)
{
    // Callers keep pos within the size, so the subtraction cannot wrap; pos moves only on success.
    if (in.size() - pos < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
    v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    pos += 4;
    return true;
}

std::string to_bytes(const wxString& s)
{
    const wxScopedCharBuffer utf8 = s.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// The whole file, when it is a regular file (not a link) of a plausible size.
bool read_small_file(const std::string& path, std::string& out)
{
    // O_NOFOLLOW refuses a link as the last path component, and the checks below use the open
    // descriptor, so they concern the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        uint64_t(st.st_size) > kvl_shadercache::max_file_bytes) {
        ::close(fd);
        return false;
    }
    out.assign(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early; the length comparison at the end then rejects it.
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    // A file that changed size while being read is not trusted.
    return got == out.size();
}

} // namespace

uint32_t kvl_shadercache::key_of(const glsl_shader_sources& sources)
{
    // Starting from the format number ties file names to the layout: a new number gives the same
    // texts another name.
    uint32_t key = format_number;
    for (size_t i = 0; i < glsl_shader_sources::stage_count; ++i) {
        const std::string& t = sources.text[i];
        if (t.empty())
            continue;
        key ^= MurmurHash2(t.data(), t.size(), uint32_t(i));
    }
    return key;
}

wxString kvl_shadercache::folder()
{
    return kvl_user_local_data_dir() + "/" + cache_extension;
}

wxString kvl_shadercache::file_name(uint32_t key)
{
    return wxString::Format("%u.%s", unsigned(key), cache_extension);
}

std::string kvl_shadercache::encode(uint32_t key, const glsl_shader_sources& sources)
{
    std::string out;
    // Eight bytes for the two leading numbers, then four before each text: five empty texts make
    // 28 bytes.
    size_t total = 8;
    for (const std::string& t : sources.text)
        total += 4 + t.size();
    out.reserve(total);
    put_u32(out, format_number);
    put_u32(out, key);
    for (const std::string& t : sources.text) {
        put_u32(out, uint32_t(t.size()));
        out += t;
    }
    return out;
}

bool kvl_shadercache::decode(const std::string& bytes, uint32_t& key, glsl_shader_sources& out)
{
    size_t pos = 0;
    uint32_t format = 0;
    uint32_t stored_key = 0;
    if (!get_u32(bytes, pos, format) || format != format_number || !get_u32(bytes, pos, stored_key))
        return false;
    // Filled aside and moved out only after the last check, so a failed decode leaves key and out
    // as they were.
    glsl_shader_sources read;
    for (size_t i = 0; i < glsl_shader_sources::stage_count; ++i) {
        uint32_t len = 0;
        // The length is compared with the bytes left instead of being added to pos first, so no
        // sum can overflow.
        if (!get_u32(bytes, pos, len) || len > bytes.size() - pos)
            return false;
        read.text[i].assign(bytes, pos, len);
        pos += len;
    }
    // The layout ends with the fifth text, and the key must be the texts' own:
    // anything else is not a file this cache wrote for these texts.
    if (pos != bytes.size() || key_of(read) != stored_key)
        return false;
    key = stored_key;
    out = std::move(read);
    return true;
}

bool kvl_shadercache::make_folder(const wxString& dir)
{
    if (!kvl_paths_detail::make_private_dirs(dir))
        return false;
    // A folder left wider by an older run is narrowed; one we do not own stays as it is.
    ::chmod(to_bytes(dir).c_str(), 0700);
    return true;
}

// The key must be key_of(sources): any key is written as given, but decode refuses one that does
// not match the texts.
bool kvl_shadercache::write_entry(const wxString& dir, uint32_t key, const glsl_shader_sources& sources)
{
    if (!make_folder(dir))
        return false;
    const std::string folder_bytes = to_bytes(dir);
    return kvl_write_whole_file(folder_bytes + "/" + to_bytes(file_name(key)), encode(key, sources));
}

std::vector<kvl_shadercache::entry> kvl_shadercache::read_folder(const wxString& dir)
{
    std::vector<entry> out;
    if (!make_folder(dir))
        return out;
    namespace fs = std::filesystem;
    const std::string suffix = std::string(".") + cache_extension;
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code forms a file system error ends the walk instead of throwing, and the
    // names found so far are still used.
    for (fs::directory_iterator it(fs::path(to_bytes(dir)), ec), end; !ec && it != end; it.increment(ec)) {
        // A code of its own, so that a failed check skips this file without ending the walk.
        std::error_code sec;
        if (!it->is_regular_file(sec) || it->is_symlink(sec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting the names as text makes it repeatable, with key 10
    // before key 9.
    std::sort(names.begin(), names.end());
    const std::string folder_bytes = to_bytes(dir);
    for (const std::string& name : names) {
        std::string bytes;
        if (!read_small_file(folder_bytes + "/" + name, bytes))
            continue;
        entry e;
        if (!decode(bytes, e.key, e.sources))
            continue;
        // Drops copies and renamed files, such as key 7 stored under "007", so a key appears at
        // most once in the result.
        if (to_bytes(file_name(e.key)) != name)
            continue;
        out.push_back(std::move(e));
    }
    return out;
}
