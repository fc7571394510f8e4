// End to end through the output renderer: a PDF document played by the first
// track's clip reaches the render result one page per second, each page
// upright and unmirrored (its mark in the upper left corner of the output),
// a page change by the next frame at the latest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_mediaclasspdf.h"
#include "render_show.h"
#include "support/kvl_test_pdf.h"

namespace {

using namespace kvl_render_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double frame_ms = 100.0;
constexpr int pages = 3;
constexpr rgb8 page_colour[pages] = {{220, 30, 30}, {30, 200, 30}, {30, 30, 220}};
constexpr rgb8 mark{250, 220, 40};

bool near(const rgb8& a, const rgb8& b)
{
    return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
}

int page_of(const rgb8& c)
{
    for (int i = 0; i < pages; ++i)
        if (near(c, page_colour[i]))
            return i;
    return -1;
}

class RenderPdf : public render_show {
protected:
    // One frame of the show: the second track's clip keeps its solid picture,
    // the first clip draws its media as the renderer asks it.
    std::vector<uint8_t> pdf_frame()
    {
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        ++kvl_frameclock::framecounter;
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + frame_ms);
        clip[1]->clip_texture = textures[1];
        clip[1]->last_framecounter = kvl_frameclock::framecounter;
        render->render();
        const GLuint mixed = render->getRenderResultTexture(1);
        EXPECT_NE(mixed, 0u);
        std::vector<uint8_t> px = kvl_test::read_texture(mixed, W, H);
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return px;
    }
    kvl_test::temp_dir docs;
};

TEST_F(RenderPdf, PagesFollowOnePerSecondOnTheOutputUpright)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    cfg->setLong("/media/pdf/", "pdf_render_resolution_dpi", 96);
    use_effects("");
    build_show();
    show_first_track_alone();

    // Pages of exactly the render size: 48 x 36 points at 96 dpi are 64 x 48 pixels.
    std::vector<kvl_test::pdf_page> doc;
    for (const rgb8& c : page_colour)
        doc.push_back({W * 0.75, H * 0.75, c.r, c.g, c.b, true, mark.r, mark.g, mark.b});
    const fs::path file = docs.path() / "slides.pdf";
    ASSERT_TRUE(kvl_test::write_test_pdf(file, doc));
    auto pdf = std::make_unique<kvl_mediaclasspdf>();
    wxString name = wxString::FromUTF8(file.string());
    ASSERT_TRUE(pdf->openVerifyInit(&name)) << pdf->errortext.utf8_str().data();
    ASSERT_EQ(pdf->width, unsigned(W));
    ASSERT_EQ(pdf->height, unsigned(H));
    clip[0]->setMedia(pdf.get(), 1);

    std::vector<int> named, shown;
    for (int i = 0; i < 36; ++i) {
        const std::vector<uint8_t> px = pdf_frame();
        named.push_back(std::min(pages - 1, int(std::floor(clip[0]->calcframe.result_position * pages))));
        shown.push_back(page_of(rgb_at(px, W, W - 4, 4)));
        if (shown.back() >= 0)
            EXPECT_TRUE(near(rgb_at(px, W, 3, H - 4), mark))
                << "frame " << i << ": " << rgb_at(px, W, 3, H - 4) << " where the mark belongs";
        // An upload ends within a frame of a real show.
        ASSERT_TRUE(kvl_test::wait_until([&] { return !pdf->uploadRunning.load(); }, 20s));
    }

    int changes = 0;
    for (size_t i = 0; i < named.size(); ++i) {
        SCOPED_TRACE(i);
        const bool new_page = i == 0 || named[i] != named[i - 1];
        changes += i > 0 && new_page;
        if (shown[i] != named[i])
            EXPECT_TRUE(new_page) << "named " << named[i] << ", shown " << shown[i];
    }
    EXPECT_EQ(changes, 3) << "3.6 s of three pages of a second, looping: 0, 1, 2, 0";
    for (int p = 0; p < pages; ++p)
        EXPECT_GE(std::count(shown.begin(), shown.end(), p), 9) << "page " << p;

    clip[0]->setMedia(media[0].get(), 1);
    pdf.reset();
}

} // namespace
