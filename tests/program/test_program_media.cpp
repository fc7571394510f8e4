// Every media kind on the output window of the running program, as the
// audience sees it: a show opened at start holds one preload place of each
// kind, and another process on 127.0.0.1 triggers them one at a time. Each
// must come up upright, unmirrored and in its own colours, within what its
// compression keeps of them.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include "support/kvl_test_movies.h"
#include "support/kvl_test_pdf.h"

#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

// The output at the render size, the pictures smaller than it: each shows at
// its own size in the middle, on the empty output's background.
constexpr int output_w = 320, output_h = 180;
// HAP takes sides of whole 4 x 4 blocks; a width of no multiple of 8 leaves
// decoded rows shorter than the strides a decoder pads them to.
constexpr int picture_w = 196, picture_h = 108;

// The PDF page: at the default 96 dpi its pixels are the picture's, its
// upper left mark a quarter of its width.
constexpr double page_w_pt = picture_w * 72.0 / 96.0, page_h_pt = picture_h * 72.0 / 96.0;
const kvl_test::rgba page_colour{40, 200, 230, 255};
const kvl_test::rgba mark_colour{230, 40, 60, 255};

// The text: one capital L, large, at the output's upper left corner, in its
// own colours over a background of its own that covers the whole output.
constexpr const char* text_shown = "L";
const kvl_test::rgba text_colour{255, 255, 0, 255};
const kvl_test::rgba text_background{0, 0, 160, 255};

std::string box_text(const pixel_box& b)
{
    return std::to_string(b.x1) + "," + std::to_string(b.y1) + " to " + std::to_string(b.x2) + "," +
           std::to_string(b.y2);
}

// Empty when the box is the picture's size in the middle of the output.
std::string placement_fault(const kvl_test::screen_picture& s, const pixel_box& box)
{
    const int w = box.x2 - box.x1 + 1, h = box.y2 - box.y1 + 1;
    if (box.n == 0)
        return "nothing but the background";
    if (std::abs(w - picture_w) > 2 || std::abs(h - picture_h) > 2 ||
        std::abs(box.x1 - (s.w - picture_w) / 2) > 2 || std::abs(box.y1 - (s.h - picture_h) / 2) > 2)
        return "the picture covers " + box_text(box);
    return {};
}

// The colour at a point of the box given as fractions of its sides.
kvl_test::rgba box_at(const kvl_test::screen_picture& s, const pixel_box& b, double fx, double fy)
{
    return s.at(b.x1 + int(fx * (b.x2 - b.x1)), b.y1 + int(fy * (b.y2 - b.y1)));
}

struct media_kind {
    const char* name;
    // Writes the media into the folder and gives what the place's clip opens
    // (a path, or the name of a text); false with the reason.
    std::function<bool(const fs::path& folder, const fs::path& quadrants, std::string& media,
                       std::string* why)>
        make;
    // A channel, for what the compression keeps of the colours: a rounding
    // step for the exact kinds; block compression and 4:2:0 video keep flat
    // colours to a few steps, still well below the 16 to 20 steps a video
    // range mix-up (16..235 shown as 0..255) moves them.
    int tolerance;
    // Empty when the output shows the media as it should be, else what is wrong.
    std::function<std::string(const kvl_test::screen_picture&, const kvl_test::rgba& background,
                              int tolerance)>
        fault;
};

std::string quadrants_shown(const kvl_test::screen_picture& s, const kvl_test::rgba& background,
                            int tolerance)
{
    const pixel_box box = picture_box(s, background, 24);
    if (std::string f = placement_fault(s, box); !f.empty())
        return f;
    return quadrants_fault(s, box, tolerance);
}

