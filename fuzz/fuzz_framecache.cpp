// Fuzz target of the frame-cache block reader: any bytes are either refused or
// give records that lie wholly inside the file, one per frame of the block in
// order; the same bytes as a file, opened read whole and mapped, bind exactly
// those records, every bound frame expands into a destination of exactly its
// size without writing past it, and unloading gives every counted byte back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_memcachefile.h"

namespace fc = kvl_framecache;

namespace {

constexpr int64_t media_frames = 60;
constexpr int64_t max_side = 64;

class fuzz_media : public kvl_cached_media {
public:
    fuzz_media(uint32_t w, uint32_t h)
    {
        width = w;
        height = h;
        framecount = uint32_t(media_frames);
        alpha = 1;
        setCompsize();
    }
    mediatype getType() override { return mediatype_picturefolder; }
    bool openVerifyInit(void*) override { return true; }
    void loadFrameIntoTexture(int*, kvl_wptr<kvl_widget>, long) override {}
};

int64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return int64_t(v);
}

// The media the block is read for: the header's own size when it is a small
// one (so the walk is reached), else 4 x 4.
uint32_t side(const uint8_t* data, size_t size, size_t at)
{
    if (size < at + 8)
        return 4;
    const int64_t v = le64(data + at);
    return v >= 1 && v <= max_side ? uint32_t(v) : 4;
}

size_t expanded_size(const kvl_cached_media& m, int32_t code)
{
    if (code == frameformat_lossless_lzf || code == frameformat_lossless_sliced)
        return size_t(m.width) * m.height * 4;
    return kvl_cached_media::dxt_size(m.width, m.height, code != frameformat_dxt1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = kvl_fuzz::environment();
    fuzz_media media(side(data, size, fc::off_width), side(data, size, fc::off_height));

    const fc::t_blockscan s = fc::scan_block_bytes(data, size, 0, media.width, media.height, media_frames);
    kvl_fuzz::expect((s.verdict == fc::block_rejected_delete_empty) == (size == 0),
                     "empty and deleted disagree");
    if (s.verdict == fc::block_accepted) {
        kvl_fuzz::expect(!s.offsets.empty() && s.offsets.size() <= size_t(fc::block_frames), "record count");
        for (size_t i = 0; i < s.offsets.size(); ++i) {
            kvl_fuzz::expect(s.offsets[i] >= fc::min_first_record + 5, "a record inside the header");
            kvl_fuzz::expect(s.sizes[i] > 0 && s.offsets[i] + s.sizes[i] <= int64_t(size),
                             "a record past the file");
            kvl_fuzz::expect(s.framenumbers[i] == int64_t(i), "frames out of order");
        }
    } else {
        kvl_fuzz::expect(s.offsets.empty(), "a refused block with records");
    }

    const std::string path = home + "/__0.kvc";
    kvl_fuzz::write_file(path, data, size);
    for (auto mode : {kvl_memcachefile::filemode_read, kvl_memcachefile::filemode_map}) {
        if (size == 0)
            break;
        auto* file = new kvl_memcachefile(wxString::FromUTF8(path), long(size), &media, mode);
        const fc::t_blockscan f = file->scan(0);
        kvl_fuzz::expect(f.verdict == s.verdict && f.offsets == s.offsets && f.sizes == s.sizes,
                         "the file reads otherwise than its bytes");
        if (f.verdict != fc::block_accepted) {
            delete file;
            continue;
        }
        file->takeRecords(f);
        file->initFrames();
        kvl_fuzz::expect(kvl_cachedmediaframe::get_malloced() == int64_t(size), "open file not counted");
        for (int64_t n : f.framenumbers) {
            kvl_cachedmediaframe* frame = media.getFrame(unsigned(n));
            // Exactly sized: the sanitiser sees any write past the destination.
            std::vector<uint8_t> out(expanded_size(media, frame->format));
            frame->copyTo(out.data(), out.size());
        }
        kvl_cachedmediaframe::unloadmemfile(&media, 0);
        kvl_fuzz::expect(kvl_cachedmediaframe::get_malloced() == 0, "bytes left counted after unloading");
    }
    return 0;
}
