// The main thread's share of firing a PJLink cell with 64 projectors that
// never answer (each gets a thread of its own; the Go waits for none) against
// starting and detaching 64 idle threads, in the same run. Between rounds the
// projector threads end, untimed. Counters: `ratio` (the Go / the bare
// threads), `goal` 2 with `goal_is_min` 0.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <algorithm>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_pjlink.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_pjlink.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;

constexpr int projectors = 64;
constexpr double goal_ratio = 2.0;

// A port on 127.0.0.1 that takes every connection and never says a word;
// a connection is closed when its client gives up.
struct mute_projector {
    int fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread server;
    mute_projector()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4 * projectors);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        server = std::thread([this] { serve(); });
    }
    ~mute_projector()
    {
        stop = true;
        server.join();
        ::close(fd);
    }
    mute_projector(const mute_projector&) = delete;
    mute_projector& operator=(const mute_projector&) = delete;

    void serve()
    {
        std::vector<pollfd> fds{{fd, POLLIN, 0}};
        while (!stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents)
                    continue;
                char c;
                if (::recv(fds[i].fd, &c, 1, 0) <= 0) {
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + long(i));
                }
            }
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    fds.push_back({c, POLLIN, 0});
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }
};

void BM_PjlinkGoToMuteProjectorsAgainstIdleThreads(benchmark::State& state)
{
    std::string home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
    if (mkdtemp(home.data()))
        setenv("HOME", home.c_str(), 1);
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/windows/misc/playlistgrid", "cols", 1);
    conf->setLong("/windows/misc/playlistgrid", "cues", 2);
    conf->setLong("/stability/", "loglevel", 0);
    auto* reg = new kvl_widgetregistry();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg);
    kvl_register_playlistitem_kinds();
    kvl_pjlink::set_step_timeout_for_tests(50ms);
    mute_projector mute;
    const int port = mute.port;
    kvl_playlistitem_pjlink::projector_port_for_tests = [port](int) { return port; };
    {
        auto playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& list = playlist->get_active_list();
        auto& cell = dynamic_cast<kvl_playlistitem_pjlink&>(*list.grid_create_item_at(wxPoint(0, 0), kvl_plitem_pjlink));
        wxString beamers;
        for (int n = 0; n < projectors; ++n)
            beamers += (n ? "," : "") + wxString("127.0.0.1");
        cell.BeamerList = beamers;
        cell.PJlinkDialog = 0;
        cell.PJlinkAction = "Power on";

        kvl_bench::paired_timer timer(state);
        std::atomic<int> idle_done{0};
        int rounds = 0;
        // The fewest projector threads a Go left running as it returned.
        size_t fewest_started = SIZE_MAX;
        for (auto _ : state) {
            ++rounds;
            timer.baseline([&] {
                for (int n = 0; n < projectors; ++n)
                    std::thread([&idle_done] { idle_done.fetch_add(1); }).detach();
            });
            timer.measured([&] { cell.action(); });
            fewest_started = std::min(fewest_started, size_t(kvl_playlistitem_pjlink::running_projector_threads()));
            // Untimed: every thread of the round ends.
            while (kvl_playlistitem_pjlink::running_projector_threads() > 0 ||
                   idle_done.load() < projectors * rounds)
                std::this_thread::sleep_for(2ms);
        }
        // A projector waits out its step time: a Go that started threads
        // leaves some running as it returns.
        if (kvl_bench::work_done(state, fewest_started > 0 && fewest_started != SIZE_MAX,
                                 "a Go started no projector thread") &&
            kvl_bench::work_done(state, idle_done.load() == projectors * rounds, "the idle threads did not all run"))
            kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
        state.SetItemsProcessed(int64_t(rounds) * projectors);
        playlist.reset();
        reg->clear_widgets_marked_for_deletion();
    }
    kvl_playlistitem_pjlink::stop_projector_threads(kvl_playlistitem_pjlink::projector_thread_bound());
    kvl_playlistitem_pjlink::projector_port_for_tests = nullptr;
    kvl_pjlink::set_step_timeout_for_tests(kvl_pjlink::socket_timeout);
    services.restore();
    delete reg;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_PjlinkGoToMuteProjectorsAgainstIdleThreads)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

} // namespace
