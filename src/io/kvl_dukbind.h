#pragma once
// Our binding helpers on the engine's C API: global functions, classes with a
// constructor, methods and read-only properties, native objects held through
// shared ownership, argument checks and text conversion.
//
// The engine reports script errors by a long jump, which must never cross a
// C++ frame that holds objects with destructors. So a native function is
// written as a `kvl_duk::native` body that throws C++ exceptions instead:
// the wrapper `kvl_duk::guarded` catches them after every C++ object of the
// body is gone and only then raises the script error. Inside a body, read
// arguments with the arg_* helpers (they check the type and do not run
// script code) and push anything that allocates with the push_* helpers
// (they run in a safe call, so that a refused allocation becomes an
// exception too). A C++ exception of the system's own code that reaches the
// wrapper is a native failure: it raises an Error and is counted in
// native_failures(), so that a caller can tell it from a script's own error.
//
// Main thread only, like the heap.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "duktape/kvl_duktape.h"

namespace kvl_duk {

// A script-visible TypeError raised by a body (wrong or missing argument).
struct type_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A script-visible Error raised by a body on purpose (send_osc's checks).
struct script_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The engine raised an error inside a safe call: its value is at the top
// of the stack and is thrown on once the body has ended.
struct pending_error {};

using body = duk_ret_t (*)(duk_context*);

// Native failures seen by guarded since the heap's creation.
uint64_t native_failures();

// The wrapper of a body; see above.
duk_ret_t run_guarded(duk_context* ctx, body b);
template <body B> duk_ret_t guarded(duk_context* ctx)
{
    return run_guarded(ctx, B);
}

// ---- text: the engine keeps a character beyond the basic plane as two
// encoded halves (CESU-8). Every string that leaves the engine passes through
// utf8_of: the halves joined into one character, a half without its partner
// and bytes that are no character each U+FFFD, so what goes out is valid UTF-8.
std::string utf8_of(const char* bytes, size_t n);
wxString to_wx(const char* bytes, size_t n);
std::string to_utf8(const wxString& text);

// ---- arguments of the running native function
int arg_count(duk_context* ctx);
double arg_number(duk_context* ctx, int i);
// A number truncated to an int; out of the int range is a type error.
int arg_int(duk_context* ctx, int i);
// A string argument as UTF-8 (utf8_of), and the same as a wxString.
std::string arg_string(duk_context* ctx, int i);
wxString arg_wx(duk_context* ctx, int i);
// A property of an object argument, read in a safe call (getters may run).
std::vector<double> arg_number_array(duk_context* ctx, int i, size_t most);

// ---- results (each leaves one value on the stack)
void push_string(duk_context* ctx, std::string_view utf8);
// An array of the bytes as numbers.
void push_byte_array(duk_context* ctx, const std::vector<uint8_t>& bytes);

// ---- registration
void register_function(duk_context* ctx, const char* name, duk_c_function f, duk_idx_t nargs);

// A class known to the heap: its prototype kept in the heap stash under its
// name; its objects carry a hidden tag naming the class.
struct class_info {
    const char* name;
};
// Makes the prototype of the class (and, with a constructor, the global
// constructor function whose prototype it is).
void define_class(duk_context* ctx, const class_info& c, duk_c_function constructor);
void add_method(duk_context* ctx, const class_info& c, const char* name, duk_c_function f, duk_idx_t nargs);
// A property with a getter; assigning to it raises a TypeError.
void add_readonly_property(duk_context* ctx, const class_info& c, const char* name, duk_c_function getter);

// Attaches a native object to `this` of a running constructor call.
void attach_native(duk_context* ctx, const class_info& c, std::shared_ptr<void> object);
// Pushes a new object of the class holding `object`.
void push_native(duk_context* ctx, const class_info& c, std::shared_ptr<void> object);
// The native object of `this` when it is of the class; a TypeError otherwise.
void* this_native(duk_context* ctx, const class_info& c);
template <class T> T& this_as(duk_context* ctx, const class_info& c)
{
    return *static_cast<T*>(this_native(ctx, c));
}

// Forgets the count of native failures (a new heap).
void reset_native_failures();

} // namespace kvl_duk
