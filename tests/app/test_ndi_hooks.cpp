// The application's NDI seams: the renderer's sink list is the media form's
// query, and the runtime is opened (from the folder the environment names)
// only when a sink is configured. A stand-in runtime with the same entry
// points, linked into such a folder under the runtime's file name, shows the
// path to a loaded library; clearing takes both seams away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/kvl_ndi_hooks.h"
#include "dialogs/kvl_dialogmedia.h"
#include "media/kvl_ndiloader.h"
#include "render/kvl_render.h"
#include "support/kvl_test_env.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

using kvl_test::scoped_env;

TEST(NdiHooks, TheRuntimeIsOpenedOnlyForConfiguredSinks)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::temp_dir runtime;
    std::filesystem::create_symlink(KVL_FAKE_NDI_PATH, runtime.path() / kvl_ndi_loader::default_library);
    scoped_env env(kvl_ndi_loader::runtime_dir_variable, runtime.path().string());
    struct row {
        const char* what;
        std::vector<const char*> entries;
        std::vector<std::string> sinks;
        bool loaded;
    };
    const row rows[] = {
        {"no sinks: no library opened", {"/kvl/track/1;;;"}, {}, false},
        {"sinks: the runtime from its folder",
         {"/kvl/track/2;ndi;;", "/kvl/render;ndi;;"},
         {"/kvl/render", "/kvl/track/2"},
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        wxArrayString list;
        for (const char* e : r.entries)
            list.Add(e);
        cfg->setStringArray(kvl_dialogmedia::senders_section, kvl_dialogmedia::senders_key, list);
        kvl_install_ndi_hooks();
        ASSERT_NE(kvl_render::ndi_sinks_hook, nullptr);
        EXPECT_EQ(kvl_render::ndi_sinks_hook(), r.sinks);
        EXPECT_EQ(kvl_render::ndi_library != nullptr, r.loaded);
        if (kvl_render::ndi_library) {
            EXPECT_TRUE(kvl_render::ndi_library->complete());
        }
        kvl_clear_ndi_hooks();
        EXPECT_EQ(kvl_render::ndi_sinks_hook, nullptr);
        EXPECT_EQ(kvl_render::ndi_library, nullptr);
    }
}
