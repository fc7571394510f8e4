/*
 * Builds one face of the map from two skin files with the same stem, a PNG picture and an XML list
 * of facets, and draws them over each other. The picture is loaded first because its size in
 * pixels scales the facet boxes. Picture and facets are drawn through the same stretched_face
 * transform, so they stay aligned whatever the picture's height. Load errors are logged and leave
 * the face without a texture or facets; the drawing methods then have less or nothing to draw. The
 * handler is not owned and may be null, which the resync methods check.
 */
#include "io/kvl_programmablemapface.h"

#include <GL/glew.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <wx/intl.h>

#include "io/kvl_iobase.h"
#include "utils/kvl_config.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "utils/kvl_xml_document.h"
#include "utils/kvl_zorderhelper.h"

#include <FreeImage.h>

namespace {

// The face area is the unit square; a picture taller than 512 pixels keeps
// its top there and reaches below.
class stretched_face {
public:
    // For a picture 768 pixels high s is 1.5: the unit square then spans y from -0.5 to 1, so the
    // top stays at 1 and the extra half hangs below. The shift must come before the scaling, or it
    // would be scaled too.
    explicit stretched_face(double height)
    {
        const double s = height / kvl_programmablemapface::unit_height_px;
        kvl_glTranslated(0, -(s - 1), 0);
        kvl_glScaled(1, s, 1);
    }
    stretched_face(const stretched_face&) = delete;
    stretched_face& operator=(const stretched_face&) = delete;

private:
    // Keeps the matrix for the lifetime of the object, so the stretch ends with the scope that
    // declares it.
    glmodelmatrixpusher m_keep{t_matrixpushertype::keep};
};

// Names are matched exactly, case included. A null text, as from a missing attribute, or an
// unknown name returns false and leaves io unchanged.
bool read_iotype(const char* text, kvl_mapfacet::iotype& io)
{
    static const struct {
        const char* name;
        kvl_mapfacet::iotype io;
    } names[] = {{"keyboard", kvl_mapfacet::io_keyboard}, {"midi", kvl_mapfacet::io_midi}, {"dmx", kvl_mapfacet::io_dmx}};
    for (const auto& n : names)
        if (text && std::strcmp(text, n.name) == 0) {
            io = n.io;
            return true;
        }
    return false;
}

} // namespace

kvl_programmablemapface::kvl_programmablemapface(const wxString& name, kvl_iobase* h) : handler(h)
{
    // Without a handler, and with the empty name passed for it, this leads to "io//.png" and
    // "io//.xml".
    const wxString path = getResourceFilePath("./skin/") + "io/" + (handler ? handler->getName() : wxString()) +
                          "/" + name;
    // The picture must come first: initialize_map() divides by the width and height it sets.
    initialize_pic(path + ".png");
    initialize_map(path + ".xml");
}

kvl_programmablemapface::~kvl_programmablemapface()
{
    while (!facets.empty())
        facets.pop_back();
    if (texture) {
        // release() takes a pointer, so it gets a copy and the member is zeroed separately.
        GLuint t = texture;
        kvl_texturepool::release(&t);
        texture = 0;
    }
}

void kvl_programmablemapface::initialize_pic(const wxString& path)
{
    const std::string file = path.utf8_string();
    FIBITMAP* loaded = nullptr;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(file.c_str());
    if (fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif) && wxFileExists(path))
        loaded = FreeImage_Load(fif, file.c_str(), 0);
    FIBITMAP* bgra = loaded ? FreeImage_ConvertTo32Bits(loaded) : nullptr;
    const unsigned w = bgra ? FreeImage_GetWidth(bgra) : 0, h = bgra ? FreeImage_GetHeight(bgra) : 0;
    if (w > 0 && h > 0 && FreeImage_GetBits(bgra)) {
        // The size is kept even if no texture can be had, so the facets still get their boxes.
        width = w;
        height = h;
        texture = kvl_texturepool::give(w, h, kvl_texturepool::texlifetime_release, kvl_texturepool::compression_raw,
                                        GL_RGBA8);
        if (texture) {
            glBindTexture(GL_TEXTURE_2D, texture);
            // FreeImage pads rows to 4 bytes, which this alignment matches. It also stores the
            // bottom row first, as OpenGL expects, so the picture needs no flipping.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE,
                            FreeImage_GetBits(bgra));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    } else {
        KVL_ERROR(texture_error_text);
    }
    // The conversion makes a new bitmap, so both have to be unloaded.
    if (bgra)
        FreeImage_Unload(bgra);
    if (loaded)
        FreeImage_Unload(loaded);
}

// The tests run from the explicit to the guessed. The claviature mark goes before the shape tests
// because a tall, narrow piano key would otherwise pass for a fader: 10 by 60 marked "white" is a
// key, unmarked a fader. w and h must not be negative; the caller sorts the corners first.
kvl_mapfacet::fc_controltype kvl_programmablemapface::control_type_for(kvl_mapfacet::iotype io, int w, int h,
                                                                       const char* claviature)
{
    if (io == kvl_mapfacet::io_keyboard)
        return kvl_mapfacet::fc_button;
    if (io == kvl_mapfacet::io_dmx)
        return kvl_mapfacet::fc_dmxchannel;
    if (claviature && std::strcmp(claviature, "white") == 0)
        return kvl_mapfacet::fc_whitekey;
    if (claviature && std::strcmp(claviature, "black") == 0)
        return kvl_mapfacet::fc_blackkey;
    // The height must exceed four times the width: 10 by 41 is a fader, 10 by 40 a button. The
    // 64-bit product cannot overflow.
    if (4 * int64_t(w) < int64_t(h))
        return kvl_mapfacet::fc_fader;
    if (w == h)
        return kvl_mapfacet::fc_knob;
    return kvl_mapfacet::fc_button;
}

