/*
 * Bakes a font file into one glyph texture per size and draws Latin-1 strings from it as
 * pixel-aligned quads. BuildFont has to succeed for a size before glPrint draws anything at that
 * size. Drawing text in a box first measures it through wx, then turns the alignment into a pixel
 * offset for glPrint. Drawn strings and measured extents sit in separate maps per size, but share
 * one use clock and one periodic sweep, which runs at the start of a draw or a measurement.
 */
#include "widgets/kvl_textcache.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/filename.h>
#include <wx/window.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widget.h"

namespace {

// Far above any real font; a larger file is not read at all.
constexpr size_t kMaxFontFileBytes = 64u << 20;

// Font files store numbers with the high byte first, so the value is put together byte by byte,
// whatever the host's byte order or the pointer's alignment. The casts come before the shifts
// because a top byte of 0x80 or more would overflow a signed int.
uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t be16(const unsigned char* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

bool read_font_file(const wxString& path, std::vector<unsigned char>& out)
{
    const std::filesystem::path p(path.utf8_string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec || size == 0 || size > kMaxFontFileBytes)
        return false;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out.resize(size_t(size));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    // A short read counts as a failure; out may then hold partly filled data and must not be used.
    return size_t(in.gcount()) == out.size();
}

// stb_truetype trusts the file: a truncated or foreign file would make it read
// past the buffer. Accept only a single font whose table directory and the
// fixed-size tables read at known offsets lie inside the data.
bool font_tables_inside(const std::vector<unsigned char>& data)
{
    const size_t size = data.size();
    if (size < 12)
        return false;
    const uint32_t tag = be32(data.data());
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */)
        return false;
    const size_t tables = be16(data.data() + 4);
    // The header takes 12 bytes and each table record 16, so a font with 10 tables needs at least
    // 172 bytes before its records may be read.
    if (tables == 0 || 12 + 16 * tables > size)
        return false;
    const struct {
        uint32_t tag;
        uint32_t min_length;
    } fixed[] = {{0x68656164u /* head */, 54}, {0x68686561u /* hhea */, 36}, {0x6D617870u /* maxp */, 6}};
    bool found[3] = {false, false, false};
    for (size_t i = 0; i < tables; ++i) {
        const unsigned char* rec = data.data() + 12 + 16 * i;
        const uint32_t offset = be32(rec + 8);
        const uint32_t length = be32(rec + 12);
        // Comparing with the space left avoids adding two 32-bit values that could wrap. With 1000
        // bytes, offset 900 and length 200 fail because only 100 remain; the first test keeps the
        // subtraction from going below zero.
        if (offset > size || length > size - offset)
            return false;
        for (size_t f = 0; f < 3; ++f) {
            if (be32(rec) == fixed[f].tag) {
                if (length < fixed[f].min_length)
                    return false;
                found[f] = true;
            }
        }
    }
    return found[0] && found[1] && found[2];
}

} // namespace

// ---- sizes and path ----

float kvl_textcache::get_ui_small_font_size()
{
    // The static fixes the size for the whole run. Truncated to unsigned it is the key of the
    // baked font, so a value that changed later would name a size that was never baked.
    static const float size = 14.0f * gcs();
    return size;
}

float kvl_textcache::get_ui_normal_font_size()
{
    static const float size = 18.0f * gcs();
    return size;
}

float kvl_textcache::get_ui_medium_font_size()
{
    static const float size = 24.0f * gcs();
    return size;
}

float kvl_textcache::get_ui_large_font_size()
{
    static const float size = 36.0f * gcs();
    return size;
}

wxString kvl_textcache::get_ui_font_path()
{
    return getResourceFilePath("./skin/font/") + "dejavu/DejaVuSans-Bold.ttf";
}

// ---- life ----

kvl_textcache::kvl_textcache(const wxString& font_path)
    : m_font_path(font_path), m_last_sweep_frame(kvl_widget::framecounter)
{
    // At a content scale of 1.25 the small size is 17.5 and is baked under key 17. Each call reads
    // the font file afresh, and a failed one leaves just its own size undrawable.
    BuildFont(unsigned(get_ui_small_font_size()));
    BuildFont(unsigned(get_ui_normal_font_size()));
    BuildFont(unsigned(get_ui_medium_font_size()));
    BuildFont(unsigned(get_ui_large_font_size()));
}

kvl_textcache::~kvl_textcache()
{
    KillFonts();
}

