// The media browser's seams the application installs: the CITP server's reads
// of records, thumbnails and the ignore table from a thread of its own while
// the main thread's rows ask too, the editor moving the browser, and clearing
// that takes every hook away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/kvl_browser_hooks.h"
#include "browser/kvl_filebrowser.h"
#include "documents/kvl_editor.h"
#include "io/kvl_iobase.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

class BrowserHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is made and published before any browser exists, and the tests construct
        // the browser themselves.
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        {
            // This short-lived reference can go at once, because conf keeps the settings alive for
            // the whole test.
            kvl_singleton_ref<kvl_config> c;
            c->setString("/filebrowser/", "lastpath", media.path().string());
        }
        kvl_install_browser_hooks();
    }
    void TearDown() override
    {
        // The browser goes first, while the hooks and the registry it may use still stand. The
        // registry follows, and the service pointers are restored last.
        browser.reset();
        kvl_clear_browser_hooks();
        registry.reset();
        services.restore();
    }
    kvl_test::temp_home home;
    kvl_test::temp_dir media;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::services services;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_filebrowser> browser;
};

} // namespace

TEST_F(BrowserHooks, TheCitpServerReadsRecordsAndThumbnailsFromItsOwnThread)
{
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    std::vector<wxString> paths;
    for (int i = 0; i < 6; ++i) {
        const fs::path p = media.path() / ("p" + std::to_string(i) + ".png");
        fs::copy_file(pic, p);
        paths.push_back(wx(p));
    }
    // Without a browser the slots answer empty.
    EXPECT_FALSE(kvl_iobase::services.browser_fileinfo(paths[0]).valid);
    browser = std::make_unique<kvl_filebrowser>();
    // Constructing the browser is enough to publish it as the current one, with no separate
    // registration. The rest of the test depends on that, hence the assertion.
    ASSERT_EQ(kvl_widget::fb, browser.get());

    // The server thread writes the counters while the main thread polls them, so they are atomic.
    // The thread itself makes no expectations; it only counts, and the main thread judges.
    std::atomic<bool> stop{false};
    std::atomic<int> thumbnails{0}, texts{0}, ignored{0};
    std::thread citp([&] {
        while (!stop) {
            for (const wxString& p : paths) {
                const kvl_io_media_info m = kvl_iobase::services.browser_fileinfo(p);
                if (m.valid && m.thumbnail && m.thumbnail->size() == 196608 && m.thumb_width == 256)
                    ++thumbnails;
            }
            const kvl_io_media_info t = kvl_iobase::services.browser_text_thumbnail("Live / 3");
            // The comparison adds 0 or 1, and a missing thumbnail is caught before its size is
            // read.
            texts += t.thumbnail && t.thumbnail->size() == 196608;
            ignored += kvl_iobase::services.browser_is_ignored("/m/notes.txt");
        }
    });
    // One pass must find all six records valid, as n restarts at each try. A server pass adds at
    // most six thumbnails, so more than 12 means at least three passes, which proves repeated
    // reads while the rows were asking.
    const bool all = kvl_test::wait_until([&] {
        size_t n = 0;
        for (const wxString& p : paths)
            n += browser->get_fileinfo(p).valid == 1; // the rows ask as well
        return n == paths.size() && thumbnails > 12;
    }, 60s);
    // The outcome is kept in a variable and checked only after the join. An assertion that
    // returned earlier would destroy a running thread, which ends the program, and the browser
    // must also outlast the thread's reads.
    stop = true;
    citp.join();
    EXPECT_TRUE(all);
    EXPECT_GT(texts.load(), 0);
    EXPECT_GT(ignored.load(), 0);
}

TEST_F(BrowserHooks, TheEditorMovesTheBrowserAndClearingTakesTheHooksAway)
{
    fs::create_directory(media.path() / "show");
    browser = std::make_unique<kvl_filebrowser>();
    // Asserted rather than expected, since the next line calls the hook.
    ASSERT_TRUE(kvl_editor::filebrowser_change_directory);
    kvl_editor::filebrowser_change_directory(wx(media.path() / "show"));
    // Read straight after the call without pumping events, so the change of folder has to be
    // complete when the hook returns.
    EXPECT_EQ(browser->get_current_directory(), wx(media.path() / "show"));
    EXPECT_TRUE(kvl_filebrowser::sizer_slot_hook);
    EXPECT_TRUE(kvl_filebrowser::open_show_hook);
    // Clears while the browser is still alive. TearDown clears a second time, so the call has to
    // bear being repeated.
    kvl_clear_browser_hooks();
    EXPECT_FALSE(kvl_editor::filebrowser_change_directory);
    EXPECT_FALSE(kvl_filebrowser::sizer_slot_hook);
    EXPECT_FALSE(kvl_filebrowser::open_show_hook);
    EXPECT_FALSE(kvl_iobase::services.browser_fileinfo);
    EXPECT_FALSE(kvl_iobase::services.browser_text_thumbnail);
    EXPECT_FALSE(kvl_iobase::services.browser_is_ignored);
}
