// The DMX IO handler without a media server: every library lookup, whatever
// its numbers, answers no path, and the operator is told why once per run
// rather than at every File or Folder value a console sends.
#include "io/kvl_iodmx.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

namespace {

TEST(IoDmx, WithoutAMediaServerNoLibraryPathAndOneLine)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    kvl_iodmx dmx;
    const std::pair<int, int> rows[] = {{1, 1}, {0, 0}, {255, 255}, {-33, -33}, {INT_MAX, INT_MIN}};
    for (const auto& [file, folder] : rows)
        EXPECT_EQ(dmx.get_media_base_library_path(file, folder), wxString()) << file << "," << folder;
    EXPECT_EQ(log.count(kvl_iodmx::no_media_server_line), 1u);
}

} // namespace
