// A movie whose display matrix turns its pictures (as a phone writes one for
// a portrait video, or a stream copy with a rotate tag) on the output window
// of the running program: one coded movie copied with each turn, and a
// mirrored one, each triggered from a preload place, must come up turned as
// every player shows it, at the shown size (sides changed over for a quarter
// turn), read at its four corners. Once through the packed YUV 4:2:0 upload
// and once through the BGRA conversion; and as HAP movies, whose compressed
// frames are drawn turned on the GPU (HAP, HAP Q with its own colour effect
// after the turn, HAP Q Alpha through its RGBA pass).
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include "support/kvl_test_hapwriter.h"
#include "support/kvl_test_movies.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

constexpr int output_w = 320, output_h = 180;
// Coded sides of whole 16 x 16 blocks, unequal, so a turn that keeps the
// coded size shows at the wrong shape.
constexpr int coded_w = 160, coded_h = 96;
// 4:2:0 video and DXT blocks keep flat colours to a few steps.
constexpr int tolerance = 14;
// RGTC1 blocks: 8 bytes for 16 pixels.
constexpr int rgtc1_block_bytes = 8;

const kvl_test::rgba& red = quadrant_top_left;
const kvl_test::rgba& green = quadrant_top_right;
const kvl_test::rgba& blue = quadrant_bottom_left;
const kvl_test::rgba& white = quadrant_bottom_right;

// How the one coded movie of a row is made.
enum class coding {
    h264_420,    // the packed planes
    h264_444,    // the BGRA conversion
    hap,         // DXT1 drawn turned
    hap_q,       // scaled YCoCg drawn turned, made RGB after the turn
    hap_q_alpha, // HapM: its RGBA pass draws the frame turned
};

struct turn_row {
    const char* name;
    const char* file;
    coding kind;
    // The rotate tag of the stream copy; -1: no tag, the copy's matrix
    // mirrored by hand.
    int rotate_tag;
    bool sides_swapped;
    // The shown corners: top left, top right, bottom left, bottom right.
    kvl_test::rgba tl, tr, bl, br;
};

// The tag names the matrix FFmpeg writes: 90 turns counter-clockwise, 270
// clockwise (ffprobe reads back rotation=90 and -90), as every player shows it.
const std::vector<turn_row> h264_rows = {
    {"4:2:0, no turn", "turn_0.mp4", coding::h264_420, 0, false, red, green, blue, white},
    {"4:2:0, tag 90", "turn_90.mp4", coding::h264_420, 90, true, green, white, red, blue},
    {"4:2:0, tag 180", "turn_180.mp4", coding::h264_420, 180, false, white, blue, green, red},
    {"4:2:0, tag 270", "turn_270.mp4", coding::h264_420, 270, true, blue, red, white, green},
    {"4:2:0, mirrored", "turn_mirrored.mp4", coding::h264_420, -1, false, green, red, white, blue},
    {"4:4:4, tag 90", "turn_444_90.mp4", coding::h264_444, 90, true, green, white, red, blue},
    {"4:4:4, tag 180", "turn_444_180.mp4", coding::h264_444, 180, false, white, blue, green, red},
    {"4:4:4, mirrored", "turn_444_mirrored.mp4", coding::h264_444, -1, false, green, red, white, blue},
};

const std::vector<turn_row> hap_rows = {
    {"HAP, no turn", "hap_0.mov", coding::hap, 0, false, red, green, blue, white},
    {"HAP, tag 90", "hap_90.mov", coding::hap, 90, true, green, white, red, blue},
    {"HAP, tag 180", "hap_180.mov", coding::hap, 180, false, white, blue, green, red},
    {"HAP, tag 270", "hap_270.mov", coding::hap, 270, true, blue, red, white, green},
    {"HAP, mirrored", "hap_mirrored.mov", coding::hap, -1, false, green, red, white, blue},
    {"HAP Q, tag 90", "hapq_90.mov", coding::hap_q, 90, true, green, white, red, blue},
    {"HAP Q, mirrored", "hapq_mirrored.mov", coding::hap_q, -1, false, green, red, white, blue},
    {"HAP Q Alpha, tag 270", "hapm_270.mov", coding::hap_q_alpha, 270, true, blue, red, white, green},
    {"HAP Q Alpha, mirrored", "hapm_mirrored.mov", coding::hap_q_alpha, -1, false, green, red, white, blue},
};

