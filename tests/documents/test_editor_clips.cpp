// The editor's clips: made with or without media or as copies, kept in drawing
// order, removed (never a preload clip) and deleted by the registry, and the
// stored and opened forms of media paths relative to the show's folder.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class EditorClips : public ::testing::Test {
protected:
    void SetUp() override { services.set(kvl_widget::mr, registry.get()); }
    // Rows of the choosers are deleted through the registry, while it is installed.
    void TearDown() override { registry->clear_widgets_marked_for_deletion(); }

    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(EditorClips, ClipsAreMadeOrderedRemovedAndDeletedByTheRegistry)
{
    kvl_test::solid_media media(4, 4, 100, 10); // outlives the editor's clips
    wxString name("m");
    ASSERT_TRUE(media.openVerifyInit(&name));
    kvl_editor editor;

    const kvl_wptr<kvl_clip> a = editor.createClip(&media);
    EXPECT_EQ(a->getMedia(), &media);
    a->setKeyInValue(0.25f);
    const kvl_wptr<kvl_clip> b = editor.createClip(a, 1);
    EXPECT_EQ(b->getMedia(), &media);
    EXPECT_FLOAT_EQ(b->getKeyInValue(), 0.25f);
    EXPECT_NEAR(b->get_position(), 0.25, 1e-6) << "a copy starts at its key-in point";
    EXPECT_THROW(editor.createClip(kvl_wptr<kvl_clip>(), 0), std::runtime_error) << "a copy needs a source";
    EXPECT_EQ(editor.clips.size(), 2u);
    const kvl_wptr<kvl_clip> empty = editor.createClip(nullptr);
    EXPECT_EQ(empty->getMedia(), nullptr);
    EXPECT_EQ(editor.clips, (std::vector<kvl_wptr<kvl_clip>>{a, b, empty}));

    editor.setHighestClip(a);
    EXPECT_EQ(editor.clips, (std::vector<kvl_wptr<kvl_clip>>{b, empty, a}));

    // A preload clip is its place's: the answer is yes and nothing changes.
    kvl_preloadclip preload;
    EXPECT_TRUE(editor.removeClip(kvl_wptr<kvl_clip>(&preload)));
    EXPECT_EQ(editor.clips, (std::vector<kvl_wptr<kvl_clip>>{b, empty, a}));
    registry->clear_widgets_marked_for_deletion();
    EXPECT_EQ(preload.getType(), kvl_wt::preloadclip) << "not handed to the registry";
    EXPECT_TRUE(editor.removeClip(b));
    EXPECT_FALSE(editor.removeClip(b)) << "not on the list any more";
    EXPECT_TRUE(b) << "deleted at the next frame, not during the call";
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(b);
    EXPECT_EQ(media.clips.size(), 1u) << "the deleted copy left the media";
    EXPECT_EQ(editor.clips, (std::vector<kvl_wptr<kvl_clip>>{empty, a}));

    // Without a media cache nothing opens, and the drop is still taken.
    EXPECT_TRUE(editor.on_drop_files({wxString("/no/such/file.mov")}));
    EXPECT_EQ(editor.clips.size(), 2u);
}

TEST_F(EditorClips, MediaPathsAreStoredRelativeToTheShowFolderWhenTheFileExists)
{
    kvl_test::temp_dir dir;
    const std::filesystem::path show = dir.path() / "show";
    std::filesystem::create_directories(show / "media");
    std::ofstream(show / "media" / "a.mov") << "x";
    std::ofstream(dir.path() / "b.mov") << "x";
    const wxString base = wxString::FromUTF8(show.string().c_str());
    const wxString inside = wxString::FromUTF8((show / "media" / "a.mov").string().c_str());
    const wxString outside = wxString::FromUTF8((dir.path() / "b.mov").string().c_str());
    const wxString missing = wxString::FromUTF8((show / "media" / "gone.mov").string().c_str());

    kvl_editor editor;
    editor.base_path = base;
    const struct {
        wxString path, stored;
    } rows[] = {
        {inside, "media/a.mov"},
        {outside, "../b.mov"},
        {missing, missing},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.ToStdString());
        EXPECT_EQ(editor.getMediaSavePath(r.path), r.stored);
        EXPECT_EQ(editor.getMediaOpenPath(r.stored), r.path);
    }
    EXPECT_EQ(editor.getMediaOpenPath("media/gone.mov"), "media/gone.mov");

    // The clips reach these through the editor while it lives.
    ASSERT_TRUE(kvl_clip::getMediaSavePath);
    EXPECT_EQ(kvl_clip::getMediaSavePath(inside), "media/a.mov");
}

} // namespace
