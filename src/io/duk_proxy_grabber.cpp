/*
 * Gives scripts the pixels of one keystone element. The constructor looks the name up once and
 * keeps only a handle; the script functions then ask that handle again on each call, so an element
 * that has gone shows up as invalid, as size 0 x 0 and as empty data.
 */
#include "io/duk_proxy_grabber.h"

#include "io/kvl_iobase.h"

const kvl_duk::class_info duk_proxy_grabber::info{"duk_proxy_grabber"};

namespace {

using namespace kvl_duk;

duk_proxy_grabber& self(duk_context* ctx)
{
    return this_as<duk_proxy_grabber>(ctx, duk_proxy_grabber::info);
}

duk_ret_t js_isvalid(duk_context* ctx)
{
    duk_push_boolean(ctx, self(ctx).isvalid());
    return 1;
}

duk_ret_t size_x(duk_context* ctx)
{
    duk_push_number(ctx, self(ctx).grab_size().x);
    return 1;
}

duk_ret_t size_y(duk_context* ctx)
{
    duk_push_number(ctx, self(ctx).grab_size().y);
    return 1;
}

duk_ret_t get_data(duk_context* ctx)
{
    const std::vector<uint8_t> data = self(ctx).getData();
    push_byte_array(ctx, data);
    return 1;
}

} // namespace

duk_proxy_grabber::duk_proxy_grabber(const wxString& name)
{
    if (kvl_iobase::services.keystone_element)
        element = kvl_iobase::services.keystone_element(name);
}

void duk_proxy_grabber::register_class(duk_context* heap)
{
    define_class(heap, info, nullptr);
    add_method(heap, info, "isvalid", &guarded<&js_isvalid>, 0);
    add_method(heap, info, "getGrabSizeX", &guarded<&size_x>, 0);
    add_method(heap, info, "getGrabSizeY", &guarded<&size_y>, 0);
    add_method(heap, info, "getData", &guarded<&get_data>, DUK_VARARGS);
}

bool duk_proxy_grabber::isvalid() const
{
    return element.get() != nullptr;
}

wxSize duk_proxy_grabber::grab_size() const
{
    if (!element.get() || !kvl_iobase::services.grab_size)
        return wxSize(0, 0);
    const wxSize s = kvl_iobase::services.grab_size(*element.get());
    // The product is taken in 64 bits because two large ints could overflow. 4096 x 4096 and 8192
    // x 2048 are just accepted; one more row is refused.
    if (s.x <= 0 || s.y <= 0 || int64_t(s.x) * s.y > most_pixels)
        return wxSize(0, 0);
    return s;
}

std::vector<uint8_t> duk_proxy_grabber::getData() const
{
    const wxSize s = grab_size();
    // A non-empty buffer implies a live element, since grab_size() gives 0 x 0 without one. 1920 x
    // 1080 makes 8294400 bytes, left zero when no grab_data service is installed.
    std::vector<uint8_t> data(size_t(s.x) * size_t(s.y) * 4, 0);
    if (!data.empty() && kvl_iobase::services.grab_data)
        kvl_iobase::services.grab_data(*element.get(), data.data());
    return data;
}