void kvl_textcache::free_gl(t_kvl_cachedstring& entry)
{
    // Erasing a map entry does not release its GL objects, so this has to run before the entry
    // goes. Setting the names to 0 makes a second call harmless.
    if (entry.vertex_array)
        glDeleteVertexArrays(1, &entry.vertex_array);
    if (entry.vertex_buffer)
        glDeleteBuffers(1, &entry.vertex_buffer);
    entry.vertex_array = 0;
    entry.vertex_buffer = 0;
}

void kvl_textcache::KillFonts()
{
    // Afterwards glPrint returns early because the texture is gone, although is_baked still
    // answers true. BuildFont makes a size drawable again. Measured extents also stay.
    for (auto& [size, strings] : cached_text)
        for (auto& [text, entry] : strings)
            free_gl(entry);
    cached_text.clear();
    measure_fonts.clear();
    for (auto& [size, texture] : ftex_map)
        glDeleteTextures(1, &texture);
    ftex_map.clear();
}

// ---- baking ----

void kvl_textcache::BuildFont(unsigned size)
{
    // Every early return below comes before the maps are touched, so a failed rebake leaves the
    // size's former glyphs, texture and strings in use.
    if (!wxFileName::FileExists(m_font_path)) {
        KVL_ERROR("I001: Exe path error, cannot open resources");
        return;
    }
    std::vector<unsigned char> ttf;
    if (!read_font_file(m_font_path, ttf) || !font_tables_inside(ttf))
        return;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, ttf.data(), 0))
        return;
    // The baker asserts that a glyph is narrower than the bitmap; a size whose
    // glyphs cannot be that narrow is not baked at all.
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    stbtt_GetFontBoundingBox(&info, &bx0, &by0, &bx1, &by1);
    const float scale = stbtt_ScaleForPixelHeight(&info, float(size));
    // The negated comparison also turns away a NaN, which a plain "greater or equal" test would
    // let through.
    if (!(std::ceil(float(bx1 - bx0) * scale) + 3.0f < float(bitmap_width)))
        return;

    // Grow the bitmap until every code fits: glyphs left out would silently
    // draw nothing, which at larger sizes hits the Latin-1 letters.
    const int max_height = std::max(min_bitmap_height, std::min(get_gl_max_texture_size(), 16384));
    std::vector<unsigned char> bitmap;
    std::array<stbtt_bakedchar, 256> baked{};
    int height = min_bitmap_height;
    int result = 0;
    // The height runs 128, 256, 512 and so on, up to 16384 at most. Bitmap and records are cleared
    // on each round, so nothing of a smaller attempt remains.
    for (;;) {
        bitmap.assign(size_t(bitmap_width) * size_t(height), 0);
        baked = {};
        result = stbtt_BakeFontBitmap(ttf.data(), 0, float(size), bitmap.data(), bitmap_width, height, 0, 256,
                                      baked.data());
        if (result > 0 || height * 2 > max_height)
            break;
        height *= 2;
    }
    // A result of -200 means that codes 0 to 199 fitted and 200 is the first left out. The bake is
    // still used: the missing codes keep zeroed records and give empty quads without advance.
    if (result <= 0)
        KVL_INFO(wxString::Format("Font size %u: characters from code %d on do not fit the glyph texture",
                                  size, -result));

    t_kvl_bakedfont font;
    font.bitmap_width = bitmap_width;
    font.bitmap_height = height;
    for (size_t i = 0; i < baked.size(); ++i) {
        t_kvl_bakedchar& c = font.cdata[i];
        c.x0 = baked[i].x0;
        c.y0 = baked[i].y0;
        c.x1 = baked[i].x1;
        c.y1 = baked[i].y1;
        c.xoff = baked[i].xoff;
        c.yoff = baked[i].yoff;
        c.xadvance = baked[i].xadvance;
    }
    cdata_map[size] = font;

    // Quads built for an earlier bake of this size point into its old texture.
    auto strings = cached_text.find(size);
    // Extents of this size can stay, since they come from the wx measuring font and not from the
    // baked glyphs.
    if (strings != cached_text.end()) {
        for (auto& [text, entry] : strings->second)
            free_gl(entry);
        cached_text.erase(strings);
    }
    auto old = ftex_map.find(size);
    if (old != ftex_map.end()) {
        glDeleteTextures(1, &old->second);
        ftex_map.erase(old);
    }

    // Texture binding and unpack alignment are read here and put back after the upload, so a bake
    // in the middle of other drawing leaves both as they were.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The texture holds coverage as alpha only. Under the default modulate environment the text
    // therefore takes the GL colour that the caller has set.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, bitmap_width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 bitmap.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    // There are no mipmaps, and the default minifying filter needs them; without this line the
    // texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    ftex_map[size] = texture;
    stb_init_success = 1;
}

