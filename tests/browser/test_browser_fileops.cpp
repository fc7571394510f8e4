// The browser's file operations on real folders: paste names, rename
// templates, multi-renames that lose no file, refused names, deletes and moves
// that an unattended message box does not allow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "browser/kvl_browser_fileops.h"
#include "browser_fixtures.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_tmpfs.h"
#include "widgets/kvl_question.h"

namespace fs = std::filesystem;
using browser_test::wx;

namespace {

// Answers the message box and notes what it was shown.
class message_box {
public:
    // Installs itself as the global message box hook. The hook holds this pointer, so the object
    // must not be copied, and the destructor clears it instead of putting back an earlier one, so
    // two of these must not overlap.
    explicit message_box(int answer) : m_answer(answer)
    {
        kvl_messagebox_hook = [this](const wxString& message, const wxString&, long style) {
            shown.push_back(message.utf8_string());
            styles.push_back(style);
            // A style of exactly wxOK is a notice and gets OK whatever the chosen answer; a box
            // with any other style gets that answer.
            return (style == wxOK) ? wxID_OK : m_answer;
        };
    }
    ~message_box() { kvl_messagebox_hook = nullptr; }
    message_box(const message_box&) = delete;
    message_box& operator=(const message_box&) = delete;
    std::vector<std::string> shown;
    std::vector<long> styles;

private:
    int m_answer;
};

void touch(const fs::path& p, const std::string& body = "x")
{
    std::ofstream(p, std::ios::binary) << body;
}

std::set<std::string> names(const fs::path& dir)
{
    const auto v = kvl_test::folder_names(dir);
    return {v.begin(), v.end()};
}

} // namespace

TEST(RenameTemplate, CutsPrefixCounterAndSuffix)
{
    // stems[i] is the expected name of entry i without its extension; count is how many entries
    // are renamed, which decides whether a name without a counter gets one.
    struct {
        const char* typed;
        size_t count;
        std::vector<std::string> stems;
    } cases[] = {
        {"Name_000", 3, {"Name_000", "Name_001", "Name_002"}},
        {"Clip", 3, {"Clip0", "Clip1", "Clip2"}},
        {"Shot_##", 3, {"Shot_0", "Shot_1", "Shot_2"}},
        {"v2_final", 3, {"v2_final", "v3_final", "v4_final"}},
        {"Take 7", 1, {"Take 7"}},
        {"Scene.avi", 1, {"Scene"}},
        {".hidden", 1, {".hidden"}},
        {"a#b##c", 2, {"a#b0c", "a#b1c"}},
        {"x9", 2, {"x9", "x10"}},
        {"n99999999999999999999", 2, {"n99999999999999999999", "n999999999991000000000"}},
        {"Plain", 1, {"Plain"}},
        {"", 2, {"0", "1"}},
    };
    // A leading dot starts no extension, but .avi is cut. A run of # becomes a counter from 0
    // without padding (a#b##c gives a#b0c, the single # stays), while digits count on from their
    // value and keep their width: 000 to 001, 9 to 10. With neither, several entries get a counter
    // at the end and a single one keeps the name. Only the last nine digits count: twenty nines
    // split into eleven fixed ones and 999999999, whose successor 1000000000 is put after them
    // unshortened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const kvl_fileops::rename_template t = kvl_fileops::parse_rename_template(c.typed, c.count);
        for (size_t i = 0; i < c.stems.size(); ++i)
            EXPECT_EQ(kvl_fileops::template_name(t, i).utf8_string(), c.stems[i]);
    }
}

TEST(RenameTemplate, RefusesNamesThatLeaveTheFolder)
{
    // A name is joined to the folder, so an empty one or a single dot would mean the folder
    // itself, and a slash or two dots alone another place.
    for (const char* bad : {"", ".", "..", "a/b", "../x", "/abs"})
        EXPECT_TRUE(kvl_fileops::is_refused_name(bad)) << bad;
    // Two dots inside a longer name are no path step, and a leading dot only hides the entry.
    for (const char* good : {"a", ".hidden", "a..b", "Clip 1"})
        EXPECT_FALSE(kvl_fileops::is_refused_name(good)) << good;
}

