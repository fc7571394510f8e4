// A live folder's device list outlives the crawler killed while it writes the
// list: after every kill the file reads as the list written last or the one
// being written, and the next crawl still takes it as its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "io/kvl_citp_medialib.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;

namespace {

// Version n: one device for even versions, many for odd ones, each naming n.
std::vector<wxString> devices_of(int n)
{
    std::vector<wxString> out;
    const int count = n % 2 == 0 ? 1 : 60;
    for (int i = 0; i < count; ++i)
        out.push_back(wxString::Format("/dev/capture v%d i%d", n, i));
    return out;
}

} // namespace

TEST(CitpLiveDevicesKilledWhileWriting, EveryKillLeavesTheOldOrTheNewList)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    const fs::path live = dir.path() / "live cams";
    fs::create_directory(live);
    const fs::path file = live / citp_livedevices_file;
    const wxString folder = wxString::FromUTF8(live.string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file, [&](int n) { return citp_write_livedevices_file(folder, devices_of(n)); },
        [&]() -> std::optional<int> {
            std::ifstream in(file, std::ios::binary);
            if (!in)
                return std::nullopt;
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string mark = "/dev/capture v";
            const size_t at = text.find(mark);
            if (at == std::string::npos)
                return std::nullopt;
            const int n = std::atoi(text.c_str() + at + mark.size());
            if (text != citp_livedevices_text(devices_of(n)))
                return std::nullopt;
            return n;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
}
