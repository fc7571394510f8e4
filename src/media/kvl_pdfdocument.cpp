/*
 * Keeps one open poppler document, which load puts in place and close drops, and counts, measures
 * and draws its pages. Page objects are created for a single call and freed when it ends.
 * page_size gives points, pixels_of turns points into the pixel sides render takes, and render
 * copies poppler's picture into the caller's buffer. Exceptions while loading, counting, measuring
 * or drawing become a false, zero or empty result.
 */
#include "media/kvl_pdfdocument.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double points_per_inch = 72.0;
constexpr uint8_t white = 255;

// poppler writes its complaints about damaged files to standard error; the
// media reports its own failures, so they are dropped.
void quiet_poppler()
{
    static std::once_flag once;
    // The error function is global to the process and documents may be opened on several threads,
    // so it is set only once.
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

} // namespace

struct kvl_pdfdocument::t_impl {
    std::unique_ptr<poppler::document> doc;
};

kvl_pdfdocument::kvl_pdfdocument() : impl(std::make_unique<t_impl>()) {}
kvl_pdfdocument::~kvl_pdfdocument() = default;

bool kvl_pdfdocument::load(const std::string& path)
{
    quiet_poppler();
    // Dropped before the attempt, so a failed load leaves no document rather than the previous
    // one.
    close();
    try {
        std::unique_ptr<poppler::document> d(poppler::document::load_from_file(path));
        if (!d || d->is_locked())
            return false;
        impl->doc = std::move(d);
    } catch (...) {
        return false;
    }
    return true;
}

bool kvl_pdfdocument::is_loaded() const
{
    return impl->doc != nullptr;
}

int kvl_pdfdocument::page_count() const
{
    if (!impl->doc)
        return 0;
    try {
        return std::max(0, impl->doc->pages());
    } catch (...) {
        return 0;
    }
}

kvl_pdfdocument::t_points kvl_pdfdocument::page_size(int page) const
{
    if (!impl->doc || page < 0 || page >= page_count())
        return {};
    try {
        std::unique_ptr<poppler::page> p(impl->doc->create_page(page));
        if (!p)
            return {};
        const poppler::rectf r = p->page_rect(poppler::crop_box);
        t_points s{std::fabs(r.width()), std::fabs(r.height())};
        const auto o = p->orientation();
        // The crop box ignores the page's rotation: 612 x 792 points shown in landscape becomes
        // 792 x 612.
        if (o == poppler::page::landscape || o == poppler::page::seascape)
            std::swap(s.w, s.h);
        if (!std::isfinite(s.w) || !std::isfinite(s.h))
            return {};
        return s;
    } catch (...) {
        return {};
    }
}

bool kvl_pdfdocument::render(int page, double dpi, int w, int h, uint8_t* out, t_rows rows) const
{
    if (!out || w <= 0 || h <= 0)
        return false;
    const size_t row = size_t(w) * 4;
    // Cleared before the remaining checks, so their early returns already leave a white picture.
    std::memset(out, white, row * size_t(h));
    if (!impl->doc || page < 0 || page >= page_count() || !std::isfinite(dpi) || dpi <= 0)
        return false;
    try {
        std::unique_ptr<poppler::page> p(impl->doc->create_page(page));
        if (!p)
            return false;
        poppler::page_renderer r;
        r.set_paper_color(0xffffffff);
        r.set_image_format(poppler::image::format_argb32);
        r.set_render_hint(poppler::page_renderer::antialiasing, true);
        r.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        const poppler::image img = r.render_page(p.get(), dpi, dpi, 0, 0, w, h);
        if (!img.is_valid() || img.format() != poppler::image::format_argb32)
            return false;
        // The picture may be smaller than asked (a page smaller than the
        // first one): the rest stays white. Its rows may be padded.
        const int cw = std::min(w, img.width());
        const int ch = std::min(h, img.height());
        const int stride = img.bytes_per_row();
        // Each copied row reads cw * 4 bytes, so a shorter stride would run past the row.
        if (cw <= 0 || ch <= 0 || stride < cw * 4)
            return false;
        const auto* src = reinterpret_cast<const uint8_t*>(img.const_data());
        for (int y = 0; y < ch; ++y) {
            // Counted from h, not ch, to keep a short picture at the page's top: with h 100 and ch
            // 80, row 0 goes to 99 and row 79 to 20, leaving 0 to 19 white.
            const int to = rows == rows_top_first ? y : h - 1 - y;
            uint8_t* d = out + size_t(to) * row;
            std::memcpy(d, src + size_t(y) * size_t(stride), size_t(cw) * 4);
            // A 32-bit pixel in memory order: blue, green, red, then the
            // filler, which is opaque.
            for (int x = 0; x < cw; ++x)
                d[size_t(x) * 4 + 3] = white;
        }
    } catch (...) {
        // Wipes rows copied before the exception.
        std::memset(out, white, row * size_t(h));
        return false;
    }
    return true;
}

void kvl_pdfdocument::close()
{
    impl->doc.reset();
}

int64_t kvl_pdfdocument::pixels_of(double points, double dpi)
{
    const double px = points / points_per_inch * dpi;
    // The upper bound keeps the result within a 32-bit int. 612 points at 150 dpi give 1275.
    if (!std::isfinite(px) || px <= 0 || px >= 2147483647.0)
        return 0;
    return int64_t(px);
}
