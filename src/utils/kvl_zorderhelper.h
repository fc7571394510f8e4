#pragma once
// Lifts drawing layers toward the viewer one after another and puts the
// modelview back when the scope ends, so that a control's layers don't fight
// in the depth buffer and the next control starts where this one began.
// A scope object of the drawing code: main thread, with the GL context current.
#include <cfloat>

#include "utils/kvl_glstate.h"

class zorderhelper {
public:
    static constexpr float step = 0.0001f;

    zorderhelper() = default;
    zorderhelper(const zorderhelper&) = delete;
    zorderhelper& operator=(const zorderhelper&) = delete;
    ~zorderhelper()
    {
        if (offset >= FLT_EPSILON)
            kvl_glTranslated(0, 0, -offset);
    }

    // One layer up.
    void lift()
    {
        kvl_glTranslated(0, 0, step);
        offset += step;
    }

    // Up by any amount (a pivot layer, a wider gap between elements).
    void lift(float amount)
    {
        kvl_glTranslated(0, 0, amount);
        offset += amount;
    }

    // Accumulated while the scope is open.
    float offset = 0;
};
