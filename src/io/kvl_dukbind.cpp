/*
 * Binds shared C++ objects and functions to the Duktape script engine. A script object carries a
 * heap-allocated shared_ptr and the address of its class_info under hidden keys; its finalizer
 * releases the former, and this_native checks the latter before giving the object out. Helpers
 * report failure by C++ exceptions, which run_guarded turns into script errors once the C++ frames
 * have unwound. Engine work that may raise while C++ objects are alive goes through duk_safe_call
 * and comes back as pending_error. define_class has to run before anything else uses a class,
 * because it creates the prototype the others fetch.
 */
#include "io/kvl_dukbind.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace kvl_duk {

namespace {

// Hidden keys (a leading 0xFF byte): scripts cannot name them.
constexpr const char* native_key = "\xFF" "kvl_native";
// Holds the address of the class_info, compared by identity, so each class needs one class_info
// that outlives its script objects.
constexpr const char* tag_key = "\xFF" "kvl_class";
constexpr size_t message_size = 256;

// Counts only unexpected exceptions; type_error, script_error and pending_error leave it alone.
uint64_t failures = 0;

// Prototypes are found by name, so two classes with the same name would share one stash entry.
std::string stash_key(const class_info& c)
{
    return std::string("kvl_class:") + c.name;
}

void copy_message(char (&out)[message_size], const char* text)
{
    // strncpy writes no terminator when the text fills the space, hence the explicit zero. Longer
    // text is cut to 255 bytes.
    std::strncpy(out, text ? text : "", message_size - 1);
    out[message_size - 1] = '\0';
}

// Pushes the class's prototype; the caller pops it.
void push_prototype(duk_context* ctx, const class_info& c)
{
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, stash_key(c).c_str());
    duk_remove(ctx, -2);
}

// Frees the native object of a collected script object.
duk_ret_t finalize_native(duk_context* ctx)
{
    // The lookup pushes a value even when the key is missing, so both branches pop.
    if (duk_get_prop_string(ctx, 0, native_key)) {
        auto* holder = static_cast<std::shared_ptr<void>*>(duk_get_pointer(ctx, -1));
        duk_pop(ctx);
        if (holder) {
            // The pointer is cleared before the delete, so a second finalizer run on this object
            // finds null and does not free the holder twice.
            duk_push_pointer(ctx, nullptr);
            duk_put_prop_string(ctx, 0, native_key);
            // This gives up one share; the native object itself dies only when no other shared_ptr
            // holds it.
            delete holder;
        }
    } else {
        duk_pop(ctx);
    }
    return 0;
}

// Passed through the engine as udata. The attached flag tells who owns the holder after the call:
// the script object's finalizer when true, the C++ caller when false.
struct attach_job {
    const class_info* c;
    std::shared_ptr<void>* holder;
    bool attached;
};

// Object at -1: prototype, finalizer, tag, and the native pointer last, so
// that a failure before it leaves the holder to the caller.
duk_ret_t attach_at_top(duk_context* ctx, void* udata)
{
    auto* job = static_cast<attach_job*>(udata);
    duk_push_c_function(ctx, &finalize_native, 1);
    duk_set_finalizer(ctx, -2);
    duk_push_pointer(ctx, const_cast<class_info*>(job->c));
    duk_put_prop_string(ctx, -2, tag_key);
    duk_push_pointer(ctx, job->holder);
    duk_put_prop_string(ctx, -2, native_key);
    // Set only after the last step that can raise.
    job->attached = true;
    return 0;
}

// For use inside a constructor call: the object made by new already has its prototype from the
// constructor, so none is set here.
duk_ret_t attach_to_this(duk_context* ctx, void* udata)
{
    duk_push_this(ctx);
    attach_at_top(ctx, udata);
    duk_pop(ctx);
    return 0;
}

duk_ret_t push_new_native(duk_context* ctx, void* udata)
{
    auto* job = static_cast<attach_job*>(udata);
    duk_push_object(ctx);
    push_prototype(ctx, *job->c);
    duk_set_prototype(ctx, -2);
    attach_at_top(ctx, udata);
    return 1;
}

