#pragma once
// PJLink passwords as tokens, so that documents never carry one: a cell's
// setting holds a token ("#pjlink-" and 16 lower-case hexadecimal digits)
// and the per-user PJLink store (kvl_pjlink_store, 0600, written whole)
// maps it to the password. The default password of new cells lives there
// too; the configuration holds only its token. A '#' never starts a host
// name, so tokens and the store's host entries never meet.
// Any thread (each call goes to the store under its lock); the default's
// configuration entry is read and written on the main thread.
#include <optional>
#include <string>

#include <wx/string.h>

class kvl_pjlink_credentials {
public:
    static constexpr const char* token_prefix = "#pjlink-";
    static constexpr size_t token_digits = 16;

    static constexpr const char* default_section = "/windows/misc/playlistgrid/plitemdefault";
    static constexpr const char* default_key = "pjlink_password";
    static constexpr const char* default_password = "tulipvex";

    // Whether the text has the token form.
    static bool is_token(const wxString& text);
    // The password the token stands for; nothing when the store has none.
    static std::optional<std::string> password_of(const wxString& token);
    // The token of the password: one the store already maps to it, else a
    // new random one. Empty when the store could not be written (reported
    // by the store).
    static wxString token_for(const std::string& password);
    // The token of the new cells' default password. A missing entry gets the
    // default password; a clear password found there moves into the store.
    static wxString default_token();
};
