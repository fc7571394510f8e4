// The interface password gate: when a guarded command may run, what the
// password file holds after each way of storing a password, and how a clear-text
// file is taken once and then replaced by its hash. Dialogs are answered
// through the gate's own hooks, never by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/timer.h>

#include "app/kvl_password_hash.h"
#include "app/kvl_password_protector.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace fs = std::filesystem;

namespace {

// A cheap hash for the fixtures; what the program stores itself is checked
// with its own count.
constexpr unsigned fixture_iterations = kvl_password_hash::min_iterations;

fs::path password_file()
{
    return fs::path(kvl_password_protector::get_password_filepath().utf8_string());
}

void write_raw(const std::string& bytes)
{
    fs::create_directories(password_file().parent_path());
    std::ofstream(password_file(), std::ios::binary) << bytes;
}

std::string file_text()
{
    return kvl_test::file_bytes(password_file());
}

unsigned file_mode()
{
    struct stat st {};
    EXPECT_EQ(::stat(password_file().c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The gate's hooks for one test, taken back afterwards.
struct gate_hooks {
    ~gate_hooks()
    {
        kvl_password_protector::run_modal = nullptr;
        kvl_password_protector::run_entry = nullptr;
    }
    // The gate, when shown, gets `typed` and the answer.
    void answer_gate(const std::optional<wxString>& typed, int answer)
    {
        kvl_password_protector::run_modal = [this, typed, answer](kvl_password_protector& gate) {
            ++gate_shown;
            EXPECT_TRUE(gate.entry_field()->HasFlag(wxTE_PASSWORD));
            EXPECT_TRUE(gate.entry_field()->GetValue().empty());
            if (typed)
                gate.enter_password(*typed);
            return answer;
        };
    }
    // set_password's entries get these texts and answers in turn.
    void answer_entries(std::vector<std::pair<wxString, int>> answers)
    {
        kvl_password_protector::run_entry = [this, answers](wxPasswordEntryDialog& entry, int round) {
            EXPECT_EQ(round, int(entries_shown));
            EXPECT_TRUE(entry.GetValue().empty()) << "the new password starts without a text";
            if (size_t(round) >= answers.size())
                return int(wxID_CANCEL);
            entry.SetValue(answers[size_t(round)].first);
            ++entries_shown;
            return answers[size_t(round)].second;
        };
    }
    int gate_shown = 0;
    size_t entries_shown = 0;
};

class PasswordGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    kvl_test::temp_home m_home;
};

TEST_F(PasswordGate, GuardedCommandRunsByWhatWasTyped)
{
    struct row {
        const char* name;
        std::function<void()> file;    // makes the password file
        std::optional<wxString> typed; // typed into the shown gate
        int answer;                    // the gate's modal answer
        bool runs;
        int shown;
    };
    const auto hashed = [] {
        ASSERT_TRUE(kvl_password_protector::store_password("Blue Moon", fixture_iterations));
    };
    const row rows[] = {
        {"no file: runs, nothing shown", [] {}, std::nullopt, wxID_OK, true, 0},
        {"right password, OK", hashed, wxString("Blue Moon"), wxID_OK, true, 1},
        {"right password, then Cancel", hashed, wxString("Blue Moon"), wxID_CANCEL, true, 1},
        {"wrong password", hashed, wxString("blue moon"), wxID_OK, false, 1},
        {"nothing typed", hashed, std::nullopt, wxID_OK, false, 1},
        {"right password with a trailing blank", hashed, wxString("Blue Moon "), wxID_OK, false, 1},
        {"empty file refuses all", [] { write_raw(""); }, wxString("x"), wxID_OK, false, 1},
        {"a folder in its place refuses all", [] { fs::create_directories(password_file()); }, wxString("x"),
         wxID_OK, false, 1},
        {"a link to nothing in its place refuses all",
         [] {
             fs::create_directories(password_file().parent_path());
             fs::create_symlink(password_file().parent_path() / "gone", password_file());
         },
         wxString("x"), wxID_OK, false, 1},
        {"a first line too long to be one refuses all", [] { write_raw(std::string(5000, 'p')); },
         wxString::FromUTF8(std::string(5000, 'p')), wxID_OK, false, 1},
        {"a malformed hash line is no clear-text password", [] { write_raw("pbkdf2-sha256$1000$abc"); },
         wxString("pbkdf2-sha256$1000$abc"), wxID_OK, false, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(password_file());
        r.file();
        gate_hooks hooks;
        hooks.answer_gate(r.typed, r.answer);
        EXPECT_EQ(kvl_password_protector::pass_gate(), r.runs);
        EXPECT_EQ(hooks.gate_shown, r.shown);
    }
}

TEST_F(PasswordGate, ClearTextFileIsTakenOnceAndRewrittenHashed)
{
    write_raw("Stage Left\n");
    ::chmod(password_file().c_str(), 0644);
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    {
        gate_hooks hooks;
        hooks.answer_gate(wxString("stage left"), wxID_OK);
        EXPECT_FALSE(kvl_password_protector::pass_gate()) << "the clear-text compare is case-sensitive";
        EXPECT_EQ(file_text(), "Stage Left\n") << "a refusal leaves the file alone";
        hooks.answer_gate(wxString("Stage Lef"), wxID_OK);
        EXPECT_FALSE(kvl_password_protector::pass_gate());
        hooks.answer_gate(wxString("Stage Left"), wxID_OK);
        EXPECT_TRUE(kvl_password_protector::pass_gate());
    }
    const std::string line = file_text();
    EXPECT_TRUE(kvl_password_hash::is_hashed(line)) << line;
    EXPECT_EQ(line.find("Stage Left"), std::string::npos);
    EXPECT_TRUE(kvl_password_hash::verify(line, "Stage Left"));
    EXPECT_EQ(file_mode(), 0600u);
    bool warned = false;
    for (const auto& rec : capture.take())
        warned = warned || (rec.text.Contains("S024") && rec.text.Contains("plain text"));
    EXPECT_TRUE(warned);
    // From now on the hash decides; the same password still opens the gate.
    gate_hooks hooks;
    hooks.answer_gate(wxString("Stage Left"), wxID_CANCEL);
    EXPECT_TRUE(kvl_password_protector::pass_gate());
    EXPECT_EQ(file_text(), line) << "a hashed file is never rewritten by a check";
}

// A password is what a person can type into the gate's field. A clear-text
// line holding control characters or bytes that are no UTF-8 could never be
// matched through the field: it is refused at reading with S024 and left as
// it is, whatever is typed, and such a password is never stored.
TEST_F(PasswordGate, ClearTextLineNoOneCanTypeIsRefusedAtReadingWithItsMessage)
{
    struct row {
        const char* name;
        std::string file;
        wxString typed;
    };
    const row rows[] = {
        {"NUL and other control bytes", std::string("se\0cr\001et\033[A\n", 12),
         wxString::FromUTF8(std::string("se\0cr\001et\033[A", 11))},
        {"a tab", "tab\tbed", wxString("tab\tbed")},
        {"DEL", "de\x7fl", wxString::FromUTF8("de\x7fl")},
        {"a C1 control (U+0085)", "ne\xc2\x85l", wxString::FromUTF8("ne\xc2\x85l")},
        {"no UTF-8", "\xff\xfe pass", wxString::FromUTF8("\xc3\xbf\xc3\xbe pass")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_raw(r.file);
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        {
            kvl_password_protector gate(nullptr, wxID_ANY);
            gate.enter_password(r.typed);
            EXPECT_FALSE(gate.is_authorized());
        }
        EXPECT_EQ(file_text(), r.file) << "a refused line is left for the operator to replace";
        bool reported = false;
        for (const auto& rec : capture.take())
            reported = reported || (rec.text.Contains("S024") && rec.text.Contains("no password can match"));
        EXPECT_TRUE(reported);
        EXPECT_FALSE(kvl_password_hash::is_typeable(r.file));
    }
    // What can be typed, non-ASCII letters and signs included, still opens.
    const std::string typeable = "Caf\xc3\xa9 \xe2\x82\xac 5!";
    EXPECT_TRUE(kvl_password_hash::is_typeable(typeable));
    write_raw(typeable + "\n");
    {
        kvl_password_protector gate(nullptr, wxID_ANY);
        gate.enter_password(wxString::FromUTF8(typeable));
        EXPECT_TRUE(gate.is_authorized());
    }
    EXPECT_TRUE(kvl_password_hash::verify(file_text(), typeable));
    fs::remove(password_file());
    EXPECT_FALSE(
        kvl_password_protector::store_password(wxString::FromUTF8("two\nlines"), fixture_iterations));
    EXPECT_FALSE(fs::exists(password_file())) << "a password no one can type is never stored";
}

TEST_F(PasswordGate, EnterInTheFieldEndsTheModalLoopWithOk)
{
    kvl_password_protector gate(nullptr, wxID_ANY, "ignored");
    EXPECT_EQ(gate.GetTitle(), "Password needed");
    wxTimer step;
    step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!gate.IsModal())
            return;
        step.Stop();
        wxCommandEvent enter(wxEVT_TEXT_ENTER, gate.entry_field()->GetId());
        enter.SetEventObject(gate.entry_field());
        gate.entry_field()->GetEventHandler()->ProcessEvent(enter);
    });
    step.Start(20);
    EXPECT_EQ(gate.ShowModal(), wxID_OK);
}

TEST_F(PasswordGate, SetPasswordAsksTwiceMaskedAndStoresOnlyAMatchingPair)
{
    struct row {
        const char* name;
        std::vector<std::pair<wxString, int>> entries;
        bool stored;       // set_password's answer
        bool file_after;   // a password file exists afterwards
        const char* opens; // the password that opens the gate afterwards, if any
    };
    const row rows[] = {
        {"a matching pair is stored", {{"Cue 12", wxID_OK}, {"Cue 12", wxID_OK}}, true, true, "Cue 12"},
        {"cancelled at once: the old password stays", {{"new", wxID_CANCEL}}, false, true, "old one"},
        {"repetition cancelled: the old password stays",
         {{"new", wxID_OK}, {"new", wxID_CANCEL}},
         false,
         true,
         "old one"},
        {"two different entries: the old password stays",
         {{"new", wxID_OK}, {"neW", wxID_OK}},
         false,
         true,
         "old one"},
        {"an empty entry removes the password", {{"", wxID_OK}}, false, false, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(password_file());
        ASSERT_TRUE(kvl_password_protector::store_password("old one", fixture_iterations));
        const std::string before = file_text();
        gate_hooks hooks;
        hooks.answer_entries(r.entries);
        kvl_password_protector setter(nullptr, wxID_ANY);
        EXPECT_EQ(setter.set_password(), r.stored);
        EXPECT_EQ(hooks.entries_shown, r.entries.size());
        EXPECT_EQ(fs::exists(password_file()), r.file_after);
        if (!r.stored && r.file_after) {
            EXPECT_EQ(file_text(), before);
        }
        if (r.stored) {
            EXPECT_EQ(file_mode(), 0600u);
            EXPECT_TRUE(file_text().rfind(std::string(kvl_password_hash::prefix) +
                                              std::to_string(kvl_password_hash::default_iterations) + "$",
                                          0) == 0)
                << file_text();
        }
        // Without a file the gate is never shown; with one only its password opens it.
        hooks.answer_gate(r.opens ? std::optional<wxString>(r.opens) : std::nullopt, wxID_OK);
        EXPECT_TRUE(kvl_password_protector::pass_gate());
        EXPECT_EQ(hooks.gate_shown, r.file_after ? 1 : 0);
    }
}

TEST_F(PasswordGate, TwoStoresOfOnePasswordDifferAndBothVerify)
{
    gate_hooks hooks;
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
        hooks.entries_shown = 0;
        hooks.answer_entries({{"same", wxID_OK}, {"same", wxID_OK}});
        kvl_password_protector setter(nullptr, wxID_ANY);
        ASSERT_TRUE(setter.set_password());
        lines.push_back(file_text());
    }
    EXPECT_NE(lines[0], lines[1]) << "each store has a new salt";
    for (const std::string& line : lines) {
        EXPECT_TRUE(kvl_password_hash::verify(line, "same"));
        EXPECT_FALSE(kvl_password_hash::verify(line, "Same"));
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// The hash line is read back only whole: anything else refuses, so a damaged
// file can never be taken for a weaker one.
TEST(PasswordHashLine, OnlyAWholeWellFormedLineVerifies)
{
    const std::string good = *kvl_password_hash::make_line("pw", fixture_iterations);
    ASSERT_TRUE(kvl_password_hash::verify(good, "pw"));
    const size_t a = good.find('$', std::string(kvl_password_hash::prefix).size());
    const size_t b = good.find('$', a + 1);
    const std::string head = good.substr(0, std::string(kvl_password_hash::prefix).size());
    const std::string salt = good.substr(a + 1, b - a - 1), key = good.substr(b + 1);
    struct row {
        const char* name;
        std::string line;
    };
    const row rows[] = {
        {"iterations below the least", head + "999$" + salt + "$" + key},
        {"iterations above the most", head + "10000001$" + salt + "$" + key},
        {"iterations with a leading zero", head + "01000$" + salt + "$" + key},
        {"iterations not a number", head + "1e3$" + salt + "$" + key},
        {"a missing key", head + "1000$" + salt + "$"},
        {"a short salt", head + "1000$" + salt.substr(4) + "$" + key},
        {"a key not in base64", head + "1000$" + salt + "$" + std::string(key.size(), '*')},
        {"an extra field", good + "$" + key},
        {"a changed key", head + "1000$" + salt + "$" + (key[0] == 'A' ? "B" : "A") + key.substr(1)},
        {"a line end inside", good.substr(0, 20) + "\n" + good.substr(20)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(kvl_password_hash::verify(r.line, "pw")) << r.line;
    }
    EXPECT_FALSE(kvl_password_hash::make_line("pw", kvl_password_hash::min_iterations - 1));
}

// A line made by another PBKDF2-HMAC-SHA256 (Python's hashlib, salt 00..0f,
// 1000 iterations) opens with its password: the hash is the standard one.
TEST(PasswordHashLine, AStandardPbkdf2LineVerifies)
{
    const std::string line =
        "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$aevghbexzC3BA5lXCTam+bgliJkC9icwuXWcCKZxj40=";
    EXPECT_TRUE(kvl_password_hash::verify(line, "pw"));
    EXPECT_FALSE(kvl_password_hash::verify(line, "pW"));
}

TEST(PasswordHashLine, ClearTextCompareNeedsEveryByte)
{
    struct row {
        const char* stored;
        const char* typed;
        bool same;
    };
    const row rows[] = {
        {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"ab", "abc", false}, {"abc", "ABC", false}, {"ab c", "ab c", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_password_hash::equal_plain(r.stored, r.typed), r.same) << r.stored << " / " << r.typed;
}

// password.txt is written whole: a store killed at any moment leaves the line
// stored last or the new one, never a cut line that would lock the interface.
TEST(PasswordFileKilledWhileStoring, EveryKillLeavesTheOldOrTheNewLine)
{
    kvl_test::temp_home home;
    const fs::path p = password_file();
    // Version n: its own iteration count (so a read tells the versions apart)
    // and a short or a long password.
    auto password_of = [](int n) {
        return (n % 2 ? std::string(200, 'L') : std::string("s")) + std::to_string(n);
    };
    auto save = [password_of](int n) {
        return kvl_password_protector::store_password(wxString::FromUTF8(password_of(n)),
                                                      kvl_password_hash::min_iterations + unsigned(n));
    };
    auto read = [p, password_of]() -> std::optional<int> {
        const std::string line = kvl_test::file_bytes(p);
        const size_t start = std::string(kvl_password_hash::prefix).size();
        if (!kvl_password_hash::is_hashed(line))
            return std::nullopt;
        const int n = std::atoi(line.substr(start).c_str()) - int(kvl_password_hash::min_iterations);
        if (n < 0 || !kvl_password_hash::verify(line, password_of(n)))
            return std::nullopt;
        return n;
    };
    const kvl_test::kill_summary run =
        kvl_test::kill_during_save(kvl_test::single_file_document(p, save, read));
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}

} // namespace
