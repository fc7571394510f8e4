// The set file and the set's states: save, load and save again give the same
// bytes (the preview travels as it was stored), an empty set, files that are
// no set (wrong root, not XML, nested too deep, missing) refused with the set
// as it was, importing after the patches there are, more tracks in the file
// than in the show, opening that clears only after a good parse, a save that
// cannot be written, and the whole-set state the history works with.
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/filename.h>

namespace {

class SetFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
        pool = std::make_unique<kvl_test::texture_pool>();
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr).set(kvl_widget::st, nullptr);
        // Tracks take stored values only once start-up is over, and each on its own.
        starting = kvl_widget::startingup;
        kvl_widget::startingup = 0;
        cfg->setBool("/windows/misc/", "crossfadeonstart", false);
        make_tracks(2);
        set = std::make_unique<kvl_set>();
        services.set(kvl_widget::st, set.get());
        kvl_set::last_opened_hook = [this](const wxString& path) { opened.push_back(path); };
        // A file that is not there is asked for: the answer is Cancel.
        kvl_filesaveable::set_filedialog_runner([](wxFileDialog&) { return t_filedialog_result{}; });
    }

    void TearDown() override
    {
        if (!gl)
            return;
        kvl_filesaveable::set_filedialog_runner(nullptr);
        kvl_set::last_opened_hook = nullptr;
        kvl_set::show_saved_hook = nullptr;
        set.reset();
        manager.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
        cfg->setBool("/windows/misc/", "crossfadeonstart", true);
        kvl_widget::startingup = starting;
        pool.reset();
    }

    void make_tracks(int n)
    {
        manager.reset();
        cfg->setLong("/windows/misc/", "track_count", n);
        manager = std::make_unique<kvl_trackmanager>();
    }

    kvl_patch& add(const wxString& name, bool with_track = false)
    {
        auto* p = new kvl_patch;
        p->setName(name);
        if (with_track) {
            p->addElement(TiXmlElement("Track"));
            const GLuint t = p->patch_preview_texture();
            std::vector<unsigned char> rgba(256 * 256 * 4, 120);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        set->appendPatch(p);
        set->updatePatchPositions();
        return *p;
    }
    std::string order() const
    {
        std::string s;
        for (const kvl_wptr<kvl_patch>& p : set->patches)
            s += (s.empty() ? "" : ",") + p->getName().utf8_string();
        return s;
    }

    wxString path(const char* name) const { return wxString::FromUTF8((home.path() / name).string()); }
    static std::string read(const wxString& p)
    {
        std::ifstream in(p.utf8_string(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    wxString write(const char* name, const std::string& bytes) const
    {
        const wxString p = path(name);
        std::ofstream(p.utf8_string(), std::ios::binary) << bytes;
        return p;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> pool;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_set> set;
    std::vector<wxString> opened;
    uint8_t starting = 1;
};

TEST_F(SetFile, SaveLoadSaveGivesTheSameBytes)
{
    std::vector<bool> marks;
    kvl_set::show_saved_hook = [&](bool saved) { marks.push_back(saved); };
    manager->getTrack(1)->setValue(0.25f);
    kvl_patch& a = add("Intro", true);
    a.io_load_index.setIntValue(3);
    a.fade_in_time.setIntValue(750);
    add("Verse");
    add("End", true).keep_running.setValue(1.0f);

    const wxString first = path("one.kvt");
    ASSERT_TRUE(set->saveTofile(first));
    ASSERT_FALSE(marks.empty());
    EXPECT_TRUE(marks.back());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), first);
    const std::string bytes = read(first);
    EXPECT_EQ(bytes.rfind("<?xml", 0), std::string::npos); // no declaration
    EXPECT_NE(bytes.find("PreviewPic"), std::string::npos);

    set->clearPatches();
    manager->getTrack(1)->setValue(0.75f);
    ASSERT_TRUE(set->loadFromfile(first));
    EXPECT_EQ(order(), "Intro/3,Verse,End");
    EXPECT_EQ(set->getPatch(0)->fade_time_ms(), 750);
    EXPECT_GT(set->getPatch(2)->keep_running_value(), 0.5f);
    EXPECT_FLOAT_EQ(manager->getTrack(1)->getValue(), 0.25f);

    const wxString second = path("two.kvt");
    ASSERT_TRUE(set->saveToFile(wxFileName(second)));
    EXPECT_EQ(read(second), bytes);
}

TEST_F(SetFile, AnEmptySetWritesOnlyTheEnvironment)
{
    const wxString p = path("empty.kvt");
    ASSERT_TRUE(set->saveTofile(p));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(p.utf8_string().c_str()));
    const TiXmlElement* root = doc.RootElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->ValueStr(), "KorvalithSet_V2_0");
    const TiXmlElement* env = root->FirstChildElement();
    ASSERT_TRUE(env);
    EXPECT_EQ(env->ValueStr(), "Environment");
    EXPECT_FALSE(env->NextSiblingElement());
    const TiXmlElement* tracks = env->FirstChildElement();
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->ValueStr(), "Tracks");
    int n = 0;
    for (const TiXmlElement* t = tracks->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
        ++n;
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(tracks->NextSiblingElement());
    EXPECT_EQ(tracks->NextSiblingElement()->ValueStr(), "Render");
}

