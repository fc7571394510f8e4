#pragma once
// A small preview image for objects that show one in the interface (clips,
// layers, tracks, patches, the output renderer): a pool texture into which the
// object's current image is drawn through one framebuffer object shared by all
// previewable objects. The preview is also encoded as JPEG, for thumbnails and
// for answering OSC snapshot requests on "/kvl/reply".
// Main thread only, with the main GL context current.
#include <GL/glew.h>

#include <cstdint>

#include <wx/gdicmn.h>
#include <wx/string.h>

class FramebufferObject;
struct FIMEMORY;
namespace osc {
class ReceivedMessage;
}

class kvl_previewable {
public:
    // The first live object creates the shared framebuffer object (or, made
    // while no GL context is current, the first preview drawn).
    kvl_previewable();
    // The last live object deletes it; the texture and the JPEG are given back.
    virtual ~kvl_previewable();
    kvl_previewable(const kvl_previewable&) = delete;
    kvl_previewable& operator=(const kvl_previewable&) = delete;

    // The derived class draws its current image into the preview at that size
    // (usually through make_preview(source, size, fx)); fx asks for its effects.
    // An override hides the other make_preview overloads: derived classes say
    // `using kvl_previewable::make_preview;`.
    virtual void make_preview(wxSize size, unsigned char fx) = 0;
    // Binds the preview texture to GL_TEXTURE_2D (taking one from the pool
    // when the preview has a size but no texture yet).
    virtual void bind_preview();
    // Called with 1 before and 0 after the source is drawn when effects are
    // asked for.
    virtual void preview_apply_fx(unsigned char start);

    static wxSize get_preview_default_size() { return wxSize(128, 128); }

    // The media cache's black texture while the preview has no size; else the
    // preview texture, taken from the pool when there is none (its content is
    // undefined until a preview is drawn).
    GLuint get_preview_texture();
    bool preview_ok() const;
    // Gives the texture back to the pool: no preview until the next make_preview.
    void invalidate_preview();

    // The virtual make_preview at the default size, without effects.
    void make_preview();
    // Draws source into the preview at |size|; a negative side mirrors the
    // image on that axis. Nothing when source is no real texture.
    void make_preview(GLuint source, wxSize size, unsigned char fx);
    void make_preview(GLuint source, unsigned char fx);

    // Encodes the preview as JPEG (quality 25). data stays owned by this object
    // until clear_fimem, the next encoding or the destructor. False (data null,
    // length 0) when there is no preview to encode or encoding fails.
    bool preview_generate_jpeg_blob(unsigned char** data, uint32_t* length);
    void clear_fimem();

    // Answers a snapshot request: one bundle stamped with the frame clock,
    // holding "/kvl/reply" with the tag (when not empty), the request's address,
    // the frame clock and the JPEG as a blob, sent through the reply channel.
    void oscsendsnapshot(const osc::ReceivedMessage& request, const wxString& tag);
    // A "preview" command (any case) after the id string: answers it with the
    // snapshot and says true; anything else is left to the caller.
    bool osc_answer_preview(const osc::ReceivedMessage& request, const wxString& idstring);

    wxSize preview_size{0, 0};
    GLuint preview_texture;
    FIMEMORY* preview_jpeg = nullptr;

    static inline FramebufferObject* fbo = nullptr;
    static inline uint32_t fbo_refcount = 0;

protected:
    // 0 and the media cache's black textures are no real preview.
    static bool is_real_texture(GLuint texture);
    // The shared framebuffer object, once a GL context is current.
    static void make_fbo_if_gl();
};
