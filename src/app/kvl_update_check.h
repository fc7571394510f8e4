#pragma once
// The update check behind "Check for update": asks the update server over
// HTTP for its version text ("/lin60.txt"), compares it with the running
// version and words the answer for the operator. The server's host and port,
// and the web site the newer-version text names, are settings (/update/ host,
// port, web_site). The answer only drives a message: at most a few hundred
// bytes are read and anything but three dot-separated decimal numbers is an
// error. Blocks the calling thread while the server is reached. Main thread.
#include <chrono>
#include <cstddef>
#include <functional>

#include <wx/string.h>

namespace kvl_update_check {

constexpr int connect_attempts = 5;
constexpr std::chrono::milliseconds wait_after_failed_attempt{5000};
constexpr long network_timeout_seconds = 10;
constexpr unsigned short default_port = 80;
// A version text is a line; a longer answer is not one.
constexpr size_t answer_limit = 256;
inline const char* const resource = "/lin60.txt";

inline const char* const no_connection_text = "Error: Unable to connect to version server";
inline const char* const unexpected_answer_text = "Error: unexpected answer from version server";

struct t_server {
    wxString host;
    unsigned short port = default_port;
};

// The configured server: /update/ host (default "update.korvalith.org") and
// port (default 80; anything outside 1-65535 gives 80).
t_server configured_server();
// The site the newer-version text names: /update/ web_site.
wxString web_site();

// True for three "."-separated runs of decimal digits and nothing else.
bool is_version_text(const wxString& text);
// The operator's message for a version text the server sent (white space at
// its end dropped), compared with the running version.
wxString message_for_answer(const wxString& answer);
// Connects (five attempts, each failure followed by the wait), fetches the
// version text and words the message; the error text when nothing usable came.
wxString ask_server(const t_server& server);

// Replaces the wait after a failed attempt (tests shorten it); empty: sleep.
inline std::function<void(std::chrono::milliseconds)> wait_hook;

} // namespace kvl_update_check