// ---- cache upkeep ----

void kvl_textcache::sweep_if_due()
{
    const int64_t now = kvl_widget::framecounter;
    // If the frame counter has gone back, the mark follows it. Otherwise the difference would stay
    // negative and no sweep would run until the counter caught up.
    if (now < m_last_sweep_frame)
        m_last_sweep_frame = now;
    if (now - m_last_sweep_frame < sweep_interval_frames)
        return;
    m_last_sweep_frame = now;
    for (auto& [size, strings] : cached_text) {
        for (auto it = strings.begin(); it != strings.end();) {
            // An entry last used in frame 1000 survives a sweep in frame 1600, as 600 is not above
            // the limit, and goes in the next one at 1630.
            if (now - it->second.last_frame > evict_after_frames) {
                free_gl(it->second);
                it = strings.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [size, extents] : m_extents)
        std::erase_if(extents,
                      [now](const auto& e) { return now - e.second.last_frame > evict_after_frames; });
}

namespace {

// The iterators of the least recently used quarter of a full map.
template <typename Map> std::vector<typename Map::iterator> least_recently_used(Map& map)
{
    std::vector<typename Map::iterator> all;
    all.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        all.push_back(it);
    // A full map of 4096 gives up 1024 entries and keeps 3072. The map must hold at least 3072
    // entries or the unsigned subtraction wraps; both callers come here only from 4096 on.
    const size_t drop = std::max<size_t>(1, map.size() - kvl_textcache::max_entries_per_size * 3 / 4);
    // Only the split matters, so a partial ordering is enough: the drop oldest entries end up in
    // front, in no particular order.
    std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(drop - 1), all.end(),
                     [](const auto& a, const auto& b) { return a->second.last_use < b->second.last_use; });
    all.resize(drop);
    return all;
}

} // namespace

void kvl_textcache::make_room(string_map& strings)
{
    if (strings.size() < max_entries_per_size)
        return;
    // Erasing from a std::map leaves iterators to other elements valid, so the collected ones can
    // be erased one after another.
    for (auto it : least_recently_used(strings)) {
        free_gl(it->second);
        strings.erase(it);
    }
}

void kvl_textcache::make_room(extent_map& extents)
{
    if (extents.size() < max_entries_per_size)
        return;
    for (auto it : least_recently_used(extents))
        extents.erase(it);
}

// ---- drawing ----

int kvl_textcache::build_quads(const t_kvl_bakedfont& font, const std::string& text)
{
    const float ipw = 1.0f / float(font.bitmap_width);
    const float iph = 1.0f / float(font.bitmap_height);
    // Each character takes 4 vertices of 4 floats. The next call overwrites the buffer, so its
    // contents must be drawn or copied before then.
    m_quads.resize(text.size() * 16);
    float* q = m_quads.data();
    float pen = 0;
    // The unsigned type keeps codes above 127 from becoming negative indices into the glyph table.
    for (unsigned char code : text) {
        const t_kvl_bakedchar& c = font.cdata[code];
        // OpenGL fill rule: whole pixels, so texels map one to one.
        const float x = std::floor(pen + c.xoff + 0.5f);
        const float y = std::floor(c.yoff + 0.5f);
        const float x1 = x + float(c.x1 - c.x0);
        const float y1 = y + float(c.y1 - c.y0);
        const float s0 = float(c.x0) * ipw, t0 = float(c.y0) * iph;
        const float s1 = float(c.x1) * ipw, t1 = float(c.y1) * iph;
        const float v[16] = {s0, t0, x, y, s1, t0, x1, y, s1, t1, x1, y1, s0, t1, x, y1};
        std::memcpy(q, v, sizeof(v));
        q += 16;
        // The pen keeps its fraction and only the quad is rounded, so errors do not add up:
        // advances of 7.4 put the pen at 7.4, 14.8 and 22.2, which round to 7, 15 and 22.
        pen += c.xadvance;
    }
    return int(text.size());
}

void kvl_textcache::glPrint(unsigned size, const wxRealPoint& offset, const std::string& text)
{
    if (!stb_init_success)
        return;
    const auto font = cdata_map.find(size);
    const auto texture = ftex_map.find(size);
    if (font == cdata_map.end() || texture == ftex_map.end())
        return;
    // The sweep can erase strings, so it has to come before the lookup whose iterator is used
    // below.
    sweep_if_due();

    // The caller's matrix must be read before the identity is loaded. Only its translation is used
    // later, so a scale or rotation there does not change the glyphs.
    float mv[16];
    kvl_glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    float vp[4];
    kvl_getCurrentViewport(vp);
    const GLenum mode = kvl_lastmatrixmode;

    set_modelview_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    set_texture_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards, as in the baked glyph offsets.
    kvl_glOrtho(vp[0], vp[2], vp[3], vp[1], -1.0f, 1.0f);
    set_modelview_matrix();
    // The caller's drawing origin becomes the text's baseline in pixels.
    const float u = one_gl_unit_in_pixels();
    // With a viewport bottom of 1080, an origin at 400.6 pixels and an offset of 4, y is 1080 -
    // floor(404.6) = 676. A larger offset gives a smaller y and so raises the text.
    kvl_glTranslated(std::floor(u * mv[12]) + float(offset.x),
                     vp[3] - std::floor(u * mv[13] + float(offset.y)), mv[14] + 0.00005f);

    string_map& strings = cached_text[size];
    auto it = strings.find(text);
    if (it == strings.end()) {
        // Room is made before the insertion because a new entry has last_use 0 and would be the
        // first to be evicted.
        make_room(strings);
        it = strings.emplace(text, t_kvl_cachedstring()).first;
    }
    t_kvl_cachedstring& entry = it->second;
    entry.last_frame = kvl_widget::framecounter;
    entry.last_use = ++m_use_clock;

    const uchar texturing = get_gl_state_direct(GL_TEXTURE_2D);
    enable_state(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->second);
    glClientActiveTexture(GL_TEXTURE0);
    if (entry.vertex_array) {
        glBindVertexArray(entry.vertex_array);
        if (entry.quad_count > 0)
            glDrawArrays(GL_QUADS, 0, entry.quad_count * 4);
        glBindVertexArray(0);
    } else {
        if (entry.draw_count < vertex_array_after_draws)
            ++entry.draw_count;
        const int quads = build_quads(font->second, text);
        GLint buffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        // While an array buffer is bound, GL reads the pointers below as offsets into it, not as
        // addresses in memory.
        if (buffer)
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (quads > 0) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            // The stride of 16 bytes spans s, t, x, y, and the position starts 2 floats in. This
            // path enables just the texture coordinate array, so GL_VERTEX_ARRAY must already be
            // on.
            glVertexPointer(2, GL_FLOAT, 16, m_quads.data() + 2);
            glTexCoordPointer(2, GL_FLOAT, 16, m_quads.data());
            glDrawArrays(GL_QUADS, 0, quads * 4);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // The 100th draw still uses client memory and then stores the same quads; the 101st takes
        // the short path above. Without vertex array support the string stays on client memory.
        if (entry.draw_count == vertex_array_after_draws && glGenVertexArrays) {
            glGenVertexArrays(1, &entry.vertex_array);
            glGenBuffers(1, &entry.vertex_buffer);
            glBindVertexArray(entry.vertex_array);
            // The buffer has to be bound before the pointer calls, since each of them records the
            // buffer bound at that moment in the vertex array object.
            glBindBuffer(GL_ARRAY_BUFFER, entry.vertex_buffer);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(quads) * 16 * sizeof(float)),
                         quads > 0 ? m_quads.data() : nullptr, GL_STATIC_DRAW);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
            glClientActiveTexture(GL_TEXTURE0);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 16, nullptr);
            glBindVertexArray(0);
            entry.quad_count = quads;
        }
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
    }
    // The caller's texture binding is not restored; drawing with another texture afterwards needs
    // a new bind.
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!texturing)
        disable_state(GL_TEXTURE_2D);

    // Each pop needs its own matrix mode, in the reverse order of the pushes. Modelview is current
    // at the end, so only the other two modes have to be set again.
    set_projection_matrix();
    kvl_glPopMatrix();
    set_texture_matrix();
    kvl_glPopMatrix();
    set_modelview_matrix();
    kvl_glPopMatrix();
    if (mode == GL_PROJECTION)
        set_projection_matrix();
    else if (mode == GL_TEXTURE)
        set_texture_matrix();
}

