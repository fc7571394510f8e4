// The playlist's print page: every cue list as one HTML table, cue texts in
// the first column and each cell's label on the cell's colour.
#include <cmath>
#include <cstdio>
#include <string>

#include <wx/filename.h>
#include <wx/intl.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_log.h"

namespace {

// The texts are put on the page as UTF-8 bytes, so the page has to name that encoding for a
// browser to show letters beyond ASCII correctly.
constexpr const char* page_start = "<meta charset=\"utf-8\">\n";
constexpr const char* table_start =
    "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup>";
constexpr const char* column = "<col width=\"1*\">";
constexpr const char* colgroup_end = "</colgroup>\n";
constexpr const char* row_start = "<tr>\n";
// Leaves the attribute open: six hex digits and then cell_colour_end must follow before any text.
constexpr const char* cell_start = "<td bgcolor=\"#";
constexpr const char* cell_colour_end = "\">";
constexpr const char* cell_end = "</td>";
constexpr const char* row_end = "</tr>\n";
constexpr const char* table_end = "</table>\n";

// Cue and cell texts come from shared shows and imports: on the page they
// are text, never markup.
std::string html_text(const wxString& text)
{
    const std::string in = kvl_playlistitem::text_to_utf8(text);
    std::string out;
    out.reserve(in.size());
    // Going byte by byte is enough, since UTF-8 uses no ASCII byte inside a longer character. Each
    // input byte is replaced once, so an inserted ampersand is not escaped again: "A<B & C"
    // becomes "A&lt;B &amp; C".
    for (const char c : in) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// One component as 0..255, truncated towards zero.
int channel(float v)
{
    // NaN and both infinities give 0, as converting them to int would be undefined. 0.45 gives
    // 114.75 and so 114; anything from 1 upwards ends at 255.
    if (!std::isfinite(v) || v <= 0)
        return 0;
    const double b = std::trunc(double(v) * 255.0);
    return b >= 255 ? 255 : int(b);
}

std::string hex_colour(const glcolor& c)
{
    // Red takes the highest byte, in the order HTML expects. The grey of 0.45 has 114 in each
    // channel, hex 72, and becomes "727272"; the buffer holds the six digits and the closing zero.
    const int rgb = channel(c.r) * 65536 + channel(c.g) * 256 + channel(c.b);
    char text[8];
    std::snprintf(text, sizeof text, "%06X", unsigned(rgb));
    return text;
}

} // namespace

std::string kvl_playlist::print_document()
{
    static const glcolor cue_colour(0.45f, 0.45f, 0.45f, 1);
    std::string page = page_start;
    for (const auto& l : lists) {
        const wxPoint size = l->get_elementgrid_size();
        page += table_start;
        // One column more than the grid has, for the cue texts on the left: a grid of 3 columns
        // gets 4.
        for (int c = 0; c <= size.x; ++c)
            page += column;
        page += colgroup_end;
        for (int cue = 0; cue < size.y; ++cue) {
            page += row_start;
            page += cell_start + hex_colour(cue_colour) + cell_colour_end + html_text(l->get_cue_text(cue)) + cell_end;
            for (int col = 0; col < size.x; ++col) {
                kvl_playlistitem* cell = l->get_item_at(col, cue).get();
                page += cell_start;
                if (cell) {
                    // The label as the grid shows it, also for a cell not drawn yet.
                    cell->set_playlist_item_text();
                    page += hex_colour(cell->cell_color) + cell_colour_end + html_text(cell->getText());
                } else {
                    page += hex_colour(kvl_playlistitem_state::default_cell_color) + cell_colour_end;
                }
                page += cell_end;
            }
            page += row_end;
        }
        page += table_end;
    }
    return page;
}

void kvl_playlist::printplaylist()
{
    // The page is built before the file question, so it shows the lists as they were when printing
    // was asked for. A cancelled question simply drops it.
    const std::string page = print_document();
    const std::optional<wxString> path =
        ask_transfer_file(_("HTML File"), "KorvalithPlaylist.htm", "*.htm", true);
    if (path)
        store_print_document(*path, page);
}

bool kvl_playlist::store_print_document(const wxString& path, const std::string& page)
{
    // A failed write is reported here and also returned, so a caller need not report it again.
    if (write_whole_file(wxFileName(path), page))
        return true;
    KVL_ERROR(html_store_error);
    return false;
}
