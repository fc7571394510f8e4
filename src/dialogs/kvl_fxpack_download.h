#pragma once
// The checks behind the effect-pack download, without windows: the index
// parser ("<SHA-256>  <name>" lines as sha256sum writes them), the index's
// Ed25519 signature, the archive check that reads a pack through before it
// is installed, and the install itself (a staging folder inside the effects
// folder, then one rename). Nothing of a pack is run or unpacked here. Pure
// functions of their arguments; any thread, one install of a folder at a
// time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

class wxHTTP;

namespace kvl_fxpack_download {

constexpr size_t index_limit = size_t(1) << 20;
constexpr size_t pack_limit = size_t(64) << 20;
constexpr size_t entry_limit = 4096;
constexpr uint64_t unpacked_limit = uint64_t(256) << 20;
constexpr size_t longest_name_stem = 121;
constexpr size_t sha256_size = 32;
constexpr size_t public_key_size = 32;
constexpr size_t signature_size = 64;
constexpr long default_request_timeout_seconds = 10;
constexpr unsigned short default_port = 80;

// Every request path begins with this folder.
inline const char* const version_folder = "/40/";
inline const char* const index_name = "fxpack.txt";
inline const char* const signature_suffix = ".sig";
// Inside the effects folder; its leading "_" keeps the effect manager out.
inline const char* const staging_folder = "_download";

using t_sha256 = std::array<uint8_t, sha256_size>;
using t_public_key = std::array<uint8_t, public_key_size>;

// One pack line of the index. A refused line has a reason and is not fetched.
struct t_index_entry {
    std::string name;
    t_sha256 sha256{};
    std::string refusal;
};

// [A-Za-z0-9][A-Za-z0-9._-]{0,120}\.fxpack
bool is_pack_name(std::string_view name);

// The index's pack lines, in order. Line ends "\n", "\r\n" and "\r"; UTF-8,
// or UTF-16 with a byte-order mark; the list ends at the first empty line.
// A line "<64 hex digits><two blanks><pack name>" is an entry; a bare pack
// name, or a checksum line whose name is not a pack name, is a refused
// entry; every other line is ignored. A name listed twice is refused the
// second time.
std::vector<t_index_entry> parse_index(std::string_view bytes);

// 64 hex digits; false for anything else.
bool parse_public_key(std::string_view hex, t_public_key& key);

// True when `signature` is the key's Ed25519 signature over exactly `index`;
// otherwise false with the reason.
bool verify_index(std::string_view index, std::string_view signature, const t_public_key& key,
                  std::string& reason);

t_sha256 sha256_of(std::string_view bytes);

// Reads the zip archive through: every entry's CRC and size, at most
// entry_limit entries and unpacked_limit bytes unpacked, no absolute, ".."
// or backslash name, no link, device, FIFO or socket (by the stored Unix
// mode). Empty when the archive passes, else the reason.
std::string check_archive(std::string_view bytes);

// The staging folder of an effects folder (ending in a separator), made
// 0700 and emptied; false when it cannot be.
bool prepare_staging(const std::string& effects_folder);

// Installs one downloaded pack into the effects folder: the bytes must be
// within pack_limit and have the index's SHA-256; they are written whole into
// the staging folder, read through by check_archive, made mode 0644 (as the
// packs shipped beside the program), then moved over <effects>/<name> by one
// rename. Empty on success; else the reason, the
// installed file untouched and nothing left in the staging folder.
std::string install_pack(const std::string& effects_folder, const t_index_entry& entry,
                         std::string_view bytes);

// What one GET gave. `answered`: the server sent a success status; then
// `problem` is empty when `body` is the whole body within its limit.
struct t_fetch {
    bool answered = false;
    // The client's protocol error code (the toolkit's numbering) otherwise.
    int error = 0;
    std::string body;
    std::string problem;
};

// GET `path` from host:port through `http`, at most `limit` bytes; the body
// must be as long as its Content-Length says. Each request waits at most
// request_timeout_seconds for the server. Blocks the calling thread.
t_fetch fetch(wxHTTP& http, const wxString& host, unsigned short port, const std::string& path, size_t limit);
// Tests shorten it.
inline long request_timeout_seconds = default_request_timeout_seconds;

// The text of a protocol error code: "No error", "A generic network error
// occurred.", ...; "Invalid value" for a code outside the table.
const char* protocol_error_text(int code);
constexpr int error_connect = 3;

} // namespace kvl_fxpack_download
