#pragma once
// A second direct GLX context that shares its objects with the GL context
// current where it is made, for a worker thread that fills pixel buffers and
// textures on its own. Made and destroyed on the GL thread (with the main
// context current); made current and released by the one worker that uses it.
#include <wx/string.h>

#include <memory>

class kvl_glxuploadcontext {
public:
    // Null when no GLX context is current here or no shared context can be
    // made; the reason in *why.
    static std::unique_ptr<kvl_glxuploadcontext> create(wxString* why = nullptr);
    // The context must not be current on any thread any more.
    ~kvl_glxuploadcontext();
    kvl_glxuploadcontext(const kvl_glxuploadcontext&) = delete;
    kvl_glxuploadcontext& operator=(const kvl_glxuploadcontext&) = delete;

    // Worker: makes the context current on the drawable it was made for.
    bool make_current();
    // Worker: no context current on this thread any more.
    void release_current();

private:
    kvl_glxuploadcontext() = default;
    struct t_glx;
    std::unique_ptr<t_glx> glx;
};
