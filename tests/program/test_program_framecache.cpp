// An image sequence's frame cache in the running program, as a new user meets
// it: a block file damaged on disk (a cache folder copied between machines)
// or emptied while its mapping plays (a cache folder copied over the old one).
// Its frames are read from the output window over OSC seeks: each position
// shows its own frame, never the last picture uploaded, in the run that meets
// the damage and the next; the block is made again and the program goes on.
#include "program/program_fixture.h"
#include "support/kvl_test_byte_damage.h"
#include "support/kvl_test_pictures.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

// Frames of block 0 red, of block 50 (the one damaged) blue, of block 100
// green: a clip that plays on from the damaged block never shows blue again.
const kvl_test::rgba red{220, 30, 30, 255};
const kvl_test::rgba blue{40, 60, 230, 255};
const kvl_test::rgba green{30, 200, 40, 255};
constexpr int frame_count = 150;
constexpr int block_frames = 50;
constexpr const char* position_address = "/kvl/track/1/layer/1/clip/position";
// The clip's speed control: 0.5 stands still.
constexpr const char* speed_address = "/kvl/track/1/layer/1/clip/speed";
constexpr float standing_still = 0.5f;
// Normalised positions: one in the first block, three in the damaged one.
constexpr float in_first_block = 0.05f;
constexpr float in_damaged_block[] = {0.34f, 0.45f, 0.6f};
// The cache file's layout: the first record's link and payload follow the header.
constexpr int64_t off_cache_version = 32;
constexpr int64_t first_record = 365;

class ProgramFrameCache : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        folder = home.path() / "sequence";
        fs::create_directories(folder);
        const fs::path blocks[] = {home.path() / "red.png", home.path() / "blue.png", home.path() / "green.png"};
        ASSERT_TRUE(write_solid_png(blocks[0], 64, 36, red));
        ASSERT_TRUE(write_solid_png(blocks[1], 64, 36, blue));
        ASSERT_TRUE(write_solid_png(blocks[2], 64, 36, green));
        for (int i = 0; i < frame_count; ++i)
            fs::copy_file(blocks[i / block_frames], folder / kvl_test::series_name("f_", 4, i, "png"));
        first = folder / "f_0000.png";
        log = home.path() / "program.log";
    }

    void configure(bool mapped)
    {
        write_configuration(home.path(),
                            std::string("<performance checkbox_optimize_ssd=\"") + (mapped ? "1" : "0") +
                                "\"/><windows><misc><editor last_active_tab=\"0\"/></misc>"
                                "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The block file of frame block b in the sequence's cache folder, once written.
    std::optional<fs::path> block_file(int b) const
    {
        const std::string name = "__" + std::to_string(b) + ".kvc";
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec)
                break;
            if (it->path().filename() == name && it->is_regular_file(ec) && it->file_size(ec) > 0)
                return it->path();
        }
        return std::nullopt;
    }
    // Every block written by the compressor, and a moment for its last notice.
    bool cache_whole(std::chrono::seconds timeout = 90s) const
    {
        const bool whole = kvl_test::wait_until(
            [&] {
                for (int b = 0; b < frame_count; b += block_frames)
                    if (!block_file(b))
                        return false;
                return true;
            },
            timeout);
        if (!whole)
            return false;
        // Written out once no block file grows any more between two looks.
        std::vector<uintmax_t> last;
        auto last_at = std::chrono::steady_clock::now();
        return kvl_test::wait_until(
            [&] {
                std::vector<uintmax_t> now;
                for (int b = 0; b < frame_count; b += block_frames) {
                    std::error_code ec;
                    const auto f = block_file(b);
                    now.push_back(f ? fs::file_size(*f, ec) : 0);
                }
                const auto t = std::chrono::steady_clock::now();
                if (now != last) {
                    last = now;
                    last_at = t;
                    return false;
                }
                return t - last_at >= 1s;
            },
            timeout);
    }

    // The sequence sent to the first preload place and put on the output.
    void show_sequence(started_program& p)
    {
        osc.send_string("/kvl/preload/1", first.string());
        ASSERT_TRUE(place_showing(p, 0, red)) << "the sequence did not reach its preload place; the log ends:\n"
                                               << log_tail();
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        osc.send_float(speed_address, standing_still);
        seek(in_first_block);
        ASSERT_TRUE(showing(p, red, 60s)) << "the sequence did not reach the output; the log ends:\n"
                                          << log_tail();
    }
    // What the program logged last, for a failure's message.
    std::string log_tail() const
    {
        constexpr size_t tail_bytes = 4000;
        const std::string all = kvl_test::file_bytes(log);
        return all.size() > tail_bytes ? all.substr(all.size() - tail_bytes) : all;
    }
    void seek(float position) { osc.send_float(position_address, position); }
    bool showing(const started_program& p, const kvl_test::rgba& colour, std::chrono::milliseconds timeout = 10s)
    {
        return output_showing(p, [&](const auto& s) { return centre_is(s, colour, 8); }, timeout).has_value();
    }
    // After a picture of the first block, each position of the damaged block
    // shows its own frame (blue), not the red one uploaded last.
    void expect_damaged_block_shows_its_frames(const started_program& p, const char* when)
    {
        for (float at : in_damaged_block) {
            seek(in_first_block);
            ASSERT_TRUE(showing(p, red)) << when << ": the first block's frame did not come";
            seek(at);
            EXPECT_TRUE(showing(p, blue)) << when << ": position " << at << " does not show its own frame";
        }
    }
    // The damaged block written anew: a file other than the damaged bytes,
    // with the cache's own magic and version.
    bool made_again(const std::string& damaged, std::chrono::seconds timeout = 60s) const
    {
        return kvl_test::wait_until(
            [&] {
                const std::optional<fs::path> b = block_file(block_frames);
                if (!b)
                    return false;
                const std::string now = kvl_test::file_bytes(*b);
                return now != damaged && now.size() > size_t(first_record) && now.rfind("korvalith", 0) == 0 &&
                       now[off_cache_version] == 6;
            },
            timeout);
    }

    fs::path folder, first, log;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

