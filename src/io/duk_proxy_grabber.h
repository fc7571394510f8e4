#pragma once
// A script's handle on one keystone element, found by its name when
// `kvl.grabber` made it, to read a pixel grabber's pixels. The element is
// reached through the mapping's services (kvl_iobase::services), which the
// application installs. Held by the heap like the widget proxy. Main thread
// only.
#include <cstdint>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "duktape/kvl_duktape.h"
#include "io/kvl_dukbind.h"
#include "widgets/kvl_ptr.h"

class kvl_keystone2element;

class duk_proxy_grabber {
public:
    // The first element of the keystone's order with exactly this name.
    explicit duk_proxy_grabber(const wxString& name);
    duk_proxy_grabber(const duk_proxy_grabber&) = delete;
    duk_proxy_grabber& operator=(const duk_proxy_grabber&) = delete;

    static const kvl_duk::class_info info;
    static void register_class(duk_context* heap);

    bool isvalid() const;
    wxSize grab_size() const;
    // width x height x 4 bytes as the element fills them; empty when invalid.
    std::vector<uint8_t> getData() const;

    // Grabs larger than this are refused (empty data): a script array of
    // that many numbers would not fit the heap's cap.
    static constexpr int64_t most_pixels = int64_t(4096) * 4096;

    kvl_wptr<kvl_keystone2element> element;
};
