/*
 * Reads and verifies an index of effect packs, fetches files over HTTP within a size limit, and
 * installs a pack by way of a staging folder. parse_index yields entries that can be installed or
 * carry a refusal, and install_pack takes one of them with its downloaded bytes. The caller keeps
 * the order: verify_index on the index bytes before they are relied on, and prepare_staging before
 * install_pack, which does neither itself. Failures come back as false or as a reason text, where
 * an empty reason means success. No state is shared between calls except the folders on disk.
 */
#include "dialogs/kvl_fxpack_download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/protocol/http.h>
#include <wx/zipstrm.h>

#include "utils/kvl_wholefile.h"

namespace kvl_fxpack_download {

namespace {

constexpr std::string_view pack_suffix = ".fxpack";
constexpr std::string_view checksum_gap = "  ";
constexpr size_t hex_digits = 2 * sha256_size;
constexpr size_t shown_name_limit = 160;
constexpr mode_t staging_mode = 0700;
// The packs shipped beside the program are readable to every account sharing
// the effects folder; an updated one must stay so.
constexpr mode_t installed_pack_mode = 0644;
constexpr unsigned unix_type_mask = 0170000;
constexpr unsigned unix_regular = 0100000;
constexpr unsigned unix_folder = 0040000;
constexpr int mode_shift = 16;
constexpr size_t read_chunk = 64 * 1024;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, so "1f" gives 1 * 16 + 15 = 31. The length must match exactly. On a
// bad digit `out` may already be partly written, so it counts only when the result is true.
template <size_t N> bool parse_hex(std::string_view hex, std::array<uint8_t, N>& out)
{
    if (hex.size() != 2 * N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = uint8_t(hi * 16 + lo);
    }
    return true;
}

bool is_name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool ends_with(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A listed name as the log may show it: no control characters, not endless.
std::string shown_name(std::string_view name)
{
    std::string out;
    // Works on bytes, so the cut at the limit may fall inside a UTF-8 character.
    for (const char c : name.substr(0, shown_name_limit))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (name.size() > shown_name_limit)
        out += "...";
    return out;
}

// The index as UTF-8 text: a UTF-8 byte-order mark dropped, UTF-16 with its
// mark read as such (anything outside ASCII cannot be part of a pack line
// and becomes "?").
std::string index_text(std::string_view bytes)
{
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    const bool le = starts("\xFF\xFE");
    if (!le && !starts("\xFE\xFF"))
        return std::string(bytes);
    std::string out;
    // Starts behind the two-byte mark and takes whole pairs only; an odd last byte is dropped. In
    // little-endian order the bytes 41 00 give 0x0041, "A".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned unit = le ? (b << 8 | a) : (a << 8 | b);
        out += unit < 0x80 ? char(unit) : '?';
    }
    return out;
}

// Refuses absolute names, backslashes and any path part that is exactly "..". So "a/../b" is
// refused, while "a..b/c" passes because the dots are only part of a longer name.
bool is_unsafe_entry_name(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return true;
    size_t at = 0;
    while (at <= name.size()) {
        // With no further slash, find gives npos and min turns it into the end of the name, so the
        // last part is tested too.
        const size_t end = std::min(name.find('/', at), name.size());
        if (name.compare(at, end - at, "..") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

struct evp_md_ctx_deleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct evp_pkey_deleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Reads errno, so it belongs directly after the call that failed, before another system call can
// change it.
std::string system_error(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// A rename is recorded in the folder, not in the file, so the folder itself is synced to make the
// move last through a power loss.
bool sync_folder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Whole mebibytes are written as such: 2097152 gives "2 MiB", while 1500 gives "1500 bytes".
std::string larger_than(size_t limit)
{
    constexpr size_t mib = size_t(1) << 20;
    return "larger than " + (limit >= mib && limit % mib == 0 ? std::to_string(limit / mib) + " MiB"
                                                              : std::to_string(limit) + " bytes");
}

std::string with_separator(const std::string& folder)
{
    return (!folder.empty() && folder.back() != '/') ? folder + '/' : folder;
}

} // namespace

// The name becomes part of a path, so the stem allows only ASCII letters, digits, dot, underscore
// and hyphen, which leaves no room for a slash. A first character of ".", "_" or "-" is refused
// too, which rules out hidden files and names that look like options.
bool is_pack_name(std::string_view name)
{
    if (!ends_with(name, pack_suffix))
        return false;
    const std::string_view stem = name.substr(0, name.size() - pack_suffix.size());
    if (stem.empty() || stem.size() > longest_name_stem || stem.front() == '.' || stem.front() == '_' ||
        stem.front() == '-')
        return false;
    for (const char c : stem) {
        if (!is_name_char(c))
            return false;
    }
    return true;
}

// A usable line is the hex digest, two spaces and a pack name. Lines that name a pack but cannot
// be used are kept with a refusal, so that the caller can report them; lines that are neither are
// skipped. The signature plays no part here.
std::vector<t_index_entry> parse_index(std::string_view bytes)
{
    const std::string text = index_text(bytes);
    std::vector<t_index_entry> entries;
    std::set<std::string> seen;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = std::string_view(text).substr(at, end - at);
        at = end;
        if (at < text.size()) {
            // A CR LF pair counts as one break. Taken as two, it would leave an empty line after
            // the first entry and end the index there.
            at += (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
        }
        // The first empty line closes the list; whatever follows it is not read.
        if (line.empty())
            break;
        t_index_entry entry;
        // The size must exceed digest plus gap, so at least one character is left for the name and
        // both substr calls stay in range.
        const bool has_sum = line.size() > hex_digits + checksum_gap.size() &&
                             line.substr(hex_digits, checksum_gap.size()) == checksum_gap &&
                             parse_hex(line.substr(0, hex_digits), entry.sha256);
        if (has_sum) {
            const std::string_view name = line.substr(hex_digits + checksum_gap.size());
            if (is_pack_name(name)) {
                entry.name = std::string(name);
            } else if (ends_with(name, pack_suffix)) {
                // This name failed the check and is kept for display only, hence the cleaned and
                // shortened form.
                entry.name = shown_name(name);
                entry.refusal = "the name is not allowed";
            } else {
                continue;
            }
        } else if (is_pack_name(line)) {
            entry.name = std::string(line);
            entry.refusal = "no SHA-256 in the index";
        } else {
            continue;
        }
        // Only usable entries are put in the set. The first listing of a name stays valid and
        // later ones are refused, and a line refused for another reason does not block a good one.
        if (entry.refusal.empty() && !seen.insert(entry.name).second)
            entry.refusal = "listed twice";
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool parse_public_key(std::string_view hex, t_public_key& key)
{
    return parse_hex(hex, key);
}

// The signature covers the exact bytes of the index, so pass them as received: dropping a
// byte-order mark or converting the text first would make the check fail. `reason` is written only
// on failure.
bool verify_index(std::string_view index, std::string_view signature, const t_public_key& key,
                  std::string& reason)
{
    if (signature.size() != signature_size) {
        reason = "the signature is " + std::to_string(signature.size()) + " bytes, not " +
                 std::to_string(signature_size);
        return false;
    }
    std::unique_ptr<EVP_PKEY, evp_pkey_deleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, evp_md_ctx_deleter> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so the digest argument must be null, and the message goes in
    // whole through the one-shot EVP_DigestVerify.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        reason = "the public key cannot be used";
        return false;
    }
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), reinterpret_cast<const unsigned char*>(index.data()),
                                    index.size());
    if (ok != 1) {
        reason = "the signature does not match";
        return false;
    }
    return true;
}

t_sha256 sha256_of(std::string_view bytes)
{
    t_sha256 out{};
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

namespace {

constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t central_signature = 0x02014b50;
constexpr size_t end_record_size = 22;
constexpr size_t longest_comment = 0xffff;
constexpr size_t central_header_size = 46;
constexpr unsigned system_unix = 3;

// The bytes go through unsigned char so that values from 0x80 up are not sign-extended. The caller
// makes sure that at + 1, or at + 3 for le32, lies inside the data.
uint32_t le16(std::string_view b, size_t at)
{
    return uint32_t(static_cast<unsigned char>(b[at])) | uint32_t(static_cast<unsigned char>(b[at + 1])) << 8;
}

uint32_t le32(std::string_view b, size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// The names and modes as the central directory stores them, before any
// reader tidies them up.
std::string check_central_directory(std::string_view b, size_t& count)
{
    if (b.size() < end_record_size)
        return "not a zip archive";
    size_t end = std::string_view::npos;
    // The end record is 22 bytes plus a comment of up to 65535, so it cannot start earlier than
    // this; the subtraction is made only when it cannot wrap.
    const size_t lowest =
        b.size() > end_record_size + longest_comment ? b.size() - end_record_size - longest_comment : 0;
    // Searches backwards from the last place where a record fits. The decrement sits in the test,
    // so `lowest` itself is visited and the unsigned index never wraps: 22 bytes give the single
    // try at 0.
    for (size_t at = b.size() - end_record_size + 1; at-- > lowest;) {
        if (le32(b, at) == end_signature) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos)
        return "not a zip archive";
    count = le16(b, end + 10);
    const size_t size = le32(b, end + 12);
    const size_t offset = le32(b, end + 16);
    if (count > entry_limit)
        return "more than " + std::to_string(entry_limit) + " entries";
    // The order matters: offset > end is ruled out first, so that end - offset cannot wrap around.
    if (offset > end || size > end - offset)
        return "a damaged zip directory";
    size_t at = offset;
    for (size_t i = 0; i < count; ++i) {
        // Tests that the fixed header fits before any of its fields are read; the name length is
        // tested separately below, once it is known.
        if (at + central_header_size > offset + size || le32(b, at) != central_signature)
            return "a damaged zip directory";
        // The high byte of this field names the system that made the entry. Only for Unix do the
        // upper 16 bits of the attributes hold a file mode.
        const unsigned system = le16(b, at + 4) >> 8;
        const size_t name_len = le16(b, at + 28);
        const size_t extra_len = le16(b, at + 30);
        const size_t comment_len = le16(b, at + 32);
        const uint32_t attributes = le32(b, at + 38);
        if (at + central_header_size + name_len > offset + size)
            return "a damaged zip directory";
        const std::string name(b.substr(at + central_header_size, name_len));
        if (is_unsafe_entry_name(name) || name.find('\0') != std::string::npos)
            return "the entry \"" + shown_name(name) + "\" has an unsafe name";
        if (system == system_unix) {
            // A mode of 0100644 masks to 0100000, a regular file. Type 0 is let through because
            // some archivers store no type; a symbolic link, 0120000, is refused.
            const unsigned type = (attributes >> mode_shift) & unix_type_mask;
            if (type != 0 && type != unix_regular && type != unix_folder)
                return "the entry \"" + shown_name(name) + "\" is a link or a special file";
        }
        at += central_header_size + name_len + extra_len + comment_len;
    }
    return {};
}

} // namespace

// Goes over the archive twice: first the raw directory, then every entry unpacked in memory
// through the zip reader, where sizes and CRCs show. Nothing is written to disk. The result is
// empty when the archive passes.
std::string check_archive(std::string_view bytes)
{
    size_t listed = 0;
    if (std::string why = check_central_directory(bytes, listed); !why.empty())
        return why;

    // The zip reader reports a bad CRC through the log; the reason says it.
    wxLogNull quiet;
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    wxZipInputStream zip(memory);
    size_t entries = 0;
    uint64_t unpacked = 0;
    std::vector<char> buf(read_chunk);
    for (;;) {
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry)
            break;
        if (++entries > entry_limit)
            return "more than " + std::to_string(entry_limit) + " entries";
        const std::string name = entry->GetInternalName().utf8_string();
        const std::string shown = shown_name(name);
        // The reader may change a name on its way to a path, so both the stored and the converted
        // form are tested.
        if (is_unsafe_entry_name(name) || is_unsafe_entry_name(entry->GetName(wxPATH_UNIX).utf8_string()))
            return "the entry \"" + shown + "\" has an unsafe name";
        if (entry->IsMadeByUnix()) {
            const unsigned type = unsigned(entry->GetExternalAttributes() >> mode_shift) & unix_type_mask;
            if (type != 0 && type != unix_regular && type != unix_folder)
                return "the entry \"" + shown + "\" is a link or a special file";
        }
        uint64_t read = 0;
        while (!zip.Eof()) {
            zip.Read(buf.data(), buf.size());
            const size_t n = zip.LastRead();
            if (n == 0)
                break;
            read += n;
            // Counts over all entries together, and over bytes really unpacked rather than stated
            // sizes, so a small archive that expands enormously is stopped midway.
            unpacked += n;
            if (unpacked > unpacked_limit)
                return "more than " + std::to_string(unpacked_limit >> 20) + " MiB unpacked";
        }
        // Reading to the end lets the reader compare the CRC; any state other than a plain end of
        // data means the entry failed.
        if (zip.GetLastError() != wxSTREAM_EOF)
            return "the entry \"" + shown + "\" is damaged (CRC or data)";
        // A negative size means that the entry states none, so there is nothing to compare.
        if (entry->GetSize() >= 0 && read != uint64_t(entry->GetSize()))
            return "the entry \"" + shown + "\" is not of its stated size";
    }
    if (zip.GetLastError() != wxSTREAM_EOF)
        return "not a readable zip archive";
    // Both passes must find the same number of entries; otherwise the directory checked first does
    // not describe the data just read.
    if (entries != listed)
        return "its entries differ from its directory";
    if (entries == 0)
        return "an empty archive";
    return {};
}

// Leaves an empty staging folder that only this account can enter, making it if needed. It also
// clears out what is there, so it must not run while an install is under way.
bool prepare_staging(const std::string& effects_folder)
{
    const std::string staging = with_separator(effects_folder) + staging_folder;
    struct stat st {};
    // lstat does not follow links, so a link in the folder's place is removed itself and its
    // target stays untouched.
    if (::lstat(staging.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (::unlink(staging.c_str()) != 0)
            return false;
    }
    if (::mkdir(staging.c_str(), staging_mode) != 0 && errno != EEXIST)
        return false;
    // Looks again, because EEXIST does not say what exists, and sets the mode, because a folder
    // from an earlier run kept its old one.
    if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::chmod(staging.c_str(), staging_mode) != 0)
        return false;
    // Left over from a download that was cut short; only files are made here.
    // A failure is the caller's to report, not the toolkit's.
    wxLogNull quiet;
    wxDir dir(wxString::FromUTF8(staging));
    if (!dir.IsOpened())
        return false;
    // The names are collected first, so that the folder does not change while it is being listed.
    std::vector<std::string> names;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN | wxDIR_DIRS); more;
         more = dir.GetNext(&name))
        names.push_back(name.utf8_string());
    bool ok = true;
    for (const std::string& n : names) {
        const std::string path = staging + "/" + n;
        // unlink comes first: it removes files and links, even a link to a folder, without
        // entering the target. It fails on real folders, which then go to the recursive removal.
        // One failure does not stop the rest.
        if (::unlink(path.c_str()) != 0 &&
            !wxFileName::Rmdir(wxString::FromUTF8(path), wxPATH_RMDIR_RECURSIVE))
            ok = false;
    }
    return ok;
}

// The cheap checks on the entry and the bytes come before anything is written. The pack then goes
// to staging, is read back and checked there, and only a copy that passed is moved into the
// effects folder.
std::string install_pack(const std::string& effects_folder, const t_index_entry& entry,
                         std::string_view bytes)
{
    // Entries refused by parse_index stop here with the same text. The name is tested again below
    // because a caller can also fill an entry by hand.
    if (!entry.refusal.empty())
        return entry.refusal;
    if (!is_pack_name(entry.name))
        return "the name is not allowed";
    if (bytes.size() > pack_limit)
        return larger_than(pack_limit);
    if (sha256_of(bytes) != entry.sha256)
        return "its SHA-256 is not the one the index lists";
    const std::string folder = with_separator(effects_folder);
    const std::string staging = folder + staging_folder;
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "no staging folder " + staging;
    const std::string staged = staging + "/" + entry.name;
    if (!kvl_write_whole_file(staged, std::string(bytes)))
        return system_error(("cannot write " + staged).c_str());
    // Read back what reached the disk, not the bytes in memory.
    std::string on_disk, why;
    std::string reason;
    if (!kvl_read_whole_file(staged, on_disk, why, pack_limit, false))
        reason = "cannot read " + staged + " back: " + why;
    else if (on_disk != bytes)
        reason = "the staged copy differs from the download";
    else
        reason = check_archive(on_disk);
    if (reason.empty()) {
        const std::string target = folder + entry.name;
        // The mode is set before the move, so the pack never appears under its final name with the
        // wrong one.
        if (::chmod(staged.c_str(), installed_pack_mode) != 0)
            reason = system_error(("cannot set the mode of " + staged).c_str());
        else if (::rename(staged.c_str(), target.c_str()) != 0)
            reason = system_error(("cannot move it to " + target).c_str());
        else
            sync_folder(folder);
    }
    // A copy that failed does not stay in staging. After a successful move there is nothing left
    // to remove.
    if (!reason.empty())
        ::unlink(staged.c_str());
    return reason;
}

// Three outcomes: `error` set and not answered; answered with a `problem` and an empty body; or
// answered with the whole body. A body is worth using only when `problem` is empty.
t_fetch fetch(wxHTTP& http, const wxString& host, unsigned short port, const std::string& path, size_t limit)
{
    t_fetch out;
    http.SetTimeout(request_timeout_seconds);
    // A host name that cannot be resolved is a failure to connect; the
    // toolkit asserts on an empty one.
    if (host.empty() || !http.Connect(host, port)) {
        out.error = error_connect;
        return out;
    }
    std::unique_ptr<wxInputStream> in(http.GetInputStream(wxString::FromUTF8(path)));
    const int status = http.GetResponse();
    // Only 2xx counts as an answer, so a redirect is a failure. When the status is bad but the
    // protocol reports no error, the code given is "no file".
    if (!in || http.GetError() != wxPROTO_NOERR || status < 200 || status > 299) {
        out.error = http.GetError() != wxPROTO_NOERR ? int(http.GetError()) : int(wxPROTO_NOFILE);
        // The stream reads through `http`, so it is destroyed before the connection is closed,
        // here and at the end.
        in.reset();
        http.Close();
        return out;
    }
    out.answered = true;
    // -1 stands for no Content-Length; the body is then bounded only by the count in the loop.
    long long declared = -1;
    const wxString length = http.GetHeader("Content-Length").Trim().Trim(false);
    if (!length.empty() && (!length.ToLongLong(&declared) || declared < 0)) {
        out.problem = "an unreadable Content-Length";
    } else if (declared > static_cast<long long>(limit)) {
        out.problem = larger_than(limit);
    } else {
        std::vector<char> buf(read_chunk);
        while (!in->Eof()) {
            in->Read(buf.data(), buf.size());
            const size_t n = in->LastRead();
            if (n == 0)
                break;
            out.body.append(buf.data(), n);
            // Tested after each chunk, so the body exceeds the limit by at most one chunk, 64 KiB,
            // before reading stops, even if the server declared less or nothing.
            if (out.body.size() > limit) {
                out.problem = larger_than(limit);
                break;
            }
        }
        // A connection lost midway looks like a normal end of stream, and only the declared length
        // reveals it: 900 bytes of a declared 1000 are reported as cut short.
        if (out.problem.empty() && declared >= 0 && out.body.size() != size_t(declared))
            out.problem = "cut short: " + std::to_string(out.body.size()) + " of " +
                          std::to_string(declared) + " bytes";
    }
    if (!out.problem.empty())
        out.body.clear();
    in.reset();
    http.Close();
    return out;
}

// The table is indexed by wxProtocolError, so its order must match that enum. Codes outside 0 to 9
// get the text of entry 4, "Invalid value".
const char* protocol_error_text(int code)
{
    static const char* const texts[] = {
        "No error",
        "A generic network error occurred.",
        "An error occurred during negotiation",
        "The client failed to connect the server",
        "Invalid value",
        "Wrong configuration",
        "The remote file doesn't exist",
        "Last action aborted",
        "An error occurred during reconnection",
        "Someone tried to send a command during a transfer",
    };
    constexpr int invalid_value = 4;
    if (code < 0 || code >= int(std::size(texts)))
        code = invalid_value;
    return texts[code];
}

} // namespace kvl_fxpack_download
