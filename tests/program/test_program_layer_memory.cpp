// Memory of the running program while a layer on the output is driven from
// outside, with the output window shown: a picture on the first layer, its
// sliders set over OSC at a steady rate (or by a script at every frame) for a
// run of frames, against the same run with one value sent over and over.
// Resident memory must not grow more than with the held value, and the
// program must not map in fresh memory frame after frame: with a heap, the
// buffers made anew at every frame stay resident once other allocations
// settle between them; with the sanitizers' allocator they come and go, and
// only the pages mapped in anew tell them.
#include "program/program_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

constexpr int output_w = 320, output_h = 180;
constexpr int no_modifier = 0;
constexpr int key_a = 'a';
// Each part of the run lasts this many frames of the main canvas.
constexpr int frames_per_part = 120;
// A driven part may grow resident memory by this share of it more than the
// part with the held value did (allocator slack, a text cache filling).
constexpr double rss_allowance = 0.04;
// Nor may it map in more than this share of resident memory anew.
constexpr double fresh_allowance = 0.25;

const char* const layer_opacity = "/kvl/track/1/layer/1/opacity";

// What /proc tells of the program: resident memory and the pages it has
// mapped in (minor faults) since it started.
struct memory_figures {
    long rss_kib = 0;
    long long mapped_in = 0;
};

memory_figures read_memory(pid_t pid)
{
    memory_figures m;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            m.rss_kib = std::stol(line.substr(6));
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name in parentheses, from the state (the third) on;
    // minflt is the tenth.
    std::istringstream rest(all.substr(all.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 10 && rest >> field; ++i)
        if (i == 10)
            m.mapped_in = std::stoll(field);
    return m;
}

// Sends values to an address at a steady rate from a thread of its own, from
// its making to its end: random ones between low and high (one value when
// they are equal).
class osc_drive {
public:
    osc_drive(uint16_t port, std::string address, int per_second, float low, float high)
        : m_thread([this, port, address = std::move(address), per_second, low, high] {
              osc_sender sender(port);
              std::minstd_rand random(per_second);
              std::uniform_real_distribution<float> values(low, high);
              const auto step = std::chrono::microseconds(1000000 / per_second);
              for (auto next = std::chrono::steady_clock::now(); !m_stop; next += step) {
                  sender.send_float(address.c_str(), low == high ? low : values(random));
                  std::this_thread::sleep_until(next + step);
              }
          })
    {
    }
    ~osc_drive()
    {
        m_stop = true;
        m_thread.join();
    }
    osc_drive(const osc_drive&) = delete;
    osc_drive& operator=(const osc_drive&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One way of driving the layer, within a range that keeps the picture on the
// output, and the value that puts it back afterwards. The row without an
// address arms the mapping line's script over OSC, which then sets the
// opacity at every frame.
struct drive_row {
    const char* name;
    const char* address;
    int per_second;
    float low, high, rest;
};
const drive_row rows[] = {
    {"opacity over OSC", layer_opacity, 20, 0.1f, 1.0f, 1.0f},
    {"TranslationX over OSC", "/kvl/track/1/layer/1/TranslationX", 20, 0.3f, 0.7f, 0.5f},
    {"Scale over OSC", "/kvl/track/1/layer/1/Scale", 20, 0.1f, 0.3f, 0.2f},
    {"opacity over OSC faster than the frames", layer_opacity, 200, 0.1f, 1.0f, 1.0f},
    {"opacity by a script at every frame", nullptr, 0, 0.1f, 1.0f, 1.0f},
};

class ProgramLayerMemory : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        picture = media_picture("layer.png", colour, 64, 64);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
        // Pressed (simulated), the A key arms the script; released, it stops it.
        io_line line;
        line.keyA = no_modifier;
        line.keyB = key_a;
        line.receiver = layer_opacity;
        line.script = "var go = false; function on_trigger(v) { go = v > 0.5; }"
                      "function on_always() { if (go) kvl.widget('" +
                      std::string(layer_opacity) + "').setValue(0.1 + 0.9 * Math.random()); }";
        ASSERT_TRUE(write_preload_show(home.path(), home.path() / "shows" / "memory.kvl", {picture.string()},
                                       output_w, output_h, loopback_osc(port, reply_peer.port(), 0),
                                       io_table("keyboard", {line})));
    }

    // The output window as it stands now, twice a few frames apart, while the
    // part runs: whether the driver moved it.
    bool output_moves(const started_program& p)
    {
        kvl_test::screen_picture first, second;
        for (int attempt = 0; attempt < 3; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                first = grab_output(p);
            }
            p.frames->count_until(5, 10s);
            {
                kvl_test::display_lock exclusive;
                second = grab_output(p);
            }
            if (first.w > 0 && pixels_differing(first, second) > 0)
                return true;
        }
        return false;
    }

    // The figures over one part: resident memory before and after, and the
    // pages mapped in meanwhile; `moved` whether the output changed in it.
    struct part {
        memory_figures before, after;
        bool moved = false;
        long rss_growth_kib() const { return after.rss_kib - before.rss_kib; }
        long fresh_kib() const { return long((after.mapped_in - before.mapped_in) * (sysconf(_SC_PAGESIZE) / 1024)); }
    };
    part measure(const program_run& run, const started_program& p)
    {
        part r;
        r.before = read_memory(run.pid());
        const int drawn = p.frames->count_until(frames_per_part, 120s);
        r.moved = output_moves(p);
        r.after = read_memory(run.pid());
        EXPECT_GE(drawn, frames_per_part) << "the program drew too few frames to judge";
        return r;
    }

    const kvl_test::rgba colour{230, 120, 40, 255};
    std::filesystem::path picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
};

