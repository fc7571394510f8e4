// The effect-pack download: the index lines, the signature, the archive
// check and the install without windows, then the whole download as the
// shader form runs it against an HTTP server of the test's own on
// 127.0.0.1 (signed and unsigned, every way a pack can go wrong, servers
// that are unknown, closed, silent or answer 404).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "dialogs/kvl_dialog_downloading.h"
#include "dialogs/kvl_dialog_shaders.h"
#include "dialogs/kvl_fxpack_download.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_http_server.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_signing.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_question.h"

namespace {

namespace fs = std::filesystem;
namespace dl = kvl_fxpack_download;
using kvl_test::http_server;

using kvl_test::signing_key;

std::string sha_hex(const std::string& bytes)
{
    return kvl_test::sha256_hex(bytes);
}

// A file that is missing or cannot be opened reads as an empty string, so comparing the result
// with a pack's bytes also fails when the pack has vanished.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes can be read back on the
// next line. An existing file is overwritten in full, and a failure to write is not reported.
void write_file(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Sorted because a directory is listed in no fixed order. Subfolders and hidden names are
// included. A missing folder also gives an empty list, so an empty result alone does not show that
// the folder exists.
std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> out;
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the index

TEST(FxpackIndex, LinesAsSha256sumWritesThemAreEntriesAndOthersAreIgnoredOrRefused)
{
    const std::string sum(64, 'a');
    // Capital digits, to show that the case of the hex digits does not matter.
    const std::string upper(64, 'F');
    struct row {
        const char* name;
        std::string text;
        // name, or "!" + name for a refused one
        std::vector<std::string> entries;
    };
    // A line with no checksum form is dropped, while a pack name that may not be used is kept as a
    // refused entry, so that it can be reported. The longest name allowed has 128 characters: 1 +
    // 120 + 7 for the suffix. With 121 it comes to 129 and is refused.
    const std::vector<row> rows = {
        {"one line", sum + "  a.fxpack\n", {"a.fxpack"}},
        {"no line end at the end", sum + "  a.fxpack", {"a.fxpack"}},
        {"CR LF and lone CR",
         sum + "  a.fxpack\r\n" + upper + "  b.fxpack\r" + sum + "  c.fxpack",
         {"a.fxpack", "b.fxpack", "c.fxpack"}},
        {"UTF-8 mark", "\xEF\xBB\xBF" + sum + "  a.fxpack\n", {"a.fxpack"}},
        {"an empty line ends the list", sum + "  a.fxpack\n\n" + sum + "  c.fxpack\n", {"a.fxpack"}},
        {"CR LF CR LF ends it too", sum + "  a.fxpack\r\n\r\n" + sum + "  c.fxpack\n", {"a.fxpack"}},
        {"other lines ignored",
         "readme.txt\n" + sum + "  a.fxpack\n# comment\n" + sum + "  notes.txt\n",
         {"a.fxpack"}},
        {"a bare name is refused", "a.fxpack\n" + sum + "  b.fxpack\n", {"!a.fxpack", "b.fxpack"}},
        {"a bare name with a folder is ignored", "sub/x.fxpack\n", {}},
        {"a trailing blank is no pack", sum + "  a.fxpack \n", {}},
        {"one blank is not sha256sum's", sum + " a.fxpack\n", {}},
        {"binary-mode star is not either", sum + " *a.fxpack\n", {}},
        {"63 digits", std::string(63, 'a') + "  a.fxpack\n", {}},
        {"not hex", std::string(63, 'a') + "g  a.fxpack\n", {}},
        {"parent folder", sum + "  ../a.fxpack\n", {"!../a.fxpack"}},
        {"absolute", sum + "  /tmp/a.fxpack\n", {"!/tmp/a.fxpack"}},
        {"hidden", sum + "  .a.fxpack\n", {"!.a.fxpack"}},
        {"inactive prefix", sum + "  _a.fxpack\n", {"!_a.fxpack"}},
        {"blank inside", sum + "  a b.fxpack\n", {"!a b.fxpack"}},
        {"suffix case", sum + "  a.FXPACK\n", {}},
        {"listed twice", sum + "  a.fxpack\n" + sum + "  a.fxpack\n", {"a.fxpack", "!a.fxpack"}},
        {"longest name",
         sum + "  a" + std::string(120, 'b') + ".fxpack\n",
         {"a" + std::string(120, 'b') + ".fxpack"}},
        {"one too long",
         sum + "  a" + std::string(121, 'b') + ".fxpack\n",
         {"!a" + std::string(121, 'b') + ".fxpack"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> got;
        // Only whether an entry is refused is compared here, not the text of the refusal.
        for (const dl::t_index_entry& e : dl::parse_index(r.text))
            got.push_back((e.refusal.empty() ? "" : "!") + e.name);
        EXPECT_EQ(got, r.entries);
    }
    // 64 times F has to decode to 32 bytes of 0xff.
    const std::vector<dl::t_index_entry> one = dl::parse_index(upper + "  a.fxpack\n");
    ASSERT_EQ(one.size(), 1u);
    dl::t_sha256 all_ones;
    all_ones.fill(0xff);
    EXPECT_EQ(one[0].sha256, all_ones);
}

TEST(FxpackIndex, Utf16WithItsMarkReadsLikeUtf8)
{
    // Plain ASCII, so each character becomes UTF-16 by adding one zero byte: after it in
    // little-endian order, before it in big-endian order.
    const std::string text = std::string(64, '0') + "  a.fxpack\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char c : text) {
        le += c;
        // Appended as a single character. An empty string literal in its place would add nothing.
        le += '\0';
        be += '\0';
        be += c;
    }
    for (const std::string& bytes : {le, be}) {
        const auto entries = dl::parse_index(bytes);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "a.fxpack");
        EXPECT_TRUE(entries[0].refusal.empty());
    }
}

TEST(FxpackIndex, ASignatureVerifiesOnlyOverTheExactBytesWithItsKey)
{
    // Two independent key pairs: the second one's public half is well formed but did not make the
    // signature.
    signing_key key, other;
    const std::string index = std::string(64, '1') + "  a.fxpack\n";
    dl::t_public_key pub{}, foreign{};
    ASSERT_TRUE(dl::parse_public_key(key.public_hex(), pub));
    ASSERT_TRUE(dl::parse_public_key(other.public_hex(), foreign));
    std::string why;
    EXPECT_TRUE(dl::verify_index(index, key.sign(index), pub, why)) << why;
    // The extra line end would not change the list of packs, yet the signature must fail: it
    // covers the raw bytes, not what they parse to.
    EXPECT_FALSE(dl::verify_index(index + "\n", key.sign(index), pub, why));
    EXPECT_FALSE(dl::verify_index(index, key.sign(index), foreign, why));
    EXPECT_EQ(why, "the signature does not match");
    // A signature of the wrong length is told apart from one that does not match, and the message
    // names the length found.
    EXPECT_FALSE(dl::verify_index(index, key.sign(index).substr(0, 63), pub, why));
    EXPECT_EQ(why, "the signature is 63 bytes, not 64");
    // The last of these has the right length of 64 characters and fails only for its final g.
    for (const char* bad :
         {"", "00", "xyz", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE(dl::parse_public_key(bad, pub)) << bad;
}

// ---- the archive

TEST(FxpackArchive, APackIsReadThroughAndUnsafeEntriesAreRefused)
{
    using kvl_test::crafted_entry;
    struct row {
        const char* name;
        std::string bytes;
        const char* reason; // empty: passes
    };
    // The third value of an entry is its Unix mode in octal, whose upper bits give the file type:
    // 040755 is a folder, 0120777 a link, 0100644 a regular file. A mode of 0 carries no type at
    // all and passes. Folders and regular files pass too, every other type listed here is refused.
    const std::vector<row> rows = {
        {"a plain pack", kvl_test::versioned_fxpack(1), ""},
        {"made by the toolkit's writer",
         [] {
             // The archive is read into the returned string before the temporary folder goes out
             // of scope.
             kvl_test::temp_dir d;
             kvl_test::write_simple_fxpack((d.path() / "p.fxpack").string(), "void main() {}");
             return read_file(d.path() / "p.fxpack");
         }(),
         ""},
        {"a folder entry", kvl_test::crafted_fxpack({{"effects/", "", 040755}, {"effects/a.kvf", "x"}}), ""},
        {"no Unix mode", kvl_test::crafted_fxpack({{"effects/a.kvf", "x", 0}}), ""},
        {"parent folder", kvl_test::crafted_fxpack({{"../evil.kvf", "x"}}),
         "the entry \"../evil.kvf\" has an unsafe name"},
        {"parent inside", kvl_test::crafted_fxpack({{"effects/../../evil", "x"}}),
         "the entry \"effects/../../evil\" has an unsafe name"},
        {"absolute", kvl_test::crafted_fxpack({{"/etc/evil", "x"}}),
         "the entry \"/etc/evil\" has an unsafe name"},
        {"backslash", kvl_test::crafted_fxpack({{"effects\\a.kvf", "x"}}),
         "the entry \"effects\\a.kvf\" has an unsafe name"},
        {"symbolic link", kvl_test::crafted_fxpack({{"effects/a.kvf", "/etc/passwd", 0120777}}),
         "the entry \"effects/a.kvf\" is a link or a special file"},
        {"character device", kvl_test::crafted_fxpack({{"effects/tty", "", 020644}}),
         "the entry \"effects/tty\" is a link or a special file"},
        {"FIFO", kvl_test::crafted_fxpack({{"effects/fifo", "", 010644}}),
         "the entry \"effects/fifo\" is a link or a special file"},
        {"socket", kvl_test::crafted_fxpack({{"effects/sock", "", 0140644}}),
         "the entry \"effects/sock\" is a link or a special file"},
        {"wrong CRC", kvl_test::crafted_fxpack({{"effects/a.kvf", "some bytes", 0100644, true}}),
         "the entry \"effects/a.kvf\" is damaged (CRC or data)"},
        {"not a zip", "just some text", "not a zip archive"},
        {"empty", kvl_test::crafted_fxpack({}), "an empty archive"},
        {"cut short", kvl_test::versioned_fxpack(2).substr(0, 60), "not a zip archive"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // An empty reason means that the archive passed, so one comparison covers both the good
        // and the refused rows.
        EXPECT_EQ(dl::check_archive(r.bytes), r.reason);
    }
    // One entry above the limit, 4097, is refused. Dropping the last one below gives exactly 4096,
    // which passes.
    std::vector<crafted_entry> many(dl::entry_limit + 1, crafted_entry{"e", "x"});
    // Each entry gets a name of its own, so that only their number can be the cause of the
    // refusal.
    for (size_t i = 0; i < many.size(); ++i)
        many[i].name = "effects/" + std::to_string(i);
    EXPECT_EQ(dl::check_archive(kvl_test::crafted_fxpack(many)), "more than 4096 entries");
    many.pop_back();
    EXPECT_EQ(dl::check_archive(kvl_test::crafted_fxpack(many)), "");
}

// An effects folder with one older pack in it, for calling the install functions directly, with
// neither windows nor a server.
class FxpackInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        effects = dir.path() / "effects";
        fs::create_directory(effects);
        write_file(effects / "a.fxpack", old_pack);
    }
    // Makes the entry by parsing a real index line with the checksum of the given bytes, so the
    // tests get entries of the same kind as a download does. at() throws if the line gives no
    // entry. Passing other bytes to install_pack() than to this is how a mismatch is made.
    dl::t_index_entry entry_for(const std::string& name, const std::string& bytes)
    {
        return dl::parse_index(sha_hex(bytes) + "  " + name + "\n").at(0);
    }
    // The functions under test take the folder with its closing slash.
    std::string folder() const { return effects.string() + "/"; }

    kvl_test::temp_dir dir;
    fs::path effects;
    // Version 0. The packs the tests install have higher numbers, so the old bytes cannot be
    // mistaken for new ones.
    const std::string old_pack = kvl_test::versioned_fxpack(0);
};

TEST_F(FxpackInstall, TheStagingFolderIsPrivateAndEmptiedAtEachStart)
{
    ASSERT_TRUE(dl::prepare_staging(folder()));
    const fs::path staging = effects / dl::staging_folder;
    struct stat st {};
    ASSERT_EQ(stat(staging.c_str(), &st), 0);
    // Only the permission bits are compared. 0700 keeps every other account out of the
    // half-written files.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Leaves behind what an interrupted run could: a partial file, a subfolder and loosened
    // permissions. The second call has to clear the content and restore the mode, not just accept
    // that the folder exists.
    write_file(staging / "left.fxpack", "half");
    fs::create_directory(staging / "sub");
    chmod(staging.c_str(), 0755);
    ASSERT_TRUE(dl::prepare_staging(folder()));
    EXPECT_TRUE(names_in(staging).empty());
    ASSERT_EQ(stat(staging.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FxpackInstall, AVerifiedPackReplacesTheOldOneAndARefusedOneLeavesItByteForByte)
{
    ASSERT_TRUE(dl::prepare_staging(folder()));
    const std::string fresh = kvl_test::versioned_fxpack(1);
    EXPECT_EQ(dl::install_pack(folder(), entry_for("a.fxpack", fresh), fresh), "");
    EXPECT_EQ(read_file(effects / "a.fxpack"), fresh);
    // The old pack is put back after the good install, so every row below starts from it and a
    // wrongly installed one would show as a difference.
    write_file(effects / "a.fxpack", old_pack);

    // Its checksum will be listed correctly, so only the look inside the archive can refuse it.
    const std::string link = kvl_test::crafted_fxpack({{"effects/a.kvf", "/etc/passwd", 0120777}});
    struct row {
        const char* name;
        dl::t_index_entry entry;
        std::string bytes;
        const char* reason;
    };
    // The first two rows list the checksum of one pack and deliver other bytes. The last delivers
    // a good pack, but its index line was a bare name, so there is nothing to check it against.
    const std::vector<row> rows = {
        {"another SHA-256", entry_for("a.fxpack", fresh), kvl_test::versioned_fxpack(2),
         "its SHA-256 is not the one the index lists"},
        {"truncated", entry_for("a.fxpack", fresh), fresh.substr(0, fresh.size() / 2),
         "its SHA-256 is not the one the index lists"},
        {"a link inside", entry_for("a.fxpack", link), link,
         "the entry \"effects/a.kvf\" is a link or a special file"},
        {"refused in the index", dl::parse_index("a.fxpack\n").at(0), fresh, "no SHA-256 in the index"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(dl::install_pack(folder(), r.entry, r.bytes), r.reason);
        EXPECT_EQ(read_file(effects / "a.fxpack"), old_pack);
        EXPECT_TRUE(names_in(effects / dl::staging_folder).empty());
        // The exact list also catches a temporary file left beside the pack. The underscore sorts
        // before the small letters.
        EXPECT_EQ(names_in(effects), (std::vector<std::string>{"_download", "a.fxpack"}));
    }
    // One byte above the limit, with a matching checksum. It is not an archive either, so the
    // reason shows that the size is judged before the content.
    std::string big(dl::pack_limit + 1, 'x');
    EXPECT_EQ(dl::install_pack(folder(), entry_for("b.fxpack", big), big), "larger than 64 MiB");
    EXPECT_FALSE(fs::exists(effects / "b.fxpack"));
}

TEST_F(FxpackInstall, AnInstalledPackIsReadableToOtherAccountsLikeTheShippedOnes)
{
    // Whatever the umask, as the packs beside the program: 0644.
    ASSERT_TRUE(dl::prepare_staging(folder()));
    // Under this mask newly created files come out as 0600 at most, so 0644 is reached only if the
    // install sets the mode itself. The mask holds for the whole process.
    const mode_t old_umask = umask(077);
    write_file(effects / "a.fxpack", old_pack);
    chmod((effects / "a.fxpack").c_str(), 0644);
    const std::string fresh = kvl_test::versioned_fxpack(1);
    // One install replaces a file and the other adds one. Their results are kept and checked only
    // after the mask is restored, so that no failing check can leave the mask changed for later
    // tests.
    const std::string replaced = dl::install_pack(folder(), entry_for("a.fxpack", fresh), fresh);
    const std::string added = dl::install_pack(folder(), entry_for("b.fxpack", fresh), fresh);
    umask(old_umask);
    EXPECT_EQ(replaced, "");
    EXPECT_EQ(added, "");
    for (const char* name : {"a.fxpack", "b.fxpack"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(stat((effects / name).c_str(), &st), 0);
        // Also takes in the set-user, set-group and sticky bits, which must all be clear.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(read_file(effects / name), fresh);
    }
    EXPECT_TRUE(names_in(effects / dl::staging_folder).empty());
}

TEST_F(FxpackInstall, AfterAnyKillTheFolderHoldsTheOldPackOrTheVerifiedNewOne)
{
    ASSERT_TRUE(dl::prepare_staging(folder()));
    // Describes the pack as a document that can be saved and read back by number. The file already
    // there is version 0, so reading before the first completed save gives 0.
    kvl_test::saved_document doc;
    doc.folder = effects;
    // The two names that may stand in the folder: the pack itself and the staging folder, which
    // can hold remains after a kill.
    doc.is_document = [](const std::string& name) {
        return name == "a.fxpack" || name == dl::staging_folder;
    };
    // An empty reason from install_pack() counts as a completed save. The number n goes into the
    // bytes, so that read can tell which save it finds.
    doc.save = [this](int n) {
        const std::string bytes = kvl_test::versioned_fxpack(n);
        return dl::install_pack(folder(), entry_for("a.fxpack", bytes), bytes).empty();
    };
    // Gives the version of a whole pack, or nothing if the file is missing, damaged or mixed from
    // two versions.
    doc.read = [this]() -> std::optional<int> {
        const std::string bytes = read_file(effects / "a.fxpack");
        if (!dl::check_archive(bytes).empty())
            return std::nullopt;
        // Searches the archive's raw bytes, so it relies on the marker's text being stored there
        // uncompressed. The marker is 11 characters long, hence the offset used to read the
        // number.
        const size_t at = bytes.find("// version ");
        if (at == std::string::npos)
            return std::nullopt;
        const int n = std::atoi(bytes.c_str() + at + 11);
        // The number alone proves little: the pack is made again from it and compared byte for
        // byte. This needs versioned_fxpack() to give the same bytes for the same number.
        if (bytes != kvl_test::versioned_fxpack(n))
            return std::nullopt;
        return n;
    };
    kvl_test::kill_options options;
    options.kills = 150;
    options.min_kills = 50;
    const kvl_test::kill_summary s = kvl_test::kill_during_save(doc, options);
    EXPECT_TRUE(s.completed);
}

// ---- the download through the form

class FxpackDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit");
        // The packs go below the test's temporary home, beside one installed pack that the tests
        // can see replaced or left alone.
        effects = home.path() / "effects";
        fs::create_directory(effects);
        write_file(effects / "keep.fxpack", old_pack);
        form = new kvl_dialog_shaders(nullptr, wxID_ANY, "Shaders");
        form->set_download_server("127.0.0.1");
        // The test server's port is known only at run time, so it is handed to the form along with
        // the folder and the key.
        form->download_source.port = server.port();
        form->download_source.effects_folder = wxString::FromUTF8(effects.string() + "/");
        form->download_source.public_key = wxString::FromUTF8(key.public_hex());
        // Answers questions in place of a person and keeps their text. The answer is read when the
        // question comes, so a test can change it before each download. The style check makes sure
        // that a hasty Enter means No.
        kvl_messagebox_hook = [this](const wxString& message, const wxString&, long style) {
            questions.push_back(message.utf8_string());
            EXPECT_TRUE(style & wxNO_DEFAULT) << "No is the default";
            return answer;
        };
        dl::request_timeout_seconds = dl::default_request_timeout_seconds;
        // Runs the download directly instead of in a modal loop. The button's event therefore
        // returns only when the download has ended, and a test can check the results on the next
        // line.
        kvl_dialog_downloading::modal_runner = [](kvl_dialog_downloading& w,
                                                  const kvl_dialog_downloading::t_source& s) {
            return w.download(s);
        };
    }
    void TearDown() override
    {
        // These hooks and the timeout are shared by all tests and the message hook refers to this
        // fixture, so they are reset before anything is taken down.
        kvl_dialog_downloading::modal_runner = nullptr;
        kvl_messagebox_hook = nullptr;
        dl::request_timeout_seconds = dl::default_request_timeout_seconds;
        // The form is null when SetUp stopped early for want of a display, since TearDown runs
        // even then.
        if (form)
            form->Destroy();
        // Destroy() on a top-level window only queues its deletion. Passing events on lets it
        // happen while the fixture's server, log and folders still exist.
        kvl_test::pump_events(std::chrono::milliseconds(10));
    }
    // The index of the packs, signed.
    std::string publish(const std::vector<std::pair<std::string, std::string>>& packs, bool sign = true)
    {
        // Each line has sha256sum's form: the digits, two blanks, the name. The packs appear in
        // the order given, which is also the order in which they are fetched.
        std::string index;
        for (const auto& [name, bytes] : packs) {
            index += sha_hex(bytes) + "  " + name + "\n";
            server.route_body("/40/" + name, bytes);
        }
        server.route_body("/40/fxpack.txt", index);
        // Without this no signature is served at all. The index is returned so that a test can
        // sign it differently.
        if (sign)
            server.route_body("/40/fxpack.txt.sig", key.sign(index));
        return index;
    }
    void download()
    {
        // Goes through the form's event table like a click on the button and blocks until the
        // download is over.
        wxCommandEvent click(wxEVT_BUTTON, kvl_dialog_shaders::id_download);
        form->GetEventHandler()->ProcessEvent(click);
    }
    std::vector<std::pair<std::string, std::string>> rows() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        // No window and an empty list both give no rows, so a test that needs the window has to
        // check for it separately.
        if (!form->progress)
            return out;
        wxListCtrl* list = form->progress->list_packs;
        for (long i = 0; i < list->GetItemCount(); ++i)
            out.emplace_back(list->GetItemText(i, 0).utf8_string(), list->GetItemText(i, 1).utf8_string());
        return out;
    }
    size_t logged(const std::string& text) const { return log.count(wxString::FromUTF8(text)); }

    kvl_test::temp_home home;
    kvl_test::log_capture log;
    // Declared after the log it refers to, so it ends before the log is destroyed.
    kvl_test::log_capture::scope on{log};
    http_server server;
    signing_key key;
    fs::path effects;
    const std::string old_pack = kvl_test::versioned_fxpack(0);
    kvl_dialog_shaders* form = nullptr;
    std::vector<std::string> questions;
    // Refuses unless a test says otherwise, so no unsigned pack is installed by default.
    int answer = wxID_NO;
};

TEST_F(FxpackDownload, ASignedIndexInstallsItsPacksAndTheWindowStaysWithItsResults)
{
    const std::string a = kvl_test::versioned_fxpack(1), keep = kvl_test::versioned_fxpack(2);
    // One pack is new and the other replaces the installed one.
    publish({{"a.fxpack", a}, {"keep.fxpack", keep}});
    download();
    // The order matters: the signature is fetched before any pack, and the packs follow in the
    // order of the index.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/40/fxpack.txt", "/40/fxpack.txt.sig",
                                                        "/40/a.fxpack", "/40/keep.fxpack"}));
    for (const std::string& r : server.requests())
        EXPECT_NE(r.find("HTTP/1."), std::string::npos) << r;
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"a.fxpack", "success"},
                                                                        {"keep.fxpack", "success"}}));
    EXPECT_EQ(read_file(effects / "a.fxpack"), a);
    EXPECT_EQ(read_file(effects / "keep.fxpack"), keep);
    EXPECT_TRUE(names_in(effects / dl::staging_folder).empty());
    EXPECT_TRUE(questions.empty()) << "a signed index asks nothing";
    EXPECT_EQ(logged("FX011: 2 effect packs installed, 0 failed"), 1u);
    ASSERT_TRUE(form->progress);
    EXPECT_TRUE(form->progress->IsShown());
    EXPECT_EQ(form->progress->GetTitle(), "Updating shaders ... ");
    // The button keeps its id when its label changes from cancelling to closing, so the same event
    // sent below now ends the window.
    EXPECT_EQ(form->progress->button_cancel->GetLabel(), "Close");
    EXPECT_TRUE(form->IsEnabled()) << "the form is given back after the download";
    EXPECT_EQ(form->list_shaders->GetItemCount(), 0) << "the list is not refreshed";
    // Close ends the window.
    wxCommandEvent close(wxEVT_BUTTON, kvl_dialog_downloading::id_cancel);
    form->progress->GetEventHandler()->ProcessEvent(close);
    // The window is deleted only when events are handled, after which the form must no longer
    // point to it.
    kvl_test::pump_events(std::chrono::milliseconds(20));
    EXPECT_FALSE(form->progress);
}

