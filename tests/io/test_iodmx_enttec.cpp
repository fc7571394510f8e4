// The DMX handler's Enttec DMX USB Pro transport against a stand-in D2XX
// library copied into a folder of the test's own: the greeting and its log
// lines, input frames read only when two frames' worth waits, short and
// damaged frames, output after a change and after a failed write, the
// unsent first universe said only once the interface is closed, and a
// library that is missing or writable by others.
#include "io/kvl_iodmx.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/fake_d2xx/kvl_fake_d2xx_control.h"
#include "io/kvl_d2xx.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;
using control_t = kvl_fake_d2xx_control;

// A received-DMX message: status, start code, then the channels.
bytes rx_frame(const bytes& channels)
{
    bytes data = {0, 0};
    data.insert(data.end(), channels.begin(), channels.end());
    return control_t::message(5, data);
}

class Enttec : public ::testing::Test {
protected:
    void SetUp() override
    {
        was_starting = kvl_frameclock::startingup.load();
        kvl_frameclock::startingup = 0;
        folder = home.path() / "program";
        fs::create_directories(folder);
        const fs::path lib = folder / kvl_d2xx::library_name;
        fs::copy_file(KVL_FAKE_D2XX_PATH, lib);
        fs::permissions(lib, fs::perms(0755));
        kvl_d2xx::forget_binding_for_tests();
        kvl_d2xx::set_library_folder_for_tests(folder.string());
        // Our own reference to the library the handler binds: the same
        // object, so its control block is the one the handler's calls meet.
        own = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(own, nullptr) << ::dlerror();
        auto block = reinterpret_cast<control_t* (*)()>(::dlsym(own, "kvl_fake_d2xx_control_block"));
        ASSERT_NE(block, nullptr);
        fake = block();
        cfg->setBool(kvl_iodmx::dmx_section, "connectonstart", true);
        cfg->setLong(kvl_iodmx::dmx_section, "enttec_get_widget_params_reply_delay", 0);
    }
    void TearDown() override
    {
        services.restore();
        kvl_d2xx::forget_binding_for_tests();
        kvl_d2xx::set_library_folder_for_tests({});
        if (own)
            ::dlclose(own);
        kvl_frameclock::startingup = was_starting;
    }

    std::unique_ptr<kvl_iodmx> open_handler()
    {
        auto dmx = std::make_unique<kvl_iodmx>();
        TiXmlElement empty("table");
        dmx->reload(empty);
        services.set(kvl_widget::io_dmx, dmx.get());
        return dmx;
    }
    void queue(const bytes& b)
    {
        std::lock_guard<std::recursive_mutex> l(fake->lock);
        fake->rx.insert(fake->rx.end(), b.begin(), b.end());
    }
    size_t waiting()
    {
        std::lock_guard<std::recursive_mutex> l(fake->lock);
        return fake->rx.size();
    }
    template <class T> T read(T control_t::*field)
    {
        std::lock_guard<std::recursive_mutex> l(fake->lock);
        return fake->*field;
    }
    // The label-6 messages written since the last call.
    std::vector<bytes> sent_dmx()
    {
        std::lock_guard<std::recursive_mutex> l(fake->lock);
        std::vector<bytes> out;
        for (const bytes& m : fake->messages)
            if (m[1] == 6)
                out.push_back(m);
        fake->messages.clear();
        return out;
    }
    // Waits until the poller asked for the waiting bytes `passes` more times.
    bool poller_passes(int passes)
    {
        const int from = read(&control_t::queue_asks);
        return kvl_test::wait_until([&] { return read(&control_t::queue_asks) >= from + passes; }, 5s);
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope{log};
    kvl_test::services services;
    fs::path folder;
    void* own = nullptr;
    control_t* fake = nullptr;
    uint8_t was_starting = 1;
};

TEST_F(Enttec, GreetingLogsWhatTheInterfaceAnswered)
{
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->enttec_is_open());
    const std::vector<wxString> expected = {
        "Enttec Pro Search - FTDI Driver Lookup - If there are probems, please disable VCOM Drivers",
        "Looking for Devices  - 1 Found",
        "------ D2XX ------- Opening [Device 0] ------ Try 0",
        "D2XX Driver Version:: 03.01.02 ",
        "Latency Timer:: 16 ",
        "PRO Connected Successfully",
        "-----------::PRO Connected [Information Follows]::------------",
        "\t\t  FIRMWARE VERSION: 1.2",
        "\t\t  BREAK TIME: 196 micro sec ",
        "\t\t  MAB TIME: 10 micro sec",
        "\t\t  SEND REFRESH RATE: 40 packets/sec",
        "\t\t  SERIAL: 12345678 \n",
        "Opened enttec device",
    };
    // In this order, whatever else is logged between them.
    std::vector<wxString> got;
    size_t next = 0;
    for (const auto& r : log.records())
        if (next < expected.size() && r.text == expected[next])
            got.push_back(expected[next++]);
    EXPECT_EQ(got, expected);
    std::lock_guard<std::recursive_mutex> l(fake->lock);
    ASSERT_EQ(fake->messages.size(), 2u);
    EXPECT_EQ(fake->messages[0], control_t::message(3, {0, 0}));
    EXPECT_EQ(fake->messages[1], control_t::message(10, {0, 0}));
}

