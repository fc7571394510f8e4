#pragma once
// Off-screen rendering and pixel read-back: framebuffer objects that share one
// process-wide stack of the framebuffers bound through them, renderbuffers, a
// reader that streams pixels through two pixel-pack buffers, and a grabber
// that draws a texture region at a fixed size and reads it back.
// Main thread only, with the main GL context current.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include <wx/gdicmn.h>

// Framebuffer ids bound through FramebufferObject; the top is what GL has bound
// as far as we know, 0 is the window-system framebuffer. Empty until the first
// framebuffer object or Disable; never empty afterwards.
extern std::vector<GLuint> bound_fbo_stack;

// Gives the rectangle texture `size` RGBA pixels of undefined content and
// nearest filtering, as a render target; leaves no rectangle texture bound.
void kvl_allocate_rectangle_target(GLuint texture, wxSize size);

class FramebufferObject {
public:
    // Creates the GL object now. The framebuffer bound before stays bound: an
    // object made inside someone else's off-screen pass must not end that pass.
    FramebufferObject();
    virtual ~FramebufferObject();
    FramebufferObject(const FramebufferObject&) = delete;
    FramebufferObject& operator=(const FramebufferObject&) = delete;

    // Binds and pushes, unless this object is already the top (then nothing).
    void Bind();
    // Pops and binds the new top when it is another framebuffer.
    void Unbind();

    virtual void AttachTexture(GLenum attachment, GLenum target, GLuint texture, int mip_level = 0,
                               int z_slice = 0);
    virtual void AttachRenderBuffer(GLenum attachment, GLuint renderbuffer);
    // GL_TEXTURE, GL_RENDERBUFFER_EXT or GL_NONE; 0 while the framebuffer has
    // no attachment at all.
    GLenum GetAttachedType(GLenum attachment);
    GLuint GetAttachedId(GLenum attachment);
    GLint GetAttachedMipLevel(GLenum attachment);
    GLint GetAttachedCubeFace(GLenum attachment);
    GLint GetAttachedZSlice(GLenum attachment);
    void Unattach(GLenum attachment);

    GLuint GetId() const { return fbo_id; }

    // Forgets every entry, leaves only 0 and binds the window-system framebuffer.
    static void Disable();
    static GLint GetMaxColorAttachments();

protected:
    // Bind that always pushes, so that GuardedUnbind can pop unconditionally.
    void GuardedBind();
    void GuardedUnbind();
    void FramebufferTextureND(GLenum attachment, GLenum target, GLuint texture, int mip_level, int z_slice);
    static GLuint GenerateFboId();

    GLuint fbo_id = 0;
};

class Renderbuffer {
public:
    Renderbuffer();
    Renderbuffer(GLenum internal_format, int width, int height);
    ~Renderbuffer();
    Renderbuffer(const Renderbuffer&) = delete;
    Renderbuffer& operator=(const Renderbuffer&) = delete;

    void Bind();
    void Unbind();
    // Sizes above the GL limit are reported on stderr and allocate nothing.
    void Set(GLenum internal_format, int width, int height);
    GLuint GetId() const { return buffer_id; }
    static GLint GetMaxSize();

private:
    static GLuint CreateBufferId();
    GLuint buffer_id = 0;
};

// Reads a rectangle of the current read buffer into one of two pixel-pack
// buffers while handing back the other, mapped: large reads are one call
// behind and never stall on the frame in flight. A 1 x 1 reader reads twice
// per call and so answers with the pixel of this call. Until a real read is one
// call behind, the buffer handed back holds zeros.
class kvl_glpbograbber {
public:
    kvl_glpbograbber() = default;
    ~kvl_glpbograbber();
    kvl_glpbograbber(const kvl_glpbograbber&) = delete;
    kvl_glpbograbber& operator=(const kvl_glpbograbber&) = delete;

    // format: pixel format of the read (type GL_UNSIGNED_BYTE); the buffers
    // hold 4 bytes per pixel whatever it is. The same size keeps the buffers;
    // another size makes new ones, and a size without area frees them.
    void init(wxSize size, GLenum format);
    // The returned buffer stays bound and mapped until unmap_unbind (or the
    // next call). Null when mapping fails or there are no buffers.
    unsigned char* bind_read_map(wxPoint origin);
    unsigned char* bind_read_map() { return bind_read_map(wxPoint(0, 0)); }
    void unmap_unbind();

    wxSize get_size() const { return m_size; }
    GLenum get_format() const { return m_format; }

private:
    void free_buffers();

    wxSize m_size{0, 0};
    GLenum m_format = GL_BGRA;
    GLuint m_buffers[2] = {0, 0};
    int64_t m_readcounter = 0;
};

// Draws a region of the texture bound to GL_TEXTURE_2D into its own framebuffer
// at a fixed pixel size and reads it back one call behind (the pixel grabbers
// sample the output for DMX this way).
class kvl_framebuffer_grabber {
public:
    kvl_framebuffer_grabber();
    virtual ~kvl_framebuffer_grabber();
    kvl_framebuffer_grabber(const kvl_framebuffer_grabber&) = delete;
    kvl_framebuffer_grabber& operator=(const kvl_framebuffer_grabber&) = delete;

    virtual void init(wxSize size);
    // from, to: texture coordinates of the region. Nothing for a size without area.
    // The framebuffer bound before is bound again afterwards.
    void grab_1(wxRealPoint from, wxRealPoint to);
    // Copies the result of the previous grab_1 (rows bottom-up) into dst:
    // width x height x 4 bytes RGBA with rgba_output, else x 3 bytes RGB.
    // Copies nothing when no result is held; the result is then given up.
    void grab_2(unsigned char* dst);

    wxSize get_size() const { return m_size; }

    uint8_t rgba_output = 1;

private:
    wxSize m_size{0, 0};
    FramebufferObject m_framebuffer;
    unsigned char* m_mapped = nullptr;
    kvl_glpbograbber m_reader;
};

// Byte size of one compressed image, counted in whole 4 x 4 blocks: DXT1 and
// RGTC1 8 bytes a block (at least 8), DXT3, DXT5 and BPTC 16 (at least 16),
// 0 for formats it does not know. depth is not used.
unsigned mesa_compressed_texture_size(int width, int height, int depth, GLenum format);
