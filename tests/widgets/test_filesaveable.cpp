// Documents with a file of their own: when saving asks for a name, the default
// extension and the "kvl_saved" rule, the file dialog as built and read back
// (never shown), the last file per kind, and whole-or-nothing writes.
#include "widgets/kvl_filesaveable.h"

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <wx/filedlg.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records what the base asks of it; each operation can be made to fail.
class document : public kvl_filesaveable {
public:
    using kvl_filesaveable::kvl_filesaveable;
    // Tests that use this constructor work with kind "set" and extension .kvt, which is why they
    // read and write the configuration under /filesaving/lastfile/set and the setposx and setposy
    // keys.
    document() : kvl_filesaveable("set", "*.kvt", "Select a Set File") {}

    // The path is recorded before the outcome is returned, so a refused save still counts as a
    // call. Nothing is written to disk, so a test that needs the file to exist afterwards must
    // create it with touch().
    bool saveToFile(wxFileName f) override
    {
        saved.push_back(f.GetFullPath());
        return save_ok;
    }
    bool openFromFile(wxFileName f) override
    {
        opened.push_back(f.GetFullPath());
        return open_ok;
    }
    bool openFromFiles(wxArrayString files) override
    {
        opened_lists.push_back(files);
        return open_files_ok;
    }

    bool save_ok = true, open_ok = true, open_files_ok = true;
    std::vector<wxString> saved, opened;
    std::vector<wxArrayString> opened_lists;
};

// The dialog as it was built.
struct dialog_seen {
    // Copied out while the runner holds the dialog, so the tests can compare the values after the
    // dialog itself is gone.
    wxString message, directory, filename, wildcard;
    long style = 0;
    wxPoint position;
};

// A file that can't be opened reads as an empty string, just like an empty file. Where that
// difference matters, check existence separately.
std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Decodes the path bytes as UTF-8 whatever the locale, so that "Müller.kvt" compares equal to the
// names the document reports.
wxString str(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

class FileSaveable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This check comes before anything is set up. TearDown still runs after a skip, and it
        // copes with an empty conf and with no runner installed.
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("the file dialog needs the toolkit's GUI");
        // Emplaced here and not as the fixture is constructed, so home already exists. Documents
        // are locals of the test body and are destroyed before TearDown releases this reference,
        // so what they store on destruction can still be read by the next document.
        conf.emplace();
        kvl_filesaveable::set_filedialog_runner([this](wxFileDialog& dlg) {
            // Recorded before the answer is looked up, so cancelled dialogs are counted too.
            dialogs.push_back({dlg.GetMessage(), dlg.GetDirectory(), dlg.GetFilename(), dlg.GetWildcard(),
                               dlg.GetWindowStyle(), dlg.GetPosition()});
            if (answers.empty())
                return t_filedialog_result{}; // cancelled
            t_filedialog_result r = answers.front();
            answers.pop_front();
            return r;
        });
    }
    void TearDown() override
    {
        // The runner is static and its lambda captures this fixture. Left installed, it would call
        // into a destroyed object from the next test that opens a dialog.
        kvl_filesaveable::set_filedialog_runner(nullptr);
        conf.reset();
    }

    // Queues one confirmed dialog. Answers are used up in order, one per dialog, so they must be
    // queued before the call that asks; a leftover answer would confirm a later dialog that a test
    // expects to be cancelled.
    void answer(const fs::path& p, wxPoint pos = wxPoint(10, 10))
    {
        t_filedialog_result r;
        r.ok = true;
        r.paths.Add(str(p));
        r.position = pos;
        answers.push_back(r);
    }
    // Creates the file, or truncates it to one byte if it exists, so loops can reuse a name. The
    // stream is a temporary and is closed before the path is returned.
    fs::path touch(const std::string& name)
    {
        const fs::path p = dir.path() / name;
        std::ofstream(p) << "x";
        return p;
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    // Held for the whole test, so what one document writes the next one reads.
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    std::deque<t_filedialog_result> answers;
    std::vector<dialog_seen> dialogs;
};

} // namespace

