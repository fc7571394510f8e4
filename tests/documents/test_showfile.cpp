// The packed show file: every document of the show in one archive, written
// whole, in the editor's order with the configuration last; an open that
// reads and checks every entry before it changes anything, so a hostile or
// damaged file is refused with everything kept.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "documents/kvl_showfile.h"
#include "io/kvl_iomidi.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_undo.h"

namespace fs = std::filesystem;

namespace {

// A document of one of the show's kinds, holding one text value.
class value_document : public kvl_filesaveable {
public:
    value_document(const char* kind, const char* wildcard, const char* root)
        : kvl_filesaveable(kind, wildcard, "test"), root_name(root)
    {
    }
    // A document with fail_save set reports failure before writing anything, so a test can break a
    // show save at this document while those ahead of it in the list save normally.
    bool saveToFile(wxFileName file) override
    {
        if (fail_save)
            return false;
        TiXmlDocument doc;
        auto* root = new TiXmlElement(root_name.c_str());
        root->SetAttribute("value", value.c_str());
        doc.LinkEndChild(root);
        return write_whole_xml_file(file, doc);
    }
    bool openFromFile(wxFileName file) override
    {
        // The hook gets the path before the file is read. The document then reads the file itself
        // as usual, so a hook that takes the parsed entry does not replace this load.
        if (on_open)
            on_open(file.GetFullPath());
        TiXmlDocument doc;
        wxString why;
        if (!kvl_read_xml_document(file.GetFullPath(), doc, root_name.c_str(), why))
            return false;
        const char* v = doc.RootElement()->Attribute("value");
        // By now the XML is well formed with the right root, so "refused" stands for a file that
        // the document alone turns down. value is assigned after this check, so a failed open
        // leaves it as it was.
        if (!v || std::string(v) == "refused")
            return false;
        value = v;
        ++opens;
        return true;
    }
    std::string root_name;
    std::string value;
    bool fail_save = false;
    int opens = 0;
    std::function<void(const wxString& path)> on_open;
};

std::vector<std::string> entry_names(const fs::path& p)
{
    std::vector<std::string> names;
    wxFFileInputStream in(wxString::FromUTF8(p.string()));
    wxZipInputStream zip(in);
    std::unique_ptr<wxZipEntry> e;
    // GetNextEntry hands over ownership and returns null after the last entry. The comma
    // expression stores the entry first and then tests the pointer.
    while (e.reset(zip.GetNextEntry()), e)
        names.push_back(std::string(e->GetInternalName().utf8_str()));
    return names;
}

struct entry {
    std::string name;
    std::string bytes;
};

void write_zip(const fs::path& p, const std::vector<entry>& entries)
{
    wxFFileOutputStream out(wxString::FromUTF8(p.string()));
    wxZipOutputStream zip(out);
    for (const auto& e : entries) {
        zip.PutNextEntry(wxString::FromUTF8(e.name));
        zip.WriteAll(e.bytes.data(), e.bytes.size());
    }
    zip.Close();
}

// The root is a level too: nested(300) gives 301 elements inside each other, past the 256 in the
// expected message. The tags are balanced, so depth is all that is wrong with the text.
std::string nested(int levels)
{
    std::string s = "<korvalith_playlist_file>";
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    return s + "</korvalith_playlist_file>";
}

// The tests mostly call save(), which stores values such as "set 1", then change_everything(),
// then open(). A document that reads "set 1" again was loaded from the archive; one that still
// reads "changed" was left alone.
class ShowFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Temporary folders of the show file go below a folder of the test's.
        const char* old = std::getenv("TMPDIR");
        // getenv returns null for an unset variable, and a std::string cannot be built from null.
        // The empty optional records that case, so TearDown unsets TMPDIR instead of giving it a
        // value.
        if (old)
            old_tmpdir = old;
        fs::create_directory(dir.path() / "tmp");
        // dir was created with the fixture, before this change, so it does not lie below its own
        // tmp folder. The variable holds for the whole process, hence the restore in TearDown.
        setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
        fs::create_directory(dir.path() / "show");
        set.value = "set 1";
        preload.value = "preload 1";
        playlist.value = "playlist 1";
        keystone.value = "keystone 1";
        undomanager_global_clear();
    }
    void TearDown() override
    {
        if (old_tmpdir)
            setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // The order counts: entries are written in it and documents are opened in it, so a document
    // that fails to open leaves the later ones untouched.
    std::vector<kvl_filesaveable*> documents() { return {&set, &preload, &playlist, &keystone, &midi}; }
    wxFileName name(const fs::path& p) const { return wxFileName(wxString::FromUTF8(p.string())); }
    fs::path show_path() const { return dir.path() / "show" / "night.kvl"; }
    bool save() { return kvl_showfile::save(name(show_path()), documents(), base); }
    bool open(const fs::path& p, size_t cap = kvl_showfile::default_max_entry_bytes)
    {
        return kvl_showfile::open(name(p), documents(), base, steps, cap);
    }
    void change_everything() { set.value = preload.value = playlist.value = keystone.value = "changed"; }
    // Needs change_everything() and base at "/elsewhere" beforehand. The step counter is never
    // reset, so this cannot hold in a test that has already opened a show successfully.
    bool nothing_changed() const
    {
        return set.value == "changed" && preload.value == "changed" && playlist.value == "changed" &&
               keystone.value == "changed" && base == "/elsewhere" && before_documents_calls == 0;
    }
    bool temp_folder_empty() const { return fs::is_empty(dir.path() / "tmp"); }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::temp_dir dir;
    std::optional<std::string> old_tmpdir;
    value_document set{"set", "*.kvt", "KorvalithSet_V2_0"};
    value_document preload{"preload", "*.kvlpreload", "korvalith_preload_file"};
    value_document playlist{"playlist", "*.kvlplaylist", "korvalith_playlist_file"};
    value_document keystone{"keystone2", "*.kvlkeystone2", "KorvalithKeystone2File"};
    kvl_iomidi midi;
    wxString base = "/elsewhere";
    int before_documents_calls = 0;
    // The lambda captures this to count in the fixture's own member. An open refused while
    // checking leaves the count at 0; a complete one adds 1.
    kvl_showfile::t_open_steps steps{[this](const wxFileName&) { ++before_documents_calls; }};
};

