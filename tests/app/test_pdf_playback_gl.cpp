// End to end on a real GL context: a PDF document opened through the media
// cache's factory and played by a real clip through the engine's effect
// manager, the hooks installed as the application installs them. The pages
// follow one per second, each shown upright (its mark in the upper left
// corner) while the clip's position names it, and a page change reaches the
// clip's texture by the next frame at the latest.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/kvl_media_hooks.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_mediaclasspdf.h"
#include "movie_gl_fixture.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_pdf.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double pdf_frame_ms = 100.0;
constexpr int pages = 3;
constexpr kvl_test::rgba page_colour[pages] = {{220, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 220, 255}};
constexpr kvl_test::rgba mark{250, 220, 40, 255};

bool near(const kvl_test::rgba& a, const kvl_test::rgba& b)
{
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// The page whose colour the pixel has, or -1.
int page_of(const kvl_test::rgba& p)
{
    for (int i = 0; i < pages; ++i)
        if (near(p, page_colour[i]))
            return i;
    return -1;
}

class PdfPlaybackGL : public kvl_test::movie_gl_fixture {
protected:
    void SetUp() override
    {
        movie_gl_fixture::SetUp();
        if (!gl)
            return;
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/media/pdf/", "pdf_render_resolution_dpi", 96);
    }
    kvl_test::temp_dir docs;
};

TEST_F(PdfPlaybackGL, PagesFollowOnePerSecondUpright)
{
    // Pages of 96 x 72 pixels at 96 dpi, each with the mark in its upper left.
    std::vector<kvl_test::pdf_page> doc;
    for (const kvl_test::rgba& c : page_colour)
        doc.push_back({72, 54, c.r, c.g, c.b, true, mark.r, mark.g, mark.b});
    const fs::path file = docs.path() / "slides.pdf";
    ASSERT_TRUE(kvl_test::write_test_pdf(file, doc));

    kvl_cached_media* opened = cache->openMedia(wxString::FromUTF8(file.string()), 0, 0);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->getType(), mediatype_pdf);
    auto* media = dynamic_cast<kvl_mediaclasspdf*>(opened);
    ASSERT_NE(media, nullptr);
    const int w = int(media->width), h = int(media->height);
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 72);

    auto clip = std::make_unique<kvl_clip>();
    clip->setMedia(media, 1);
    next_frame(0);
    clip->updatecliptex();

    // Each frame of 100 ms: the page the clip's position names and the page
    // its texture shows, once the upload the frame started has ended (as it
    // would within a frame of a real show).
    std::vector<int> named, shown;
    for (int i = 0; i < 36; ++i) {
        next_frame(pdf_frame_ms);
        clip->updatecliptex();
        cache->on_frame_end_globalmediacache();
        named.push_back(std::min(pages - 1, int(std::floor(clip->calcframe.result_position * pages))));
        const unsigned tex = clip->clip_texture;
        ASSERT_NE(tex, 0u);
        shown.push_back(page_of(kvl_test::texture_pixel(tex, w - 4, 3)));
        if (shown.back() >= 0)
            EXPECT_TRUE(near(kvl_test::texture_pixel(tex, 3, h - 4), mark))
                << "frame " << i << ": not upright";
        ASSERT_TRUE(kvl_test::wait_until([&] { return !media->uploadRunning.load(); }, 20s));
    }

    int changes = 0;
    for (size_t i = 0; i < named.size(); ++i) {
        SCOPED_TRACE(i);
        const bool new_page = i == 0 || named[i] != named[i - 1];
        changes += i > 0 && new_page;
        // A page shows from the frame that names it, or the next one.
        if (shown[i] != named[i]) {
            EXPECT_TRUE(new_page) << "named " << named[i] << ", shown " << shown[i];
        }
    }
    // 3.6 s of a document of three pages of one second each, looping: 0, 1, 2, 0.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(named.front(), 0);
    EXPECT_EQ(named.back(), 0);
    for (int p = 0; p < pages; ++p)
        EXPECT_GE(std::count(shown.begin(), shown.end(), p), 9) << "page " << p;
    clip.reset();
}

} // namespace
