/*
 * Reaches passwords in two steps: a text is checked for the token form, then looked up as a key in
 * kvl_pjlink_store. Going the other way, token_for reuses or creates a store entry, and
 * default_token builds on both to keep the configured default a token that resolves. A failed
 * lookup gives nothing and a failed write an empty token, so callers must test for both.
 */
#include "io/kvl_pjlink_credentials.h"

#include <random>

#include "io/kvl_pjlink_store.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

bool kvl_pjlink_credentials::is_token(const wxString& text)
{
    const wxString prefix(token_prefix);
    // With an 8-character prefix and 16 digits, a token is exactly 24 characters long.
    if (text.length() != prefix.length() + token_digits || !text.StartsWith(prefix))
        return false;
    for (size_t i = prefix.length(); i < text.length(); ++i) {
        const wxUniChar c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<std::string> kvl_pjlink_credentials::password_of(const wxString& token)
{
    if (!is_token(token))
        return std::nullopt;
    const auto entries = kvl_pjlink_store::read();
    if (!entries)
        return std::nullopt;
    const auto it = entries->find(token.utf8_string());
    if (it == entries->end())
        return std::nullopt;
    return it->second;
}

wxString kvl_pjlink_credentials::token_for(const std::string& password)
{
    // Host entries share the store, so a key with the right password must also have the token
    // form.
    if (const auto entries = kvl_pjlink_store::read())
        for (const auto& [key, value] : *entries)
            if (value == password && is_token(wxString::FromUTF8(key)))
                return wxString::FromUTF8(key);
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string token = token_prefix;
    while (token.size() < std::string(token_prefix).size() + token_digits) {
        // Each draw gives 8 digits, lowest four bits first: 0x1234abcd adds "dcba4321", and two
        // draws fill the 16.
        const unsigned int r = device();
        for (int i = 0; i < 8 && token.size() < std::string(token_prefix).size() + token_digits; ++i)
            token.push_back(hex[(r >> (4 * i)) & 15]);
    }
    if (!kvl_pjlink_store::set_password(token, password))
        return wxString();
    return wxString::FromUTF8(token);
}

wxString kvl_pjlink_credentials::default_token()
{
    // The token checked last; every new cell asks, the store is read once.
    static wxString checked;
    kvl_singleton_ref<kvl_config> conf;
    const wxString stored = conf->getString(default_section, default_key, "");
    if (!checked.empty() && stored == checked)
        return stored;
    if (is_token(stored) && password_of(stored)) {
        checked = stored;
        return stored;
    }
    // Missing, an older clear password, or a token whose entry is gone.
    const std::string password = stored.empty() || is_token(stored) ? std::string(default_password) : stored.utf8_string();
    const wxString token = token_for(password);
    // The configuration stays as it was, so an older clear password is still there for the next
    // call.
    if (token.empty())
        return wxString();
    conf->setString(default_section, default_key, token);
    checked = token;
    return token;
}