TEST_F(FxpackDownload, TheListsColumnsFitTheirHeadersAndTheirLongestNames)
{
    // Names that share a long prefix are told apart only by their ends; a
    // short one and a failing one beside them.
    const std::string left = "gallery_wall_projection_left.fxpack";
    const std::string right = "gallery_wall_projection_right.fxpack";
    publish({{"a.fxpack", kvl_test::versioned_fxpack(1)},
             {left, kvl_test::versioned_fxpack(2)},
             {right, kvl_test::versioned_fxpack(3)}});
    // Replaces the route that publish() set. The bytes no longer fit the listed checksum, which
    // brings the word "fail" into the second column to be measured.
    server.route_body("/40/a.fxpack", "not the pack the index names");
    download();
    ASSERT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{
                          {"a.fxpack", "fail"}, {left, "success"}, {right, "success"}}));
    wxListCtrl* list = form->progress->list_packs;
    ASSERT_EQ(list->GetColumnCount(), 2);
    struct column_case {
        int column;
        std::vector<wxString> texts; // the header and every entry
    } cases[] = {
        {0, {"Shader name", "a.fxpack", wxString::FromUTF8(right), wxString::FromUTF8(left)}},
        {1, {"Success", "success", "fail"}},
    };
    for (const column_case& c : cases) {
        SCOPED_TRACE(c.column);
        wxListItem header;
        // GetColumn() fills in only the fields named in the mask. Without this the header's text
        // would stay empty.
        header.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(c.column, header));
        EXPECT_EQ(header.GetText(), c.texts[0]);
        // The pixel width of each text is the least the column may have. Without the longest names
        // in the list, a fixed width could pass by chance.
        for (const wxString& text : c.texts)
            EXPECT_GE(list->GetColumnWidth(c.column), list->GetTextExtent(text).x) << text;
    }
}