TEST_F(FileSaveable, EachKindOffersANewFileAndNamesItsSavedPart)
{
    struct row {
        const char *kind, *wildcard, *title, *new_name, *part_name;
    };
    const row rows[] = {
        {"set", "*.kvt", "Select a Set File", "NewFile.kvt", "kvl_saved.kvt"},
        {"preloadbank", "*.kvlpreload", "Select a Preload File", "NewFile.kvlpreload",
         "kvl_saved.kvlpreload"},
        {"playlist", "*.kvlplaylist", "Select a Playlist", "NewFile.kvlplaylist", "kvl_saved.kvlplaylist"},
        {"packed_showfile", "*.kvl", "Select a Korvalith File", "NewFile.kvl", "kvl_saved.kvl"},
        {"keystone2bitmap", "*.png", "Select a PNG File", "NewFile.png", "kvl_saved.png"},
        {"settings_keyboardmappings", "*.keyboardmappings", "Select a Filename", "NewFile.keyboardmappings",
         "kvl_saved.keyboardmappings"},
        // The media cache's filter ends in "*.*": no extension to add.
        {"Footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*", "Open Media", "NewFile.*",
         "kvl_saved"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        dialogs.clear();
        document d(r.kind, r.wildcard, r.title);
        EXPECT_FALSE(d.save2file(1)); // cancelled
        // ASSERT and not EXPECT, because the lines below index dialogs[0]; with no dialog recorded
        // they would read past the end.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].filename, r.new_name);
        // The base adds a trailing space to the title it was given.
        EXPECT_EQ(dialogs[0].message, wxString(r.title) + " ");
        EXPECT_EQ(dialogs[0].wildcard, r.wildcard);

        ASSERT_TRUE(d.save2file(str(dir.path() / "kvl_saved")));
        ASSERT_EQ(d.saved.size(), 1u);
        EXPECT_EQ(d.saved[0], str(dir.path() / r.part_name));
        d.current_file.Clear(); // leave no last file behind for the next row
    }
}

TEST_F(FileSaveable, PathSaveAddsTheExtensionOnlyWhereItIsMissing)
{
    struct row {
        const char *given, *expected;
    };
    const row rows[] = {
        {"kvl_saved", "kvl_saved.kvlplaylist"},
        {"show.kvlplaylist", "show.kvlplaylist"},
        {"a.kvlplaylist.bak", "a.kvlplaylist.bak"}, // contained anywhere counts
        {"list.kvt", "list.kvt.kvlplaylist"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.given);
        document d("playlist", "*.kvlplaylist", "Select a Playlist");
        // Saving to a given path acts as an export: the file is written there, but the document
        // keeps its own current_file and stays new.
        const wxFileName before = d.current_file;
        EXPECT_TRUE(d.save2file(str(dir.path() / r.given)));
        ASSERT_EQ(d.saved.size(), 1u);
        EXPECT_EQ(d.saved[0], str(dir.path() / r.expected));
        EXPECT_EQ(d.current_file, before);
        EXPECT_EQ(d.is_new, 1);
    }
    EXPECT_TRUE(dialogs.empty());
    // A plain string literal takes the path form, not the flag form.
    document d("playlist", "*.kvlplaylist", "Select a Playlist");
    // Overload resolution prefers pointer to bool over the conversion to wxString, so a bool flag
    // could win here unnoticed. Only the ending is compared, which holds whether or not the
    // relative name is made absolute.
    EXPECT_TRUE(d.save2file("rel_kvl_saved"));
    ASSERT_EQ(d.saved.size(), 1u);
    EXPECT_TRUE(d.saved[0].EndsWith("rel_kvl_saved.kvlplaylist"));
}

TEST_F(FileSaveable, SavingANewDocumentAlwaysAsksEvenWhenTheRememberedFileExists)
{
    const fs::path remembered = touch("old.kvt");
    (*conf)->setString("/filesaving/lastfile/set", "lastdirname", str(dir.path()) + "/");
    (*conf)->setString("/filesaving/lastfile/set", "lastfilename", "old.kvt");

    // Constructed after the two configuration entries are set, because the remembered file is
    // picked up at construction. The stored directory ends in "/", while the dialog reports it
    // without one.
    document d;
    EXPECT_EQ(d.current_file.GetFullPath(), str(remembered));
    EXPECT_FALSE(d.save2file(1));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(d.saved.empty());
    EXPECT_EQ(d.is_new, 1);
    EXPECT_EQ(dialogs[0].directory, str(dir.path()));
    EXPECT_EQ(dialogs[0].filename, "old.kvt");
    EXPECT_EQ(dialogs[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);

    // Created up front because the recording saveToFile writes nothing. Without it, the later
    // save2file(0) would find no file and ask again.
    const fs::path chosen = touch("chosen.kvt");
    answer(chosen);
    EXPECT_TRUE(d.save2file(1));
    EXPECT_EQ(d.saved, std::vector<wxString>{str(chosen)});
    EXPECT_EQ(d.is_new, 0);

    // Saved once to an existing file: the next save goes there directly.
    EXPECT_TRUE(d.save2file(0));
    // Still two dialogs, the cancelled one and the answered one; the second save added an entry to
    // saved without asking.
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(d.saved.size(), 2u);

    // The file went away: ask again, without the overwrite question this time.
    fs::remove(chosen);
    EXPECT_FALSE(d.save2file(0));
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[2].style, wxFD_SAVE);
}

TEST_F(FileSaveable, SaveAsKeepsTheDocumentNew)
{
    document d;
    const fs::path chosen = touch("as.kvt");
    answer(chosen);
    EXPECT_TRUE(d.save2file_as());
    EXPECT_EQ(dialogs.back().style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(d.saved, std::vector<wxString>{str(chosen)});
    EXPECT_EQ(d.is_new, 1);

    // Because is_new is still 1, the file just chosen isn't reused silently, even though it
    // exists.
    EXPECT_FALSE(d.save2file(1)); // asks again, and is cancelled
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(d.saved.size(), 1u);
}

TEST_F(FileSaveable, FailedSaveLeavesTheDocumentNew)
{
    document d;
    // The dialog is confirmed and the save itself fails, so this shows that is_new drops to 0 only
    // once saveToFile has succeeded.
    d.save_ok = false;
    answer(touch("x.kvt"));
    EXPECT_FALSE(d.save2file(1));
    EXPECT_EQ(d.is_new, 1);
}

TEST_F(FileSaveable, DialogPositionIsPulledInsideTheScreenAndRememberedOnOk)
{
    // The limit is the screen size less 100 on each axis. On a 1920 by 1080 screen the third row
    // stores 2420, 3240 and expects 1820, 980; the fourth sits exactly on the x limit and is
    // unchanged. The 300, 200 row needs a screen of at least 400 by 300.
    const wxSize screen = wxGetDisplaySize();
    struct row {
        std::optional<int> x, y; // stored position; none leaves the default 10
        wxPoint expected;
    };
    const row rows[] = {
        {std::nullopt, std::nullopt, wxPoint(10, 10)},
        {300, 200, wxPoint(300, 200)},
        {screen.GetWidth() + 500, screen.GetHeight() * 3,
         wxPoint(screen.GetWidth() - 100, screen.GetHeight() - 100)},
        {screen.GetWidth() - 100, 50, wxPoint(screen.GetWidth() - 100, 50)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected.x);
        (*conf)->remove_entry("filedialogproperties");
        if (r.x)
            (*conf)->setLong("filedialogproperties", "setposx", *r.x);
        if (r.y)
            (*conf)->setLong("filedialogproperties", "setposy", *r.y);
        dialogs.clear();
        document d;
        EXPECT_FALSE(d.getFileNameFromUser(1, 0));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].position, r.expected);
        // Cancel stores nothing.
        EXPECT_EQ((*conf)->getLong("filedialogproperties", "setposx", -1), r.x ? *r.x : 10);
    }

    document d;
    answer(touch("p.kvt"), wxPoint(123, 45));
    ASSERT_TRUE(d.getFileNameFromUser(1, 0));
    EXPECT_EQ((*conf)->getLong("filedialogproperties", "setposx", -1), 123);
    EXPECT_EQ((*conf)->getLong("filedialogproperties", "setposy", -1), 45);
    document other("playlist", "*.kvlplaylist", "Select a Playlist");
    EXPECT_FALSE(other.getFileNameFromUser(1, 0));
    EXPECT_EQ(dialogs.back().position, wxPoint(10, 10)); // positions are per kind
}

