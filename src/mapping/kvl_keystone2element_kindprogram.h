#pragma once
// One element kind's GL program, shared by every element of that kind: made
// with the kind's first element, dropped with its last, compiled the first time
// it is asked for with a GL context current (a failed build is not tried again
// each frame). The kind's source file owns one; the proxy itself stays a
// static of the kind's class. Main thread only.
#include <memory>

class kvl_glslproxy;

class kvl_keystone2element_kindprogram {
public:
    constexpr kvl_keystone2element_kindprogram(std::shared_ptr<kvl_glslproxy>& proxy, const char* name,
                                               const char* vertex, const char* fragment)
        : proxy(proxy), name(name), vertex(vertex), fragment(fragment)
    {
    }
    kvl_keystone2element_kindprogram(const kvl_keystone2element_kindprogram&) = delete;
    kvl_keystone2element_kindprogram& operator=(const kvl_keystone2element_kindprogram&) = delete;

    // A new program, not yet tried, built at once when a context is current.
    void make();
    void drop();
    // Compiled; without a context, whether it was compiled before.
    bool ready();

private:
    std::shared_ptr<kvl_glslproxy>& proxy;
    const char* name;
    const char* vertex;
    const char* fragment;
    bool tried = false;
};