TEST_F(FxpackDownload, AnIndexWhoseSignatureFailsFetchesNoPack)
{
    signing_key foreign;
    const std::string a = kvl_test::versioned_fxpack(1);
    // The index names the installed pack with other bytes, so if a bad signature were let through,
    // the file checked below would change.
    const std::string index = publish({{"keep.fxpack", a}});
    struct row {
        const char* name;
        std::optional<std::string> sig; // none: 404
        const char* reason;
    };
    // The third row is signed with the right key, but over an index one character longer. The last
    // has a valid signature with one byte too many.
    const std::vector<row> rows_ = {
        {"missing", std::nullopt, "no signature: The remote file doesn't exist"},
        {"foreign key", foreign.sign(index), "the signature does not match"},
        {"over other bytes", key.sign(index + "x"), "the signature does not match"},
        {"too short", key.sign(index).substr(0, 10), "the signature is 10 bytes, not 64"},
        {"too long", key.sign(index) + "x", "the signature is larger than 64 bytes"},
    };
    for (const row& r : rows_) {
        SCOPED_TRACE(r.name);
        if (r.sig)
            server.route_body("/40/fxpack.txt.sig", *r.sig);
        else
            server.route("/40/fxpack.txt.sig", {http_server::not_found_response()});
        // The server's list of paths grows over all rows, so only what was asked since this point
        // is compared.
        const size_t asked = server.paths().size();
        const std::string line = std::string("FX013: Effect pack index from 127.0.0.1 refused: ") + r.reason;
        // Two rows give the same reason and so the same log line. Counting before and after tells
        // them apart.
        const size_t before = logged(line);
        download();
        const std::vector<std::string> paths = server.paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + asked, paths.end()),
                  (std::vector<std::string>{"/40/fxpack.txt", "/40/fxpack.txt.sig"}));
        EXPECT_EQ(logged(line), before + 1);
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(read_file(effects / "keep.fxpack"), old_pack);
    }
    // A key that is set but cannot be read is refused with a message of its own.
    form->download_source.public_key = "not a key";
    download();
    EXPECT_EQ(
        logged("FX013: Effect pack index from 127.0.0.1 refused: the configured public key is not 64 hex "
               "digits"),
        1u);
}