// Runs how under duk_safe_call, so that an engine error returns here instead of jumping past the
// holder. The holder is deleted before the throw, as nothing else would free it.
void attach(duk_context* ctx, const class_info& c, std::shared_ptr<void> object, duk_safe_call_function how,
            duk_idx_t nrets)
{
    attach_job job{&c, new std::shared_ptr<void>(std::move(object)), false};
    const duk_int_t rc = duk_safe_call(ctx, how, &job, 0, nrets);
    if (!job.attached)
        delete job.holder;
    if (rc != DUK_EXEC_SUCCESS)
        throw pending_error{};
}

// The exception must not reach the engine's C frames, so this is registered through guarded.
duk_ret_t readonly_setter(duk_context*)
{
    throw type_error("property is read-only");
}

constexpr uint32_t replacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate half, and does not check it. Example:
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

uint64_t native_failures()
{
    return failures;
}

void reset_native_failures()
{
    failures = 0;
}

// Runs b and raises its failure as a script error. The raise waits until after the handlers, so
// the exception object is already destroyed when the engine jumps away; that is why the message is
// copied into a plain array.
duk_ret_t run_guarded(duk_context* ctx, body b)
{
    // Only trivially destructible locals here: the engine's error raise
    // jumps out of this frame.
    enum { ok, type, error, native, pending } kind = ok;
    char message[message_size] = {};
    duk_ret_t r = 0;
    try {
        r = b(ctx);
    } catch (const type_error& e) {
        kind = type;
        copy_message(message, e.what());
    } catch (const script_error& e) {
        kind = error;
        copy_message(message, e.what());
    } catch (const pending_error&) {
        kind = pending;
    } catch (const std::exception& e) {
        kind = native;
        copy_message(message, e.what());
    } catch (...) {
        kind = native;
        copy_message(message, "unknown failure");
    }
    switch (kind) {
    case ok:
        return r;
    case type:
        // The message goes through "%s" so that percent signs in it are not read as formats.
        return duk_type_error(ctx, "%s", message);
    case error:
        return duk_generic_error(ctx, "%s", message);
    case native:
        // Counted first, because the raise does not return.
        ++failures;
        return duk_generic_error(ctx, "native failure: %s", message);
    case pending:
        // duk_throw raises the value on the stack top. Where a helper asked duk_safe_call for one
        // result, that is the engine's own error object, so the script sees the original error.
        return duk_throw(ctx);
    }
    return 0;
}

// Makes valid UTF-8 from engine strings, which may hold surrogate halves encoded as three bytes
// each. Example: ED A0 BD ED B8 80 decodes to D83D and DE00, which join to 0x1F600 and come out as
// F0 9F 98 80. Bytes that decode to nothing become U+FFFD.
std::string utf8_of(const char* bytes, size_t n)
{
    std::string out;
    if (!bytes || n == 0)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    out.reserve(n);
    // One character at `at`: its length in bytes, 0 when the bytes there are
    // none. Encoded halves (U+D800..U+DFFF) are taken as characters here and
    // sorted out by the caller.
    auto decode = [&](size_t at, uint32_t& cp) -> size_t {
        const unsigned char c = p[at];
        size_t len = 0;
        if (c < 0x80) {
            cp = c;
            return 1;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return 0;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (at + len > n)
            return 0;
        for (size_t k = 1; k < len; ++k) {
            if ((p[at + k] & 0xC0) != 0x80)
                return 0;
            cp = (cp << 6) | (p[at + k] & 0x3F);
        }
        // Smallest code point allowed for each length, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, below 0x80, and ends up as two replacement characters.
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF)
            return 0;
        return len;
    };
    size_t i = 0;
    while (i < n) {
        uint32_t cp = 0;
        const size_t len = decode(i, cp);
        if (len == 0) {
            append_utf8(out, replacement);
            // Moves on by one byte only, so a good character right after a broken lead byte is
            // kept.
            ++i;
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            const size_t len2 = i + len < n ? decode(i + len, low) : 0;
            if (len2 != 0 && low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                i += len + len2;
                continue;
            }
            // Only the lone high half is consumed; whatever follows is decoded by itself in the
            // next round.
            append_utf8(out, replacement);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            out.append(bytes + i, len);
        }
        i += len;
    }
    return out;
}

