#include "media/kvl_textdrawing.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include <wx/image.h>
#include <wx/regex.h>
#include <wx/tokenzr.h>

#include "media/kvl_cachedtext.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"

namespace {

const char* const text_section = "/media/text/";
constexpr wchar_t apostrophe = L'\'';
// The circular outline's degree-to-radian factor, as the drawing has always used it.
constexpr double outline_radians_per_degree = 0.01745;
// The largest canvas side drawn into. The toolkit (cairo) makes surfaces up to
// 32767 pixels a side, but drops a whole run of text where a glyph's box
// reaches past that coordinate, so a canvas that wide lost the words at its
// end; half of it leaves room for any glyph and still covers the largest
// texture a text is shown in.
constexpr wxCoord max_canvas_side = 16384;
// The alignment codes of the text style.
constexpr int64_t halign_centre = 1, halign_right = 2;
constexpr int64_t valign_bottom = 1, valign_centre = 2;

// Where a canvas bounded to `bounded` starts within the full layout of
// `full`: the part the placement shows of a text that long (its start, its
// middle or its end).
wxCoord window_origin(wxCoord full, wxCoord bounded, bool middle, bool end)
{
    if (middle)
        return (full - bounded) / 2;
    return end ? full - bounded : 0;
}

const wxRegEx& colour_code_in_word()
{
    static const wxRegEx pattern("(#[0-9a-fA-F]{6})(.*)");
    return pattern;
}

size_t count_apostrophes(const wxString& s)
{
    size_t n = 0;
    for (wxUniChar c : s)
        if (c == apostrophe)
            ++n;
    return n;
}

// The text as measured: no apostrophes, no colour codes.
wxString without_markup(wxString s)
{
    s.Replace("'", "");
    wxRegEx codes("#[0-9a-fA-F]{6}");
    codes.ReplaceAll(&s, "");
    return s;
}

struct t_fonts {
    wxFont normal, bold, italic, bold_italic;

    const wxFont& pick(bool b, bool i) const { return b ? (i ? bold_italic : bold) : (i ? italic : normal); }
};

} // namespace

kvl_text_quote_style kvl_text_quote_markup(size_t apostrophes)
{
    switch (apostrophes) {
    case 2:
        return {false, true, true};
    case 3:
        return {true, false, true};
    case 4:
        return {false, true, false};
    case 5:
        return {true, true, true};
    case 6:
        return {true, false, false};
    case 10:
        return {true, true, false};
    default:
        return {};
    }
}

std::vector<std::pair<int, int>> kvl_text_outline_offsets(int width, bool fast)
{
    std::vector<std::pair<int, int>> out;
    if (fast) {
        for (int i = 1; i <= width; ++i) {
            out.emplace_back(-i, -i);
            out.emplace_back(-i, i);
            out.emplace_back(i, -i);
            out.emplace_back(i, i);
        }
        return out;
    }
    // Kept by the pair itself: a key folding both into one number makes
    // different offsets collide once a ring reaches 10 pixels.
    std::set<std::pair<int, int>> seen;
    for (int r = 1; r <= width; ++r) {
        const int steps = int(r * 4.0);
        const int step_degrees = 360 / steps;
        for (int k = 0; k < steps; ++k) {
            const double a = k * step_degrees * outline_radians_per_degree;
            const int dx = int(r * std::sin(a));
            const int dy = int(r * std::cos(a));
            if (seen.emplace(dx, dy).second)
                out.emplace_back(dx, dy);
        }
    }
    return out;
}

