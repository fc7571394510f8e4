// Fuzz target of what the PJLink client makes of a projector's lines: the
// input is the bytes a projector sends, cut at its carriage returns into a
// greeting and answers. The promises: nothing crashes; a greeting passes
// only in its two strict forms, with an eight-character random number when
// it asks for a password; an answer counts as done only as the command's own
// "=OK", as an error only with the command's own head and one of the four
// codes, as a refusal only as "PJLINK ERRA"; the text for a log line is
// bounded and printable, and the digest text two hex digits a byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/kvl_pjlink.h"
#include "kvl_fuzz_support.h"

namespace {

void check_log_text(const std::string& bytes)
{
    const std::string t = kvl_pjlink::escaped_peer_text(bytes);
    kvl_fuzz::expect(t.size() <= 4 * kvl_pjlink::max_logged_peer_text + 3, "log text beyond its bound");
    for (const char c : t)
        kvl_fuzz::expect(c >= 0x20 && c <= 0x7e, "a control character in a log text");
}

void check_hex(const std::string& bytes)
{
    const std::string h = string_to_hex(bytes);
    kvl_fuzz::expect(h.size() == 2 * bytes.size(), "hex text of another length");
    for (const char c : h)
        kvl_fuzz::expect((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "not a lower-case hex digit");
}

void check_greeting(const std::string& line)
{
    bool auth = true;
    std::string random = "left over";
    const bool passed = kvl_pjlink::parse_greeting(line, auth, random);
    if (!passed)
        return;
    if (!auth) {
        kvl_fuzz::expect(line == "PJLINK 0" && random.empty(), "an open greeting of another form passed");
        return;
    }
    kvl_fuzz::expect(line.size() == 17 && line.compare(0, 9, "PJLINK 1 ") == 0 && random == line.substr(9),
                     "a challenge of another form passed");
    for (const char c : random)
        kvl_fuzz::expect(c > 0x20 && c <= 0x7e, "a random number with a blank or control character passed");
}

void check_answer(const std::string& line)
{
    using answer = kvl_pjlink::answer;
    for (const kvl_pjlink::command c :
         {kvl_pjlink::command::power_on, kvl_pjlink::command::power_off, kvl_pjlink::command::avmute_on,
          kvl_pjlink::command::avmute_off, kvl_pjlink::command::vmute_on, kvl_pjlink::command::vmute_off}) {
        const std::string command_line = std::string(kvl_pjlink::command_text(c)) + "\r";
        const std::string head = command_line.substr(0, 6) + "=";
        switch (kvl_pjlink::parse_answer(command_line, line)) {
        case answer::ok:
            kvl_fuzz::expect(line == head + "OK", "an answer of another form counted as done");
            break;
        case answer::auth_refused:
            kvl_fuzz::expect(line == "PJLINK ERRA", "a refusal of another form");
            break;
        case answer::invalid:
            break;
        default:
            kvl_fuzz::expect(line.size() == head.size() + 4 && line.compare(0, head.size() + 3, head + "ERR") == 0 &&
                                 line.back() >= '1' && line.back() <= '4',
                             "an error answer of another form");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check_hex(bytes.substr(0, 64));
    size_t at = 0;
    bool first = true;
    while (at <= bytes.size()) {
        const size_t end = bytes.find('\r', at);
        const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        check_log_text(line);
        if (first)
            check_greeting(line);
        else
            check_answer(line);
        first = false;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return 0;
}
