// End to end on a real GL context: a still picture and an image sequence
// opened through the media cache and played by real clips through the engine's
// effect manager, the hooks installed as the application installs them. An
// asymmetric picture must come out upright and unmirrored in the clip's
// texture, and a sequence's frames must follow each other as the clock runs.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kvl_media_hooks.h"
#include "media/kvl_cached_pic.h"
#include "media/kvl_cachedpicturefolder.h"
#include "media/kvl_globalmediacache.h"
#include "movie_gl_fixture.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_question.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvl_test::test_picture;

class PicturePlaybackGL : public kvl_test::movie_gl_fixture {
protected:
    void SetUp() override
    {
        movie_gl_fixture::SetUp();
        // Numbered files are taken as a sequence without a question.
        kvl_messagebox_hook = [](const wxString&, const wxString&, long) { return int(wxID_YES); };
    }
    void TearDown() override
    {
        kvl_messagebox_hook = nullptr;
        movie_gl_fixture::TearDown();
    }
    kvl_cached_media* open(const fs::path& file)
    {
        return cache->openMedia(wxString::FromUTF8(file.string()), 0, 0);
    }
    // The colour of the clip's texture at (x, y), rows bottom-up.
    static kvl_test::rgba at(const kvl_clip& clip, int w, int h, int x, int y)
    {
        const std::vector<uint8_t> px = kvl_test::read_texture(clip.clip_texture, w, h);
        const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
};

bool near(kvl_test::rgba a, kvl_test::rgba b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

} // namespace

TEST_F(PicturePlaybackGL, AnAsymmetricPictureShowsUprightAndUnmirrored)
{
    if (!gl)
        return;
    KVL_TEST_PICTURE(file, test_picture::quadrants_png);
    kvl_cached_media* media = open(file);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->getType(), mediatype_picture);
    auto clip = std::make_unique<kvl_clip>();
    clip->setMedia(media, 1);
    ASSERT_EQ(dynamic_cast<kvl_cached_pic*>(media)->wait(), kvl_cached_pic::ready);
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            next_frame(40);
            clip->updatecliptex();
            cache->on_frame_end_globalmediacache();
            return clip->clip_texture != 0 && media->width == 64;
        },
        20s));
    // Bottom-up rows: the picture's top is the texture's last row.
    const int w = 64, h = 32;
    EXPECT_TRUE(near(at(*clip, w, h, 4, h - 4), {255, 0, 0, 255}, 8)) << "top left red";
    EXPECT_TRUE(near(at(*clip, w, h, w - 4, h - 4), {0, 255, 0, 255}, 8)) << "top right green";
    EXPECT_TRUE(near(at(*clip, w, h, 4, 3), {0, 0, 255, 255}, 8)) << "bottom left blue";
    EXPECT_TRUE(near(at(*clip, w, h, w - 4, 3), {255, 255, 255, 255}, 8)) << "bottom right white";
    clip.reset();
}

TEST_F(PicturePlaybackGL, AnImageSequencePlaysItsFramesInOrder)
{
    if (!gl)
        return;
    std::vector<fs::path> colours;
    for (test_picture p : {test_picture::red_png, test_picture::green_png, test_picture::blue_png}) {
        std::string why;
        colours.push_back(kvl_test::picture_file(p, &why));
        ASSERT_FALSE(colours.back().empty()) << why;
    }
    kvl_test::temp_dir folder;
    ASSERT_TRUE(kvl_test::write_series(folder.path(), "seq_", 4, 1, 6, colours, "png"));
    kvl_cached_media* media = open(folder.path() / "seq_0001.png");
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->getType(), mediatype_picturefolder);
    ASSERT_EQ(media->framecount, 6u);
    auto clip = std::make_unique<kvl_clip>();
    clip->setMedia(media, 1);
    const kvl_test::rgba expected[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Every colour shows while the clock runs a frame time per frame, in the
    // order of the files.
    std::vector<int> seen;
    for (int pass = 0; pass < 40 && seen.size() < 4; ++pass) {
        next_frame(media->frameduration);
        clip->updatecliptex();
        cache->on_frame_end_globalmediacache();
        if (clip->clip_texture == 0)
            continue;
        const kvl_test::rgba c = at(*clip, 16, 16, 8, 8);
        for (int k = 0; k < 3; ++k)
            if (near(c, expected[k], 8) && (seen.empty() || seen.back() != k))
                seen.push_back(k);
    }
    ASSERT_GE(seen.size(), 3u) << "the sequence did not play";
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 3) << "frame order at step " << i;
    clip.reset();
}