TEST(BrowserFileOps, PasteNamesCopiesAndMoves)
{
    kvl_test::temp_dir dir;
    const fs::path a = dir.path() / "a.txt", other = dir.path() / "other";
    touch(a, "A");
    fs::create_directory(other);
    fs::create_directory(other / "Media");
    fs::create_directory(dir.path() / "Media");

    // Copies into the own folder: a(Copy).txt, then a(Copy)1.txt.
    EXPECT_TRUE(kvl_fileops::paste({wx(a)}, true, wx(dir.path())));
    // The second argument is true for a copy and false for a cut, which removes the source.
    EXPECT_TRUE(kvl_fileops::paste({wx(a)}, true, wx(dir.path())));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "a(Copy).txt"), "A");
    EXPECT_TRUE(fs::exists(dir.path() / "a(Copy)1.txt"));

    // A cut folder meeting its name: Media(Copy), no dot.
    EXPECT_TRUE(kvl_fileops::paste({wx(dir.path() / "Media")}, false, wx(other)));
    EXPECT_TRUE(fs::is_directory(other / "Media(Copy)"));
    EXPECT_FALSE(fs::exists(dir.path() / "Media"));

    // A cut file into another folder under its own name.
    EXPECT_TRUE(kvl_fileops::paste({wx(a)}, false, wx(other)));
    EXPECT_EQ(kvl_test::file_bytes(other / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(a));
}

TEST(BrowserFileOps, CopyingAFolderIsRefusedWithAMessage)
{
    kvl_test::temp_dir dir;
    fs::create_directories(dir.path() / "src" / "inner");
    touch(dir.path() / "src" / "inner" / "f");
    fs::create_directory(dir.path() / "dst");
    // The box would answer Yes, so the false result is the refusal itself and not an answer of No.
    message_box box(wxID_YES);
    EXPECT_FALSE(kvl_fileops::paste({wx(dir.path() / "src")}, true, wx(dir.path() / "dst")));
    EXPECT_TRUE(names(dir.path() / "dst").empty());
    ASSERT_EQ(box.shown.size(), 1u);
}

TEST(BrowserFileOps, MultiRenameCountsInListingOrderAndKeepsEachExtension)
{
    kvl_test::temp_dir dir;
    for (const char* n : {"B.mov", "a.jpg", "c.png"})
        touch(dir.path() / n, n);
    // The selection's own order is by character code (B before a); the listing
    // ignores case (a, B, c), and the counter follows what the operator sees.
    const std::set<wxString> selection = {wx(dir.path() / "B.mov"), wx(dir.path() / "a.jpg"), wx(dir.path() / "c.png")};
    const std::vector<wxString> listing = {wx(dir.path() / "a.jpg"), wx(dir.path() / "B.mov"), wx(dir.path() / "c.png")};
    ASSERT_TRUE(kvl_fileops::rename_entries(wx(dir.path()), kvl_fileops::in_listing_order(selection, listing),
                                            "Name_000"));
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"Name_000.jpg", "Name_001.mov", "Name_002.png"}));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "Name_001.mov"), "B.mov");
}

TEST(BrowserFileOps, RenamesWithinTheBatchLoseNoFile)
{
    kvl_test::temp_dir dir;
    // Renaming the two one after the other would replace "two" by "one" in the first step, so both
    // old names must be free before a new one is taken.
    touch(dir.path() / "shot1.mov", "one");
    touch(dir.path() / "shot2.mov", "two");
    // shot1 becomes shot2 while the old shot2 becomes shot3.
    ASSERT_TRUE(kvl_fileops::rename_entries(
        wx(dir.path()), {wx(dir.path() / "shot1.mov"), wx(dir.path() / "shot2.mov")}, "shot2"));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "shot2.mov"), "one");
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "shot3.mov"), "two");
    EXPECT_EQ(names(dir.path()).size(), 2u) << "no temporary name left";
}

TEST(BrowserFileOps, CollisionsAreRefusedAndChangeNothing)
{
    struct {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> renamed;
        const char* typed;
    } cases[] = {
        {"a name taken outside the batch", {"a.mov", "b.mov", "c1.mov"}, {"a.mov", "b.mov"}, "c"},
        {"one entry onto another file", {"x.mov", "y.mov"}, {"x.mov"}, "y"},
        {"a separator in the name", {"x.mov"}, {"x.mov"}, "../x"},
        {"only dots", {"x"}, {"x"}, ".."},
    };
    // In the first row the typed c becomes c0 and c1 for two entries, and only c1 is taken; the
    // whole batch is refused, so a.mov must not have become c0.mov either. In the second, y plus
    // the entry's own extension meets y.mov.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvl_test::temp_dir dir;
        for (const std::string& f : c.files)
            touch(dir.path() / f, f);
        std::vector<wxString> entries;
        for (const std::string& f : c.renamed)
            entries.push_back(wx(dir.path() / f));
        message_box box(wxID_YES);
        EXPECT_FALSE(kvl_fileops::rename_entries(wx(dir.path()), entries, c.typed));
        EXPECT_EQ(names(dir.path()), std::set<std::string>(c.files.begin(), c.files.end()));
        // Names alone would not show two files that had changed places; the contents do.
        for (const std::string& f : c.files)
            EXPECT_EQ(kvl_test::file_bytes(dir.path() / f), f);
        EXPECT_EQ(box.shown.size(), 1u) << "the operator is told";
    }
}

