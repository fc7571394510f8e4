/*
 * Draws small PDF documents page by page with cairo, and cuts existing files short to get damaged
 * ones. Both functions report failure through their result alone, and a failed call may leave a
 * partial file behind.
 */
#include "support/kvl_test_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kvl_test {

bool write_test_pdf(const std::filesystem::path& file, const std::vector<pdf_page>& pages)
{
    if (pages.empty())
        return false;
    // The size given here is only a start: each page sets its own in the loop, before anything is
    // drawn on it, as cairo requires.
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), pages[0].w_pt, pages[0].h_pt);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    for (const pdf_page& p : pages) {
        cairo_pdf_surface_set_size(surface, p.w_pt, p.h_pt);
        cairo_set_source_rgb(cr, p.r / 255.0, p.g / 255.0, p.b / 255.0);
        cairo_rectangle(cr, 0, 0, p.w_pt, p.h_pt);
        cairo_fill(cr);
        if (p.mark) {
            // cairo's y axis runs down the page: (0, 0) is the upper left corner.
            const double side = p.w_pt / 4;
            cairo_set_source_rgb(cr, p.mark_r / 255.0, p.mark_g / 255.0, p.mark_b / 255.0);
            cairo_rectangle(cr, 0, 0, side, side);
            cairo_fill(cr);
        }
        cairo_show_page(cr);
    }
    // A cairo context keeps its first error, so one check after the loop covers every page.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing writes the rest of the document, so write errors can still appear here and the
    // status is read afterwards.
    cairo_surface_finish(surface);
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return drawn && written;
}

bool write_truncated_copy(const std::filesystem::path& from, const std::filesystem::path& to, size_t keep)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A `keep` at or above the file's size copies it whole.
    if (keep < bytes.size())
        bytes.resize(keep);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace kvl_test
