// Fuzz target of the HAP frame functions: any bytes are either refused with a
// non-zero code or give textures that fit the output, never touching a byte
// past it; the texture count bounds the indexes that decode, the formats the
// decode reports are those the format query gives, and the shared chunk pool
// and the calling thread unpack a frame to the same result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvl_fuzz_support.h"
#include "media/kvl_hapframe.h"
#include "media/kvl_hapthreadpool.h"

namespace {

// Room for the 16 x 16 to 64 x 64 frames of the corpus and then some.
constexpr std::size_t output_bytes = 64 * 1024;
constexpr std::size_t guard_bytes = 256;
constexpr std::uint8_t guard = 0xA5;

struct result {
    unsigned rc;
    std::size_t used = 0;
    unsigned format = 0;
    std::vector<std::uint8_t> out;
};

result decode(const std::uint8_t* data, std::size_t size, unsigned index, HapDecodeCallback callback)
{
    result r;
    r.out.assign(output_bytes + guard_bytes, guard);
    r.rc = HapDecode(data, size, index, callback, nullptr, r.out.data(), output_bytes, &r.used, &r.format);
    for (std::size_t k = output_bytes; k < r.out.size(); ++k)
        kvl_fuzz::expect(r.out[k] == guard, "a write past the output");
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The shared pool reads its thread count from the configuration store.
    kvl_fuzz::environment();
    const std::vector<std::uint8_t> frame(data, data + size); // exactly sized: a read past it is caught
    const std::uint8_t* p = frame.empty() ? nullptr : frame.data();
    unsigned count = 0;
    const unsigned count_rc = HapGetFrameTextureCount(p, frame.size(), &count);
    kvl_fuzz::expect(count_rc != kvl_hap_ok || (count >= 1 && count <= 2), "texture count 1 or 2");
    for (unsigned index = 0; index < 3; ++index) {
        unsigned format = 0;
        const unsigned format_rc = HapGetFrameTextureFormat(p, frame.size(), index, &format);
        const result pooled = decode(p, frame.size(), index, HapMTDecode);
        const result serial = decode(p, frame.size(), index, nullptr);
        kvl_fuzz::expect(pooled.rc == serial.rc, "the pool and the calling thread agree on the result");
        if (count_rc != kvl_hap_ok) {
            kvl_fuzz::expect(pooled.rc != kvl_hap_ok && format_rc != kvl_hap_ok,
                             "a frame without a count decodes nothing");
            continue;
        }
        kvl_fuzz::expect((format_rc == kvl_hap_ok) == (index < count),
                         "formats exactly for the counted textures");
        if (index >= count) {
            kvl_fuzz::expect(pooled.rc == kvl_hap_bad_arguments, "an index past the count is refused");
            continue;
        }
        if (pooled.rc != kvl_hap_ok)
            continue;
        kvl_fuzz::expect(pooled.used <= output_bytes, "the texture fits the output");
        kvl_fuzz::expect(pooled.format == format, "decode and query report one format");
        kvl_fuzz::expect(pooled.used == serial.used &&
                             std::equal(pooled.out.begin(),
                                        pooled.out.begin() + static_cast<std::ptrdiff_t>(pooled.used),
                                        serial.out.begin()),
                         "the pool and the calling thread unpack the same bytes");
    }
    return 0;
}
