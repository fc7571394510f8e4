#pragma once
// The Art-Net tests' ground: a private home whose configuration opens Art-Net
// on 127.0.0.1 (universe 1, subnet 0, local receive off), start-up over, and
// handlers published as the engine publishes them. Test thread only.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <memory>

#include "io/kvl_iodmx.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

class artnet_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        was_starting = kvl_frameclock::startingup.load();
        kvl_frameclock::startingup = 0;
        const char* s = kvl_iodmx::artnet_section;
        cfg->setBool(s, "open_artnet", true);
        cfg->setString(s, "networkinterface", "127.0.0.1");
        cfg->setBool(s, "receive_local", false);
        cfg->setLong(s, "universe_count", 1);
        cfg->setLong(s, "firstuniverse", 1);
        cfg->setLong(s, "subnet", 0);
    }
    void TearDown() override
    {
        services.restore();
        kvl_frameclock::startingup = was_starting;
    }

    // A handler published as the engine does it, its table emptied.
    std::unique_ptr<kvl_iodmx> open_handler()
    {
        auto dmx = std::make_unique<kvl_iodmx>();
        TiXmlElement empty("table");
        dmx->reload(empty);
        services.set(kvl_widget::io_dmx, dmx.get());
        return dmx;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::services services;
    uint8_t was_starting = 1;
};