TEST_F(FileSaveable, OpenWithAnExistingPathAsksNothing)
{
    const fs::path p = touch("cue.kvlplaylist");
    document d("playlist", "*.kvlplaylist", "Select a Playlist");
    EXPECT_TRUE(d.openfile(str(p)));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(d.opened, std::vector<wxString>{str(p)});
    // A single path goes through both steps: openFromFile gets the name, then openFromFiles gets a
    // list holding just that name.
    ASSERT_EQ(d.opened_lists.size(), 1u);
    EXPECT_EQ(d.opened_lists[0].size(), 1u);
    EXPECT_EQ(d.opened_lists[0][0], str(p));
    EXPECT_EQ(d.current_file.GetFullPath(), str(p));
    EXPECT_EQ(d.is_new, 0);
}

TEST_F(FileSaveable, OpenWithAMissingPathFallsBackToTheDialog)
{
    document d;
    EXPECT_FALSE(d.openfile(str(dir.path() / "gone.kvt")));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].style, wxFD_OPEN);
    EXPECT_TRUE(d.opened.empty());
    EXPECT_EQ(d.is_new, 1);

    const fs::path p = touch("there.kvt");
    answer(p);
    EXPECT_TRUE(d.openfile(str(dir.path() / "gone.kvt")));
    EXPECT_EQ(d.opened, std::vector<wxString>{str(p)});
    EXPECT_EQ(d.current_file.GetFullPath(), str(p));
}

