/*
 * Asks a web server for its version number and turns the answer into a sentence for the user.
 * ask_server makes the blocking request, read_limited caps the body, and message_for_answer checks
 * the text and compares it with the running version. Failures come back as translated text too,
 * not as a code.
 */
#include "app/kvl_update_check.h"

#include "app/kvl_product.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_singleton.h"

#include <memory>
#include <string>
#include <thread>

#include <wx/intl.h>
#include <wx/protocol/http.h>
#include <wx/stream.h>

namespace {

constexpr int64_t lowest_port = 1;
constexpr int64_t highest_port = 65535;
// Nine digits keep a part at 999999999 or less, which fits a 32-bit int.
constexpr size_t longest_version_part = 9;

void wait_after_failure()
{
    if (kvl_update_check::wait_hook)
        kvl_update_check::wait_hook(kvl_update_check::wait_after_failed_attempt);
    else
        std::this_thread::sleep_for(kvl_update_check::wait_after_failed_attempt);
}

// The body, or false when the server sent more than a version line can be.
bool read_limited(wxInputStream& in, std::string& body)
{
    // One byte above the limit is enough to tell an answer that is too long from one that just
    // fits.
    char buf[kvl_update_check::answer_limit + 1];
    while (!in.Eof() && body.size() <= kvl_update_check::answer_limit) {
        in.Read(buf, sizeof(buf));
        if (in.LastRead() == 0)
            break;
        body.append(buf, in.LastRead());
    }
    return body.size() <= kvl_update_check::answer_limit;
}

} // namespace

namespace kvl_update_check {

t_server configured_server()
{
    kvl_singleton_ref<kvl_config> conf;
    t_server s;
    s.host = conf->getString("/update/", "host", "update.korvalith.org");
    const int64_t port = conf->getLong("/update/", "port", default_port);
    // The range is checked before the cast: 70000 would otherwise wrap to port 4464.
    s.port = (port >= lowest_port && port <= highest_port) ? static_cast<unsigned short>(port) : default_port;
    return s;
}

wxString web_site()
{
    return kvl_singleton_ref<kvl_config>()->getString("/update/", "web_site", "www.korvalith.org");
}

bool is_version_text(const wxString& text)
{
    // parts counts the dots and run the digits since the last one. "3.12.0" ends with parts 2 and
    // run 1 and passes; "3.1" has one dot, "3.1." ends with run 0, and "3..1" stops at its second
    // dot.
    int parts = 0;
    size_t run = 0;
    for (const wxUniChar c : text) {
        if (c == '.') {
            if (run == 0)
                return false;
            ++parts;
            run = 0;
        } else if (c >= '0' && c <= '9') {
            if (++run > longest_version_part)
                return false;
        } else {
            return false;
        }
    }
    return run > 0 && parts == 2;
}

wxString message_for_answer(const wxString& answer)
{
    wxString remote = answer;
    // Removes a line end after the number; white space in front stays and makes the text invalid.
    remote.Trim(true);
    if (!is_version_text(remote))
        return wxGetTranslation(unexpected_answer_text);
    const wxString& running = kvl_product::version;
    // The argument order decides the message: -1 is taken as the server's version being the newer
    // one.
    switch (compare_versions(remote, running)) {
    case 0:
        return wxGetTranslation("This is the latest version") + " ( " + wxGetTranslation("web ") + remote +
               " / " + wxGetTranslation("this ") + running + " )";
    case -1:
        return wxGetTranslation("There is a newer version") + " ( " + remote + " ) " +
               wxGetTranslation("at") + " " + web_site();
    default:
        return wxGetTranslation("This is a newer version") + " ( " + wxGetTranslation("web ") + remote +
               " / " + wxGetTranslation("this ") + running + " )";
    }
}

wxString ask_server(const t_server& server)
{
    wxHTTP http;
    http.SetTimeout(network_timeout_seconds);
    // Nothing else runs meanwhile: no frame or command may re-enter here.
    http.SetFlags(wxSOCKET_BLOCK);
    // The client connects when it sends the request; an attempt fails when
    // the host is not found or the connection is not made. A server that
    // answers with an error is not asked again.
    std::unique_ptr<wxInputStream> in;
    for (int attempt = 0; attempt < connect_attempts; ++attempt) {
        if (http.Connect(server.host, server.port)) {
            in.reset(http.GetInputStream(resource));
            const wxProtocolError e = http.GetError();
            if (in || (e != wxPROTO_NETERR && e != wxPROTO_CONNERR))
                break;
        }
        wait_after_failure();
    }
    // Only status 200 is read, so an error page is never taken for a version.
    if (!in || http.GetError() != wxPROTO_NOERR || http.GetResponse() != 200) {
        // The stream reads through the client's connection, so it is released before the client
        // closes.
        in.reset();
        http.Close();
        return wxGetTranslation(no_connection_text);
    }
    std::string body;
    const bool whole = read_limited(*in, body);
    in.reset();
    http.Close();
    if (!whole)
        return wxGetTranslation(unexpected_answer_text);
    // Bytes that are not valid UTF-8 give an empty string, which is_version_text refuses.
    return message_for_answer(wxString::FromUTF8(body.data(), body.size()));
}

} // namespace kvl_update_check