TEST_F(ProgramLayerMemory, ALayerDrivenFromOutsideTakesNoMoreMemoryThanOneHeldStill)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(place_showing(p, 0, colour)) << "the show's place shows no preview of its picture";
    osc_sender osc(port);
    // A button acts on its release.
    osc.send_float("/kvl/preload/1/Add", 1.0f);
    osc.send_float("/kvl/preload/1/Add", 0.0f);
    ASSERT_TRUE(output_showing(p, [&](const auto& s) { return centre_is(s, colour, 8); }, 60s))
        << "the place's Add put no picture on the output";

    part held;
    {
        // A first part settles what the program takes once (the allocator's
        // pools, caches filled at the first frames of the picture).
        osc_drive drive(port, layer_opacity, 20, 0.7f, 0.7f);
        measure(run, p);
        held = measure(run, p);
    }
    EXPECT_FALSE(held.moved) << "the held value moved the output";
    const long allowance_kib = long(double(held.before.rss_kib) * rss_allowance);
    std::printf("held value: resident %ld -> %ld KiB, %ld KiB mapped in\n", held.before.rss_kib,
                held.after.rss_kib, held.fresh_kib());

    for (const drive_row& row : rows) {
        SCOPED_TRACE(row.name);
        part driven;
        if (row.address) {
            {
                osc_drive drive(port, row.address, row.per_second, row.low, row.high);
                driven = measure(run, p);
            }
            osc.send_float(row.address, row.rest);
        } else {
            osc.send_string("/kvl/io/simulate", "keyboard a 1");
            driven = measure(run, p);
            osc.send_string("/kvl/io/simulate", "keyboard a 0");
        }
        std::printf("%s: resident %ld -> %ld KiB, %ld KiB mapped in\n", row.name, driven.before.rss_kib,
                    driven.after.rss_kib, driven.fresh_kib());
        EXPECT_TRUE(driven.moved) << "the driver did not reach the output";
        EXPECT_LE(driven.rss_growth_kib(), std::max(held.rss_growth_kib(), 0L) + allowance_kib)
            << "resident memory grew from " << driven.before.rss_kib << " to " << driven.after.rss_kib
            << " KiB over " << frames_per_part << " frames; with the value held it went from "
            << held.before.rss_kib << " to " << held.after.rss_kib << " KiB";
        EXPECT_LE(driven.fresh_kib(), long(double(driven.after.rss_kib) * fresh_allowance))
            << "the program mapped in " << driven.fresh_kib() << " KiB anew over " << frames_per_part
            << " frames, resident " << driven.after.rss_kib << " KiB";
    }
    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