TEST_F(FileSaveable, ShowPartLeavesTheDocumentWithoutAFileOfItsOwn)
{
    const fs::path part = touch("kvl_saved.kvt");
    document d;
    ASSERT_TRUE(d.openfile(str(part)));
    EXPECT_EQ(d.opened, std::vector<wxString>{str(part)});
    // A file named kvl_saved belongs to a show, so it is read but not adopted as current_file. The
    // document still counts as opened, so is_new is 0 while there is no file to save to.
    EXPECT_TRUE(d.current_file.GetFullPath().IsEmpty());
    EXPECT_EQ(d.is_new, 0);

    // So its next plain save asks for a name, offered as a new file.
    EXPECT_FALSE(d.save2file(1));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].filename, "NewFile.kvt");
    EXPECT_TRUE(d.saved.empty());
}

TEST_F(FileSaveable, OpenRunsBothStepsAndFailsWithEither)
{
    struct row {
        bool file_ok, files_ok;
        bool result;
        size_t list_calls;
    };
    // The steps run in order and stop at the first failure: when openFromFile refuses,
    // openFromFiles isn't called and list_calls is 0. When only the list is refused, both have run
    // and the document still stays new.
    for (const row& r : {row{true, true, true, 1}, row{false, true, false, 0}, row{true, false, false, 1}}) {
        SCOPED_TRACE(testing::Message() << r.file_ok << r.files_ok);
        document d;
        d.open_ok = r.file_ok;
        d.open_files_ok = r.files_ok;
        const fs::path p = touch("o.kvt");
        answer(p);
        EXPECT_EQ(d.openfile(0), r.result);
        EXPECT_EQ(d.opened.size(), 1u);
        EXPECT_EQ(d.opened_lists.size(), r.list_calls);
        EXPECT_EQ(d.is_new, r.result ? 0 : 1);
        // A document stores its last file on destruction, so clearing it lets the next row start
        // without a remembered one.
        d.current_file.Clear();
    }
}