TEST_F(FxpackDownload, EachBadPackFailsAloneAndLeavesTheInstalledFile)
{
    const std::string good = kvl_test::versioned_fxpack(5);
    const std::string fresh = kvl_test::versioned_fxpack(1);
    const std::string traversal = kvl_test::crafted_fxpack({{"../../evil.kvf", "x"}});
    const std::string absolute = kvl_test::crafted_fxpack({{"/tmp/evil.kvf", "x"}});
    const std::string link = kvl_test::crafted_fxpack({{"effects/a.kvf", "/etc/passwd", 0120777}});
    const std::string device = kvl_test::crafted_fxpack({{"effects/tty", "", 020644}});
    // Eight bad packs come first and the good one last, so its success shows that no failure stops
    // the rest. The crafted archives are listed with their true checksums, so only their content
    // can refuse them. Nothing is served for gone.fxpack.
    std::string index = sha_hex(fresh) + "  hash.fxpack\n" + sha_hex(fresh) + "  cut.fxpack\n" +
                        sha_hex(fresh) + "  gone.fxpack\n" + sha_hex(traversal) + "  trav.fxpack\n" +
                        sha_hex(absolute) + "  abs.fxpack\n" + sha_hex(link) + "  link.fxpack\n" +
                        sha_hex(device) + "  dev.fxpack\n" + "bare.fxpack\n" + sha_hex(good) +
                        "  good.fxpack\n";
    server.route_body("/40/fxpack.txt", index);
    server.route_body("/40/fxpack.txt.sig", key.sign(index));
    server.route_body("/40/hash.fxpack", kvl_test::versioned_fxpack(2));
    // The response announces the whole pack but ends 10 bytes early, so a body of 3280 bytes
    // arrives as 3270.
    server.route("/40/cut.fxpack", {http_server::ok_response(fresh), http_server::t_delivery::cut_short,
                                    http_server::ok_response(fresh).size() - 10});
    server.route_body("/40/trav.fxpack", traversal);
    server.route_body("/40/abs.fxpack", absolute);
    server.route_body("/40/link.fxpack", link);
    server.route_body("/40/dev.fxpack", device);
    // Served on purpose: if the pack were asked for it would arrive, so the count of requests
    // below shows that the refusal comes before any fetch.
    server.route_body("/40/bare.fxpack", fresh);
    server.route_body("/40/good.fxpack", good);
    // In the order of the index, because the rows of the window are compared in that order.
    const std::vector<std::string> names = {"hash", "cut", "gone", "trav", "abs", "link", "dev", "bare"};
    // Each failing name already has an installed file, so that the test can see it left untouched.
    for (const std::string& n : names)
        write_file(effects / (n + ".fxpack"), old_pack);
    download();
    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::string& n : names)
        expected.emplace_back(n + ".fxpack", "fail");
    expected.emplace_back("good.fxpack", "success");
    EXPECT_EQ(rows(), expected);
    for (const std::string& n : names)
        EXPECT_EQ(read_file(effects / (n + ".fxpack")), old_pack) << n;
    EXPECT_EQ(read_file(effects / "good.fxpack"), good);
    EXPECT_TRUE(names_in(effects / dl::staging_folder).empty());
    const auto paths = server.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/40/bare.fxpack"), 0) << "a bare name is never fetched";
    for (const char* line : {
             "FX010: Effect pack hash.fxpack refused: its SHA-256 is not the one the index lists",
             "FX010: Effect pack cut.fxpack refused: cut short: 3270 of 3280 bytes",
             "FX010: Effect pack gone.fxpack refused: The remote file doesn't exist",
             "FX010: Effect pack trav.fxpack refused: the entry \"../../evil.kvf\" has an unsafe name",
             "FX010: Effect pack abs.fxpack refused: the entry \"/tmp/evil.kvf\" has an unsafe name",
             "FX010: Effect pack link.fxpack refused: the entry \"effects/a.kvf\" is a link or a special "
             "file",
             "FX010: Effect pack dev.fxpack refused: the entry \"effects/tty\" is a link or a special file",
             "FX010: Effect pack bare.fxpack refused: no SHA-256 in the index",
             "FX011: 1 effect packs installed, 8 failed",
         }) {
        if (std::string(line).find("cut short") != std::string::npos) {
            // The byte counts are worked out from the pack itself, so a change in the size of the
            // test packs needs no new numbers here.
            const std::string want =
                "FX010: Effect pack cut.fxpack refused: cut short: " + std::to_string(fresh.size() - 10) +
                " of " + std::to_string(fresh.size()) + " bytes";
            EXPECT_EQ(logged(want), 1u) << want;
            continue;
        }
        EXPECT_EQ(logged(line), 1u) << line;
    }
}

