#include "widgets/kvl_skin.h"

#include <GL/glew.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <wx/filename.h>

#include "utils/kvl_gldraw.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_pictureopener.h"
#include "widgets/kvl_widget.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace fs = std::filesystem;

namespace {

// White shows the texture unchanged; cells are drawn without outline.
const glcolor skin_fill_colour(1, 1, 1, 1);
const glcolor skin_outline_colour(0.25f, 0.25f, 0.25f, 1);
// The size the cell table is laid out for, used until an atlas is loaded.
constexpr float nominal_atlas_size = 512;

// One name part of a skin picture: letters, digits, "_", "-" and inner dots,
// so that no part names a parent folder, another folder or a hidden file.
bool is_safe_part(const char* p)
{
    if (!*p || *p == '.')
        return false;
    for (; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// A picture opened through the installed opener (owned by the media cache).
struct t_skinmedia_entry {
    kvl_cached_media* media = nullptr;
    uint64_t generation = 0; // the opener generation that gave the picture
    bool failed = false;
};

// Pictures by full path; created on first use, kept for the process.
std::map<std::string, t_skinmedia_entry>& skin_media_cache()
{
    static std::map<std::string, t_skinmedia_entry> cache;
    return cache;
}

// Pictures belong to the media cache that opened them: once another opener
// (or none) is installed, the old objects are gone, so every entry holding one
// goes at once and no later request can reach it. Entries without a picture
// (refused names, missing files) stay, so they are still reported only once.
void forget_pictures_of_gone_openers(std::map<std::string, t_skinmedia_entry>& cache)
{
    static uint64_t checked_generation = 0;
    const uint64_t now = kvl_pictureopener::generation();
    if (now == checked_generation)
        return;
    checked_generation = now;
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.media && it->second.generation != now)
            it = cache.erase(it);
        else
            ++it;
    }
}

void report_once(const wxString& text)
{
    static std::set<wxString> reported;
    if (reported.insert(text).second)
        KVL_ERROR(text.utf8_str().data());
}

} // namespace

kvl_skin::kvl_skin() : kvl_skin(getResourceFilePath("skin")) {}

kvl_skin::kvl_skin(const wxString& skin_folder)
{
    wxFileName dir = wxFileName::DirName(skin_folder);
    dir.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    folder = dir.GetPath();
    if (!glIsTexture(texture))
        initialize();
}

kvl_skin::~kvl_skin()
{
    release_atlas();
}

void kvl_skin::release_atlas()
{
    if (atlas) {
        // A media cache that went took its pictures and their textures along.
        if (atlas_generation == kvl_pictureopener::generation())
            kvl_pictureopener::installed()->close_picture(atlas);
        atlas = nullptr;
        atlas_generation = 0;
        texture = 0;
        return;
    }
    kvl_texturepool::release(&texture);
}

bool kvl_skin::load_atlas_through_opener(const wxString& path)
{
    kvl_pictureopener* opener = kvl_pictureopener::installed();
    if (!opener)
        return false;
    const fs::path file(path.utf8_string());
    std::error_code ec;
    // The skin reports an unusable atlas itself, once: only a regular file
    // with a picture's signature is handed to the media cache.
    const std::string name = file.string();
    const FREE_IMAGE_FORMAT fif =
        fs::is_regular_file(file, ec) ? FreeImage_GetFileType(name.c_str(), 0) : FIF_UNKNOWN;
    if (fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif))
        atlas = opener->open_picture(path);
    if (atlas && opener->wait_for_picture(atlas) == kvl_pictureopener::picture_ready) {
        atlas_generation = kvl_pictureopener::generation();
        width = opener->picture_width(atlas);
        height = opener->picture_height(atlas);
        atlas_size = float(width);
        // Without a pool the picture has no texture to go into: the skin draws
        // as without an atlas, and that is no fault of the file.
        texture = opener->picture_texture(atlas);
        if (texture != 0) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glBindTexture(GL_TEXTURE_2D, 0);
            loaded = 1;
        }
        return true;
    }
    if (atlas)
        opener->close_picture(atlas);
    atlas = nullptr;
    width = height = 0;
    KVL_ERROR("I002: cannot load skin texture");
    return true;
}

void kvl_skin::initialize()
{
    release_atlas();
    loaded = 0;
    width = height = 0;
    atlas_size = 0;

    // A picture that failed is looked for again when the skin is loaded anew.
    auto& cache = skin_media_cache();
    for (auto it = cache.begin(); it != cache.end();) {
        t_skinmedia_entry& e = it->second;
        if (!e.failed) {
            ++it;
            continue;
        }
        // The media cache forgets a picture that failed, so the file is read anew.
        if (e.media && e.generation == kvl_pictureopener::generation())
            kvl_pictureopener::installed()->close_picture(e.media);
        it = cache.erase(it);
    }

    const fs::path file = fs::path(folder.utf8_string()) / "default_skin.png";
    // The media cache opens the atlas as it opens every picture. Without one
    // (the widget library on its own) there is no atlas: cells draw as plain
    // quads, and that is no fault of the file.
    if (!load_atlas_through_opener(wxString::FromUTF8(file.string())))
        KVL_DEBUG("kvl_skin", "%s", "no picture opener: the skin draws without its atlas");
}

