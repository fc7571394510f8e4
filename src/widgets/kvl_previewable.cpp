#include "widgets/kvl_previewable.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widget.h"

// Last: it declares Windows-style integer types of its own.
#include <FreeImage.h>
// After everything else: X11 defines macros such as None and Status.

namespace {

size_t pad4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// An OSC string takes its bytes, a terminator and padding to 4.
size_t osc_string_size(size_t len)
{
    return pad4(len + 1);
}

// Bytes of the snapshot bundle for these parts. The tag and the address come
// from the remote side and may be long, so every part counts, not the JPEG alone.
size_t snapshot_bundle_capacity(size_t taglen, size_t addresslen, size_t jpeglen)
{
    size_t n = 8 + 8; // "#bundle" and the time tag
    n += 4;           // size of the one element
    n += osc_string_size(std::strlen("/kvl/reply"));
    n += osc_string_size(std::strlen(",sshb")); // type tags
    n += osc_string_size(taglen);
    n += osc_string_size(addresslen);
    n += 8;                 // frame clock, int64
    n += 4 + pad4(jpeglen); // blob size and bytes
    // The stream keeps its type tags at the far end while it builds.
    return pad4(n + 64);
}

// Unbinds the shared framebuffer object also when drawing throws.
class fbo_binding {
public:
    explicit fbo_binding(FramebufferObject& f) : m_fbo(f) { m_fbo.Bind(); }
    ~fbo_binding() { m_fbo.Unbind(); }
    fbo_binding(const fbo_binding&) = delete;
    fbo_binding& operator=(const fbo_binding&) = delete;

private:
    FramebufferObject& m_fbo;
};

// Puts the matrix mode in force at the start of a block back at its end.
class matrix_mode_keeper {
public:
    matrix_mode_keeper() : m_mode(kvl_lastmatrixmode) {}
    ~matrix_mode_keeper()
    {
        if (m_mode == GL_PROJECTION)
            set_projection_matrix();
        else if (m_mode == GL_TEXTURE)
            set_texture_matrix();
        else
            set_modelview_matrix();
    }
    matrix_mode_keeper(const matrix_mode_keeper&) = delete;
    matrix_mode_keeper& operator=(const matrix_mode_keeper&) = delete;

private:
    GLenum m_mode;
};

// Pushes the projection matrix for one block.
class projection_pusher {
public:
    projection_pusher()
    {
        set_projection_matrix();
        kvl_glPushMatrix();
    }
    ~projection_pusher()
    {
        set_projection_matrix();
        kvl_glPopMatrix();
    }
    projection_pusher(const projection_pusher&) = delete;
    projection_pusher& operator=(const projection_pusher&) = delete;
};

} // namespace

kvl_previewable::kvl_previewable() : preview_texture(kvl_texturepool::black())
{
    make_fbo_if_gl();
    ++fbo_refcount;
}

void kvl_previewable::make_fbo_if_gl()
{
    // Objects made before GL is up (a show loading, tests without a display)
    // get the framebuffer object at their first preview.
    if (!fbo && kvl_gl_context_current() && glGenFramebuffersEXT)
        fbo = new FramebufferObject();
}

kvl_previewable::~kvl_previewable()
{
    if (fbo_refcount > 0 && --fbo_refcount == 0) {
        delete fbo;
        fbo = nullptr;
    }
    kvl_texturepool::release(&preview_texture);
    clear_fimem();
}

void kvl_previewable::bind_preview()
{
    glBindTexture(GL_TEXTURE_2D, get_preview_texture());
}

void kvl_previewable::preview_apply_fx(unsigned char) {}

bool kvl_previewable::is_real_texture(GLuint texture)
{
    return texture != 0 && texture != kvl_texturepool::black() &&
           texture != kvl_texturepool::black_transparent();
}

GLuint kvl_previewable::get_preview_texture()
{
    if (preview_size.GetWidth() == 0 || preview_size.GetHeight() == 0)
        return kvl_texturepool::black();
    if (is_real_texture(preview_texture))
        return preview_texture;
    preview_texture = kvl_texturepool::give(
        uint32_t(preview_size.GetWidth()), uint32_t(preview_size.GetHeight()),
        kvl_texturepool::texlifetime_release, kvl_texturepool::compression_raw, GL_RGBA8);
    return preview_texture;
}

bool kvl_previewable::preview_ok() const
{
    return is_real_texture(preview_texture);
}

void kvl_previewable::invalidate_preview()
{
    kvl_texturepool::release(&preview_texture);
}

void kvl_previewable::make_preview()
{
    make_preview(get_preview_default_size(), 0);
}

void kvl_previewable::make_preview(GLuint source, unsigned char fx)
{
    make_preview(source, get_preview_default_size(), fx);
}