TEST_F(FxpackDownload, UnsignedPacksNeedTheOperatorsYes)
{
    // With no key configured the download takes the unsigned way, which asks the operator instead
    // of checking a signature.
    form->download_source.public_key.clear();
    const std::string a = kvl_test::versioned_fxpack(1);
    publish({{"a.fxpack", a}}, false);
    answer = wxID_NO;
    download();
    ASSERT_EQ(questions.size(), 1u);
    // A search that may match only at position 0, so this checks how the question begins.
    EXPECT_EQ(questions[0].rfind("FX014: Effect packs from 127.0.0.1 are unsigned", 0), 0u) << questions[0];
    // The question comes after the index but before any pack, and no signature is asked for.
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/40/fxpack.txt"});
    EXPECT_FALSE(fs::exists(effects / "a.fxpack"));
    ASSERT_TRUE(form->progress);
    EXPECT_EQ(form->progress->label_status->GetLabel(), "FX014: Effect packs from 127.0.0.1 are unsigned");
    EXPECT_EQ(logged("FX014: Effect packs from 127.0.0.1 are unsigned"), 1u);

    // Nobody there to answer: the unattended answer refuses.
    kvl_messagebox_hook = nullptr;
    download();
    // One index fetch for each of the two downloads so far: the second one also stopped before its
    // pack.
    EXPECT_EQ(server.paths().size(), 2u);
    EXPECT_FALSE(fs::exists(effects / "a.fxpack"));

    // The cast makes the lambda return a plain int, as the hook in SetUp does.
    kvl_messagebox_hook = [](const wxString&, const wxString&, long) { return int(wxID_YES); };
    download();
    EXPECT_EQ(read_file(effects / "a.fxpack"), a);
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"a.fxpack", "success"}}));
}

