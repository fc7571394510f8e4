// The playlist's services as the application installs them: the media size
// of a preload place read from the editor's bank, nothing for a place without
// media, past the bank or without an editor, and clearing taking the entry away.
#include <gtest/gtest.h>

#include <memory>

#include "app/kvl_playlist_hooks.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "playlist/kvl_playlist.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class PlaylistServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        editor = std::make_unique<kvl_editor>();
        editor->preload_bank.flush();
        services.set(kvl_widget::ed, editor.get());
        ASSERT_TRUE(media.openVerifyInit(&media_name));
        kvl_install_playlist_hooks();
    }
    void TearDown() override
    {
        kvl_clear_playlist_hooks();
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
    }

    kvl_test::solid_media media{16, 8, 100, 10};
    wxString media_name{"/shows/a/solid.mov"};
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::unique_ptr<kvl_editor> editor;
};

TEST_F(PlaylistServices, APlacesMediaSizeComesFromTheEditorsBank)
{
    editor->preload_bank.append_preload_place().preload_clip.setMedia(&media, 1);
    editor->preload_bank.append_preload_place(); // a place without media
    editor->preload_bank.places.emplace_back();  // a place that holds nothing
    const kvl_playlist_services& s = kvl_playlist::services;
    const auto size = s.get_preload_media_size(0);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 16u);
    EXPECT_EQ(size->height, 8u);
    for (long index : {1L, 2L, 3L, -1L, -34L})
        EXPECT_FALSE(s.get_preload_media_size(index)) << index;

    services.set(kvl_widget::ed, nullptr);
    EXPECT_FALSE(s.get_preload_media_size(0));
    kvl_clear_playlist_hooks();
    EXPECT_FALSE(kvl_playlist::services.preload_media_size);
}

} // namespace
