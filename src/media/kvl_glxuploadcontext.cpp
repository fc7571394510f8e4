/*
 * Builds a second GLX context that shares objects with the context current at creation, and ties
 * it to the same drawable. The creating thread calls create, which gives up at the first missing
 * piece and returns null with a reason. The worker then brackets its GL work with make_current and
 * release_current, so that the context is current nowhere when the destructor destroys it.
 */
#include "media/kvl_glxuploadcontext.h"

#include <GL/glx.h>

struct kvl_glxuploadcontext::t_glx {
    // Display and drawable are borrowed, so both must outlast every make_current; the context
    // alone is owned.
    Display* display = nullptr;
    GLXDrawable drawable = 0;
    GLXContext context = nullptr;
};

namespace {

// The configuration of the context current now, so that the new context fits
// its drawable; else one of the window, RGBA and double-buffered kind.
GLXFBConfig choose_config(Display* display, GLXContext main)
{
    int id = 0;
    int count = 0;
    // When the query fails or yields 0, control falls through to the general request below.
    if (glXQueryContext(display, main, GLX_FBCONFIG_ID, &id) == Success && id != 0) {
        const int same[] = {GLX_FBCONFIG_ID, id, None};
        if (GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), same, &count)) {
            // The handle is copied out before XFree, which releases the list but leaves the
            // configuration itself valid.
            const GLXFBConfig c = count > 0 ? configs[0] : nullptr;
            XFree(configs);
            if (c)
                return c;
        }
    }
    const int wanted[] = {
        GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, True, None};
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    if (!configs)
        return nullptr;
    const GLXFBConfig c = count > 0 ? configs[0] : nullptr;
    XFree(configs);
    return c;
}

} // namespace

std::unique_ptr<kvl_glxuploadcontext> kvl_glxuploadcontext::create(wxString* why)
{
    const auto fail = [why](const char* text) {
        if (why)
            *why = wxString::FromUTF8(text);
        return nullptr;
    };
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const GLXContext main = glXGetCurrentContext();
    if (!display || !drawable || !main)
        return fail("no GLX context is current");
    const GLXFBConfig config = choose_config(display, main);
    if (!config)
        return fail("no frame-buffer configuration");
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (!visual)
        return fail("no visual");
    // Here main is the share partner, and True asks for a direct context.
    const GLXContext context = glXCreateContext(display, visual, main, True);
    XFree(visual);
    if (!context)
        return fail("no shared context");
    std::unique_ptr<kvl_glxuploadcontext> made(new kvl_glxuploadcontext());
    made->glx = std::make_unique<t_glx>();
    made->glx->display = display;
    made->glx->drawable = drawable;
    made->glx->context = context;
    return made;
}

kvl_glxuploadcontext::~kvl_glxuploadcontext()
{
    if (glx && glx->context)
        glXDestroyContext(glx->display, glx->context);
}

bool kvl_glxuploadcontext::make_current()
{
    return glXMakeCurrent(glx->display, glx->drawable, glx->context) == True;
}

void kvl_glxuploadcontext::release_current()
{
    // None and a null context belong together; GLX refuses one without the other.
    glXMakeCurrent(glx->display, None, nullptr);
}