TEST_F(FxpackDownload, AnIndexThatCannotBeFetchedNamesTheHostAndTheClientsError)
{
    unsigned short closed = 0;
    {
        // Takes a port and gives it up again at the end of the block, which leaves a number where
        // nothing of the test's listens any more.
        http_server gone;
        closed = gone.port();
    }
    struct row {
        const char* name;
        wxString host;
        unsigned short port;
        const char* error;
    };
    server.route("/40/fxpack.txt", {http_server::not_found_response()});
    const std::vector<row> rows_ = {
        {"unknown host", "unknown-host.invalid", server.port(), "The client failed to connect the server"},
        {"empty host", "", server.port(), "The client failed to connect the server"},
        {"closed port", "127.0.0.1", closed, "The client failed to connect the server"},
        {"404", "127.0.0.1", server.port(), "The remote file doesn't exist"},
    };
    for (const row& r : rows_) {
        SCOPED_TRACE(r.name);
        // Sets the server as if the operator had typed it into the box. The port has no field here
        // and is changed in the source directly.
        form->combo_server->SetValue(r.host);
        form->download_source.port = r.port;
        download();
        const wxString line = wxString::Format("Downloading shaders from %s failed: %s", r.host, r.error);
        // The log is not cleared between rows. A count of 1 still holds because each row differs
        // from the others in its host or its error.
        EXPECT_EQ(log.count(line), 1u) << line;
        EXPECT_TRUE(rows().empty());
        ASSERT_TRUE(form->progress);
        EXPECT_EQ(form->progress->sizer_download->GetStaticBox()->GetLabel(), "Downloading from " + r.host);
    }
}