TEST_F(FileSaveable, AFileThatDoesNotOpenIsNotTheDocumentsFileAndTheNextSaveGoesToTheOldOne)
{
    struct row {
        const char* name;
        bool by_path;
        bool file_ok, files_ok;
    };
    const row rows[] = {
        {"dialog, the file refused", false, false, true},
        {"dialog, the list refused", false, true, false},
        {"path, the file refused", true, false, true},
        {"path, the list refused", true, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        const fs::path good = touch("good.kvt");
        ASSERT_TRUE(d.openfile(str(good)));
        const fs::path bad = touch("bad.kvt");
        // Changed only after good.kvt has opened, so the refusal hits a document that already has
        // a file to fall back on.
        d.open_ok = r.file_ok;
        d.open_files_ok = r.files_ok;
        if (r.by_path) {
            EXPECT_FALSE(d.openfile(str(bad)));
        } else {
            answer(bad);
            EXPECT_FALSE(d.openfile(0));
        }
        // Both current_file and chosen_paths must return to the old file. If either kept bad.kvt,
        // a later save could overwrite a file whose contents were never loaded.
        EXPECT_EQ(d.current_file.GetFullPath(), str(good));
        ASSERT_EQ(d.chosen_paths.size(), 1u);
        EXPECT_EQ(d.chosen_paths[0], str(good));
        EXPECT_TRUE(d.save2file(0));
        EXPECT_EQ(d.saved, std::vector<wxString>{str(good)});
    }
}

TEST_F(FileSaveable, ChooseOnlyTakesTheChoiceWithoutOpening)
{
    document d("Footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*", "Open Media");
    const fs::path p = touch("clip.avi");
    answer(p);
    // The flag 1 stops after the choice: current_file and chosen_paths are set, but neither open
    // step runs and is_new stays 1.
    EXPECT_TRUE(d.openfile(1));
    EXPECT_TRUE(d.opened.empty());
    EXPECT_EQ(d.current_file.GetFullPath(), str(p));
    EXPECT_EQ(d.chosen_paths.size(), 1u);
    EXPECT_EQ(d.is_new, 1);
    EXPECT_FALSE(d.openfile(1)); // cancelled
}

TEST_F(FileSaveable, LastFileOfAKindIsRememberedForTheNextDocument)
{
    // The umlaut also checks that the name survives the trip through the configuration.
    const fs::path p = touch("Müller.kvt");
    {
        document d;
        answer(p);
        ASSERT_TRUE(d.save2file(1));
    }
    EXPECT_EQ((*conf)->getString("/filesaving/lastfile/set", "lastfilename", ""),
              wxString::FromUTF8("Müller.kvt"));
    EXPECT_EQ((*conf)->getString("/filesaving/lastfile/set", "lastdirname", ""), str(dir.path()) + "/");
    {
        document next;
        // The remembered file is only a suggestion for the dialog: the new document starts with
        // is_new at 1 and must ask before writing there.
        EXPECT_EQ(next.current_file.GetFullPath(), str(p));
        EXPECT_EQ(next.is_new, 1);
        EXPECT_FALSE(next.save2file(1));
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].directory, str(dir.path()));
        EXPECT_EQ(dialogs[1].filename, wxString::FromUTF8("Müller.kvt"));
        // Leaving the scope with an empty current_file overwrites the remembered entries, which is
        // why both read as empty below.
        next.current_file.Clear();
    }
    EXPECT_EQ((*conf)->getString("/filesaving/lastfile/set", "lastfilename", ""), "");
    EXPECT_EQ((*conf)->getString("/filesaving/lastfile/set", "lastdirname", ""), "");
    document other("playlist", "*.kvlplaylist", "Select a Playlist");
    EXPECT_TRUE(other.current_file.GetFullPath().IsEmpty());
}

// ------------------------------------------------------------ whole writes

