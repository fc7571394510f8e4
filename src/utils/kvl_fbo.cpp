/*
 * Keeps GL's framebuffer binding in step with one shared stack, so off-screen passes can nest, and
 * builds texture read-back on top of it. Every attach or query pushes its framebuffer, works on
 * what is then bound, and pops back to the previous top. The grabber draws a texture region into a
 * pool texture through its own framebuffer, then has the pixel-pack reader start a read of it and
 * map the older buffer. That mapping is held between grab_1 and grab_2, so the two are called in
 * turn. Binds and unbinds must nest, since a pop takes whatever entry is on top.
 */
#include "utils/kvl_fbo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utils/kvl_geometry.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_pixelorder.h"
#include "utils/kvl_texturepool.h"

// The same id may stand here several times in a row, because GuardedBind pushes without comparing.
std::vector<GLuint> bound_fbo_stack;

namespace {
void bind_framebuffer(GLuint id)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, id);
}

// The stack gets its bottom entry on first use: whatever GL has bound then.
void ensure_stack()
{
    if (bound_fbo_stack.empty()) {
        GLint current = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &current);
        bound_fbo_stack.push_back(GLuint(current));
    }
}
} // namespace

// ---- FramebufferObject ----

FramebufferObject::FramebufferObject() : fbo_id(GenerateFboId())
{
    // Binding once makes GL create the object now. The pair gives the previous
    // top back instead of resetting the stack, so a pass in progress goes on
    // drawing into its own target.
    ensure_stack();
    GuardedBind();
    GuardedUnbind();
}

FramebufferObject::~FramebufferObject()
{
    // Without a current context the name goes with its context.
    if (kvl_gl_context_current())
        glDeleteFramebuffersEXT(1, &fbo_id);
}

GLuint FramebufferObject::GenerateFboId()
{
    GLuint id = 0;
    glGenFramebuffersEXT(1, &id);
    return id;
}

void FramebufferObject::Bind()
{
    ensure_stack();
    // A repeated Bind adds no entry, so it takes no second Unbind: with the stack at 0, 5, another
    // Bind of 5 leaves 0, 5, and a single Unbind goes back to 0.
    if (bound_fbo_stack.back() == fbo_id)
        return;
    bind_framebuffer(fbo_id);
    bound_fbo_stack.push_back(fbo_id);
}

void FramebufferObject::Unbind()
{
    // The bottom entry is what was bound before any of us; it is never popped.
    if (bound_fbo_stack.size() <= 1)
        return;
    bound_fbo_stack.pop_back();
    // An equal id below means GL already has the right framebuffer, so the driver call is saved.
    if (bound_fbo_stack.back() != fbo_id)
        bind_framebuffer(bound_fbo_stack.back());
}

void FramebufferObject::GuardedBind()
{
    ensure_stack();
    if (bound_fbo_stack.back() != fbo_id)
        bind_framebuffer(fbo_id);
    // With 5 on top of 0, 5 the stack becomes 0, 5, 5 and GL is not called; the matching
    // GuardedUnbind returns it to 0, 5, again without a GL call.
    bound_fbo_stack.push_back(fbo_id);
}

void FramebufferObject::GuardedUnbind()
{
    if (bound_fbo_stack.size() <= 1)
        return;
    bound_fbo_stack.pop_back();
    if (bound_fbo_stack.back() != fbo_id)
        bind_framebuffer(bound_fbo_stack.back());
}

void FramebufferObject::Disable()
{
    // An Unbind still due from a pass in progress then finds a single entry and does nothing, so
    // window-system rendering stays in effect.
    bound_fbo_stack.clear();
    bound_fbo_stack.push_back(0);
    bind_framebuffer(0);
}

void FramebufferObject::AttachTexture(GLenum attachment, GLenum target, GLuint texture, int mip_level,
                                      int z_slice)
{
    GuardedBind();
    FramebufferTextureND(attachment, target, texture, mip_level, z_slice);
    GuardedUnbind();
}

