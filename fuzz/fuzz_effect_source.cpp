// Fuzz target of the effect parser (kvl_effectbase::setSource): any stage text
// either parses or fails with exactly one message that ends with the effect's
// name; whatever was recorded is well formed: every sampler and parameter is an
// engine-bound name, numbers are finite, accumulation numbers select an
// existing draw buffer, and no pack texture opens without a media cache.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <GL/glew.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "render/kvl_effectbase.h"

namespace {

struct parsed_effect : kvl_effectbase {
    parsed_effect() { name = "fuzzed"; }
    bool init() override { return false; }
};

bool engine_bound(const wxString& s)
{
    return s.StartsWith("kvl_") && s.find("_kvl") != wxString::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const std::string text = kvl_fuzz::text_of(data, size);
    parsed_effect e;
    wxString errors;
    const bool ok = e.setSource(wxString::FromUTF8(text.data(), text.size()), errors);
    if (ok)
        kvl_fuzz::expect(errors.empty(), "a parse that succeeded left a message");
    else
        kvl_fuzz::expect(errors.EndsWith(" fuzzed") || errors.EndsWith(",fuzzed"),
                         "a failed parse's message does not end with the effect's name");
    for (const auto& s : e.samplers) {
        kvl_fuzz::expect(engine_bound(s.name), "a sampler that is not engine-bound");
        kvl_fuzz::expect(s.media == nullptr, "a pack texture opened without a media cache");
    }
    for (const auto& p : e.parameters) {
        kvl_fuzz::expect(engine_bound(p.name), "a parameter that is not engine-bound");
        for (double v : p.values)
            kvl_fuzz::expect(std::isfinite(v), "a parameter number that is not finite");
    }
    for (const auto& b : e.builtins)
        kvl_fuzz::expect(b.kind >= kvl_effectbase::builtin_millis &&
                             b.kind <= kvl_effectbase::builtin_framecounter_environment,
                         "a built-in without its code");
    const int limit = kvl_effectbase::draw_buffer_limit();
    if (!e.draw_buffers.empty())
        kvl_fuzz::expect(e.draw_buffers[0] == GL_COLOR_ATTACHMENT0, "draw buffers not led by attachment 0");
    for (uint32_t d : e.draw_buffers)
        kvl_fuzz::expect(d >= GL_COLOR_ATTACHMENT0 && d < GL_COLOR_ATTACHMENT0 + uint32_t(limit),
                         "a draw buffer beyond the limit");
    return 0;
}