// Rewrites the first track header's matrix of an MP4 file into a left to
// right mirror (a = -1, moved back by the width): the display matrix FFmpeg
// 5.1's command cannot write.
bool mirror_track_matrix(const fs::path& file, std::string* why)
{
    std::string bytes = kvl_test::file_bytes(file);
    const size_t at = bytes.find("tkhd");
    if (at == std::string::npos || at + 60 + 36 > bytes.size()) {
        *why = "no track header in " + file.string();
        return false;
    }
    // Version 1 headers hold 64-bit times and duration.
    const size_t matrix = at + (bytes[at + 4] == 1 ? 56 : 44);
    const auto put = [&](size_t entry, int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k)
            bytes[matrix + entry * 4 + k] = static_cast<char>((u >> (24 - 8 * k)) & 0xff);
    };
    put(0, -(1 << 16));
    put(6, coded_w << 16);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
        *why = "cannot rewrite " + file.string();
        return false;
    }
    return true;
}

// HAP Q's frames of `q` with an opaque alpha plane beside each: HAP Q Alpha,
// which the ffmpeg command cannot write.
bool make_hap_q_alpha(const fs::path& q, const fs::path& out, std::string* why)
{
    std::vector<kvl_test::hap_bytes> packets;
    int w = 0, h = 0;
    if (!kvl_test::read_video_packets(q, packets, &w, &h, why))
        return false;
    // Both ends of each block 255: every pixel opaque.
    kvl_test::hap_bytes opaque(size_t(w / 4) * size_t(h / 4) * rgtc1_block_bytes, 0);
    for (size_t b = 0; b < opaque.size(); b += rgtc1_block_bytes)
        opaque[b] = opaque[b + 1] = 0xff;
    std::vector<kvl_test::hap_bytes> frames;
    for (const kvl_test::hap_bytes& p : packets)
        frames.push_back(kvl_test::hap_multiple_image_frame(
            {p, kvl_test::hap_texture_section(kvl_test::hap_section::format_rgtc1, opaque, {})}));
    return kvl_test::write_hap_mov(out, "HapM", w, h, 25, frames, why);
}

// The row's coded movie of the quadrants, made once for the rows of its kind.
bool make_coded(const fs::path& folder, const fs::path& quadrants, coding kind, fs::path& coded,
                std::string* why)
{
    const std::vector<std::string> source{"-loop", "1", "-framerate", "25", "-i", quadrants.string(),
                                          "-t",    "1"};
    const auto encode = [&](const fs::path& out, std::vector<std::string> codec) {
        std::vector<std::string> args = source;
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(out.string());
        return kvl_test::run_ffmpeg(args, why);
    };
    const std::vector<std::string> x264{"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt"};
    switch (kind) {
    case coding::h264_420:
    case coding::h264_444: {
        const bool yuv444 = kind == coding::h264_444;
        coded = folder / (yuv444 ? "coded_444.mp4" : "coded_420.mp4");
        std::vector<std::string> codec = x264;
        codec.push_back(yuv444 ? "yuv444p" : "yuv420p");
        return fs::exists(coded) || encode(coded, codec);
    }
    case coding::hap:
        coded = folder / "coded_hap.mov";
        return fs::exists(coded) || encode(coded, {"-c:v", "hap"});
    case coding::hap_q:
        coded = folder / "coded_hapq.mov";
        return fs::exists(coded) || encode(coded, {"-c:v", "hap", "-format", "hap_q"});
    case coding::hap_q_alpha: {
        fs::path q;
        coded = folder / "coded_hapm.mov";
        return fs::exists(coded) ||
               (make_coded(folder, quadrants, coding::hap_q, q, why) && make_hap_q_alpha(q, coded, why));
    }
    }
    return false;
}

bool make_movie(const fs::path& folder, const fs::path& quadrants, const turn_row& r, std::string* why)
{
    fs::path coded;
    if (!make_coded(folder, quadrants, r.kind, coded, why))
        return false;
    std::vector<std::string> args{"-i", coded.string(), "-c", "copy"};
    if (r.rotate_tag >= 0) {
        args.push_back("-metadata:s:v:0");
        args.push_back("rotate=" + std::to_string(r.rotate_tag));
    }
    args.push_back((folder / r.file).string());
    if (!kvl_test::run_ffmpeg(args, why))
        return false;
    return r.rotate_tag >= 0 || mirror_track_matrix(folder / r.file, why);
}