TEST(BrowserFileOps, MoveRefusesATakenNameAndAFolderIntoItself)
{
    kvl_test::temp_dir dir;
    fs::create_directory(dir.path() / "to");
    touch(dir.path() / "a.mov", "new");
    touch(dir.path() / "to" / "a.mov", "old");
    message_box box(wxID_YES);
    EXPECT_FALSE(kvl_fileops::move_into(wx(dir.path() / "a.mov"), wx(dir.path() / "to")));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "to" / "a.mov"), "old");
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "a.mov"), "new");
    // The folder contains no entry with its own name, so this refusal cannot come from a taken
    // name.
    EXPECT_FALSE(kvl_fileops::move_into(wx(dir.path() / "to"), wx(dir.path() / "to")));
    fs::create_directory(dir.path() / "to" / "deeper");
    EXPECT_FALSE(kvl_fileops::move_into(wx(dir.path() / "to"), wx(dir.path() / "to" / "deeper")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "to" / "deeper"));
}

TEST(BrowserFileOps, DeleteTellsAboutNonEmptyFoldersAndRemovesOnlyOnYes)
{
    kvl_test::temp_dir dir;
    touch(dir.path() / "f.mov");
    fs::create_directory(dir.path() / "full");
    // A hidden file alone has to count as content, or the folder would be taken for an empty one
    // and deleted.
    touch(dir.path() / "full" / ".hidden");
    fs::create_directory(dir.path() / "empty");
    const std::vector<wxString> sel = {wx(dir.path() / "f.mov"), wx(dir.path() / "full"), wx(dir.path() / "empty")};
    {
        message_box no(wxID_NO);
        EXPECT_FALSE(kvl_fileops::delete_entries(sel));
        ASSERT_EQ(no.shown.size(), 2u);
        // The notice gets OK by its style and the work goes on; the No goes to the question after
        // it.
        EXPECT_EQ(no.shown[0], "Cannot delete non-empty directories");
        EXPECT_EQ(no.shown[1], "Delete selected files and directories?");
        // The bit makes No the default button, so a stray Enter deletes nothing.
        EXPECT_TRUE(no.styles[1] & wxNO_DEFAULT);
        EXPECT_TRUE(fs::exists(dir.path() / "f.mov"));
    }
    {
        message_box yes(wxID_YES);
        // The result is true although the non-empty folder stays: it is left out of the batch and
        // does not stop it.
        EXPECT_TRUE(kvl_fileops::delete_entries(sel));
    }
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"full"});

    // Only non-empty folders: the notice, and no question.
    message_box box(wxID_YES);
    EXPECT_FALSE(kvl_fileops::delete_entries({wx(dir.path() / "full")}));
    EXPECT_EQ(box.shown.size(), 1u);
}

TEST(BrowserFileOps, AnUnattendedMessageBoxDeletesAndMovesNothing)
{
    // No message box installed: the answers are those of loglevel 0.
    ASSERT_FALSE(kvl_messagebox_hook);
    // Relies on each earlier message_box having cleared the hook; a leftover one could answer Yes
    // here and let the file go.
    kvl_test::temp_dir dir;
    touch(dir.path() / "f.mov");
    fs::create_directory(dir.path() / "to");
    EXPECT_FALSE(kvl_fileops::delete_entries({wx(dir.path() / "f.mov")}));
    EXPECT_FALSE(kvl_fileops::move_dropped({wx(dir.path() / "f.mov")}, wx(dir.path() / "to")));
    EXPECT_TRUE(fs::exists(dir.path() / "f.mov"));
    EXPECT_TRUE(names(dir.path() / "to").empty());
}