TEST_F(ShowFile, ASavedShowHoldsEveryDocumentInOrderAndOpensThemAgain)
{
    ASSERT_TRUE(save());
    EXPECT_EQ(entry_names(show_path()),
              (std::vector<std::string>{"kvl_saved.kvt", "kvl_saved.kvlpreload", "kvl_saved.kvlplaylist",
                                        "kvl_saved.kvlkeystone2", "kvl_saved.midimappings", "config.xml"}));
    EXPECT_EQ(base, wxString::FromUTF8((dir.path() / "show").string()));
    EXPECT_TRUE(temp_folder_empty()) << "no temporary file stays behind";

    change_everything();
    // The save has moved base to the show's folder. Putting it back proves that the open sets it
    // too.
    base = "/elsewhere";
    ASSERT_TRUE(open(show_path()));
    EXPECT_EQ(set.value, "set 1");
    EXPECT_EQ(preload.value, "preload 1");
    EXPECT_EQ(playlist.value, "playlist 1");
    EXPECT_EQ(keystone.value, "keystone 1");
    EXPECT_EQ(base, wxString::FromUTF8((dir.path() / "show").string()));
    EXPECT_EQ(before_documents_calls, 1);
    EXPECT_TRUE(temp_folder_empty());
    // No document remembers the temporary file it was opened from.
    for (kvl_filesaveable* d : documents())
        EXPECT_FALSE(d->current_file.GetFullPath().Contains("kvl_saved")) << d->kind;
}

// A reader may take its entry as the open parsed and checked it: once, only
// for the file it was given, and never outside the open.
TEST_F(ShowFile, AReaderTakesItsEntryAsTheOpenParsedItOnceAndOnlyForItsFile)
{
    ASSERT_TRUE(save());
    change_everything();
    struct taken {
        bool other = false, own = false, again = false;
        std::string root, value;
        wxString path;
    } set_took, keystone_took;
    auto take = [](taken& t) {
        return [&t](const wxString& path) {
            t.path = path;
            // The wrong path is asked for first: if that request used up the entry, own would turn
            // out false. The right path is then asked for twice, and the second request must come
            // back empty because the first took the entry.
            t.other = bool(kvl_showfile::take_parsed_entry(path + "x"));
            const std::shared_ptr<TiXmlDocument> doc = kvl_showfile::take_parsed_entry(path);
            t.own = bool(doc);
            t.again = bool(kvl_showfile::take_parsed_entry(path));
            if (doc && doc->RootElement()) {
                t.root = doc->RootElement()->Value();
                t.value = doc->RootElement()->Attribute("value");
            }
        };
    };
    set.on_open = take(set_took);
    keystone.on_open = take(keystone_took);
    ASSERT_TRUE(open(show_path()));
    // The tuples copy set_took and keystone_took, so they have to be built after the open has
    // filled them.
    for (const auto& [what, t, root, value] :
         {std::tuple{"set", set_took, "KorvalithSet_V2_0", "set 1"},
          std::tuple{"keystone", keystone_took, "KorvalithKeystone2File", "keystone 1"}}) {
        EXPECT_FALSE(t.other) << what;
        EXPECT_TRUE(t.own) << what;
        EXPECT_FALSE(t.again) << what;
        EXPECT_EQ(t.root, root) << what;
        EXPECT_EQ(t.value, value) << what;
    }
    // The documents that read their file themselves read the same.
    EXPECT_EQ(preload.value, "preload 1");
    EXPECT_EQ(playlist.value, "playlist 1");
    EXPECT_FALSE(kvl_showfile::take_parsed_entry(set_took.path)) << "nothing is handed once the open is over";
}