bool near(const kvl_test::rgba& a, const kvl_test::rgba& b)
{
    return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
           std::abs(int(a.b) - int(b.b)) <= tolerance;
}

// Empty when the output shows the row's picture at its shown size in the
// middle with its corners' colours; else what is wrong.
std::string turn_fault(const kvl_test::screen_picture& s, const kvl_test::rgba& background, const turn_row& r)
{
    const pixel_box box = picture_box(s, background, 24);
    if (box.n == 0)
        return "nothing but the background";
    const int want_w = r.sides_swapped ? coded_h : coded_w, want_h = r.sides_swapped ? coded_w : coded_h;
    const int w = box.x2 - box.x1 + 1, h = box.y2 - box.y1 + 1;
    if (std::abs(w - want_w) > 2 || std::abs(h - want_h) > 2)
        return "shown at " + std::to_string(w) + " x " + std::to_string(h) + " where " +
               std::to_string(want_w) + " x " + std::to_string(want_h) + " is shown";
    const struct {
        const char* where;
        double fx, fy;
        kvl_test::rgba want;
    } corners[] = {
        {"top left", 0.25, 0.25, r.tl},
        {"top right", 0.75, 0.25, r.tr},
        {"bottom left", 0.25, 0.75, r.bl},
        {"bottom right", 0.75, 0.75, r.br},
    };
    for (const auto& c : corners) {
        const kvl_test::rgba got = s.at(box.x1 + int(c.fx * (w - 1)), box.y1 + int(c.fy * (h - 1)));
        if (!near(got, c.want))
            return std::string(c.where) + " holds " + colour_text(got) + " where " + colour_text(c.want) +
                   " is shown";
    }
    return {};
}

class ProgramMovieTurn : public ProgramStart {
protected:
    // Each row's movie in a preload place of one show, triggered in turn: it
    // must come up turned at its shown size, and go when released.
    void every_row_shows_turned(const std::vector<turn_row>& rows);
};

void ProgramMovieTurn::every_row_shows_turned(const std::vector<turn_row>& rows)
{
    const fs::path media_dir = home.path() / "media";
    fs::create_directories(media_dir);
    const fs::path quadrants = media_dir / "quadrants.png";
    ASSERT_TRUE(write_quadrants_png(quadrants, coded_w, coded_h));
    std::vector<std::string> media;
    for (const turn_row& r : rows) {
        std::string why;
        if (!make_movie(media_dir, quadrants, r, &why))
            KVL_SKIP_OR_FAIL(std::string(r.name) + " fixture: " + why);
        media.push_back((media_dir / r.file).string());
    }

    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    ASSERT_TRUE(write_preload_show(home.path(), home.path() / "shows" / "turns.kvl", media, output_w, output_h,
                                   loopback_osc(port, reply_peer.port(), 0)));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    kvl_test::rgba background{};
    ASSERT_TRUE(output_starts_empty(settled_output(p), output_w, output_h, background));
    const auto is_empty = [&](const kvl_test::screen_picture& s) {
        return picture_box(s, background, 8).n == 0;
    };

    osc_sender sender(port);
    for (size_t i = 0; i < rows.size(); ++i) {
        const turn_row& r = rows[i];
        SCOPED_TRACE(r.name);
        const std::string trigger = "/kvl/preload/" + std::to_string(i + 1) + "/Trigger";
        const bool up = trigger_until_shown(sender, p, trigger, [&](const auto& s) { return !is_empty(s); });
        EXPECT_TRUE(up) << "the place put nothing on the output";
        if (up) {
            const auto shows = [&](const kvl_test::screen_picture& s) {
                return turn_fault(s, background, r).empty();
            };
            EXPECT_TRUE(output_showing(p, shows, 20s))
                << "not on the output as it should be: " << turn_fault(settled_output(p), background, r);
        }
        sender.send_float(trigger.c_str(), 0.0f);
        ASSERT_TRUE(output_showing(p, is_empty, 30s)) << "the released place left its layer on the output";
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramMovieTurn, AMovieTurnedByItsDisplayMatrixShowsTurnedAtItsShownSize)
{
    every_row_shows_turned(h264_rows);
}

// HAP's default effects (the flip of its row order, HAP Q's colour) act on
// the turned frame: the picture must stand upright and unmirrored.
TEST_F(ProgramMovieTurn, AHapMovieTurnedByItsDisplayMatrixShowsTurnedAtItsShownSize)
{
    every_row_shows_turned(hap_rows);
}

} // namespace