wxBitmap render_into_wxdc(wxMemoryDC& dc, wxString& text, unsigned long& pixels, wxSize& size,
                          std::vector<kvl_text_drawn_word>* journal)
{
    const wxFont configured = kvl_cachedtext::get_current_font();
    dc.SetFont(configured);
    if (text.empty())
        text = " ";

    t_fonts fonts{configured, configured, configured, configured};
    fonts.bold.SetWeight(wxFONTWEIGHT_BOLD);
    fonts.italic.SetStyle(wxFONTSTYLE_ITALIC);
    fonts.bold_italic.SetWeight(wxFONTWEIGHT_BOLD);
    fonts.bold_italic.SetStyle(wxFONTSTYLE_ITALIC);

    // ---- measuring
    const size_t total_apostrophes = count_apostrophes(text);
    wxString measured = text;
    measured.Replace(";", "\n");
    measured = without_markup(measured);
    if (total_apostrophes % 4 == 0)
        dc.SetFont(fonts.bold);
    if (total_apostrophes % 6 == 0)
        dc.SetFont(fonts.italic);
    if (total_apostrophes % 10 == 0)
        dc.SetFont(fonts.bold_italic);
    wxCoord canvas_w = 0, canvas_h = 0;
    dc.GetMultiLineTextExtent(measured, &canvas_w, &canvas_h);
    dc.SetFont(fonts.normal);

    int64_t spacing = 110;
    int64_t alignment = 1;
    bool outline = false;
    int64_t outline_width = 3;
    bool outline_fast = false;
    int64_t valignment = valign_bottom;
    {
        kvl_singleton_ref<kvl_config> conf;
        spacing = conf->getLong(text_section, "line_spacing", 110);
        alignment = conf->getLong(text_section, "text_Halignment", 1);
        valignment = conf->getLong(text_section, "text_Valignment", valign_bottom);
        outline = conf->getBool(text_section, "create_outline", false);
        outline_width = conf->getLong(text_section, "outline_width", 3);
        outline_fast = conf->getBool(text_section, "create_outline_fast", false);
    }
    const float factor = float(spacing) * 0.01f;
    // A canvas of no pixels would give no bitmap at all.
    canvas_w = std::max<wxCoord>(canvas_w, 1);
    canvas_h = std::max<wxCoord>(int(float(canvas_h) * factor), 1);
    // A longer text is laid out at its full size and drawn through a window
    // the surface can hold: beyond that side the toolkit makes no surface and
    // nothing would be drawn at all.
    const wxCoord layout_w = canvas_w;
    const wxCoord origin_x = window_origin(layout_w, std::min(canvas_w, max_canvas_side),
                                           alignment == halign_centre, alignment == halign_right);
    const wxCoord origin_y = window_origin(canvas_h, std::min(canvas_h, max_canvas_side),
                                           valignment == valign_centre, valignment == valign_bottom);
    canvas_w = std::min(canvas_w, max_canvas_side);
    canvas_h = std::min(canvas_h, max_canvas_side);
    size = wxSize(canvas_w, canvas_h);
    pixels = static_cast<unsigned long>(canvas_w) * static_cast<unsigned long>(canvas_h);

    // ---- canvas
    std::unique_ptr<unsigned char, decltype(&std::free)> zeroes(
        static_cast<unsigned char*>(std::calloc(size_t(pixels) * 3, 1)), &std::free);
    if (!zeroes) {
        KVL_INFO("ME007: No memory left for text creation ");
        return wxNullBitmap;
    }
    wxBitmap bitmap;
    {
        const wxImage image(canvas_w, canvas_h, zeroes.get(), true);
        bitmap = wxBitmap(image);
    }
    if (!bitmap.IsOk()) {
        KVL_INFO("ME007: No memory left for text creation ");
        return wxNullBitmap;
    }
    dc.SelectObject(bitmap);
    dc.SetBackground(wxBrush(kvl_cachedtext::get_current_text_bg_color(), wxBRUSHSTYLE_SOLID));
    dc.Clear();
    dc.SetTextForeground(kvl_cachedtext::get_current_text_fg_color());
    const wxColour outline_colour = kvl_cachedtext::get_current_text_outline_color();
    const std::vector<std::pair<int, int>> offsets =
        outline ? kvl_text_outline_offsets(int(std::min<int64_t>(outline_width, 1000)), outline_fast)
                : std::vector<std::pair<int, int>>();
    const int char_height = fonts.normal.GetPixelSize().GetHeight();

    int y = 0;
    bool span_open = false;
    bool bold = false, italic = false;
    auto draw = [&](const wxString& word, int layout_x, int layout_y, bool is_outline) {
        const int at_x = layout_x - origin_x, at_y = layout_y - origin_y;
        dc.DrawText(word, at_x, at_y);
        if (journal)
            journal->push_back({word, at_x, at_y, bold, italic, dc.GetTextForeground(), is_outline});
    };

    wxStringTokenizer lines(text, ";");
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        wxCoord line_w = 0, line_h = 0;
        dc.GetTextExtent(without_markup(line), &line_w, &line_h);
        int x = 0;
        if (alignment == halign_centre)
            x = layout_w / 2 - line_w / 2;
        else if (alignment == halign_right)
            x = layout_w - line_w;

        wxStringTokenizer words(line, " ");
        while (words.HasMoreTokens()) {
            wxString word = words.GetNextToken();
            const size_t n = count_apostrophes(word);
            bool opened_here = false;
            if (!span_open) {
                const kvl_text_quote_style style = kvl_text_quote_markup(n);
                bold = style.bold;
                italic = style.italic;
                dc.SetFont(fonts.pick(bold, italic));
                if (style.opens_span) {
                    span_open = true;
                    opened_here = true;
                }
            }
            word.Replace("'", "");
            word += " ";
            const wxRegEx& code = colour_code_in_word();
            if (code.Matches(word)) {
                dc.SetTextForeground(wxColour(code.GetMatch(word, 1)));
                word = code.GetMatch(word, 2);
            }
            if (!offsets.empty()) {
                const wxColour own = dc.GetTextForeground();
                dc.SetTextForeground(outline_colour);
                for (const auto& [dx, dy] : offsets)
                    draw(word, x + dx, y + dy, true);
                dc.SetTextForeground(own);
            }
            draw(word, x, y, false);
            wxCoord word_w = 0, word_h = 0;
            dc.GetTextExtent(word, &word_w, &word_h);
            x += word_w;
            if (span_open && !opened_here && (n == 2 || n == 3 || n == 5)) {
                bold = italic = false;
                dc.SetFont(fonts.normal);
                span_open = false;
            }
        }
        y = int(float(y) + float(char_height) * factor);
    }
    return bitmap;
}