TEST_F(ShowFile, ADocumentThatIsNotThereHasNoEntryAndAMissingEntryKeepsWhatIsLoaded)
{
    // Null marks a document that is not there, and the save skips it without an error. The open
    // below gets all five documents; set and keystone find no entry, which is no failure and
    // leaves them at "changed".
    ASSERT_TRUE(kvl_showfile::save(name(show_path()), {nullptr, &preload, &playlist, nullptr, &midi}, base));
    EXPECT_EQ(entry_names(show_path()),
              (std::vector<std::string>{"kvl_saved.kvlpreload", "kvl_saved.kvlplaylist",
                                        "kvl_saved.midimappings", "config.xml"}));
    change_everything();
    ASSERT_TRUE(open(show_path()));
    EXPECT_EQ(preload.value, "preload 1");
    EXPECT_EQ(set.value, "changed");
    EXPECT_EQ(keystone.value, "changed");
}

TEST_F(ShowFile, AFailedSaveReportsKeepsTheOldFileAndTheBaseFolder)
{
    ASSERT_TRUE(save());
    const std::string before = kvl_test::file_bytes(show_path());
    base = "/elsewhere";

    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // keystone is the fourth of five documents, so the save has got past three good ones when it
    // fails. The old archive must still match byte for byte, and base must stay where it was put.
    keystone.fail_save = true;
    keystone.value = "new";
    EXPECT_FALSE(save());
    EXPECT_EQ(kvl_test::file_bytes(show_path()), before);
    EXPECT_EQ(base, "/elsewhere");
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(
        log.errors()[0].StartsWith("LS005: Cannot store show " + name(show_path()).GetFullPath() + ": "))
        << log.errors()[0];
    EXPECT_TRUE(temp_folder_empty());

    // A folder where the file should go.
    keystone.fail_save = false;
    log.clear();
    fs::create_directory(dir.path() / "show" / "busy.kvl");
    std::ofstream(dir.path() / "show" / "busy.kvl" / "inside") << "x";
    EXPECT_FALSE(kvl_showfile::save(name(dir.path() / "show" / "busy.kvl"), documents(), base));
    EXPECT_EQ(base, "/elsewhere");
    EXPECT_EQ(log.count(wxLOG_Error, "LS005: Cannot store show " +
                                         name(dir.path() / "show" / "busy.kvl").GetFullPath() +
                                         ": the file could not be written"),
              1u);
}

TEST_F(ShowFile, AHashInTheSavePathIsRefusedButNotInTheOpenPath)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    const fs::path hashed = dir.path() / "show" / "a#b.kvl";
    EXPECT_FALSE(kvl_showfile::save(name(hashed), documents(), base));
    EXPECT_EQ(log.count(wxLOG_Error, kvl_showfile::hash_in_path_text), 1u);
    EXPECT_FALSE(fs::exists(hashed));
    EXPECT_EQ(base, "/elsewhere");

    ASSERT_TRUE(save());
    fs::copy_file(show_path(), hashed);
    change_everything();
    EXPECT_TRUE(open(hashed));
    EXPECT_EQ(set.value, "set 1");
}