// Whatever is wrong with the file, the set stays as it was, also when the
// open was to replace it.
TEST_F(SetFile, FilesThatAreNoSetChangeNothing)
{
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep += "<a>";
    struct row {
        const char* what;
        wxString file;
        const char* reported;
        bool asked = false; // an open asks for a file that is not there (answered Cancel)
    };
    const row rows[] = {
        {"another root",
         write("other.kvt", "<KorvalithSet_V1_0><KorvalithPatch_V2_0 title=\"x\"/></KorvalithSet_V1_0>"),
         "Version should be KorvalithSet_V2_0 element not found\nCannot load set, maybe wrong version?"},
        {"not XML", write("text.kvt", "just some words"), "Cannot load set: "},
        {"cut short", write("cut.kvt", "<KorvalithSet_V2_0><Environment>"), "Cannot load set: "},
        {"nested too deep", write("deep.kvt", "<KorvalithSet_V2_0>" + deep), "Cannot load set: "},
        {"missing", path("missing.kvt"), "Cannot load set: ", true},
    };
    add("a");
    add("b");
    for (const row& r : rows) {
        for (bool replacing : {false, true}) {
            kvl_test::log_capture log;
            kvl_test::log_capture::scope scope(log);
            opened.clear();
            EXPECT_FALSE(replacing ? set->openfile(r.file) : set->loadFromfile(r.file)) << r.what;
            EXPECT_EQ(order(), "a,b") << r.what << replacing;
            EXPECT_TRUE(opened.empty()) << r.what;
            bool reported = false;
            for (const wxString& t : log.take_texts())
                reported |= t.StartsWith(r.reported);
            EXPECT_EQ(reported, !(replacing && r.asked)) << r.what << " " << replacing;
        }
    }
}

TEST_F(SetFile, ImportAppendsAndOpenReplacesAfterTheParse)
{
    add("1");
    add("2");
    const wxString two = path("two.kvt");
    ASSERT_TRUE(set->saveTofile(two));
    add("3");
    ASSERT_TRUE(set->loadFromfile(two)); // the import's reader
    EXPECT_EQ(order(), "1,2,3,4,5");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(set->getPatch(i)->getPositionInSet(), i);

    ASSERT_TRUE(set->openfile(two));
    EXPECT_EQ(order(), "1,2");
    EXPECT_EQ(opened.back(), two);
}

TEST_F(SetFile, MoreTracksInTheFileThanInTheShow)
{
    make_tracks(3);
    for (int i = 0; i < 3; ++i)
        manager->getTrack(unsigned(i))->setValue(0.1f * float(i + 1));
    const wxString three = path("three.kvt");
    ASSERT_TRUE(set->saveTofile(three));

    make_tracks(2);
    for (int i = 0; i < 2; ++i)
        manager->getTrack(unsigned(i))->setValue(1.0f);
    ASSERT_TRUE(set->loadFromfile(three));
    EXPECT_FLOAT_EQ(manager->getTrack(0)->getValue(), 0.1f);
    EXPECT_FLOAT_EQ(manager->getTrack(1)->getValue(), 0.2f);

    // Fewer: the others stay as they are.
    make_tracks(4);
    manager->getTrack(3)->setValue(0.9f);
    ASSERT_TRUE(set->loadFromfile(three));
    EXPECT_FLOAT_EQ(manager->getTrack(2)->getValue(), 0.3f);
    EXPECT_FLOAT_EQ(manager->getTrack(3)->getValue(), 0.9f);
}

TEST_F(SetFile, AFailedSaveReportsAndKeepsTheOldFile)
{
    add("a");
    const wxString p = write("kept.kvt", "old bytes");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // A folder that is a file: nothing can be written there.
    EXPECT_FALSE(set->saveTofile(p + "/inner.kvt"));
    bool reported = false;
    for (const wxString& t : log.take_texts())
        reported |= t.Contains("Cannot save set");
    EXPECT_TRUE(reported);
    EXPECT_EQ(read(p), "old bytes");
    EXPECT_TRUE(opened.empty());
}

// A part unpacked from a show is no file of the operator's: it never becomes
// the last opened file.
TEST_F(SetFile, UnpackedShowPartsAreNotRemembered)
{
    const wxString p = path("kvl_saved.kvt");
    ASSERT_TRUE(set->saveTofile(p));
    ASSERT_TRUE(set->loadFromfile(p));
    EXPECT_TRUE(opened.empty());
}

TEST_F(SetFile, StatesHoldThePatchesOnly)
{
    add("a", true).io_load_index.setIntValue(2);
    add("b");
    TiXmlDocument state = set->get_state();
    const TiXmlElement* root = state.RootElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->ValueStr(), "KorvalithSet_V2_0");
    EXPECT_FALSE(root->FirstChildElement("Environment"));
    int n = 0;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        n += e->ValueStr() == "KorvalithPatch_V2_0";
    EXPECT_EQ(n, 2);

    set->clearPatches();
    add("c");
    set->put_state(state);
    EXPECT_EQ(order(), "a/2,b");
    // A document without the set root changes nothing.
    TiXmlDocument other;
    other.InsertEndChild(TiXmlElement("Other"));
    set->put_state(other);
    EXPECT_EQ(order(), "a/2,b");
    // The history is never filled: undo and redo leave the set alone.
    set->widget_undo();
    set->widget_redo();
    EXPECT_EQ(order(), "a/2,b");
}

} // namespace