void kvl_skin::draw_scrollbar_horizontal_left()
{
    draw_cell(50, 0, 83, 17);
}
void kvl_skin::draw_scrollbar_horizontal_right()
{
    draw_cell(50, 17, 83, 34);
}
void kvl_skin::draw_scrollbar_vertical_top()
{
    draw_cell(15, 0, 32, 33);
}
void kvl_skin::draw_scrollbar_vertical_bottom()
{
    draw_cell(32, 0, 50, 33);
}
void kvl_skin::draw_zoompan_horizontal()
{
    draw_cell(84, 0, 114, 15);
}
void kvl_skin::draw_zoompan()
{
    draw_cell(0, 351, 15, 381);
}
void kvl_skin::draw_panel_resizer_grip()
{
    draw_cell(0, 0, 15, 15);
}
void kvl_skin::draw_folder_icon()
{
    draw_cell(436, 0, 499, 64);
}
void kvl_skin::draw_audio_icon()
{
    draw_cell(313, 64, 370, 119);
}
void kvl_skin::draw_curvetype_catmull()
{
    draw_cell(0, 336, 15, 351);
}
void kvl_skin::draw_curvetype_linear()
{
    draw_cell(0, 321, 15, 336);
}
void kvl_skin::draw_curvetype_point()
{
    draw_cell(0, 306, 15, 321);
}
void kvl_skin::draw_clip_sliders()
{
    draw_cell(0, 497, 75, 512);
}
void kvl_skin::draw_clip_sliders2()
{
    draw_cell(0, 482, 240, 497);
}
void kvl_skin::draw_clip_sliders3()
{
    draw_cell(0, 467, 240, 482);
}
void kvl_skin::draw_clip_sliders_stop()
{
    draw_cell(0, 452, 240, 467);
}
void kvl_skin::draw_clip_sliders_play()
{
    draw_cell(0, 437, 240, 452);
}
void kvl_skin::draw_layer_sliders()
{
    draw_cell(106, 497, 210, 512);
}
void kvl_skin::draw_render_sliders()
{
    draw_cell(211, 497, 330, 512);
}
void kvl_skin::do_trackbuttonup()
{
    draw_cell(76, 497, 90, 512);
}
void kvl_skin::do_trackbuttondown()
{
    draw_cell(91, 497, 105, 512);
}

void kvl_skin::draw_cell(unsigned x1, unsigned y1, unsigned x2, unsigned y2)
{
    do_quad(x1, x2, y1, y2, skin_fill_colour, BBOX(0, 0, 1, 1));
}

void kvl_skin::do_quad(unsigned x1, unsigned x2, unsigned y1, unsigned y2, glcolor fill, BBOX box)
{
    // Without an atlas there is no size to divide by.
    const float a = atlas_size > 0 ? atlas_size : nominal_atlas_size;
    const BBOX tex(float(x1) / a, float(y1) / a, float(x2) / a, float(y2) / a);
    draw_textured_outlined_rect(box, tex, texture, 0, fill, skin_outline_colour);
}

t_skinmedia kvl_skin::get_skin_media(const char* p1, const char* p2, const char* p3, const char* p4,
                                     const char* p5, const char* p6, const char* p7, const char* p8)
{
    const char* parts[] = {p1, p2, p3, p4, p5, p6, p7, p8};
    std::string rel;
    bool safe = true;
    for (const char* p : parts) {
        if (!p)
            continue;
        safe = safe && is_safe_part(p);
        rel += "/";
        rel += p;
    }
    rel += ".png";
    // The name as the operator reads it: relative to the skin folder.
    const wxString shown = wxString::FromUTF8(rel[0] == '/' ? rel.substr(1) : rel);
    if (!safe || rel == ".png") {
        report_once("I003: skin picture name refused: " + shown);
        return {};
    }

    const fs::path base(folder.utf8_string());
    const fs::path file = base / rel.substr(1);
    const std::string key = file.string();
    kvl_pictureopener* opener = kvl_pictureopener::installed();
    auto& cache = skin_media_cache();
    forget_pictures_of_gone_openers(cache);
    auto it = cache.find(key);
    // The request that starts a load returns at once; later ones pick it up.
    const bool created = it == cache.end();
    if (created) {
        // The parts are plain names; a link inside the folder may still point out of it.
        std::error_code ec, ec_base;
        const fs::path real = fs::weakly_canonical(file, ec);
        const fs::path real_base = fs::weakly_canonical(base, ec_base);
        const std::string inside = real_base.string() + "/";
        if (ec || ec_base || real.string().compare(0, inside.size(), inside) != 0) {
            report_once("I003: skin picture name refused: " + shown);
            return {};
        }
        // Without a media cache there is nothing to open pictures with yet.
        if (!opener)
            return {};
        t_skinmedia_entry entry;
        entry.generation = kvl_pictureopener::generation();
        // A pipe or device would hold the reader forever.
        if (fs::is_regular_file(real, ec))
            entry.media = opener->open_picture(wxString::FromUTF8(real.string()));
        entry.failed = entry.media == nullptr;
        it = cache.emplace(key, entry).first;
    }

    t_skinmedia_entry& e = it->second;
    if (!e.failed && !created && opener->picture_state(e.media) == kvl_pictureopener::picture_failed)
        e.failed = true;
    if (e.failed) {
        report_once("I004: cannot load skin picture " + shown);
        return {};
    }

    t_skinmedia out;
    out.media = e.media;
    if (!created && opener->picture_state(e.media) == kvl_pictureopener::picture_ready) {
        out.width = opener->picture_width(e.media);
        out.height = opener->picture_height(e.media);
        out.factor_x = out.factor_y = 1.0;
    }
    out.texture = created ? kvl_texturepool::black() : opener->picture_texture(e.media);
    return out;
}