void FramebufferObject::FramebufferTextureND(GLenum attachment, GLenum target, GLuint texture, int mip_level,
                                             int z_slice)
{
    // Only the 3D call uses z_slice. The last branch hands the target on unchanged, which lets
    // rectangle textures and single cube map faces through as well as plain 2D ones.
    if (target == GL_TEXTURE_1D)
        glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_1D, texture, mip_level);
    else if (target == GL_TEXTURE_3D)
        glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_3D, texture, mip_level, z_slice);
    else
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, target, texture, mip_level);
}

void FramebufferObject::AttachRenderBuffer(GLenum attachment, GLuint renderbuffer)
{
    GuardedBind();
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbuffer);
    GuardedUnbind();
}

namespace {
GLint attachment_parameter(GLenum attachment, GLenum pname)
{
    GLint v = 0;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, pname, &v);
    return v;
}

// Object type and name are asked only when the framebuffer has some attachment.
GLint attachment_object_parameter(GLenum attachment, GLenum pname)
{
    // The 0 returned here equals GL_NONE, so Unattach treats a framebuffer without attachments as
    // having nothing to do.
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT)
        return 0;
    return attachment_parameter(attachment, pname);
}
} // namespace

GLenum FramebufferObject::GetAttachedType(GLenum attachment)
{
    GuardedBind();
    const GLint v = attachment_object_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT);
    GuardedUnbind();
    return GLenum(v);
}

GLuint FramebufferObject::GetAttachedId(GLenum attachment)
{
    GuardedBind();
    const GLint v = attachment_object_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT);
    GuardedUnbind();
    return GLuint(v);
}

// Asks GL directly, without the check for missing attachments that type and id go through, so a
// texture should be attached at this point. The same holds for cube face and z slice.
GLint FramebufferObject::GetAttachedMipLevel(GLenum attachment)
{
    GuardedBind();
    const GLint v = attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT);
    GuardedUnbind();
    return v;
}

GLint FramebufferObject::GetAttachedCubeFace(GLenum attachment)
{
    GuardedBind();
    const GLint v = attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT);
    GuardedUnbind();
    return v;
}

GLint FramebufferObject::GetAttachedZSlice(GLenum attachment)
{
    GuardedBind();
    const GLint v = attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT);
    GuardedUnbind();
    return v;
}

void FramebufferObject::Unattach(GLenum attachment)
{
    // The calls below guard themselves too; with this outer pair their binds find the id on top
    // and cause no framebuffer switches.
    GuardedBind();
    switch (GetAttachedType(attachment)) {
    case GL_TEXTURE:
        // Texture name 0 detaches whatever texture is there, so the target given need not match
        // the one it was attached with.
        AttachTexture(attachment, GL_TEXTURE_2D, 0, 0, 0);
        break;
    case GL_RENDERBUFFER_EXT:
        AttachRenderBuffer(attachment, 0);
        break;
    case GL_NONE:
        break;
    default:
        std::fprintf(stderr, "FramebufferObject::unbind_attachment ERROR: Unknown attached resource type\n");
        break;
    }
    GuardedUnbind();
}

GLint FramebufferObject::GetMaxColorAttachments()
{
    GLint n = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &n);
    return n;
}

// ---- Renderbuffer ----

Renderbuffer::Renderbuffer() : buffer_id(CreateBufferId()) {}

Renderbuffer::Renderbuffer(GLenum internal_format, int width, int height) : buffer_id(CreateBufferId())
{
    Set(internal_format, width, height);
}

Renderbuffer::~Renderbuffer()
{
    // Without a current context the name goes with its context.
    if (kvl_gl_context_current())
        glDeleteRenderbuffersEXT(1, &buffer_id);
}

GLuint Renderbuffer::CreateBufferId()
{
    GLuint id = 0;
    glGenRenderbuffersEXT(1, &id);
    return id;
}

void Renderbuffer::Bind()
{
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffer_id);
}