// Where the greeting fails the handler goes on without Enttec, and a handle
// it opened is closed again.
TEST_F(Enttec, GreetingFailuresLeaveItClosed)
{
    const struct {
        const char* what;
        int devices, open_failures;
        bool answer_params;
        const char* line;
        int closes;
    } rows[] = {
        {"no device", 0, 0, true, "Looking for Devices  - 0 Found", 0},
        {"three failed opens", 1, 3, true, "------ D2XX ------- Opening [Device 0] ------ Try 2", 0},
        {"no parameters reply", 1, 0, false,
         "GET_WIDGET_PARAMS_REPLY: got no response, maybe device under load ", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        {
            std::lock_guard<std::recursive_mutex> l(fake->lock);
            fake->devices = r.devices;
            fake->open_failures = r.open_failures;
            fake->answer_params = r.answer_params;
            fake->closes = 0;
        }
        log.clear();
        auto dmx = open_handler();
        EXPECT_FALSE(dmx->enttec_is_open());
        EXPECT_EQ(log.count(r.line), 1u);
        EXPECT_EQ(log.count("Opened enttec device"), 0u);
        dmx->send_event(0, 0, uint8_t(9));
        dmx->on_frame_end();
        EXPECT_TRUE(sent_dmx().empty());
        services.restore();
        dmx.reset();
        EXPECT_EQ(read(&control_t::closes), r.closes);
    }
}

// A frame is read only when two frames' worth waits: 1023 bytes are left
// alone, 1024 are read. Channels past a short frame read 0.
TEST_F(Enttec, InputWaitsFor1024BytesAndZeroesPastAShortFrame)
{
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->enttec_is_open());
    const bytes full = rx_frame(bytes(512, 200));
    queue(full);
    queue(bytes(1023 - full.size(), 0));
    ASSERT_TRUE(poller_passes(20));
    EXPECT_EQ(waiting(), 1023u);
    EXPECT_EQ(dmx->input_byte(0, 0), 0);
    queue(bytes(1, 0));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->queued(0, 512) == 1; }, 5s));
    EXPECT_EQ(dmx->input_byte(0, 511), 200);

    // What is left of the padding, then 24 channels and more padding.
    queue(rx_frame(bytes(24, 7)));
    queue(bytes(1024, 0));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 0) == 7; }, 5s));
    EXPECT_EQ(dmx->input_byte(0, 23), 7);
    for (int i = 24; i < kvl_iodmx::row_bytes; ++i)
        ASSERT_EQ(dmx->input_byte(0, i), 0) << i;
}

// A damaged message is dropped with both buffers purged; the next good one
// is read.
TEST_F(Enttec, DamagedFramesAreDropped)
{
    bytes no_end = rx_frame(bytes(20, 5));
    no_end.back() = 0x00;
    bytes too_long = {0x7E, 5, 0x58, 0x02};
    const struct {
        const char* what;
        bytes message;
    } rows[] = {
        {"another label", control_t::message(7, bytes(20, 5))},
        {"longer than a frame", too_long},
        {"no end byte", no_end},
    };
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->enttec_is_open());
    uint8_t good = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const int purges_rx = read(&control_t::purges_rx), purges_tx = read(&control_t::purges_tx);
        bytes m = r.message;
        m.resize(1100, 0);
        queue(m);
        ASSERT_TRUE(kvl_test::wait_until([&] { return read(&control_t::purges_rx) > purges_rx; }, 5s));
        EXPECT_GT(read(&control_t::purges_tx), purges_tx);
        EXPECT_EQ(dmx->input_byte(0, 0), good - 1);
        bytes g = rx_frame(bytes(10, good));
        g.resize(1100, 0);
        queue(g);
        ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 0) == good; }, 5s));
        ++good;
        std::lock_guard<std::recursive_mutex> l(fake->lock);
        fake->rx.clear();
    }
}

