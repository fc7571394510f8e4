// A clip binding media through the real media cache on a real GL context:
// the "File" and "Folder" inputs choose pictures by the numbers a media
// library stand-in knows, each settled value re-running the lookup with both
// current numbers; and a reload binds the reopened picture so that the new
// object counts the clip and the old one no longer does.
#include "media/kvl_cached_media.h"
#include "media/kvl_cached_pic.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

class ClipBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        registry = std::make_unique<kvl_widgetregistry>();
        cache = std::make_unique<kvl_globalmediacache>();
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::mc, cache.get());
        kvl_test::set_frame_clock(1000);
    }
    void TearDown() override
    {
        kvl_clip::media_library_path = nullptr;
        if (!gl)
            return;
        services.set(kvl_widget::mc, nullptr);
        cache.reset();
        registry.reset();
        services.restore();
        gl.reset();
    }

    // A picture of w x 2 pixels under the test's folder.
    wxString picture(const char* name, int w)
    {
        const wxString path = wxString::FromUTF8((dir.path() / name).string());
        wxImage image(w, 2);
        EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG)) << name;
        return path;
    }

    static bool settled(kvl_cached_media* m)
    {
        auto* pic = dynamic_cast<kvl_cached_pic*>(m);
        return pic && kvl_test::wait_until([&] { return pic->poll() != kvl_cached_pic::loading; });
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
    kvl_test::temp_dir dir;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> cache;
};

TEST_F(ClipBinding, FileAndFolderBindWhatTheLibraryNames)
{
    // Library 1 holds a and b, library 2 only c (as element 1).
    const std::map<std::pair<int, int>, wxString> library = {
        {{1, 1}, picture("a.png", 4)},
        {{2, 1}, picture("b.png", 6)},
        {{1, 2}, picture("c.png", 8)},
    };
    std::vector<std::pair<int, int>> lookups;
    kvl_clip::media_library_path = [&](int file, int folder) {
        lookups.emplace_back(file, folder);
        const auto it = library.find({file, folder});
        return it == library.end() ? wxString() : it->second;
    };

    struct row {
        const char* what;
        kvl_ioreceiver_widget_indexed kvl_clip::*input;
        float raw;
        int file, folder;  // the lookup it makes
        const char* bound; // the picture's name, or none
    };
    const row rows[] = {
        {"folder first", &kvl_clip::folder, 1, -33, 1, nullptr}, // no file value yet
        {"then the file", &kvl_clip::file, 1, 1, 1, "a"},
        {"another file", &kvl_clip::file, 2, 2, 1, "b"},
        {"a folder without that file", &kvl_clip::folder, 2, 2, 2, nullptr},
        {"its first file", &kvl_clip::file, 1, 1, 2, "c"},
        {"a fraction is cut", &kvl_clip::file, 1.9f, 1, 2, "c"},
        {"back to the first folder, same file", &kvl_clip::folder, 1, 1, 1, "a"},
        {"no such folder", &kvl_clip::folder, -1, 1, -1, nullptr},
    };
    kvl_clip clip;
    kvl_cached_media* before = nullptr;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        lookups.clear();
        (clip.*r.input).setValue(r.raw);
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + 200);
        (clip.*r.input).before_render_frame();
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_EQ(lookups[0], std::make_pair(r.file, r.folder));
        kvl_cached_media* now = clip.getMedia();
        if (r.bound) {
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(now->sourcefile.GetName(), r.bound);
            EXPECT_EQ(now->getClipRefcount(), 1);
            EXPECT_EQ(clip.library_file_index, r.file);
            EXPECT_EQ(clip.library_folder_index, r.folder);
        } else {
            EXPECT_EQ(now, nullptr);
            EXPECT_EQ(clip.library_file_index, 0);
            EXPECT_EQ(clip.library_folder_index, 0);
        }
        if (before && before != now)
            EXPECT_EQ(before->getClipRefcount(), 0) << "the media left behind still counts the clip";
        before = now;
    }
}

TEST_F(ClipBinding, ReloadBindsTheReopenedPictureAndKeepsTheClipCounted)
{
    const wxString path = picture("still.png", 4);
    kvl_clip clip;
    clip.reload_media(); // no media: nothing to reload
    EXPECT_EQ(clip.getMedia(), nullptr);

    kvl_cached_media* first = cache->openMedia(path, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(settled(first));
    clip.setMedia(first, 1);
    ASSERT_EQ(first->getClipRefcount(), 1);

    picture("still.png", 12); // the file changed on disk
    clip.reload_media();
    kvl_cached_media* second = clip.getMedia();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    ASSERT_TRUE(settled(second));
    EXPECT_EQ(second->width, 12u);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.at(path), second);
    EXPECT_EQ(second->getClipRefcount(), 1);
    // Every clip moved over, so the old object went at once.
    EXPECT_TRUE(kvl_globalmediacache::retired_media.empty());

    // Counted by the object it plays, the clip lets it go when it unbinds.
    EXPECT_FALSE(cache->delete_media_if_not_used_by_clips(path));
    clip.setMedia(nullptr, 1);
    EXPECT_EQ(second->getClipRefcount(), 0);
    EXPECT_TRUE(cache->delete_media_if_not_used_by_clips(path));

    // A media the cache does not hold stays bound.
    kvl_test::solid_media loose(4, 4, 1, 40.0f, mediatype_picture);
    wxString name = wxString::FromUTF8((dir.path() / "loose.png").string());
    ASSERT_TRUE(loose.openVerifyInit(&name));
    clip.setMedia(&loose, 1);
    clip.reload_media();
    EXPECT_EQ(clip.getMedia(), &loose);
    EXPECT_EQ(loose.getClipRefcount(), 1);
    clip.setMedia(nullptr, 1);
}

} // namespace