TEST_F(ShowFile, AHostileOrDamagedFileIsRefusedWithEverythingKept)
{
    ASSERT_TRUE(save());
    // The "cut short" row writes the first half of these bytes. A zip keeps its central directory
    // at the end, so that half has lost it.
    const std::string good = kvl_test::file_bytes(show_path());
    // The value is neither "playlist 1" nor "changed", so a refused file whose playlist entry was
    // applied all the same would make nothing_changed() false.
    const std::string good_playlist = "<korvalith_playlist_file value=\"playlist 2\"/>";

    // name is both the trace text and, with .kvl added, the file name. cap limits the bytes of one
    // entry, and why is a piece of text that may stand anywhere in the logged error.
    struct row {
        const char* name;
        std::function<void(const fs::path&)> make;
        size_t cap;
        const char* why;
    };
    const size_t cap = kvl_showfile::default_max_entry_bytes;
    const row rows[] = {
        {"no zip", [](const fs::path& p) { std::ofstream(p) << "<korvalith_playlist_file/>"; }, cap,
         "the file is no zip archive"},
        {"empty", [](const fs::path& p) { std::ofstream(p).flush(); }, cap, "the file is no zip archive"},
        {"missing", [](const fs::path&) {}, cap, "the file cannot be opened"},
        {"cut short",
         [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << good.substr(0, good.size() / 2); },
         cap, "cut short"},
        {"oversized entry",
         [&](const fs::path& p) {
             // The element and 4096 spaces exceed the cap of 1024. Trailing spaces are legal XML,
             // so size is the only reason to refuse this entry.
             write_zip(p, {{"kvl_saved.kvlplaylist", good_playlist + std::string(4096, ' ')}});
         },
         1024, "the entry kvl_saved.kvlplaylist is larger than 1024 bytes"},
        {"compression bomb",
         [&](const fs::path& p) {
             // 32 << 20 is 33554432 spaces, which pack into far less than the cap of 1 << 20, or
             // 1048576 bytes. The limit therefore has to count unpacked bytes, not the size of the
             // archive.
             write_zip(p, {{"kvl_saved.kvlplaylist", good_playlist + std::string(size_t(32) << 20, ' ')}});
         },
         size_t(1) << 20, "the entry kvl_saved.kvlplaylist is larger than 1048576 bytes"},
        {"deep nesting",
         [&](const fs::path& p) {
             write_zip(p, {{"kvl_saved.kvlplaylist", nested(300)}});
         },
         cap, "kvl_saved.kvlplaylist: elements nested deeper than 256 levels"},
        {"wrong root",
         [&](const fs::path& p) {
             // The playlist entry is good and comes first; the keystone entry has the wrong root.
             // That the playlist stays "changed" proves that no entry is applied before the last
             // one is checked.
             write_zip(p, {{"kvl_saved.kvlplaylist", good_playlist},
                           {"kvl_saved.kvlkeystone2", "<korvalith_playlist_file value=\"k\"/>"}});
         },
         cap,
         "kvl_saved.kvlkeystone2: root element is \"korvalith_playlist_file\", not "
         "\"KorvalithKeystone2File\""},
        {"bad configuration",
         [&](const fs::path& p) {
             write_zip(
                 p, {{"kvl_saved.kvlplaylist", good_playlist}, {"config.xml", "<KorvalithConfiguration20>"}});
         },
         cap, "config.xml: "},
        {"no entry of the show",
         [](const fs::path& p) {
             write_zip(p, {{"readme.txt", "hello"}});
         },
         cap, "the archive holds none of the show's entries"},
        // Names that would climb out of a folder, or start at the root, are no
        // entry of the show: they are compared, never used as paths.
        {"climbing names",
         [&](const fs::path& p) {
             // One name climbs with .., the other is an absolute path. Both end in a valid entry
             // name, so a comparison of just the last part would accept them.
             write_zip(p, {{"../kvl_saved.kvlplaylist", good_playlist},
                           {(dir.path() / "kvl_saved.kvlplaylist").string(), good_playlist}});
         },
         cap, "the archive holds none of the show's entries"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path p = dir.path() / (std::string(r.name) + ".kvl");
        r.make(p);
        change_everything();
        base = "/elsewhere";
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(open(p, r.cap));
        EXPECT_TRUE(nothing_changed());
        ASSERT_EQ(log.errors().size(), 1u);
        const wxString head = "LS002: Cannot load show " + name(p).GetFullPath() + ": ";
        EXPECT_TRUE(log.errors()[0].StartsWith(head)) << log.errors()[0];
        EXPECT_NE(log.errors()[0].Find(wxString::FromUTF8(r.why)), wxNOT_FOUND) << log.errors()[0];
        EXPECT_TRUE(temp_folder_empty());
    }
    // These are places the climbing names could reach as paths: the absolute one names the first
    // file, and .. leads to the first from the tmp folder or to the second from dir itself.
    EXPECT_FALSE(fs::exists(dir.path() / "kvl_saved.kvlplaylist"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "kvl_saved.kvlplaylist"));
}

TEST_F(ShowFile, ADocumentThatCannotOpenItsEntryStopsTheOpen)
{
    // The save stores this text like any other, and the entry passes the checks made ahead of the
    // documents. preload then refuses it when set has already been replaced, so here, unlike with
    // a damaged file, not everything is kept.
    preload.value = "refused";
    ASSERT_TRUE(save());
    change_everything();
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    EXPECT_FALSE(open(show_path()));
    EXPECT_EQ(log.count(wxLOG_Error, "Could not load file, please restart"), 1u);
    EXPECT_EQ(set.value, "set 1") << "opened before the failing one";
    EXPECT_EQ(playlist.value, "changed") << "not reached";
    EXPECT_TRUE(temp_folder_empty());
}

} // namespace
