#pragma once
// The plain-text drawing routine: measures a text (lines split at ";"), makes a
// canvas of that size in the caller's memory DC, fills it with the text
// background colour and draws the text word by word in the text style kept
// under "/media/text/" (font, colours, alignment, line spacing, outline).
// Words may carry quote markup (apostrophes pick bold, italic or both) and a
// colour code ("#" and six hexadecimal digits). Used by the plain text media
// and the style preview. Main thread only (wx drawing).
#include <cstdint>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/string.h>

// One word as the routine drew it, for callers that want to know where and how
// (the tests read the layout from it). Outline copies are listed as their own
// entries with `outline` set.
struct kvl_text_drawn_word {
    wxString text; // as drawn, with its trailing blank
    int x = 0;
    int y = 0;
    bool bold = false;
    bool italic = false;
    wxColour colour;
    bool outline = false;
};

// Draws `text` into a new bitmap selected into `dc` and returns it (it stays
// selected). An empty text becomes " " in the caller's string. `pixels` gets
// width x height of the canvas, `size` the canvas size. A null bitmap when
// the canvas memory cannot be had (logged as ME007); the sizes are set then.
// `journal`, when given, receives every word drawn, in drawing order.
// A side longer than 16384 pixels (where the toolkit's surfaces still draw
// every glyph) is bounded to that: the canvas is then the window of the full
// layout that the text's alignment shows (its start, middle or end), and the
// words stand where they fall in that window.
wxBitmap render_into_wxdc(wxMemoryDC& dc, wxString& text, unsigned long& pixels, wxSize& size,
                          std::vector<kvl_text_drawn_word>* journal = nullptr);

// The offsets of the outline copies of one word, in drawing order: the fast
// outline's four diagonal copies per ring, or the circular outline's copies,
// each (dx, dy) drawn once.
std::vector<std::pair<int, int>> kvl_text_outline_offsets(int width, bool fast);

// The font a count of apostrophes in one word gives, and whether that word
// opens a span that lasts until a word with 2, 3 or 5 apostrophes.
struct kvl_text_quote_style {
    bool bold = false;
    bool italic = false;
    bool opens_span = false;
};
kvl_text_quote_style kvl_text_quote_markup(size_t apostrophes);
