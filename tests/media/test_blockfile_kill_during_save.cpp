// A frame-cache block file is written whole: killed at any moment, its writer
// leaves the block saved last or the one it was writing, never a mix or a cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "framecache_fixture.h"
#include "media/kvl_blockfilewriter.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"

namespace fs = std::filesystem;
using namespace framecache_fixture;
namespace fc = kvl_framecache;

namespace {
constexpr uint32_t W = 8, H = 4;
}

TEST(BlockFileKilledWhileWriting, EveryKillLeavesTheOldOrTheNewBlock)
{
    kvl_test::temp_dir dir;
    const fs::path p = dir.path() / "__0.kvc";
    // Version v: a block of v % 2 ? 50 : 7 frames whose payloads carry v.
    auto save = [p](int v) {
        const int64_t frames = v % 2 ? 50 : 7;
        kvl_blockfilewriter w;
        if (!w.open(wxString::FromUTF8(p.string()), fc::header_for(W, H, frames, 40.0f, false, "v", 0)))
            return false;
        for (int64_t i = 0; i < frames; ++i) {
            bytes payload = frame_bytes(i, 4096);
            put_u32(payload, 0, uint32_t(v));
            if (!w.append_record(payload.data(), uint32_t(payload.size())))
                return false;
        }
        return w.commit();
    };
    auto read = [p]() -> std::optional<int> {
        const bytes b = read_file(p);
        for (int64_t frames : {7, 50}) {
            const fc::t_blockscan s = fc::scan_block_bytes(b.data(), b.size(), 0, W, H, frames);
            if (s.verdict != fc::block_accepted || int64_t(s.framenumbers.size()) != frames ||
                s.header.frame_count != frames)
                continue;
            const uint32_t v = get_u32(b, size_t(s.offsets[0]));
            for (size_t i = 0; i < s.offsets.size(); ++i)
                if (get_u32(b, size_t(s.offsets[i])) != v)
                    return std::nullopt;
            if (int64_t(v % 2 ? 50 : 7) != frames)
                return std::nullopt;
            return int(v);
        }
        return std::nullopt;
    };
    const kvl_test::kill_summary run =
        kvl_test::kill_during_save(kvl_test::single_file_document(p, save, read));
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