// Universe index 0 goes out once after a change; nothing when nothing
// changed; after a failed write the levels go out again next frame.
TEST_F(Enttec, OutputAfterAChangeAndAfterAFailedWrite)
{
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->enttec_is_open());
    sent_dmx();
    ASSERT_TRUE(dmx->send_event(0, 9, uint8_t(255)));
    dmx->on_frame_end();
    std::vector<bytes> sent = sent_dmx();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 518u);
    EXPECT_EQ(bytes(sent[0].begin(), sent[0].begin() + 5), (bytes{0x7E, 6, 0x01, 0x02, 0}));
    EXPECT_EQ(sent[0][4 + 10], 255) << "channel 10 is data byte 10";
    EXPECT_EQ(sent[0].back(), 0xE7);
    dmx->on_frame_end();
    EXPECT_TRUE(sent_dmx().empty());

    // A level on universe index 1 counts as a change; universe 0 goes out.
    ASSERT_TRUE(dmx->send_event(1, 0, uint8_t(3)));
    dmx->on_frame_end();
    sent = sent_dmx();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][4 + 10], 255);

    {
        std::lock_guard<std::recursive_mutex> l(fake->lock);
        fake->fail_writes = 1;
    }
    ASSERT_TRUE(dmx->send_event(0, 0, uint8_t(17)));
    dmx->on_frame_end();
    EXPECT_TRUE(sent_dmx().empty());
    EXPECT_TRUE(dmx->output_dirty());
    dmx->on_frame_end();
    sent = sent_dmx();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][5], 17);
    EXPECT_FALSE(dmx->output_dirty());
}

// The interface sends universe index 0: its levels go out without a word;
// once it is closed, the next level says that none sends them, once.
TEST_F(Enttec, LevelsOfTheFirstUniverseAreSaidUnsentOnlyOnceTheInterfaceIsClosed)
{
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->enttec_is_open());
    EXPECT_TRUE(dmx->first_universe_sent());
    for (int level = 1; level <= 3; ++level)
        ASSERT_TRUE(dmx->send_event(0, 9, uint8_t(level)));
    EXPECT_EQ(log.count(kvl_iodmx::first_universe_unsent_text), 0u);

    dmx->enttec_close();
    EXPECT_FALSE(dmx->first_universe_sent());
    for (int level = 1; level <= 3; ++level)
        ASSERT_TRUE(dmx->send_event(0, 9, uint8_t(level)));
    EXPECT_EQ(log.count(kvl_iodmx::first_universe_unsent_text), 1u);
}

TEST_F(Enttec, OffLoadsNothing)
{
    cfg->setBool(kvl_iodmx::dmx_section, "connectonstart", false);
    fs::remove(folder / kvl_d2xx::library_name);
    auto dmx = open_handler();
    EXPECT_FALSE(dmx->enttec_is_open());
    EXPECT_TRUE(log.errors().empty());
    dmx->send_event(0, 0, uint8_t(1));
    dmx->on_frame_end();
    EXPECT_EQ(read(&control_t::opens), 0);
}

// Native code is taken only from the program's folder and only when no one
// but its owner can change it; otherwise one error and no Enttec, and the
// rest of the handler works.
TEST_F(Enttec, LibraryAbsentOrWritableByOthersIsRefused)
{
    const struct {
        const char* what;
        bool present;
        fs::perms mode;
    } rows[] = {
        {"absent", false, fs::perms(0755)},
        {"group-writable", true, fs::perms(0775)},
        {"world-writable", true, fs::perms(0757)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path other = home.path() / (std::string("other-") + r.what);
        fs::create_directories(other);
        if (r.present) {
            fs::copy_file(KVL_FAKE_D2XX_PATH, other / kvl_d2xx::library_name);
            fs::permissions(other / kvl_d2xx::library_name, r.mode);
        }
        kvl_d2xx::forget_binding_for_tests();
        kvl_d2xx::set_library_folder_for_tests(other.string());
        log.clear();
        auto dmx = open_handler();
        EXPECT_FALSE(dmx->enttec_is_open());
        EXPECT_EQ(log.count(wxLOG_Error, kvl_d2xx::load_failed_text), 1u);
        // Tried once per run: a second handler says nothing more.
        services.restore();
        dmx.reset();
        dmx = open_handler();
        EXPECT_EQ(log.count(wxLOG_Error, kvl_d2xx::load_failed_text), 1u);
        EXPECT_TRUE(dmx->send_event(0, 0, uint8_t(5)));
        services.restore();
    }
}

} // namespace