std::string kvl_textcache::to_latin1(const wxString& text)
{
    std::string out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar::value_type v = (*it).GetValue();
        // An e with acute accent (0xE9) stays one byte, while the euro sign (0x20AC) turns into
        // '?'.
        out.push_back(v < 256 ? char(v) : '?');
    }
    return out;
}

void kvl_textcache::render(const wxString& text, unsigned size, unsigned char)
{
    glPrint(size, wxRealPoint(0, 4), to_latin1(text));
}

wxSize kvl_textcache::get_text_extent(unsigned size, const wxString& text)
{
    sweep_if_due();
    extent_map& extents = m_extents[size];
    const std::wstring key = text.ToStdWstring();
    auto it = extents.find(key);
    if (it == extents.end()) {
        wxWindow* window = kvl_get_main_frame_as_window_ptr();
        // The zero size is not stored, so the text is measured properly once a main window exists.
        if (!window)
            return wxSize(0, 0);
        std::unique_ptr<wxFont>& font = measure_fonts[size];
        if (!font)
            font = std::make_unique<wxFont>(wxFontInfo(wxSize(0, int(size))).Family(wxFONTFAMILY_DEFAULT));
        t_kvl_textextent extent;
        window->GetTextExtent(text, &extent.width, &extent.height, nullptr, nullptr, font.get());
        make_room(extents);
        it = extents.emplace(key, extent).first;
    }
    it->second.last_frame = kvl_widget::framecounter;
    it->second.last_use = ++m_use_clock;
    return wxSize(it->second.width, it->second.height);
}

