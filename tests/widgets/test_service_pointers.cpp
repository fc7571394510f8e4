#include <gtest/gtest.h>

#include "widgets/kvl_widget.h"

namespace {

// What code running during static initialisation (before main, before the
// engine) reads. The statics are constant-initialised, so the order of
// initialisation between source files cannot show a different value.
struct before_engine {
    bool all_null;
    int64_t millis;
    double millis_double;
    int64_t framecounter;
    int64_t breite, hoehe;
    uint8_t startingup, shuttingdown, runlock;
};

const before_engine g_seen = [] {
    using w = kvl_widget;
    const void* pointers[] = {w::mc,     w::aud,      w::fx,      w::resolv, w::mr,     w::osc,
                              w::io_key, w::io_timer, w::io_tuio, w::io_mid, w::io_dmx, w::tr,
                              w::lm,     w::rm,       w::ed,      w::st,     w::lu,     w::fb,
                              w::sk,     w::tc,       w::hc,      w::conf};
    bool null = true;
    for (const void* p : pointers)
        null = null && p == nullptr;
    return before_engine{null,     w::millis,     w::millis_double, w::framecounter, w::breite,
                         w::hoehe, w::startingup, w::shuttingdown,  w::runlock};
}();

TEST(ServicePointers, StaticInitialisationSeesTheStateBeforeTheEngine)
{
    EXPECT_TRUE(g_seen.all_null);
    EXPECT_EQ(g_seen.millis, 0);
    EXPECT_EQ(g_seen.millis_double, 0.0);
    EXPECT_EQ(g_seen.framecounter, 100);
    EXPECT_EQ(g_seen.breite, 0);
    EXPECT_EQ(g_seen.hoehe, 0);
    EXPECT_EQ(g_seen.startingup, 1);
    EXPECT_EQ(g_seen.shuttingdown, 0);
    EXPECT_EQ(g_seen.runlock, 0);
}

} // namespace