namespace {

std::vector<std::string> folder_names(const fs::path& d)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d))
        out.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order. Comparing the complete sorted list is how the tests
    // notice a leftover temporary file, whatever its name.
    std::sort(out.begin(), out.end());
    return out;
}

mode_t mode_of(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
    return st.st_mode & 07777;
}

// The mode a new file gets under the process's umask.
mode_t new_file_mode()
{
    // umask can only be read by setting it, so it is put back at once. It is process-wide: don't
    // call this while another thread creates files. With a mask of 022 the result is 0666 & ~022 =
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

TEST(FileSaveableWrite, ReplacesTheFileWholeKeepingItsModeAndLeavesNothingElse)
{
    kvl_test::temp_dir dir;
    const fs::path p = dir.path() / "Müller.kvt";
    {
        std::ofstream(p) << "old contents that are longer than the new ones";
    }
    // Shared with the group only: another account of it goes on reading it.
    ::chmod(p.c_str(), 0640);

    // The explicit length keeps the embedded zero byte; without it the string would end after
    // "new". The old contents are longer, so an overwrite that didn't truncate would leave a tail
    // and fail the comparison.
    const std::string bytes = std::string("new\0bytes", 9);
    ASSERT_TRUE(kvl_filesaveable::write_whole_file(wxFileName(str(p)), bytes));
    EXPECT_EQ(read_all(p), bytes);
    EXPECT_EQ(mode_of(p), 0640u);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"Müller.kvt"});

    const fs::path fresh = dir.path() / "fresh.kvt";
    // Empty contents are valid and must produce a file of size 0, with the mode any new file gets
    // because there is no old one to keep.
    ASSERT_TRUE(kvl_filesaveable::write_whole_file(wxFileName(str(fresh)), std::string()));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
    EXPECT_EQ(mode_of(fresh), new_file_mode());
}

TEST(FileSaveableWrite, FailureLeavesTheOldStateAndNoTemporaryFile)
{
    kvl_test::temp_dir dir;
    // The target is a folder: the rename fails and the folder stays as it was.
    const fs::path folder = dir.path() / "taken.kvt";
    fs::create_directory(folder);
    std::ofstream(folder / "inside") << "keep";
    EXPECT_FALSE(kvl_filesaveable::write_whole_file(wxFileName(str(folder)), std::string("x")));
    EXPECT_EQ(read_all(folder / "inside"), "keep");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"taken.kvt"});

    // A missing folder: nothing is made.
    EXPECT_FALSE(kvl_filesaveable::write_whole_file(wxFileName(str(dir.path() / "no" / "such.kvt")),
                                                    std::string("x")));
    // The writer must not create the missing parent folder as a side effect.
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
    // No file name at all.
    EXPECT_FALSE(kvl_filesaveable::write_whole_file(wxFileName(str(dir.path()) + "/"), std::string("x")));
}

TEST(FileSaveableWrite, XmlDocumentIsWrittenSoThatItReadsBack)
{
    kvl_test::temp_dir dir;
    TiXmlDocument doc;
    // LinkEndChild hands the node to the document, which deletes it; the nodes must come from new
    // and must not be deleted here.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("Set");
    // The value holds characters that XML must escape as well as non-ASCII text, so it reads back
    // equal only if both escaping and encoding are right.
    root->SetAttribute("name", "Müller & <Söhne>");
    doc.LinkEndChild(root);

    const fs::path p = dir.path() / "doc.kvt";
    ASSERT_TRUE(kvl_filesaveable::write_whole_xml_file(wxFileName(str(p)), doc));
    TiXmlDocument back;
    ASSERT_TRUE(back.LoadFile(p.c_str()));
    ASSERT_NE(back.RootElement(), nullptr);
    EXPECT_STREQ(back.RootElement()->Value(), "Set");
    EXPECT_STREQ(back.RootElement()->Attribute("name"), "Müller & <Söhne>");
    EXPECT_EQ(mode_of(p), new_file_mode());
}