void kvl_textcache::render(const wxString& text, unsigned size, const BBOX& box,
                           t_kvl_textalign_horizontal align)
{
    // In a box 100 wide, text 40 wide starts at 30 when centred and at 58 when right-aligned. Text
    // as wide as the box or wider starts at 2 in every alignment, which keeps its beginning
    // visible.
    const wxSize extent = get_text_extent(size, text);
    const float box_w = box.x2 - box.x1;
    const float box_h = box.y2 - box.y1;
    const float text_w = float(extent.GetWidth());
    // Left-aligned text keeps 2 pixels off the box's edge; a centred one has
    // its margins already, and the 2 pixels more would push a letter in a box
    // little wider than it against the right edge, where the box cuts it.
    float x = 2;
    if (align == kvl_textalign_center && box_w > text_w)
        x = (box_w - text_w) * 0.5f;
    else if (align == kvl_textalign_right && box_w > text_w)
        x = box_w - text_w - 2;
    // The baseline's height above the box's origin: a box 40 high at size 18 gives 20 - 9 + 6 =
    // 17. The third of the size is an integer division.
    const float y = (box_h * 0.5f - float(size) * 0.5f) + float(size / 3);
    glPrint(size, wxRealPoint(x, y), to_latin1(text));
}

wxRealPoint kvl_textcache::get_correction_factor(float) const
{
    float vp[4];
    kvl_getCurrentViewport(vp);
    // A canvas 1700 wide with a viewport of 1700 by 850 gives (17, 8.5). A zero canvas or viewport
    // width gives zeros instead of a division by zero.
    const int64_t canvas = kvl_widget::breite;
    const double x = canvas > 0 ? double(vp[2]) * 17.0 / double(canvas) : 0.0;
    const double y = vp[2] > 0 ? x * double(vp[3]) / double(vp[2]) : 0.0;
    return wxRealPoint(x, y);
}

// ---- inspection ----

const t_kvl_bakedfont* kvl_textcache::get_baked_font(unsigned size) const
{
    // The pointer stays valid as long as the cache lives, because baked records are never erased;
    // a rebake overwrites them in place.
    auto it = cdata_map.find(size);
    return it == cdata_map.end() ? nullptr : &it->second;
}

GLuint kvl_textcache::get_font_texture(unsigned size) const
{
    auto it = ftex_map.find(size);
    return it == ftex_map.end() ? 0 : it->second;
}

// The text must be in the Latin-1 bytes that to_latin1 produces. The pointer dies with the entry,
// which a sweep, an eviction, a rebake of the size or KillFonts can remove.
const t_kvl_cachedstring* kvl_textcache::get_cached_string(unsigned size, const std::string& text) const
{
    auto strings = cached_text.find(size);
    if (strings == cached_text.end())
        return nullptr;
    auto it = strings->second.find(text);
    return it == strings->second.end() ? nullptr : &it->second;
}

size_t kvl_textcache::cached_string_count(unsigned size) const
{
    auto it = cached_text.find(size);
    return it == cached_text.end() ? 0 : it->second.size();
}

size_t kvl_textcache::cached_extent_count(unsigned size) const
{
    auto it = m_extents.find(size);
    return it == m_extents.end() ? 0 : it->second.size();
}