std::string page_shown(const kvl_test::screen_picture& s, const kvl_test::rgba& background, int tolerance)
{
    const pixel_box box = picture_box(s, background, 24);
    if (std::string f = placement_fault(s, box); !f.empty())
        return f;
    // The mark's square spans a quarter of the width and as much of the
    // height; the other corners and the middle are the page's colour.
    const double mark_h = 0.25 * picture_w / picture_h;
    const struct {
        const char* where;
        double fx, fy;
        kvl_test::rgba want;
    } points[] = {
        {"the mark", 0.125, mark_h / 2, mark_colour},
        {"the upper right corner", 0.875, mark_h / 2, page_colour},
        {"the lower left corner", 0.125, 1 - mark_h / 2, page_colour},
        {"the lower right corner", 0.875, 1 - mark_h / 2, page_colour},
        {"right of the mark", 0.4, mark_h / 2, page_colour},
        {"below the mark", 0.125, mark_h + 0.15, page_colour},
    };
    for (const auto& p : points)
        if (const kvl_test::rgba got = box_at(s, box, p.fx, p.fy); !near(got, p.want, tolerance))
            return std::string(p.where) + " is " + colour_text(got) + ", wanted " + colour_text(p.want);
    return {};
}

std::string text_shown_fault(const kvl_test::screen_picture& s, const kvl_test::rgba&, int tolerance)
{
    // The text's background covers the output where the letter is not.
    for (const auto& [x, y] : {std::pair{s.w - 1, 0}, std::pair{0, s.h - 1}, std::pair{s.w - 1, s.h - 1},
                               std::pair{s.w / 2, s.h / 2}})
        if (!near(s.at(x, y), text_background, tolerance))
            return "the text's background at " + std::to_string(x) + "," + std::to_string(y) + " is " +
                   colour_text(s.at(x, y)) + ", wanted " + colour_text(text_background);
    const pixel_box ink = picture_box(s, text_background, 40);
    if (ink.n == 0)
        return "no letter on the text's background";
    // Left and top aligned: the letter stands in the upper left quarter.
    if (ink.x1 > s.w / 8 || ink.y1 > s.h / 4 || ink.x2 >= s.w / 2 || ink.y2 >= s.h / 2 ||
        ink.x2 - ink.x1 < 10 || ink.y2 - ink.y1 < 20)
        return "the letter covers " + box_text(ink) + ", not the upper left quarter";
    // Upright and unmirrored: an L's stem at the left from top to foot, its
    // foot along the bottom to the right, nothing at the upper right.
    const int stem_x = ink.x1 + (ink.x2 - ink.x1) / 8, foot_y = ink.y2 - (ink.y2 - ink.y1) / 16;
    const struct {
        const char* where;
        int x, y;
        bool inked;
    } points[] = {
        {"the stem's top", stem_x, ink.y1 + 2, true},
        {"the stem's middle", stem_x, (ink.y1 + ink.y2) / 2, true},
        {"the foot's right end", ink.x2 - 2, foot_y, true},
        {"the upper right", ink.x2 - 2, ink.y1 + 2, false},
        {"the middle right", ink.x2 - 2, (ink.y1 + ink.y2) / 2, false},
    };
    for (const auto& p : points) {
        const kvl_test::rgba got = s.at(p.x, p.y);
        if (near(got, text_colour, tolerance) != p.inked)
            return std::string(p.where) + " of the letter (" + box_text(ink) + ") at " + std::to_string(p.x) +
                   "," + std::to_string(p.y) + " is " + colour_text(got) +
                   (p.inked ? ", wanted the text's " : ", wanted no ") + colour_text(text_colour);
    }
    return {};
}