void Renderbuffer::Unbind()
{
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void Renderbuffer::Set(GLenum internal_format, int width, int height)
{
    const GLint max_size = GetMaxSize();
    if (width > max_size || height > max_size) {
        std::fprintf(stderr, "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (%d, %d)\n", width, height);
        return;
    }
    GLint current = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &current);
    // If this renderbuffer was bound already it stays bound; otherwise the call ends with none
    // bound.
    const bool other_bound = GLuint(current) != buffer_id;
    if (other_bound)
        Bind();
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, width, height);
    if (other_bound)
        Unbind();
}

GLint Renderbuffer::GetMaxSize()
{
    GLint n = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &n);
    return n;
}

// ---- kvl_glpbograbber ----

kvl_glpbograbber::~kvl_glpbograbber()
{
    free_buffers();
}

void kvl_glpbograbber::free_buffers()
{
    // A reader that never got a size makes no GL call here. The names are zeroed afterwards, which
    // makes a second call harmless and lets bind_read_map see that there is nothing to read into.
    if (m_buffers[0] || m_buffers[1])
        glDeleteBuffers(2, m_buffers);
    m_buffers[0] = m_buffers[1] = 0;
}

void kvl_glpbograbber::init(wxSize size, GLenum format)
{
    // Stored before the size check, so a new format takes effect even when the buffers are kept.
    m_format = format;
    if (size == m_size)
        return;
    m_size = size;
    free_buffers();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return;
    // Both buffers start as zeros: the first calls hand back a buffer that no
    // read has filled yet, and those bytes go out as DMX.
    const size_t bytes = size_t(size.GetWidth()) * size_t(size.GetHeight()) * 4;
    const std::vector<unsigned char> zeros(bytes, 0);
    glGenBuffers(2, m_buffers);
    for (GLuint b : m_buffers) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), zeros.data(), GL_STREAM_READ);
    }
    // While a pack buffer is bound, glReadPixels takes its pointer as an offset into that buffer,
    // so leaving one bound would divert reads made elsewhere.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

unsigned char* kvl_glpbograbber::bind_read_map(wxPoint origin)
{
    if (!m_buffers[0] || !m_buffers[1])
        return nullptr;
    // The two buffers swap roles on each pass. Pass 0 reads into buffer 0 and hands back buffer 1;
    // pass 1 reads into buffer 1 and hands back buffer 0, which holds the pixels of pass 0.
    const int64_t n = m_readcounter++;
    const GLuint read_into = m_buffers[n % 2];
    const GLuint hand_back = m_buffers[(n + 1) % 2];

    glBindBuffer(GL_PIXEL_PACK_BUFFER, read_into);
    GLint mapped = GL_FALSE;
    glGetBufferParameteriv(GL_PIXEL_PACK_BUFFER, GL_BUFFER_MAPPED, &mapped);
    // This buffer was handed out by the previous pass and may still be mapped; GL refuses to read
    // pixels into a mapped buffer.
    if (mapped)
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    // The null pointer is offset 0 in the bound pack buffer, which lets the call return before the
    // pixels have arrived.
    glReadPixels(origin.x, origin.y, m_size.GetWidth(), m_size.GetHeight(), m_format, GL_UNSIGNED_BYTE,
                 nullptr);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, hand_back);
    auto* p = static_cast<unsigned char*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));

    // A single pixel is wanted now (pickers): read again so that the buffer
    // just filled is the one handed back.
    if (m_size.GetWidth() == 1 && m_size.GetHeight() == 1 && (m_readcounter % 2) != 0)
        return bind_read_map(origin);
    return p;
}