TEST_F(FxpackDownload, ASilentServerEndsAtTheTimeout)
{
    EXPECT_EQ(dl::default_request_timeout_seconds, 10);
    // Shortened so that the test does not wait long. The bound of 8 seconds below lies under the
    // default of 10, so the test passes only if this value is the one used.
    dl::request_timeout_seconds = 1;
    server.route("/40/fxpack.txt", {"", http_server::t_delivery::silent});
    const auto start = std::chrono::steady_clock::now();
    download();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_EQ(rows().size(), 0u);
    bool failed = false;
    // Only the beginning is compared: the client's own words for a timeout are left open.
    for (const wxString& e : log.errors())
        failed |= e.StartsWith("Downloading shaders from 127.0.0.1 failed: ");
    EXPECT_TRUE(failed);
}

TEST_F(FxpackDownload, ASlowServerIsWaitedForAndCancelStopsBeforeTheNextPack)
{
    std::vector<std::pair<std::string, std::string>> packs;
    for (int i = 0; i < 5; ++i)
        packs.emplace_back("p" + std::to_string(i) + ".fxpack", kvl_test::versioned_fxpack(i + 1));
    publish(packs);
    const std::string body = packs[0].second;
    // The first pack is delivered slowly, so that the download is still under way when the cancel
    // is handled.
    server.route("/40/p0.fxpack", {http_server::ok_response(body), http_server::t_delivery::slow, 512,
                                   std::chrono::milliseconds(20)});
    // Only windows on the screen are disabled.
    form->Show();
    // Clicked while the first pack comes in: handled when events are passed on after it.
    wxTheApp->CallAfter([this] {
        // Inside the lambda this returns only from the lambda, not from the test.
        ASSERT_TRUE(form->progress);
        EXPECT_FALSE(form->IsEnabled()) << "the form is disabled while downloading";
        wxCommandEvent cancel(wxEVT_BUTTON, kvl_dialog_downloading::id_cancel);
        form->progress->GetEventHandler()->ProcessEvent(cancel);
    });
    // Blocks until the download ends, which is why the cancel had to be queued beforehand.
    download();
    // The pack being fetched when the cancel came is still finished and installed. The four after
    // it get no row.
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"p0.fxpack", "success"}}));
    EXPECT_EQ(read_file(effects / "p0.fxpack"), body);
    EXPECT_FALSE(fs::exists(effects / "p1.fxpack"));
    EXPECT_EQ(log.count("Download aborted"), 1u);
    // Packs that were never asked for do not count as failed.
    EXPECT_EQ(logged("FX011: 1 effect packs installed, 0 failed"), 1u);
}

} // namespace
