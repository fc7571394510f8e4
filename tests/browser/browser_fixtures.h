#pragma once
// Fixtures of the browser tests: movies whose every picture shows its own
// frame number as a grey level (so a thumbnail tells which frame it came
// from), made once per build with the ffmpeg command, and a few helpers.
#include <filesystem>
#include <set>
#include <string>

#include <wx/string.h>

#include "support/kvl_test_movies.h"
#include "widgets/kvl_widget.h"

namespace browser_test {

// Frames per second of the numbered movies.
constexpr int numbered_fps = 2;
// Grey level of frame n: n times this, at most 255.
constexpr int grey_per_frame = 8;

// A numbered movie of the given length (H.264, 64 x 48, every picture a key
// frame); empty with the reason when it cannot be made.
inline std::filesystem::path numbered_movie(int seconds, std::string* why)
{
    const std::string stem = "numbered_" + std::to_string(seconds) + "s";
    return kvl_test::fixture_once(
        kvl_test::movie_cache_dir(), stem, "mp4",
        [seconds](const std::filesystem::path& out, std::string* reason) {
            const std::string src = "color=c=black:s=64x48:r=" + std::to_string(numbered_fps) +
                                    ":d=" + std::to_string(seconds) + ",format=gray,geq=lum='min(255\\,N*" +
                                    std::to_string(grey_per_frame) + ")'";
            return kvl_test::run_ffmpeg({"-f", "lavfi", "-i", src, "-c:v", "libx264", "-g", "1", "-bf", "0",
                                         "-pix_fmt", "yuv420p", "-f", "mp4", out.string()},
                                        reason);
        },
        why);
}

// A widget of any type that takes dropped files, for drops.
class typed_target : public kvl_widget {
public:
    explicit typed_target(kvl_wtype t) : type(t) {}
    kvl_wtype getType() override { return type; }
    bool on_drop_files(const std::set<wxString>& files) override
    {
        dropped = files;
        return true;
    }
    kvl_wtype type;
    std::set<wxString> dropped;
};

inline wxString wx(const std::filesystem::path& p)
{
    return wxString::FromUTF8(p.string());
}

} // namespace browser_test

#define BROWSER_NUMBERED_MOVIE(var, seconds)                                                                 \
    std::filesystem::path var;                                                                               \
    do {                                                                                                     \
        std::string browser_why_;                                                                            \
        var = ::browser_test::numbered_movie((seconds), &browser_why_);                                      \
        if (var.empty())                                                                                     \
            KVL_SKIP_OR_FAIL("numbered movie: " + browser_why_);                                             \
    } while (false)
