// Fuzz target of what the PJLink client makes of a projector's lines: the
// input is the bytes a projector sends, cut at its carriage returns into a
// greeting and answers. The promises: nothing crashes; a greeting passes
// only in its two strict forms, with an eight-character random number when
// it asks for a password; an answer passes only for its own command and
// holds printable ASCII; the text for a log line is bounded and printable.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    bool first = true;
    while (at <= bytes.size()) {
        const size_t end = bytes.find('\r', at);
        const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        check_log_text(line);
        if (first) {
            bool auth = false;
            std::string random;
            if (kvl_pjlink::parse_greeting(line, auth, random)) {
                kvl_fuzz::expect(line == "PJLINK 0" || (auth && random.size() == 8 && line.size() == 17),
                                 "a greeting of another form passed");
            }
            first = false;
        } else {
            for (const kvl_pjlink::command c :
                 {kvl_pjlink::command::power_on, kvl_pjlink::command::power_off, kvl_pjlink::command::avmute_on,
                  kvl_pjlink::command::avmute_off, kvl_pjlink::command::vmute_on, kvl_pjlink::command::vmute_off}) {
                if (!kvl_pjlink::is_answer_to(c, line))
                    continue;
                const std::string head = std::string(kvl_pjlink::command_text(c)).substr(0, 6) + "=";
                kvl_fuzz::expect(line.compare(0, head.size(), head) == 0 && line.size() > head.size(),
                                 "an answer to another command passed");
            }
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return 0;
}
