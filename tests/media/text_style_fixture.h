#pragma once
// A fixture for the text drawing tests: a private home folder (its store held
// for the test) whose text style uses a DejaVu face (the default GUI font differs between
// machines), white text, light grey outline, black background. Main thread.
#include <gtest/gtest.h>

#include <string>

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace kvl_test {

inline constexpr const char* text_test_font = "DejaVu Sans 12";

inline void set_text_setting(const char* key, long value)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/media/text/", key, value);
}

// The render size the text media size their textures by.
inline void set_render_size(int width, int height)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/windows/out/", "use_different_rendersize", 1);
    conf->setLong("/windows/out/", "rendersizeX", width);
    conf->setLong("/windows/out/", "rendersizeY", height);
}

inline void fix_text_style()
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setString("/media/text/", "font_string", text_test_font);
}

class text_style_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_gui())
            KVL_SKIP_OR_FAIL("no display for wx drawing");
        fix_text_style();
    }

    temp_home m_home;
    // The store lives for the test, so that what the code writes stays visible.
    kvl_singleton_ref<kvl_config> m_conf;
};

} // namespace kvl_test
