#pragma once
// Text of the GL widget interface. The interface font is baked once per UI font
// size into a single-channel glyph texture; strings are drawn as textured quads
// in pixel coordinates at the current drawing origin, and strings drawn often
// are kept in vertex array objects. Main thread only, main GL context current.
#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_geometry.h"

enum t_kvl_textalign_horizontal : int {
    kvl_textalign_left = 0,
    kvl_textalign_center = 1,
    kvl_textalign_right = 2,
};

// One baked glyph: its box in the glyph bitmap, where the box sits relative to
// the pen on the baseline, and how far the pen moves on.
struct t_kvl_bakedchar {
    uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float xoff = 0, yoff = 0, xadvance = 0;
};

// The glyphs of one size and the texture that holds them.
struct t_kvl_bakedfont {
    std::array<t_kvl_bakedchar, 256> cdata{}; // character codes 0 to 255
    int bitmap_width = 0;
    int bitmap_height = 0;
};

// A string drawn at one size.
struct t_kvl_cachedstring {
    uint32_t draw_count = 0;
    GLuint vertex_array = 0; // 0 until the string has been drawn 100 times
    GLuint vertex_buffer = 0;
    int32_t quad_count = 0;
    int64_t last_frame = 0; // frame counter at the last draw
    uint64_t last_use = 0;  // order of the last draw among all strings
};

struct t_kvl_textextent {
    int width = 0;
    int height = 0;
    int64_t last_frame = 0;
    uint64_t last_use = 0;
};

class kvl_textcache {
public:
    // The glyph bitmap is this wide; it starts this high and doubles until
    // every glyph of the size fits.
    static constexpr int bitmap_width = 1024;
    static constexpr int min_bitmap_height = 128;
    // A string drawn this often at one size is kept in a vertex array object.
    static constexpr uint32_t vertex_array_after_draws = 100;
    // Strings and extents not used for this many frames are dropped (checked
    // every sweep interval), so changing numbers do not pile up over a long
    // show; no size keeps more than the maximum, the least recently used go first.
    static constexpr int64_t evict_after_frames = 600;
    static constexpr int64_t sweep_interval_frames = 30;
    static constexpr size_t max_entries_per_size = 4096;

    // Bakes the small, normal, medium and large sizes from the font file.
    explicit kvl_textcache(const wxString& font_path = get_ui_font_path());
    ~kvl_textcache();
    kvl_textcache(const kvl_textcache&) = delete;
    kvl_textcache& operator=(const kvl_textcache&) = delete;

    // UI font sizes in pixels: 14, 18, 24 and 36 times the content scale,
    // each computed once on first use. Callers truncate them to unsigned.
    static float get_ui_small_font_size();
    static float get_ui_normal_font_size();
    static float get_ui_medium_font_size();
    static float get_ui_large_font_size();
    // The interface font in the resource folder (the ImGui back-end loads it too).
    static wxString get_ui_font_path();

    // Bakes one size (again), replacing what that size had.
    void BuildFont(unsigned size);

    // Draws the bytes of text as character codes 0 to 255 with the baseline at
    // the current drawing origin moved by offset pixels (positive y raises).
    void glPrint(unsigned size, const wxRealPoint& offset, const std::string& text);
    // Draws the text raised by 4 pixels; the last argument has no effect.
    void render(const wxString& text, unsigned size, unsigned char unused = 0);
    // Draws the text aligned in a box of the box's width and height (pixels)
    // placed at the current drawing origin, vertically centred.
    void render(const wxString& text, unsigned size, const BBOX& box, t_kvl_textalign_horizontal align);

    // (viewport width * 17 / canvas width, that times viewport height / width).
    wxRealPoint get_correction_factor(float unused) const;

    // Frees every cached string with its GL objects, the measuring fonts and
    // the glyph textures; the baked glyph records stay.
    void KillFonts();

    // Width and height of the text in pixels as the size's measuring font sets
    // it on the main window; measured once, then cached. (0, 0) while there is
    // no main window.
    wxSize get_text_extent(unsigned size, const wxString& text);

    // The glyphs cover Latin-1: every character above 255 becomes '?'.
    static std::string to_latin1(const wxString& text);

    // ---- inspection ----
    bool is_baked() const { return stb_init_success != 0; }
    const t_kvl_bakedfont* get_baked_font(unsigned size) const;
    GLuint get_font_texture(unsigned size) const; // 0 when the size has none
    const t_kvl_cachedstring* get_cached_string(unsigned size, const std::string& text) const;
    size_t cached_string_count(unsigned size) const;
    size_t cached_extent_count(unsigned size) const;

private:
    typedef std::map<std::string, t_kvl_cachedstring> string_map;
    typedef std::map<std::wstring, t_kvl_textextent> extent_map;

    void sweep_if_due();
    void make_room(string_map& strings);
    void make_room(extent_map& extents);
    static void free_gl(t_kvl_cachedstring& entry);
    // Builds the quads of text into m_quads; returns the number of quads.
    int build_quads(const t_kvl_bakedfont& font, const std::string& text);

    wxString m_font_path;
    unsigned char stb_init_success = 0;
    std::map<unsigned, t_kvl_bakedfont> cdata_map;
    std::map<unsigned, GLuint> ftex_map;
    std::map<unsigned, string_map> cached_text;
    std::map<unsigned, extent_map> m_extents;
    std::map<unsigned, std::unique_ptr<wxFont>> measure_fonts;
    std::vector<float> m_quads; // s, t, x, y per vertex, reused between draws
    uint64_t m_use_clock = 0;
    int64_t m_last_sweep_frame = 0;
};