TEST(BrowserFileOps, DroppingOntoAFolderMovesButNotWhenItIsDroppedItself)
{
    kvl_test::temp_dir dir;
    touch(dir.path() / "a.mov");
    touch(dir.path() / "b.mov");
    fs::create_directory(dir.path() / "to");
    message_box yes(wxID_YES);
    // One bad entry calls off the whole drop: a.mov could be moved, but stays because its target
    // is among the dropped items.
    EXPECT_FALSE(kvl_fileops::move_dropped({wx(dir.path() / "a.mov"), wx(dir.path() / "to")}, wx(dir.path() / "to")));
    EXPECT_TRUE(fs::exists(dir.path() / "a.mov"));
    EXPECT_TRUE(kvl_fileops::move_dropped({wx(dir.path() / "a.mov"), wx(dir.path() / "b.mov")}, wx(dir.path() / "to")));
    EXPECT_EQ(names(dir.path() / "to"), (std::set<std::string>{"a.mov", "b.mov"}));
}

TEST(BrowserFileOps, CreateDirectoryRefusesNamesThatLeaveTheFolder)
{
    kvl_test::temp_dir dir;
    fs::create_directory(dir.path() / "in");
    message_box box(wxID_YES);
    for (const char* bad : {"../out", "..", ".", "a/b", ""})
        EXPECT_FALSE(kvl_fileops::create_directory(wx(dir.path() / "in"), bad)) << bad;
    // The parent is checked as well, since ../out would appear there and not in the folder given.
    EXPECT_TRUE(names(dir.path()) == std::set<std::string>{"in"});
    EXPECT_TRUE(names(dir.path() / "in").empty());
    EXPECT_TRUE(kvl_fileops::create_directory(wx(dir.path() / "in"), "New directory"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "in" / "New directory"));
    EXPECT_FALSE(kvl_fileops::create_directory(wx(dir.path() / "in"), "New directory"));
}

namespace {

// The letters repeat every 26 bytes, which divides no power of two, so a block of such a size
// written twice or at a wrong place changes the content, and a gap of zero bytes cannot pass for
// data.
std::string big_body(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char('a' + i % 26);
    return s;
}

} // namespace

TEST(BrowserMoveAcross, PasteAndDropMoveFilesAndFoldersOntoAnotherFileSystem)
{
    // A rename cannot cross file systems, so a move here has to copy the data and then remove the
    // source.
    KVL_PRIVATE_TMPFS(other, "4m");
    kvl_test::temp_dir here;
    const fs::path usb = other.path() / "usb";
    fs::create_directory(usb);
    const std::string body = big_body(3 * 1024 * 1024 / 2); // more than one copy chunk
    touch(here.path() / "clip.mov", body);
    fs::create_directories(here.path() / "shots" / "sub");
    touch(here.path() / "shots" / "b.mov", "b");
    touch(here.path() / "shots" / "sub" / "c.mov", "c");
    touch(here.path() / "outside.mov", "not in the tree");
    // Links are moved as links, never followed out of the tree.
    fs::create_symlink("../../outside.mov", here.path() / "shots" / "sub" / "up");
    fs::create_symlink(here.path() / "outside.mov", here.path() / "shots" / "abs");
    // Read before the move, as the source is gone afterwards; a copy by itself would carry the
    // time of copying.
    const auto mtime = fs::last_write_time(here.path() / "clip.mov");

    message_box yes(wxID_YES);
    std::vector<wxString> left;
    EXPECT_TRUE(kvl_fileops::paste({wx(here.path() / "clip.mov")}, false, wx(usb), &left)) << "by Cut and Paste";
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(kvl_fileops::move_dropped({wx(here.path() / "shots")}, wx(usb))) << "by a drop answered Yes";

    // outside.mov stays: removing the source tree must delete the links and not what they point
    // to.
    EXPECT_EQ(names(here.path()), std::set<std::string>{"outside.mov"});
    EXPECT_EQ(kvl_test::file_bytes(usb / "clip.mov"), body);
    std::error_code ec;
    // With an error code a missing file gives a wrong time and a failed check, not an exception.
    EXPECT_EQ(fs::last_write_time(usb / "clip.mov", ec), mtime);
    EXPECT_EQ(names(usb), (std::set<std::string>{"clip.mov", "shots"})) << "a temporary name was left";
    EXPECT_EQ(names(usb / "shots"), (std::set<std::string>{"abs", "b.mov", "sub"}));
    EXPECT_EQ(kvl_test::file_bytes(usb / "shots" / "b.mov"), "b");
    EXPECT_EQ(kvl_test::file_bytes(usb / "shots" / "sub" / "c.mov"), "c");
    // Looks at the link itself. Its text is kept, so at the new place it leads to usb/outside.mov,
    // which does not exist, and an existence check would follow it and fail.
    ASSERT_TRUE(fs::is_symlink(usb / "shots" / "sub" / "up"));
    EXPECT_EQ(fs::read_symlink(usb / "shots" / "sub" / "up"), "../../outside.mov");
    ASSERT_TRUE(fs::is_symlink(usb / "shots" / "abs"));
    EXPECT_EQ(fs::read_symlink(usb / "shots" / "abs"), here.path() / "outside.mov");
    EXPECT_EQ(kvl_test::file_bytes(here.path() / "outside.mov"), "not in the tree");
    // One question (the drop's), no failure.
    EXPECT_EQ(yes.shown, std::vector<std::string>{"Do you want to move these items?"});
}