void kvl_glpbograbber::unmap_unbind()
{
    // Acts on whichever pack buffer is bound, so callers must not bind another one between
    // bind_read_map and this call.
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// ---- kvl_framebuffer_grabber ----

kvl_framebuffer_grabber::kvl_framebuffer_grabber() = default;

kvl_framebuffer_grabber::~kvl_framebuffer_grabber()
{
    if (m_mapped)
        m_reader.unmap_unbind();
    m_mapped = nullptr;
    m_reader.init(wxSize(0, 0), GL_BGRA);
}

void kvl_framebuffer_grabber::init(wxSize size)
{
    // New buffers would leave the held result pointing into a deleted mapping.
    if (size != m_size && m_mapped) {
        m_reader.unmap_unbind();
        m_mapped = nullptr;
    }
    m_size = size;
    m_reader.init(size, GL_BGRA);
}

void kvl_framebuffer_grabber::grab_1(wxRealPoint from, wxRealPoint to)
{
    const int w = m_size.GetWidth(), h = m_size.GetHeight();
    if (w <= 0 || h <= 0)
        return;

    // A texture the pool has to make is left bound; the caller's one is the source.
    GLint source = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
    const GLuint target = kvl_texturepool::give(uint32_t(w), uint32_t(h), kvl_texturepool::texlifetime_frame,
                                                kvl_texturepool::compression_raw, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, GLuint(source));
    // No pool, no target: nothing is grabbed and the copy leaves its buffer alone.
    if (target == 0)
        return;

    m_framebuffer.Bind();
    // The target comes from the pool on every grab, so it is attached anew instead of relying on
    // the last attachment.
    m_framebuffer.AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    {
        glviewportrestorer viewport;
        kvl_glViewport(0, 0, w, h);
        glmodelmatrixpusher pusher(t_matrixpushertype::identity);
        set_projection_matrix();
        kvl_glPushMatrix();
        kvl_glLoadIdentity();
        // The unit square now fills the whole w x h target, so the region is scaled to that size
        // whatever its own extent.
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glcolor(1, 1, 1, 1).set_color();
        draw_textured_rect(BBOX(0, 0, 1, 1), BBOX(float(from.x), float(from.y), float(to.x), float(to.y)), 0);
        set_projection_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
    }
    // Must run while the grabber's framebuffer is still bound, because the read takes its pixels
    // from there.
    m_mapped = m_reader.bind_read_map(wxPoint(0, 0));
    // Back to the framebuffer bound before, which is not always the window's:
    // grabbing inside an off-screen pass must not end that pass.
    m_framebuffer.Unbind();
}

void kvl_framebuffer_grabber::grab_2(unsigned char* dst)
{
    if (!m_mapped)
        return;
    const size_t n = size_t(m_size.GetWidth()) * size_t(m_size.GetHeight());
    if (rgba_output) {
        std::memcpy(dst, m_mapped, n * 4);
        mt_flip_it_bgra(dst, n * 4);
    } else {
        for (size_t i = 0; i < n; ++i) {
            // The mapped pixels are in BGRA order: bytes 10, 20, 30, 255 come out as 30, 20, 10,
            // and alpha is dropped.
            dst[3 * i] = m_mapped[4 * i + 2];
            dst[3 * i + 1] = m_mapped[4 * i + 1];
            dst[3 * i + 2] = m_mapped[4 * i];
        }
    }
    m_reader.unmap_unbind();
    m_mapped = nullptr;
}

// ---- compressed sizes ----

unsigned mesa_compressed_texture_size(int width, int height, int /*depth*/, GLenum format)
{
    // Pixels in whole 4 x 4 blocks; a negative size counts as none.
    const unsigned e = unsigned((std::max(width, 0) + 3) & ~3) * unsigned((std::max(height, 0) + 3) & ~3);
    // e counts one byte per pixel, 16 a block. A 5 x 5 image rounds up to 8 x 8, so e is 64: 32
    // bytes for DXT1, 64 for DXT5. An empty image still yields the minimum of one block.
    switch (format) {
    case GL_RGB_S3TC:
    case GL_RGB4_S3TC:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RED_RGTC1:
        return std::max(e / 2, 8u);
    case GL_RGBA_S3TC:
    case GL_RGBA4_S3TC:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_RGBA_BPTC_UNORM:
        return std::max(e, 16u);
    default:
        return 0;
    }
}

void kvl_allocate_rectangle_target(GLuint texture, wxSize size)
{
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // The null data pointer only reserves storage; nothing is uploaded.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, size.x, size.y, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}