void kvl_programmablemapface::initialize_map(const wxString& path)
{
    // Read as every whole document is: TinyXML's own file reading runs past
    // its buffer on a text cut inside a UTF-8 sequence, and recurses without
    // bound on deep nesting.
    TiXmlDocument doc;
    wxString why;
    if (!wxFileExists(path) || !kvl_read_xml_document(path, doc, nullptr, why)) {
        KVL_ERROR(no_keymap_text);
        return;
    }
    // The root is the document's first node: a declaration or a comment
    // before it leaves the file without one.
    TiXmlNode* first = doc.FirstChild();
    TiXmlElement* root = first ? first->ToElement() : nullptr;
    kvl_mapfacet::iotype io = kvl_mapfacet::io_keyboard;
    if (!root || !read_iotype(root->Attribute("iotype"), io)) {
        KVL_ERROR(no_type_text);
        return;
    }
    for (TiXmlElement* e = root->FirstChildElement("face"); e; e = e->NextSiblingElement("face")) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0, a = 0, b = 0;
        // A value that is no number reads as 0; a missing one skips the element.
        const char* names[6] = {"x1", "y1", "x2", "y2", "keyA", "keyB"};
        int* values[6] = {&x1, &y1, &x2, &y2, &a, &b};
        bool complete = true;
        for (int i = 0; i < 6; ++i) {
            const char* v = e->Attribute(names[i]);
            if (!v) {
                complete = false;
                break;
            }
            *values[i] = std::atoi(v);
        }
        if (!complete)
            continue;
        // Corners may be given in either order; sorted, they give the box and control_type_for() a
        // width and height that are not negative.
        if (x1 >= x2)
            std::swap(x1, x2);
        if (y1 >= y2)
            std::swap(y1, y2);
        const kvl_mapfacet::fc_controltype ct = control_type_for(io, x2 - x1, y2 - y1, e->Attribute("claviature"));
        facets.push_back(std::make_unique<kvl_mapfacet>(handler, io, ct, this, a, b));
        kvl_mapfacet& f = *facets.back();
        const char* comment = e->Attribute("comment");
        f.set_tooltip(comment && *comment ? wxString::FromUTF8(comment) : wxGetTranslation(default_tooltip));
        // Pixels become shares of the picture, the measure render_facets() draws in. Without a
        // picture the facet is still added but its box is left as constructed.
        if (width > 0 && height > 0)
            f.box = BBOX(float(x1 / width), float(y1 / height), float(x2 / width), float(y2 / height));
    }
}

// The part of the picture below the unit square, in unit heights: 0 at 512 pixels, 0.5 at 768. It
// is negative for a lower picture or none, and the panel's scrollbar needs a value above 0.
float kvl_programmablemapface::get_scrollfactor() const
{
    return float(height / unit_height_px - 1);
}

void kvl_programmablemapface::render_base()
{
    if (!texture || height <= 0)
        return;
    stretched_face s(height);
    draw_textured_rect(BBOX(0, 0, 1, 1), BBOX(0, 0, 1, 1), texture);
}

void kvl_programmablemapface::render_facets()
{
    if (height <= 0)
        return;
    stretched_face s(height);
    zorderhelper z;
    for (const std::unique_ptr<kvl_mapfacet>& f : facets) {
        // Each facet is lifted above the one before, so where two overlap the later one in the XML
        // is on top.
        z.lift();
        // The colour is set again for each facet, so none starts with what the previous one left
        // behind.
        glcolor(0, 0, 0, 0).set_color();
        f->render();
    }
}

bool kvl_programmablemapface::can_resync_io_to_lastval() const
{
    return handler && handler->can_resync_to_lastval();
}

void kvl_programmablemapface::resync_io_to_lastval()
{
    if (handler)
        handler->resync_to_lastval();
}

// The configured name becomes part of a file path, so it must be a plain name that the handler
// itself lists. Anything else is logged and replaced by the handler's default, which is taken
// without these checks.
wxString kvl_programmablemapface::face_name_for(kvl_iobase& h)
{
    const wxString fallback = h.get_mapname_default();
    wxString name;
    {
        kvl_singleton_ref<kvl_config> conf;
        const std::string section = ("/io/" + h.getName() + "/").utf8_string();
        name = conf->getString(section, "io_map", fallback.utf8_string());
    }
    if (name == fallback)
        return name;
    // Separators and ".." would lead out of the handler's skin folder: "../x" is refused even
    // before the list is searched.
    const bool plain = !name.empty() && name.find_first_of("/\\") == wxString::npos && !name.Contains("..");
    // The true makes the comparison case-sensitive, so a listed name in another case is refused.
    if (plain && h.get_maps().Index(name, true) != wxNOT_FOUND)
        return name;
    KVL_ERROR((wxString(refused_name_text) + name).utf8_str().data());
    return fallback;
}
