// The main window's menu commands on the show documents: each one saves or
// opens its document through the document's own file operations, asking for
// a name through the file dialog where the document has none.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/filedlg.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/kvl_frame.h"
#include "app/kvl_show_frame_services.h"
#include "app/kvl_show_loading.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "documents/kvl_showfile.h"
#include "mapping/kvl_keystone2.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// The commands run against a real editor and widget registry placed in the kvl_widget slots, while
// the file dialog is replaced by a runner that reads answer: a path means that file was chosen, an
// empty one means Cancel. A test sets answer before each command that may ask. To show that a load
// took effect, tests change the document in memory after saving it and compare the number of
// keystone elements or the patch names afterwards.
class ShowFrameServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry goes into its slot before the editor is constructed, and TearDown empties
        // it only after the editor is gone.
        services.set(kvl_widget::mr, registry.get());
        // The playlist saves its cells through their kinds.
        kvl_register_playlistitem_kinds();
        editor = std::make_unique<kvl_editor>();
        services.set(kvl_widget::ed, editor.get());
        kvl_install_show_frame_services();
        // The file dialog answers with the path the test chose.
        kvl_filesaveable::set_filedialog_runner([this](wxFileDialog&) {
            // The lambda holds this, not a copy of the path, so answer is read when the dialog
            // would open and a test can change it between commands.
            t_filedialog_result r;
            r.ok = !answer.empty();
            if (r.ok)
                r.paths.Add(wxString::FromUTF8(answer.string()));
            return r;
        });
    }
    void TearDown() override
    {
        // The runner refers to this fixture and must not stay installed after it.
        kvl_filesaveable::set_filedialog_runner({});
        kvl_clear_show_frame_services();
        // The slot is emptied before the editor is destroyed, so it does not point at a deleted
        // object.
        services.set(kvl_widget::ed, nullptr);
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
    }
    // Returns an empty string when the file is missing, does not parse or has no root element, so
    // a failed save shows up as a mismatch and not as a crash.
    static std::string root_of(const fs::path& p)
    {
        TiXmlDocument doc;
        if (!doc.LoadFile(p.string().c_str()) || !doc.RootElement())
            return "";
        return doc.RootElement()->Value();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::temp_dir dir;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::unique_ptr<kvl_editor> editor;
    fs::path answer;
};

