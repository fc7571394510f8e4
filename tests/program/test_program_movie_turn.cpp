// A movie whose display matrix turns its pictures (as a phone writes one for
// a portrait video, or a stream copy with a rotate tag) on the output window
// of the running program: one coded movie copied with each turn, and a
// mirrored one, each triggered from a preload place, must come up turned as
// every player shows it, at the shown size (sides changed over for a quarter
// turn), read at its four corners. Once through the packed YUV 4:2:0 upload
// and once through the BGRA conversion.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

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
// 4:2:0 video keeps flat colours to a few steps.
constexpr int tolerance = 14;

const kvl_test::rgba& red = quadrant_top_left;
const kvl_test::rgba& green = quadrant_top_right;
const kvl_test::rgba& blue = quadrant_bottom_left;
const kvl_test::rgba& white = quadrant_bottom_right;

struct turn_row {
    const char* name;
    const char* file;
    bool yuv444; // through the BGRA conversion rather than the packed planes
    // The rotate tag of the stream copy; -1: no tag, the copy's matrix
    // mirrored by hand.
    int rotate_tag;
    bool sides_swapped;
    // The shown corners: top left, top right, bottom left, bottom right.
    kvl_test::rgba tl, tr, bl, br;
};

// The tag names the matrix FFmpeg writes: 90 turns counter-clockwise, 270
// clockwise (ffprobe reads back rotation=90 and -90), as every player shows it.
const turn_row rows[] = {
    {"4:2:0, no turn", "turn_0.mp4", false, 0, false, red, green, blue, white},
    {"4:2:0, tag 90", "turn_90.mp4", false, 90, true, green, white, red, blue},
    {"4:2:0, tag 180", "turn_180.mp4", false, 180, false, white, blue, green, red},
    {"4:2:0, tag 270", "turn_270.mp4", false, 270, true, blue, red, white, green},
    {"4:2:0, mirrored", "turn_mirrored.mp4", false, -1, false, green, red, white, blue},
    {"4:4:4, tag 90", "turn_444_90.mp4", true, 90, true, green, white, red, blue},
    {"4:4:4, tag 180", "turn_444_180.mp4", true, 180, false, white, blue, green, red},
    {"4:4:4, mirrored", "turn_444_mirrored.mp4", true, -1, false, green, red, white, blue},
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

bool make_movie(const fs::path& folder, const fs::path& quadrants, const turn_row& r, std::string* why)
{
    const fs::path coded = folder / (r.yuv444 ? "coded_444.mp4" : "coded_420.mp4");
    if (!fs::exists(coded) &&
        !kvl_test::run_ffmpeg({"-loop", "1", "-framerate", "25", "-i", quadrants.string(), "-t", "1", "-c:v",
                               "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt",
                               r.yuv444 ? "yuv444p" : "yuv420p", coded.string()},
                              why))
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

TEST_F(ProgramStart, AMovieTurnedByItsDisplayMatrixShowsTurnedAtItsShownSize)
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
    for (size_t i = 0; i < std::size(rows); ++i) {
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

} // namespace