// FromUTF8 gives an empty string for invalid input, so the bytes are repaired first and one bad
// byte does not lose the whole text.
wxString to_wx(const char* bytes, size_t n)
{
    const std::string utf8 = utf8_of(bytes, n);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::string to_utf8(const wxString& text)
{
    return text.utf8_string();
}

int arg_count(duk_context* ctx)
{
    return int(duk_get_top(ctx));
}

// Nothing is converted: the string "5" is refused, and no script valueOf runs. Messages count
// arguments from 1, the index from 0.
double arg_number(duk_context* ctx, int i)
{
    if (i >= arg_count(ctx) || !duk_is_number(ctx, i))
        throw type_error("number required, argument " + std::to_string(i + 1));
    return duk_get_number(ctx, i);
}

int arg_int(duk_context* ctx, int i)
{
    const double v = arg_number(ctx, i);
    // The limits are exclusive and one beyond the int range, because the fraction is cut off
    // afterwards: 2147483647.9 passes as 2147483647, while 2147483648 is refused. NaN needs its
    // own test, as it would pass both comparisons.
    if (std::isnan(v) || v <= -2147483649.0 || v >= 2147483648.0)
        throw type_error("integer required, argument " + std::to_string(i + 1));
    return int(std::trunc(v));
}

// Uses the byte length from the engine, so text with embedded zeros is not cut short.
std::string arg_string(duk_context* ctx, int i)
{
    if (i >= arg_count(ctx) || !duk_is_string(ctx, i))
        throw type_error("string required, argument " + std::to_string(i + 1));
    duk_size_t n = 0;
    const char* s = duk_get_lstring(ctx, i, &n);
    return utf8_of(s, s ? n : 0);
}

wxString arg_wx(duk_context* ctx, int i)
{
    const std::string text = arg_string(ctx, i);
    return wxString::FromUTF8(text.data(), text.size());
}

namespace {

// The result vector belongs to the caller, so a raise that jumps out of read_array skips no
// destructor.
struct array_job {
    duk_idx_t index;
    size_t most;
    std::vector<double>* out;
    bool too_long;
};

duk_ret_t read_array(duk_context* ctx, void* udata)
{
    auto* job = static_cast<array_job*>(udata);
    duk_get_prop_string(ctx, job->index, "length");
    const double len = duk_is_number(ctx, -1) ? duk_get_number(ctx, -1) : 0;
    duk_pop(ctx);
    // Written as a negation so that NaN also leaves the result empty.
    if (!(len >= 0))
        return 0;
    // Compared as a double before the cast and the allocation, so a huge length costs no memory.
    if (len > double(job->most)) {
        job->too_long = true;
        return 0;
    }
    const size_t n = size_t(len);
    job->out->assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        duk_get_prop_index(ctx, job->index, duk_uarridx_t(k));
        // Elements that are not numbers keep the 0 from assign: [1, "2", 3] reads as 1, 0, 3.
        if (duk_is_number(ctx, -1))
            (*job->out)[k] = duk_get_number(ctx, -1);
        duk_pop(ctx);
    }
    return 0;
}

} // namespace

// Element reads can run script getters and raise, so they happen inside duk_safe_call. An
// excessive length comes back as a flag and is thrown only here, outside the engine's frames.
std::vector<double> arg_number_array(duk_context* ctx, int i, size_t most)
{
    if (i >= arg_count(ctx) || !duk_is_array(ctx, i))
        throw type_error("array required, argument " + std::to_string(i + 1));
    std::vector<double> out;
    array_job job{duk_idx_t(i), most, &out, false};
    if (duk_safe_call(ctx, &read_array, &job, 0, 1) != DUK_EXEC_SUCCESS)
        throw pending_error{};
    // Removes the one result slot requested above, which is filled even though read_array returns
    // nothing.
    duk_pop(ctx);
    if (job.too_long)
        throw script_error("array too long, argument " + std::to_string(i + 1));
    return out;
}

