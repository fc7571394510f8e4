// Art-Net against olad, a real Art-Net node of another make: levels olad
// sends on universe 1 reach the handler's universe index 0 as input events
// (receive_local on: olad sends from 127.0.0.1, the node's own address), and
// arrays the handler queues reach olad's input port (receive_local off).
#include "io/kvl_iodmx.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "artnet_fixture.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_olad.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace std::chrono_literals;

class ArtNetOlad : public artnet_test {
protected:
    void SetUp() override
    {
        if (!kvl_test::olad_peer::installed())
            KVL_SKIP_OR_FAIL("olad (Debian package ola)");
        artnet_test::SetUp();
    }
};

TEST_F(ArtNetOlad, LevelsFromOladArriveAsInput)
{
    cfg->setBool(kvl_iodmx::artnet_section, "receive_local", true);
    kvl_test::olad_peer olad;
    ASSERT_TRUE(olad.ok()) << olad.why();
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->artnet_is_open());
    const std::string device = std::to_string(olad.device());
    ASSERT_TRUE(olad.tool({"ola_patch", "-d", device, "-p", "0", "-u", "1"}));
    ASSERT_TRUE(olad.tool({"ola_set_dmx", "-u", "1", "-d", "10,20,30"}));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 2) == 30; }, 10s));
    EXPECT_EQ(dmx->input_byte(0, 0), 10);
    EXPECT_EQ(dmx->input_byte(0, 1), 20);
    EXPECT_EQ(dmx->input_byte(0, 3), 0) << "olad sends short frames: the rest reads 0";
    EXPECT_GE(dmx->queued(0, 1), 1u);
    EXPECT_GE(dmx->queued(0, 3), 1u);
}

TEST_F(ArtNetOlad, ArraysReachOladsInputPort)
{
    cfg->setBool(kvl_iodmx::artnet_section, "receive_local", false);
    kvl_test::olad_peer olad;
    ASSERT_TRUE(olad.ok()) << olad.why();
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->artnet_is_open());
    ASSERT_TRUE(olad.tool({"ola_patch", "-i", "-d", std::to_string(olad.device()), "-p", "0", "-u", "2"}));
    const uint8_t levels[3] = {7, 8, 9};
    std::vector<int> got;
    // olad listens once patched; a frame sent before then is lost, so each
    // try queues the array again.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            dmx->send_dmx_array_via_artnet(2, 1, 3, levels);
            dmx->on_frame_end();
            got = olad.get_dmx(2);
            return got.size() >= 4 && got[1] == 7;
        },
        10s));
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[2], 8);
    EXPECT_EQ(got[3], 9);
    EXPECT_EQ(got.size(), 512u);
}

} // namespace