struct damage_row {
    const char* what;
    std::function<void(const fs::path&)> damage;
};

TEST_F(ProgramFrameCache, ADamagedBlockShowsItsOwnFramesAndIsMadeAgain)
{
    configure(false);
    const damage_row damages[] = {
        {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
        {"newer version", [](const fs::path& p) { kvl_test::flip_byte(p, off_cache_version); }},
        // The high byte of the first record's link: the record reaches past the end.
        {"link bit", [](const fs::path& p) { kvl_test::flip_byte(p, first_record + 3); }},
        {"payload bytes", [](const fs::path& p) { kvl_test::flip_every_payload(p, first_record); }},
        {"not a cache file", [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << std::string(4096, 'x'); }},
    };
    {
        program_run run(home, log);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        osc.send_string("/kvl/preload/1", first.string());
        ASSERT_TRUE(cache_whole()) << "the cache was never written";
        ASSERT_EQ(run.terminate(), 0);
    }
    for (const damage_row& d : damages) {
        SCOPED_TRACE(d.what);
        const std::optional<fs::path> block = block_file(block_frames);
        ASSERT_TRUE(block.has_value()) << "no block to damage";
        d.damage(*block);
        const std::string damaged = kvl_test::file_bytes(*block);
        for (const char* run_name : {"the run that meets the damage", "the next run"}) {
            SCOPED_TRACE(run_name);
            program_run run(home, log);
            started_program p;
            wait_for_first_frame(disp.d, run, p);
            ASSERT_FALSE(HasFatalFailure());
            show_sequence(p);
            ASSERT_FALSE(HasFatalFailure());
            expect_damaged_block_shows_its_frames(p, run_name);
            ASSERT_TRUE(made_again(damaged)) << "the block was not made again";
            EXPECT_TRUE(cache_whole());
            EXPECT_EQ(run.terminate(), 0);
        }
    }
}

TEST_F(ProgramFrameCache, AMappedBlockEmptiedWhileItPlaysIsMadeAgainAndTheProgramGoesOn)
{
    configure(true);
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    show_sequence(p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(cache_whole()) << "the cache was never written";
    // From the complete cache, the block's mapping is in use.
    seek(in_damaged_block[0]);
    ASSERT_TRUE(showing(p, blue)) << "the cached block did not reach the output";
    seek(in_first_block);
    ASSERT_TRUE(showing(p, red));
    const std::optional<fs::path> block = block_file(block_frames);
    ASSERT_TRUE(block.has_value());
    const size_t logged_before = kvl_test::file_bytes(log).size();
    fs::resize_file(*block, 0); // as `: > __50.kvc` does
    const std::string damaged = kvl_test::file_bytes(*block);
    expect_damaged_block_shows_its_frames(p, "emptied");
    EXPECT_NE(kvl_test::file_bytes(log).find("ME036: Frame cache block damaged, made again: " + block->string(),
                                             logged_before),
              std::string::npos)
        << "the damaged file was not named";
    EXPECT_TRUE(made_again(damaged)) << "the block was not made again";
    EXPECT_EQ(run.terminate(), 0) << "the program did not go on";
}

} // namespace