namespace {

struct string_job {
    std::string_view text;
};

duk_ret_t push_string_job(duk_context* ctx, void* udata)
{
    const auto* job = static_cast<const string_job*>(udata);
    duk_push_lstring(ctx, job->text.data(), job->text.size());
    return 1;
}

struct bytes_job {
    const std::vector<uint8_t>* bytes;
};

// Builds a plain script array of numbers, not a buffer: the bytes 1 and 255 become [1, 255].
duk_ret_t push_bytes_job(duk_context* ctx, void* udata)
{
    const auto* job = static_cast<const bytes_job*>(udata);
    duk_push_array(ctx);
    const std::vector<uint8_t>& b = *job->bytes;
    for (size_t k = 0; k < b.size(); ++k) {
        duk_push_uint(ctx, b[k]);
        duk_put_prop_index(ctx, -2, duk_uarridx_t(k));
    }
    return 1;
}

} // namespace

// The view is read during the call only, so the text need not outlive it. On success one string is
// left on the stack.
void push_string(duk_context* ctx, std::string_view utf8)
{
    string_job job{utf8};
    if (duk_safe_call(ctx, &push_string_job, &job, 0, 1) != DUK_EXEC_SUCCESS)
        throw pending_error{};
}

void push_byte_array(duk_context* ctx, const std::vector<uint8_t>& bytes)
{
    bytes_job job{&bytes};
    if (duk_safe_call(ctx, &push_bytes_job, &job, 0, 1) != DUK_EXEC_SUCCESS)
        throw pending_error{};
}

// The function goes to the engine as it is, so one whose body throws C++ exceptions has to be
// wrapped with guarded first.
void register_function(duk_context* ctx, const char* name, duk_c_function f, duk_idx_t nargs)
{
    duk_push_c_function(ctx, f, nargs);
    duk_put_global_string(ctx, name);
}

// Calling this again for the same name puts a fresh, empty prototype in the stash, so methods
// added before are not on it. Without a constructor, scripts get no global to call, and objects
// come from push_native.
void define_class(duk_context* ctx, const class_info& c, duk_c_function constructor)
{
    duk_push_heap_stash(ctx);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, stash_key(c).c_str());
    duk_pop(ctx);
    if (!constructor)
        return;
    duk_push_c_function(ctx, constructor, 0);
    // The constructor shares the stashed prototype, so methods added later reach objects made by
    // new and by push_native alike.
    push_prototype(ctx, c);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_global_string(ctx, c.name);
}

void add_method(duk_context* ctx, const class_info& c, const char* name, duk_c_function f, duk_idx_t nargs)
{
    push_prototype(ctx, c);
    duk_push_c_function(ctx, f, nargs);
    duk_put_prop_string(ctx, -2, name);
    duk_pop(ctx);
}

void add_readonly_property(duk_context* ctx, const class_info& c, const char* name, duk_c_function getter)
{
    push_prototype(ctx, c);
    duk_push_string(ctx, name);
    duk_push_c_function(ctx, getter, 0);
    // An accessor without a setter would let non-strict scripts assign to it silently; this one
    // raises a type error.
    duk_push_c_function(ctx, &guarded<&readonly_setter>, 1);
    // At -4 lies the prototype, below name, getter and setter. The call consumes those three and
    // leaves the prototype for the pop.
    duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_ENUMERABLE);
    duk_pop(ctx);
}

void attach_native(duk_context* ctx, const class_info& c, std::shared_ptr<void> object)
{
    attach(ctx, c, std::move(object), &attach_to_this, 0);
}

void push_native(duk_context* ctx, const class_info& c, std::shared_ptr<void> object)
{
    attach(ctx, c, std::move(object), &push_new_native, 1);
}

// Returns a borrowed pointer; the holder in the script object keeps its share. The stack is back
// to its former height before the throw.
void* this_native(duk_context* ctx, const class_info& c)
{
    duk_push_this(ctx);
    void* object = nullptr;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, tag_key);
        // The tag is compared before the pointer is used, since a script can call a method on an
        // object of another class and the void pointer would then be cast to the wrong type.
        const bool same = duk_get_pointer(ctx, -1) == &c;
        duk_pop(ctx);
        if (same) {
            duk_get_prop_string(ctx, -1, native_key);
            if (auto* holder = static_cast<std::shared_ptr<void>*>(duk_get_pointer(ctx, -1)))
                object = holder->get();
            duk_pop(ctx);
        }
    }
    duk_pop(ctx);
    if (!object)
        throw type_error(std::string("not a ") + c.name + " object");
    return object;
}

} // namespace kvl_duk
