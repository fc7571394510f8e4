/*
 * Connects the script object `kvl` to the running system. The free functions read the script's
 * arguments, call a method of duk_proxy_kvl and push its result; the methods forward to widget
 * statics, kvl_iobase, its services or PJLink. OSC output and the two proxy makers do their work
 * in the free functions themselves. register_class() ties names to functions and has to run on a
 * heap before scripts there can use them. A missing screenshot service or OSC server makes the
 * call do nothing instead of failing.
 */
#include "io/duk_proxy_kvl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "io/duk_proxy_grabber.h"
#include "io/duk_proxy_widget.h"
#include "io/kvl_iobase.h"
#include "io/kvl_jsengine.h"
#include "io/kvl_osc.h"
#include "io/kvl_pjlink.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

const kvl_duk::class_info duk_proxy_kvl::info{"duk_proxy_kvl"};

namespace {

using namespace kvl_duk;

duk_proxy_kvl& self(duk_context* ctx)
{
    return this_as<duk_proxy_kvl>(ctx, duk_proxy_kvl::info);
}

duk_ret_t construct(duk_context* ctx)
{
    if (!duk_is_constructor_call(ctx))
        throw type_error("duk_proxy_kvl is a constructor");
    attach_native(ctx, duk_proxy_kvl::info, std::make_shared<duk_proxy_kvl>());
    return 0;
}

// One callback is stamped out per getter: the member pointer is a template argument because
// Duktape takes a plain function pointer, which has no room for it.
template <int (duk_proxy_kvl::*P)() const> duk_ret_t property(duk_context* ctx)
{
    duk_push_int(ctx, (self(ctx).*P)());
    return 1;
}

duk_ret_t js_dmx(duk_context* ctx)
{
    auto& k = self(ctx);
    const int a = arg_int(ctx, 0), b = arg_int(ctx, 1);
    duk_push_number(ctx, k.dmx(a, b));
    return 1;
}

duk_ret_t js_midi(duk_context* ctx)
{
    auto& k = self(ctx);
    const int a = arg_int(ctx, 0), b = arg_int(ctx, 1);
    duk_push_number(ctx, k.midi(a, b));
    return 1;
}

duk_ret_t js_keyboard(duk_context* ctx)
{
    auto& k = self(ctx);
    const int a = arg_int(ctx, 0), c = arg_int(ctx, 1);
    duk_push_number(ctx, k.keyboard(a, c));
    return 1;
}

duk_ret_t js_send_dmx(duk_context* ctx)
{
    auto& k = self(ctx);
    const int a = arg_int(ctx, 0), b = arg_int(ctx, 1);
    duk_push_boolean(ctx, k.send_dmx(a, b));
    return 1;
}

duk_ret_t js_send_midi(duk_context* ctx)
{
    auto& k = self(ctx);
    const int a = arg_int(ctx, 0), b = arg_int(ctx, 1);
    const double x = arg_number(ctx, 2);
    duk_push_boolean(ctx, k.send_midi(a, b, float(x)));
    return 1;
}

// The letters' values: strings for "i", "d" and "c" (numbers too for "i" and
// "d"), an array of numbers for "b".
void write_value(duk_context* ctx, osc::OutboundPacketStream& p, char letter, int i)
{
    switch (letter) {
    case 'i': {
        long v = 0;
        if (duk_is_number(ctx, i)) {
            const double d = duk_get_number(ctx, i);
            // Clamped before the cast, since converting a double beyond the target's range is
            // undefined. 3e9 becomes 2147483647; NaN and the infinities become 0.
            v = std::isfinite(d) ? long(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
        } else {
            // strtol reads the leading digits and ignores the rest: "12abc" gives 12, and text
            // without a number gives 0.
            v = std::strtol(arg_string(ctx, i).c_str(), nullptr, 10);
        }
        // A long can have 64 bits, so text such as "3000000000" still needs cutting to the 32 bits
        // OSC carries, here to 2147483647.
        p << osc::int32(std::clamp<long>(v, INT32_MIN, INT32_MAX));
        break;
    }
    case 'd': {
        const double d = duk_is_number(ctx, i) ? duk_get_number(ctx, i)
                                               : std::strtod(arg_string(ctx, i).c_str(), nullptr);
        // Narrowed to a 32-bit float although the letter is "d": the receiver sees OSC type "f",
        // with about seven significant digits.
        p << float(d);
        break;
    }
    case 'c':
        p << arg_string(ctx, i).c_str();
        break;
    case 'b': {
        // The array length is limited by the size of the whole OSC buffer. An array within that
        // limit can still overflow it together with the address and other values; js_send_osc
        // catches that.
        const std::vector<double> numbers = arg_number_array(ctx, i, size_t(kvl_osc::getIPMTUSIZE()));
        std::vector<char> bytes(numbers.size());
        for (size_t k = 0; k < numbers.size(); ++k) {
            const double v = numbers[k];
            // Fractions are dropped and the rest is held to one byte: 3.9 gives 3, 300 gives 255,
            // -5 gives 0. NaN and the infinities give 0, as casting them would be undefined.
            bytes[k] = char(uint8_t(std::isfinite(v) ? std::clamp(std::trunc(v), 0.0, 255.0) : 0.0));
        }
        p << osc::Blob(bytes.data(), osc::osc_bundle_element_size_t(bytes.size()));
        break;
    }
    default:
        // Thrown halfway through the message, but nothing has been sent by then: js_send_osc hands
        // the stream over only after the last value.
        throw script_error(std::string("send_osc: unknown type letter ") + letter);
    }
}

duk_ret_t js_send_osc(duk_context* ctx)
{
    self(ctx);
    const int n = arg_count(ctx);
    if (n < 5)
        throw script_error("send_osc: host, port, address, letters and values expected");
    const wxString host = arg_wx(ctx, 0);
    const int port = arg_int(ctx, 1);
    const std::string address = arg_string(ctx, 2);
    const std::string letters = arg_string(ctx, 3);
    if (port < 1 || port > 65535)
        throw script_error("send_osc: port out of range");
    // Four fixed arguments plus one value per letter: letters "id" need exactly 6 arguments. With
    // the minimum of 5 above, a message without values is refused.
    if (size_t(n) != 4 + letters.size())
        throw script_error("send_osc: the values do not match the letters");
    // The stream writes into a buffer of fixed size and throws when it is full, so the size of a
    // message needs no calculation beforehand.
    osc::OutboundPacketStream p(kvl_osc::getIPMTU_SIZED_BUFFER(), size_t(kvl_osc::getIPMTUSIZE()));
    try {
        p << osc::BeginBundle(kvl_osc::getKVLOSCTime()) << osc::BeginMessage(address.c_str());
        for (size_t k = 0; k < letters.size(); ++k)
            write_value(ctx, p, letters[k], int(4 + k));
        // The message must be closed before the bundle around it; the stream completes their sizes
        // and type tags as they end.
        p << osc::EndMessage << osc::EndBundle;
    } catch (const osc::OutOfBufferMemoryException&) {
        throw script_error(duk_proxy_kvl::osc_too_big_text);
    }
    // The server pointer is loaded once, so the test and the call use the same one. Without a
    // server the script gets no error, though its arguments were still checked.
    if (kvl_osc* server = kvl_widget::osc.load())
        server->sendCore(host, port, p);
    return 0;
}

duk_ret_t js_makescreenshot(duk_context* ctx)
{
    auto& k = self(ctx);
    k.makescreenshot(arg_wx(ctx, 0));
    return 0;
}

duk_ret_t js_makesectionscreenshot(duk_context* ctx)
{
    auto& k = self(ctx);
    const wxString path = arg_wx(ctx, 0);
    // Read into locals so that the arguments are converted from left to right; written inside the
    // call, C++ would leave their order open.
    const int x = arg_int(ctx, 1), y = arg_int(ctx, 2), w = arg_int(ctx, 3), h = arg_int(ctx, 4);
    k.makesectionscreenshot(path, x, y, w, h);
    return 0;
}

duk_ret_t js_pjlink(duk_context* ctx)
{
    auto& k = self(ctx);
    const std::string action = arg_string(ctx, 0);
    const std::string host = arg_string(ctx, 1);
    const std::string credential = arg_string(ctx, 2);
    duk_push_boolean(ctx, k.pjlink(action, host, credential));
    return 1;
}

duk_ret_t js_widget(duk_context* ctx)
{
    self(ctx);
    const wxString path = arg_wx(ctx, 0);
    // Declared outside the block so that the handle outlives the resolver reference, which is
    // released before the script object is made.
    kvl_wptr<kvl_widget> found;
    {
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        found = resolver->lookup(path);
    }
    // A proxy is made even when the lookup found nothing. The script gets an object in either case
    // and asks its isvalid().
    push_native(ctx, duk_proxy_widget::info, std::make_shared<duk_proxy_widget>(found));
    return 1;
}

duk_ret_t js_grabber(duk_context* ctx)
{
    self(ctx);
    push_native(ctx, duk_proxy_grabber::info, std::make_shared<duk_proxy_grabber>(arg_wx(ctx, 0)));
    return 1;
}

} // namespace

void duk_proxy_kvl::register_class(duk_context* heap)
{
    // The number after each method is its argument count as Duktape sees it: missing ones arrive
    // as undefined and extra ones are dropped. send_osc takes a variable count because its letters
    // decide it.
    define_class(heap, info, &guarded<&construct>);
    add_readonly_property(heap, info, "width", &guarded<&property<&duk_proxy_kvl::width>>);
    add_readonly_property(heap, info, "height", &guarded<&property<&duk_proxy_kvl::height>>);
    add_readonly_property(heap, info, "outwidth", &guarded<&property<&duk_proxy_kvl::outwidth>>);
    add_readonly_property(heap, info, "outheight", &guarded<&property<&duk_proxy_kvl::outheight>>);
    add_readonly_property(heap, info, "millis", &guarded<&property<&duk_proxy_kvl::millis>>);
    add_readonly_property(heap, info, "framecounter", &guarded<&property<&duk_proxy_kvl::framecounter>>);
    add_method(heap, info, "dmx", &guarded<&js_dmx>, 2);
    add_method(heap, info, "midi", &guarded<&js_midi>, 2);
    add_method(heap, info, "keyboard", &guarded<&js_keyboard>, 2);
    add_method(heap, info, "send_dmx", &guarded<&js_send_dmx>, 2);
    add_method(heap, info, "send_midi", &guarded<&js_send_midi>, 3);
    add_method(heap, info, "send_osc", &guarded<&js_send_osc>, DUK_VARARGS);
    add_method(heap, info, "makescreenshot", &guarded<&js_makescreenshot>, 1);
    add_method(heap, info, "makesectionscreenshot", &guarded<&js_makesectionscreenshot>, 5);
    add_method(heap, info, "pjlink", &guarded<&js_pjlink>, 3);
    add_method(heap, info, "widget", &guarded<&js_widget>, 1);
    add_method(heap, info, "grabber", &guarded<&js_grabber>, 1);
}

int duk_proxy_kvl::width() const
{
    return int(kvl_widget::breite);
}

int duk_proxy_kvl::height() const
{
    return int(kvl_widget::hoehe);
}

int duk_proxy_kvl::outwidth() const
{
    return kvl_render_size().x;
}

int duk_proxy_kvl::outheight() const
{
    return kvl_render_size().y;
}

int duk_proxy_kvl::millis() const
{
    // Cut to 32 bits: wraps to negative after 2^31 ms.
    return int(int32_t(uint32_t(uint64_t(kvl_widget::millis.load()))));
}

int duk_proxy_kvl::framecounter() const
{
    // Same 32-bit cut as in millis(): after 2147483647 the next frame reads as -2147483648, so
    // scripts should compare differences, not absolute values.
    return int(int32_t(uint32_t(uint64_t(kvl_widget::framecounter))));
}

double duk_proxy_kvl::dmx(int, int b) const
{
    // Only the second argument selects the value; dmx(1, 7) and dmx(2, 7) read the same one.
    return kvl_iobase::DMX(b);
}

double duk_proxy_kvl::midi(int a, int b) const
{
    return kvl_iobase::Midi(a, b);
}

double duk_proxy_kvl::keyboard(int a, int c) const
{
    return kvl_iobase::Keyboard(a, c);
}

bool duk_proxy_kvl::send_dmx(int a, int b) const
{
    return kvl_iobase::send2DMX(a, b);
}

bool duk_proxy_kvl::send_midi(int a, int b, float x) const
{
    return kvl_iobase::send2Midi(a, b, 0, x);
}

wxString duk_proxy_kvl::create_screenshot_path(const wxString& path)
{
    if (!path.empty())
        return path;
    // The name changes only with the frame counter: at frame 120 it ends in
    // "kvl_jsscreenshot_120.png", and a second call without a path in that frame gets the same
    // name.
    return wxGetHomeDir() + "/Desktop/kvl_jsscreenshot_" +
           wxString::Format("%ld", long(kvl_widget::framecounter)) + ".png";
}

void duk_proxy_kvl::makescreenshot(const wxString& path) const
{
    const wxSize size = kvl_render_size();
    // A full screenshot is a section starting at 0, 0 with the render size, so both kinds share
    // the path rule and the service check.
    makesectionscreenshot(path, 0, 0, size.x, size.y);
}

void duk_proxy_kvl::makesectionscreenshot(const wxString& path, int x, int y, int w, int h) const
{
    if (kvl_iobase::services.screenshot)
        kvl_iobase::services.screenshot(create_screenshot_path(path), wxRect(x, y, w, h));
}

bool duk_proxy_kvl::pjlink(const std::string& action, const std::string& host, const std::string& credential) const
{
    // An unknown action ends here with false, before a worker is started or the projector
    // contacted.
    const auto command = kvl_pjlink::command_of(action);
    if (!command)
        return false;
    return kvl_pjlink::run_on_worker(host, pjlink_port, credential, *command, kvl_js_engine::remaining());
}
