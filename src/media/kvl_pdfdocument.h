#pragma once
// A PDF document as the PDF media needs it, and no more: open a file, count its
// pages, give a page's size in points and draw a page upright at a resolution
// onto white as 4-byte pixels (blue, green, red, filler 255). Built on
// poppler-cpp; nothing of poppler shows through this header.
//
// Owned by its user (the PDF media while it builds its page cache). Not
// thread-safe: one thread uses one document. Any thread may open its own.
#include <cstdint>
#include <memory>
#include <string>

class kvl_pdfdocument {
public:
    struct t_points {
        double w = 0, h = 0;
    };

    kvl_pdfdocument();
    ~kvl_pdfdocument();
    kvl_pdfdocument(const kvl_pdfdocument&) = delete;
    kvl_pdfdocument& operator=(const kvl_pdfdocument&) = delete;

    // path is UTF-8. False (and no document) when the file is missing, is not
    // a PDF, is damaged beyond repair or asks for a pass phrase.
    bool load(const std::string& path);
    bool is_loaded() const;
    // 0 without a document.
    int page_count() const;
    // The page as it is shown (its own rotation applied); 0 x 0 for a page that
    // cannot be read or an index out of range.
    t_points page_size(int page) const;
    // Rows in memory: the page's top row first, or, for textures (whose first
    // row is the bottom one), its bottom row first.
    enum t_rows { rows_top_first, rows_bottom_first };
    // Draws the page into w x h pixels at `dpi` dots per inch, the page's top
    // left corner in the picture's top left corner: out must hold w * h * 4
    // bytes, all of which are written, white where the page draws nothing or
    // does not reach. False (and all white) when the page cannot be drawn.
    bool render(int page, double dpi, int w, int h, uint8_t* out, t_rows rows = rows_top_first) const;
    void close();

    // Pixel side of `points` at `dpi`, truncated; 0 for values that are not
    // finite or not positive.
    static int64_t pixels_of(double points, double dpi);

private:
    struct t_impl;
    std::unique_ptr<t_impl> impl;
};
