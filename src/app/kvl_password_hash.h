#pragma once
// The line the password file holds: a password hashed with PBKDF2-HMAC-SHA256
// under a random salt, written as "pbkdf2-sha256$<iterations>$<salt>$<key>"
// with salt and key in base64, so that it reads back whole and is told apart
// from a password stored in plain text. Pure functions; any thread.
#include <optional>
#include <string>

namespace kvl_password_hash {

// Iterations of a line made now; a line read back may carry another count
// within [min_iterations, max_iterations], else it is malformed.
constexpr unsigned default_iterations = 310000;
constexpr unsigned min_iterations = 1000;
constexpr unsigned max_iterations = 10000000;
constexpr size_t salt_bytes = 16;
constexpr size_t key_bytes = 32;
constexpr const char* prefix = "pbkdf2-sha256$";

// The hashed line of the password (UTF-8) under a new random salt; nothing
// when no random salt or key can be made.
std::optional<std::string> make_line(const std::string& password, unsigned iterations = default_iterations);
// True when the line starts as a hashed line does (whether or not the rest of
// it is well formed); every other line is a plain-text password.
bool is_hashed(const std::string& line);
// True exactly when the line is a well-formed hashed line and the password
// derives its key; the keys are compared in constant time.
bool verify(const std::string& line, const std::string& password);
// What a password may hold: what a person can type into the gate's field,
// that is non-empty UTF-8 of printable characters, with no control character
// (U+0000 to U+001F, U+007F to U+009F). A clear-text line that breaks this can
// never be matched and a password that breaks it is never stored.
bool is_typeable(const std::string& password);
// The plain-text form: true exactly when both have the same bytes, compared
// in time that does not depend on where they differ.
bool equal_plain(const std::string& stored, const std::string& typed);

} // namespace kvl_password_hash