TEST(BrowserMoveAcross, ATakenNameOnTheOtherFileSystemIsNeverReplaced)
{
    KVL_PRIVATE_TMPFS(other, "1m");
    kvl_test::temp_dir here;
    touch(here.path() / "a.mov", "new");
    touch(other.path() / "a.mov", "old");
    message_box box(wxID_YES);
    // The rule for taken names has to hold on the copying path too: both contents are read back,
    // as an overwrite would lose "old" and a removed source "new".
    EXPECT_FALSE(kvl_fileops::move_into(wx(here.path() / "a.mov"), wx(other.path())));
    EXPECT_EQ(kvl_test::file_bytes(here.path() / "a.mov"), "new");
    EXPECT_EQ(kvl_test::file_bytes(other.path() / "a.mov"), "old");
    // Pasted, it takes a free name beside the old one.
    EXPECT_TRUE(kvl_fileops::paste({wx(here.path() / "a.mov")}, false, wx(other.path())));
    EXPECT_EQ(kvl_test::file_bytes(other.path() / "a.mov"), "old");
    EXPECT_EQ(kvl_test::file_bytes(other.path() / "a(Copy).mov"), "new");
}

TEST(BrowserMoveAcross, AFullTargetLosesNothingAndNamesTheFile)
{
    // Room for the small files, not for the big one: each move fails half-way.
    KVL_PRIVATE_TMPFS(other, "256k");
    kvl_test::temp_dir here;
    const std::string big = big_body(1024 * 1024);
    touch(here.path() / "big.mov", big);
    fs::create_directory(here.path() / "shots");
    touch(here.path() / "shots" / "a_small.mov", "small");
    // If a_small.mov has already gone over when this one fails, it has to be removed from the
    // target again and still be at the source.
    touch(here.path() / "shots" / "b_big.mov", big);
    struct case_row {
        const char* what;
        const char* entry;
        bool by_paste;
    };
    const case_row cases[] = {
        {"a file pasted", "big.mov", true},
        {"a file dropped", "big.mov", false},
        {"a folder pasted", "shots", true},
        {"a folder dropped", "shots", false},
    };
    // All rows share one source folder and one small target, so each relies on the one before
    // having changed nothing; a partial copy left over would also take room from the next.
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.what);
        message_box box(wxID_YES);
        const wxString entry = wx(here.path() / c.entry);
        if (c.by_paste) {
            std::vector<wxString> left;
            EXPECT_FALSE(kvl_fileops::paste({entry}, false, wx(other.path()), &left));
            EXPECT_EQ(left, std::vector<wxString>{entry}) << "what failed stays on the clipboard";
        } else {
            // The result is true although nothing arrived, so it does not tell whether the move
            // worked; the message checked below does.
            EXPECT_TRUE(kvl_fileops::move_dropped({entry}, wx(other.path())));
        }
        EXPECT_EQ(names(here.path()), (std::set<std::string>{"big.mov", "shots"}));
        EXPECT_EQ(kvl_test::file_bytes(here.path() / "big.mov"), big);
        EXPECT_EQ(kvl_test::file_bytes(here.path() / "shots" / "a_small.mov"), "small");
        EXPECT_EQ(kvl_test::file_bytes(here.path() / "shots" / "b_big.mov"), big);
        EXPECT_TRUE(names(other.path()).empty()) << "a partial copy was left";
        ASSERT_FALSE(box.shown.empty()) << "nothing told the operator";
        // The last one, because a drop shows its question first.
        const std::string& told = box.shown.back();
        // rfind from position 0 tests only the start of the text.
        EXPECT_EQ(told.rfind("S041: ", 0), 0u) << told;
        EXPECT_NE(told.find(c.entry), std::string::npos) << told;
    }
}