TEST_F(ShowFrameServices, EachDocumentIsSavedAsItsOwnFileThroughTheDialog)
{
    // Fatal, since every row calls through this pointer.
    ASSERT_NE(kvlFrame::services, nullptr);
    struct row {
        const char* name;
        std::function<bool()> save_as;
        const char* file;
        const char* root;
    };
    const row rows[] = {
        {"keystone",
         [] {
             // This command's result is not used, so the row reports true and the root element
             // check alone decides.
             kvlFrame::services->correction_save_as();
             return true;
         },
         "map.kvlkeystone2", "KorvalithKeystone2File"},
        {"set", [] { return kvlFrame::services->set_save_as(); }, "songs.kvt", "KorvalithSet_V2_0"},
        {"preload", [] { return kvlFrame::services->preload_save_as(); }, "bank.kvlpreload",
         "korvalith_preload_file"},
        {"playlist", [] { return kvlFrame::services->playlist_save_as(); }, "cues.kvlplaylist",
         "korvalith_playlist_file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row has its own file name, so a file left by an earlier row cannot satisfy the
        // check.
        answer = dir.path() / r.file;
        EXPECT_TRUE(r.save_as());
        EXPECT_EQ(root_of(answer), r.root);
    }
}

TEST_F(ShowFrameServices, TheKeystoneComesBackFromItsFileAndACancelChangesNothing)
{
    answer = dir.path() / "map.kvlkeystone2";
    kvlFrame::services->correction_save_as();
    ASSERT_TRUE(fs::exists(answer));
    // The element count stands for the saved layout. The panorama built next must give another
    // count, otherwise the later comparisons could not tell a reload from no reload.
    const size_t saved = editor->keystone.elements.size();

    editor->keystone.buildPanorama(wxSize(3, 2), false, false);
    ASSERT_NE(editor->keystone.elements.size(), saved);
    answer.clear(); // the operator cancels
    kvlFrame::services->correction_open();
    EXPECT_NE(editor->keystone.elements.size(), saved);

    // Set again because the cancelled dialog needed answer empty.
    answer = dir.path() / "map.kvlkeystone2";
    kvlFrame::services->correction_open();
    EXPECT_EQ(editor->keystone.elements.size(), saved);
}

TEST_F(ShowFrameServices, AShowListOpensItsDocumentsByPathAndSaysWhichFileIsMissing)
{
    const fs::path keystone = dir.path() / "map.kvlkeystone2";
    const fs::path playlist = dir.path() / "cues.kvlplaylist";
    answer = keystone;
    kvlFrame::services->correction_save_as();
    answer = playlist;
    ASSERT_TRUE(kvlFrame::services->playlist_save_as());
    const size_t saved = editor->keystone.elements.size();
    // Changes the layout in memory, so a return to the saved count can only come from the keystone
    // file in the list.
    editor->keystone.buildPanorama(wxSize(2, 2), false, false);
    ASSERT_NE(editor->keystone.elements.size(), saved);

    const fs::path missing = dir.path() / "gone.kvlpreload";
    const fs::path list = dir.path() / "night.xml";
    {
        TiXmlDocument doc;
        // LinkEndChild hands each element to its parent, so the document frees both and there is
        // no delete.
        auto* root = new TiXmlElement("kvl_showfile");
        auto* members = new TiXmlElement("showfilemembers");
        members->SetAttribute("keystonefile", keystone.string().c_str());
        members->SetAttribute("playlistfile", playlist.string().c_str());
        // The one member that does not exist, listed beside two that do: the load must report
        // failure and still open the keystone.
        members->SetAttribute("preloadfile", missing.string().c_str());
        root->LinkEndChild(members);
        doc.LinkEndChild(root);
        ASSERT_TRUE(doc.SaveFile(list.string().c_str()));
    }
    answer.clear(); // no document may ask for a file
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    EXPECT_FALSE(kvl_show_loading::load(wxString::FromUTF8(list.string()))) << "one document did not open";
    EXPECT_EQ(editor->keystone.elements.size(), saved) << "the keystone file opened";
    EXPECT_EQ(log.count(wxLOG_Error, "LS002: Cannot load preload " + wxString::FromUTF8(missing.string()) +
                                         ": the file does not exist"),
              1u);
}

TEST_F(ShowFrameServices, TheShowCommandsSaveAndOpenTheEditorsPackedShow)
{
    ASSERT_TRUE(kvl_showfile::last_opened_hook) << "a saved or opened show names the window";
    answer.clear(); // cancelled
    // With no file of its own yet, Save falls back to the dialog, and the cancel makes it return
    // false.
    EXPECT_FALSE(kvlFrame::services->show_save());
    EXPECT_FALSE(kvlFrame::services->show_open());
    EXPECT_TRUE(kvlFrame::services->show_path().empty())
        << "the recent list gets no name of a show never saved";

    editor->keystone.buildPanorama(wxSize(3, 2), false, false);
    const size_t saved = editor->keystone.elements.size();
    answer = dir.path() / "night.kvl";
    ASSERT_TRUE(kvlFrame::services->show_save_as());
    EXPECT_EQ(kvlFrame::services->show_path(), wxString::FromUTF8(answer.string()));
    // The base path is the folder of the saved show, without the file name.
    EXPECT_EQ(editor->base_path, wxString::FromUTF8(dir.path().string()));

    editor->keystone.buildPanorama(wxSize(2, 1), false, false);
    ASSERT_NE(editor->keystone.elements.size(), saved);
    // answer still names night.kvl, so the dialog picks the show just saved.
    ASSERT_TRUE(kvlFrame::services->show_open());
    EXPECT_EQ(editor->keystone.elements.size(), saved);

    // The opened show is the document's file: Save asks nothing (a dialog
    // would be cancelled now).
    answer.clear();
    EXPECT_TRUE(kvlFrame::services->show_save());
}

TEST_F(ShowFrameServices, AShowByPathOpensWithoutADialogAndThenChecksTheConfiguration)
{
    editor->keystone.buildPanorama(wxSize(3, 2), false, false);
    const size_t saved = editor->keystone.elements.size();
    const fs::path show = dir.path() / "start.kvl";
    // Saved through the editor directly, so the show file exists without any menu command or
    // dialog.
    ASSERT_TRUE(editor->save2file(wxString::FromUTF8(show.string())));
    editor->keystone.buildPanorama(wxSize(2, 1), false, false);

    int checks = 0;
    // Counts the configuration checks. The missing show must leave the count at 0 and the
    // successful load must raise it to 1.
    kvl_show_loading_documents().config_check = [&] { ++checks; };
    answer.clear(); // no dialog may come up
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    const fs::path missing = dir.path() / "gone.kvl";
    EXPECT_FALSE(kvl_show_loading::load(wxString::FromUTF8(missing.string())));
    EXPECT_EQ(log.count(wxLOG_Error, "LS002: Cannot load show " + wxString::FromUTF8(missing.string()) +
                                         ": the file does not exist"),
              1u);
    EXPECT_EQ(checks, 0);

    // The default show file of the start, as an empty path gives it.
    cfg->setString("/windows/misc/", "defaultshowfile", wxString::FromUTF8(show.string()));
    EXPECT_TRUE(kvl_show_loading::load(wxString()));
    EXPECT_EQ(editor->keystone.elements.size(), saved);
    EXPECT_EQ(checks, 1);
    // The callback refers to the local counter and the documents object is shared, so it is
    // removed before the test ends.
    kvl_show_loading_documents().config_check = nullptr;
}

TEST_F(ShowFrameServices, TheSetCommandsClearLoadAndImportTheCurrentSet)
{
    // Declared before the texture pool, so the context is destroyed after it.
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
    kvl_test::texture_pool pool;
    // Joins the patch names of the current set in order: "A,B" for two patches, an empty string
    // for a cleared set. Order and duplicates both show in one comparison.
    auto names = [] {
        std::string s;
        for (const kvl_wptr<kvl_patch>& p : kvl_widget::st->patches)
            s += (s.empty() ? "" : ",") + p->getName().utf8_string();
        return s;
    };
    answer.clear(); // cancelled: the set has no file yet
    EXPECT_FALSE(kvlFrame::services->set_open());
    EXPECT_TRUE(kvlFrame::services->set_path().empty());
    for (const char* n : {"A", "B"}) {
        auto* p = new kvl_patch;
        p->setName(n);
        kvl_widget::st->appendPatch(p);
    }
    answer = dir.path() / "songs.kvt";
    ASSERT_TRUE(kvlFrame::services->set_save_as());
    EXPECT_EQ(kvlFrame::services->set_path(), wxString::FromUTF8(answer.string()));

    kvlFrame::services->set_clear();
    EXPECT_EQ(names(), "");
    ASSERT_TRUE(kvlFrame::services->set_open());
    EXPECT_EQ(names(), "A,B");
    // Opened a second time while the set is already full; a load that appended would give
    // "A,B,A,B" here.
    ASSERT_TRUE(kvlFrame::services->set_open());
    EXPECT_EQ(names(), "A,B") << "a load replaces the set";
    kvlFrame::services->set_import();
    EXPECT_EQ(names(), "A,B,A,B") << "an import appends";

    // A file that is no set changes nothing, and the set keeps its file.
    const fs::path other = dir.path() / "other.kvt";
    // Well-formed XML with a different root element, so the refusal comes from the kind of
    // document and not from a parse error.
    std::ofstream(other) << "<KorvalithPatch_V2_0/>";
    answer = other;
    EXPECT_FALSE(kvlFrame::services->set_open());
    EXPECT_EQ(names(), "A,B,A,B");
    // The dialog did return other.kvt, but a failed open must not make it the file that a later
    // save would use.
    EXPECT_EQ(kvlFrame::services->set_path(), wxString::FromUTF8((dir.path() / "songs.kvt").string()));
}

TEST_F(ShowFrameServices, CommandsOnDocumentsNotBuiltYetDoNothing)
{
    // There is no result to compare for this call; getting past it without a crash is the check.
    kvlFrame::services->playlist_clear();
    kvlFrame::services->go_kiosk();
    EXPECT_TRUE(kvlFrame::services->is_kiosk());
}

} // namespace