bool encode_quadrants(const fs::path& quadrants, const fs::path& out, const std::vector<std::string>& codec,
                      std::string* why)
{
    std::vector<std::string> args{"-loop", "1", "-framerate", "25", "-i", quadrants.string(), "-t", "1"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(out.string());
    return kvl_test::run_ffmpeg(args, why);
}

// The movie kinds: the quadrants picture for a second.
media_kind movie(const char* name, const char* file, std::vector<std::string> codec, int tolerance)
{
    return {name,
            [file, codec](const fs::path& folder, const fs::path& quadrants, std::string& media,
                          std::string* why) {
                media = (folder / file).string();
                return encode_quadrants(quadrants, folder / file, codec, why);
            },
            tolerance, quadrants_shown};
}

const std::vector<media_kind>& kinds()
{
    static const std::vector<media_kind> table{
        {"PNG picture",
         [](const fs::path&, const fs::path& quadrants, std::string& media, std::string*) {
             media = quadrants.string();
             return true;
         },
         3, quadrants_shown},
        movie("H.264 movie", "quadrants_h264.mp4",
              {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bf", "0"}, 12),
        movie("HAP movie, 4 chunks", "quadrants_hap.mov", {"-c:v", "hap", "-chunks", "4"}, 12),
        movie("HAP Q movie, 4 chunks", "quadrants_hapq.mov",
              {"-c:v", "hap", "-format", "hap_q", "-chunks", "4"}, 12),
        {"PDF page",
         [](const fs::path& folder, const fs::path&, std::string& media, std::string* why) {
             kvl_test::pdf_page page;
             page.w_pt = page_w_pt, page.h_pt = page_h_pt;
             page.r = page_colour.r, page.g = page_colour.g, page.b = page_colour.b;
             page.mark = true;
             page.mark_r = mark_colour.r, page.mark_g = mark_colour.g, page.mark_b = mark_colour.b;
             media = (folder / "page.pdf").string();
             if (kvl_test::write_test_pdf(folder / "page.pdf", {page}))
                 return true;
             *why = "cairo wrote no PDF";
             return false;
         },
         3, page_shown},
        // A text clip is named, not a file: its text travels with the clip.
        {"text",
         [](const fs::path&, const fs::path&, std::string& media, std::string*) {
             media = std::string("(kvl_text)") + text_shown;
             return true;
         },
         3, text_shown_fault},
    };
    return table;
}

TEST_F(ProgramStart, EveryMediaKindReachesTheOutputUprightInItsColours)
{
    const fs::path media_dir = home.path() / "media";
    fs::create_directories(media_dir);
    const fs::path quadrants = media_dir / "quadrants.png";
    ASSERT_TRUE(write_quadrants_png(quadrants, picture_w, picture_h));
    std::vector<std::string> media;
    for (const media_kind& k : kinds()) {
        std::string m, why;
        if (!k.make(media_dir, quadrants, m, &why))
            KVL_SKIP_OR_FAIL(std::string(k.name) + " fixture: " + why);
        media.push_back(m);
    }

    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    const auto channels = [](const kvl_test::rgba& c) {
        return "col_r=\"" + std::to_string(c.r) + "\" col_g=\"" + std::to_string(c.g) + "\" col_b=\"" +
               std::to_string(c.b) + "\"";
    };
    ASSERT_TRUE(write_preload_show(home.path(), home.path() / "shows" / "media.kvl", media, output_w, output_h,
                                   loopback_osc(port, reply_peer.port(), 0),
                                   "<media><text text_Halignment=\"0\" text_Valignment=\"0\" "
                                   "font_string=\"DejaVu Sans Bold 48\"><textFG " +
                                       channels(text_colour) + "/><textBG " + channels(text_background) +
                                       "/></text></media>"));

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
    for (size_t i = 0; i < kinds().size(); ++i) {
        const media_kind& k = kinds()[i];
        SCOPED_TRACE(k.name);
        const std::string trigger = "/kvl/preload/" + std::to_string(i + 1) + "/Trigger";
        const auto shows = [&](const kvl_test::screen_picture& s) {
            return k.fault(s, background, k.tolerance).empty();
        };
        const bool up = trigger_until_shown(sender, p, trigger, [&](const auto& s) { return !is_empty(s); });
        EXPECT_TRUE(up) << "the place put nothing on the output";
        // Its first frames may still be on their way (a document shows a
        // stand-in until its pages are ready).
        if (up) {
            EXPECT_TRUE(output_showing(p, shows, 20s)) << "not on the output as it should be: "
                                                       << k.fault(settled_output(p), background, k.tolerance);
        }
        // Released, the place takes its layer off again before the next kind.
        sender.send_float(trigger.c_str(), 0.0f);
        ASSERT_TRUE(output_showing(p, is_empty, 30s)) << "the released place left its layer on the output";
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
