#pragma once
// The class of the scripts' global object `kvl`: frame and canvas values,
// the last input values, DMX, MIDI and OSC output, screenshots, PJLink and
// the widget and grabber proxies. It holds nothing: every call reads the
// system anew. Registered with the heap by kvl_js_engine; main thread only,
// inside the script call that invokes it.
#include <string>

#include <wx/string.h>

#include "duktape/kvl_duktape.h"
#include "io/kvl_dukbind.h"

class duk_proxy_kvl {
public:
    duk_proxy_kvl() = default;
    duk_proxy_kvl(const duk_proxy_kvl&) = delete;
    duk_proxy_kvl& operator=(const duk_proxy_kvl&) = delete;

    static const kvl_duk::class_info info;
    // The global constructor (visible on the heap's own global only), the
    // six read-only properties and the eleven methods.
    static void register_class(duk_context* heap);

    int width() const;
    int height() const;
    int outwidth() const;
    int outheight() const;
    int millis() const;
    int framecounter() const;
    double dmx(int a, int b) const;
    double midi(int a, int b) const;
    // The key code as an int: 340 is key 340, not a character.
    double keyboard(int a, int c) const;
    bool send_dmx(int a, int b) const;
    bool send_midi(int a, int b, float x) const;
    void makescreenshot(const wxString& path) const;
    void makesectionscreenshot(const wxString& path, int x, int y, int w, int h) const;
    // One PJLink command on a short-lived worker, waited for at most the
    // running call's remaining budget. An empty credential takes the
    // host's password from the per-user PJLink store.
    bool pjlink(const std::string& action, const std::string& host, const std::string& credential) const;

    // The path of a screenshot: the path given, or the Desktop file named
    // after the frame counter.
    static wxString create_screenshot_path(const wxString& path);

    // The PJLink port; tests point it at their fake projector.
    static inline int pjlink_port = 4352;
    static constexpr const char* osc_too_big_text = "send_osc: message too big for the OSC buffer";
};
