// The NDI runtime loaded with dlopen: a stand-in library with the same entry
// points shows what the loader passes (the sender's name, no groups, clocked;
// a BGRX frame description at the given size and rate with the pixels set at
// each send) and that it initialises first and deinitialises last. A missing
// file or a library without the entry points gives no table.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "media/kvl_ndiloader.h"

namespace {

const std::vector<std::string>& fake_journal(void* handle)
{
    using journal_fn = const std::vector<std::string>* (*)();
    auto fn = reinterpret_cast<journal_fn>(dlsym(handle, "kvl_fake_ndi_journal"));
    static const std::vector<std::string> none;
    return fn ? *fn() : none;
}

} // namespace

TEST(RenderNdiLoader, PassesSendersAndFramesAsTheLibraryDescribesThem)
{
    // Held open here too, so the journal outlives the loader.
    void* fake = dlopen(KVL_FAKE_NDI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr) << dlerror();
    {
        kvl_ndi_loader loader(KVL_FAKE_NDI_PATH);
        ASSERT_TRUE(loader.loaded()) << loader.failure();
        kvl_ndi_library* lib = loader.library();
        ASSERT_NE(lib, nullptr);
        void* sender = lib->send_create("/kvl/render");
        ASSERT_NE(sender, nullptr);
        void* frame = lib->video_frame_create(6, 4, 25);
        const uint8_t first[6 * 4 * 4] = {7};
        const uint8_t second[6 * 4 * 4] = {9};
        lib->send_video_async(sender, frame, first);
        lib->send_video_async(sender, frame, second);
        lib->video_frame_free(frame);
        lib->send_destroy(sender);
    }
    const std::string sent = "send 1 6x4 BGRX 25/1 aspect 0 format 1 timecode synthesized stride 0 meta null "
                             "stamp 0 first byte ";
    EXPECT_EQ(fake_journal(fake), (std::vector<std::string>{
                                      "initialize",
                                      "send_create \"/kvl/render\" groups null clocks 11",
                                      sent + "7",
                                      sent + "9",
                                      "send_destroy 1",
                                      "destroy",
                                  }));
    dlclose(fake);
}

TEST(RenderNdiLoader, NoLibraryOrOneWithoutTheEntryPointsGivesNoTable)
{
    struct row {
        const char* what;
        const char* path;
        const char* failure_part;
    };
    const row rows[] = {
        {"no such file", "/nonexistent/libndi.so.5", "libndi.so.5"},
        {"a library of other calls", "libm.so.6", "no entry point NDIlib_initialize"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_ndi_loader loader(r.path);
        EXPECT_FALSE(loader.loaded());
        EXPECT_EQ(loader.library(), nullptr);
        EXPECT_NE(loader.failure().find(r.failure_part), std::string::npos) << loader.failure();
    }
}