void kvl_previewable::make_preview(GLuint source, wxSize size, unsigned char fx)
{
    if (!is_real_texture(source))
        return;
    make_fbo_if_gl();
    if (!fbo)
        return;
    const int w = std::abs(size.GetWidth());
    const int h = std::abs(size.GetHeight());
    if (wxSize(w, h) != preview_size) {
        preview_size = wxSize(w, h);
        kvl_texturepool::release(&preview_texture);
    }
    // Without an area the preview texture would be the shared black one.
    if (w == 0 || h == 0)
        return;
    const GLuint target = get_preview_texture();
    // No pool gave a texture: there is nothing to draw into.
    if (target == 0)
        return;

    glscissorrestorer scissor;
    disable_scissor();
    glautorestorer depth(GL_DEPTH_TEST, 0);
    fbo_binding binding(*fbo);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    fbo->AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0, 0);

    glviewportrestorer viewport;
    kvl_glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    matrix_mode_keeper mode;
    glmodelmatrixpusher modelview(t_matrixpushertype::identity);
    projection_pusher projection;
    kvl_glLoadIdentity();
    // A negative side mirrors the image on that axis.
    const bool mirror_x = size.GetWidth() < 0;
    const bool mirror_y = size.GetHeight() < 0;
    kvl_glOrtho(mirror_x ? 1.0f : 0.0f, mirror_x ? 0.0f : 1.0f, mirror_y ? 1.0f : 0.0f,
                mirror_y ? 0.0f : 1.0f, -1, 1);

    if (fx)
        preview_apply_fx(1);
    draw_textured_rect(BBOX(0, 0, 1, 1), wxRealPoint(1, 1), source);
    if (fx)
        preview_apply_fx(0);
}

void kvl_previewable::clear_fimem()
{
    if (preview_jpeg) {
        FreeImage_CloseMemory(preview_jpeg);
        preview_jpeg = nullptr;
    }
}

bool kvl_previewable::preview_generate_jpeg_blob(unsigned char** data, uint32_t* length)
{
    *data = nullptr;
    *length = 0;
    clear_fimem();
    const int w = preview_size.GetWidth();
    const int h = preview_size.GetHeight();
    if (w <= 0 || h <= 0)
        return false;

    bind_preview();
    // A texture of another size would not fit the image.
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    if (tw != w || th != h) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return false;
    }

    // Tightly packed into client memory, whatever pack state and pack buffer
    // another reader left behind.
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3);
    GLint alignment = 4, packbuffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packbuffer);
    if (packbuffer)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (packbuffer)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packbuffer));
    glBindTexture(GL_TEXTURE_2D, 0);

    FIBITMAP* image = FreeImage_Allocate(w, h, 24);
    if (!image)
        return false;
    // Both count rows from the bottom, and FreeImage keeps 24-bit pixels as BGR here.
    const size_t row = size_t(w) * 3;
    for (int y = 0; y < h; ++y)
        std::memcpy(FreeImage_GetScanLine(image, y), pixels.data() + size_t(y) * row, row);

    preview_jpeg = FreeImage_OpenMemory();
    BYTE* bytes = nullptr;
    DWORD count = 0;
    const bool ok = preview_jpeg &&
                    FreeImage_SaveToMemory(FIF_JPEG, image, preview_jpeg, JPEG_QUALITYAVERAGE) &&
                    FreeImage_AcquireMemory(preview_jpeg, &bytes, &count) && bytes && count > 0;
    FreeImage_Unload(image);
    if (!ok) {
        clear_fimem();
        return false;
    }
    *data = bytes;
    *length = uint32_t(count);
    return true;
}

bool kvl_previewable::osc_answer_preview(const osc::ReceivedMessage& request, const wxString& idstring)
{
    auto it = request.ArgumentsBegin();
    if (!idstring.empty() && it != request.ArgumentsEnd())
        ++it;
    if (it == request.ArgumentsEnd() || !it->IsString() ||
        wxString::FromUTF8(it->AsStringUnchecked()).CmpNoCase("preview") != 0)
        return false;
    oscsendsnapshot(request, idstring);
    return true;
}

void kvl_previewable::oscsendsnapshot(const osc::ReceivedMessage& request, const wxString& tag)
{
    // No way out for a reply: not even the preview is worth making.
    if (!kvl_oscreply::can_send())
        return;
    make_preview(get_preview_default_size(), 0);
    if (preview_size.GetWidth() == 0 || preview_size.GetHeight() == 0)
        return;

    struct jpeg_release {
        kvl_previewable* owner;
        ~jpeg_release() { owner->clear_fimem(); }
    } jpeg_guard{this};
    unsigned char* jpeg = nullptr;
    uint32_t jpeglen = 0;
    if (!preview_generate_jpeg_blob(&jpeg, &jpeglen))
        return;

    const wxScopedCharBuffer tagtext = tag.utf8_str();
    const char* address = request.AddressPattern();
    const size_t capacity =
        snapshot_bundle_capacity(std::strlen(tagtext.data()), std::strlen(address), jpeglen);

    kvl_singleton_ref<kvl_heapmanager> heap;
    char* buffer = static_cast<char*>(heap->cachemalloc(capacity));
    if (!buffer)
        return;
    struct buffer_release {
        kvl_heapmanager* heap;
        char* buffer;
        ~buffer_release() { heap->cachefree(buffer); }
    } buffer_guard{heap.get(), buffer};

    try {
        osc::OutboundPacketStream p(buffer, capacity);
        p << osc::BeginBundle(kvl_oscreply::time_tag()) << osc::BeginMessage("/kvl/reply");
        if (!tag.empty())
            p << tagtext.data();
        p << address << static_cast<osc::int64>(kvl_oscreply::time_as_long())
          << osc::Blob(jpeg, static_cast<osc::osc_bundle_element_size_t>(jpeglen));
        p << osc::EndMessage << osc::EndBundle;
        kvl_oscreply::send(p);
    } catch (const std::exception& e) {
        const std::string text = std::string("kvl_previewable::oscsendsnapshot failed: ") + e.what();
        KVL_ERROR(text.c_str());
    }
}
