// The system-command cell: where its command runs (its own folder; the test
// program's working directory never moves), what keeps it from running (PL006,
// PL005, dry run, an empty line), that a Go never waits for it (a command held
// on a pipe of the test's), that output it writes cannot stop it, that a failing
// one is reported from the watcher, that stopping the watcher leaves a running
// command alone, the file form, the shell quoting of a chosen file (run through
// the real shell), and the editor in real ImGui frames with scripted choosers
// and questions. Every folder is a kvl_test::temp_dir.
#include "panel_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "playlist/kvl_playlistitem_sys_command.h"
#include "playlist/kvl_playlistitem_sys_command_runner.h"
#include "support/kvl_test_log.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using runner = kvl_playlistitem_sys_command_runner;
using cell_t = kvl_playlistitem_sys_command;

fs::path current_directory()
{
    return fs::current_path();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. That matters
// for the scripts: Linux refuses to execute a file that is still open for writing.
void write_file(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// A pipe in the folder that the test holds open for reading and writing, so a
// command reading it waits until the test writes and lets go.
class held_pipe {
public:
    // On Linux O_RDWR opens a pipe without waiting for a partner, and as the test then counts as a
    // writer, a reader blocks instead of seeing the end. O_CLOEXEC keeps this end out of the
    // started command, whose own copy would otherwise keep its cat waiting for ever. If either
    // call fails m_fd stays -1 and ok() is false.
    explicit held_pipe(const fs::path& p) : m_path(p)
    {
        if (mkfifo(p.c_str(), 0600) == 0)
            m_fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
    }
    // A test that leaves early through an ASSERT still lets its command go: the pipe is a local of
    // the test body and is destroyed before TearDown() waits for the commands to end.
    ~held_pipe() { release(""); }
    held_pipe(const held_pipe&) = delete;
    held_pipe& operator=(const held_pipe&) = delete;
    bool ok() const { return m_fd >= 0; }
    // Writes the text and closes the test's end: the reader sees its end.
    void release(const std::string& text)
    {
        // After the first release there is nothing left to do, so the destructor may follow an
        // explicit call.
        if (m_fd < 0)
            return;
        // The text must be written before the close, since the close is what ends the reader's
        // input. A pipe keeps its bytes only while some end is open, which is why the tests first
        // wait for a file that the shell writes after opening the pipe.
        if (!text.empty() && write(m_fd, text.data(), text.size()) != ssize_t(text.size()))
            ADD_FAILURE() << "could not write into " << m_path;
        close(m_fd);
        m_fd = -1;
        // A reader still opening the pipe gets its end too.
        const int late = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With O_NONBLOCK a write-only open fails at once if nobody reads the pipe, so a negative
        // value just means that there is no such reader.
        if (late >= 0)
            close(late);
    }

private:
    fs::path m_path;
    int m_fd = -1;
};

// The choosers and the message box, answered from the test and journalled.
struct scripted_questions {
    // The choosers and the box hook are shared by the whole process. The old ones are saved before
    // the lambdas go in, and since these hold this object's address the destructor has to put the
    // old ones back.
    scripted_questions()
    {
        saved_file = cell_t::ask_file;
        saved_folder = cell_t::ask_folder;
        saved_box = kvl_messagebox_hook;
        cell_t::ask_file = [this](const wxString& title, const wxString& dir, const wxString&,
                                  const wxString& wildcard) {
            // The parts are joined with bars as title, folder and wildcard. The suggested file
            // name is not recorded.
            journal.push_back("file " + title.utf8_string() + "|" + dir.utf8_string() + "|" +
                              wildcard.utf8_string());
            return next_file;
        };
        cell_t::ask_folder = [this](const wxString& message, const wxString& dir) {
            journal.push_back("folder " + message.utf8_string() + "|" + dir.utf8_string());
            return next_folder;
        };
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long style) {
            // Of the style just the wxNO_DEFAULT bit is noted, as a third part, so a journal line
            // shows whether No was preselected.
            journal.push_back("box " + caption.utf8_string() + "|" + message.utf8_string() +
                              ((style & wxNO_DEFAULT) ? "|No default" : ""));
            return next_answer;
        };
    }
    ~scripted_questions()
    {
        cell_t::ask_file = saved_file;
        cell_t::ask_folder = saved_folder;
        kvl_messagebox_hook = saved_box;
    }
    // A copy would leave the lambdas pointing at the first object and would restore the hooks a
    // second time.
    scripted_questions(const scripted_questions&) = delete;
    scripted_questions& operator=(const scripted_questions&) = delete;

    std::vector<std::string> journal;
    // Left empty, these answer like a cancelled chooser.
    wxString next_file, next_folder;
    int next_answer = wxID_YES;
    kvl_fileselector_provider saved_file;
    kvl_dirselector_provider saved_folder;
    kvl_question_provider saved_box;
};

// Captures the log and remembers the working directory for every test. TearDown() first waits
// until no command is running and then gives the log back, so that a late report of the watcher
// still meets the capture.
class SysCommand : public plcell_test::cells {
protected:
    void SetUp() override
    {
        plcell_test::cells::SetUp();
        log_scope = std::make_unique<kvl_test::log_capture::scope>(log);
        started_in = current_directory();
    }
    void TearDown() override
    {
        // No test leaves a command behind for the next one.
        EXPECT_TRUE(commands_ended());
        EXPECT_EQ(current_directory(), started_in) << "the test program's working directory moved";
        // The shell is a static of the runner, and a test may have pointed it at a program that
        // does not exist.
        runner::shell = "/bin/sh";
        log_scope.reset();
        plcell_test::cells::TearDown();
    }
    // The cast to a reference throws if the grid made a cell of another type, so a test cannot go
    // on with the wrong one.
    cell_t& make(wxPoint p)
    {
        return dynamic_cast<cell_t&>(*list->grid_create_item_at(p, kvl_plitem_sys_command));
    }
    // A cell that runs the line in the folder.
    cell_t& running(wxPoint p, const std::string& line, const fs::path& dir)
    {
        cell_t& c = make(p);
        // A new cell has its dry run on, so without this line the Go would show a box and start
        // nothing.
        c.OnlyDoDryRun = 0;
        c.SystemCommandExecutable = wxString::FromUTF8(line);
        c.SystemCommandWorkingDirectory = wxString::FromUTF8(dir.string());
        return c;
    }
    // Go on the row.
    void fire(int row)
    {
        // play_func() plays the active cue and moves on, so after fire(0) the tests expect
        // active_cue to be 1.
        list->set_active_cue(row, false);
        list->play_func(0);
    }
    bool commands_ended()
    {
        // Polls the runner's count, which falls as the watcher reaps commands. The 20 s are used
        // up only when something hangs, and the result is then false.
        return kvl_test::wait_until([] { return runner::running() == 0; }, 20s);
    }
    // Every log line so far, the watcher's once the toolkit passed them on.
    std::vector<std::string> lines()
    {
        // wxWidgets buffers what other threads log until the main thread flushes it. Without this
        // call the watcher's reports could be missing from the list.
        wxLog::FlushActive();
        for (const wxString& t : log.take_texts())
            seen.push_back(t.utf8_string());
        // Returns everything gathered since `seen` was last cleared, not just the new lines, so
        // asking twice gives the earlier lines again.
        return seen;
    }
    std::vector<std::string> lines_starting(const std::string& prefix)
    {
        std::vector<std::string> out;
        // A search backwards from position 0 can match nowhere but at the start, which makes this
        // a prefix test.
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

    kvl_test::temp_dir dir;
    kvl_test::log_capture log;
    // Held by pointer so that the capture begins in SetUp() and ends at a chosen point of
    // TearDown(). It is declared after `log` and so would also be destroyed before it.
    std::unique_ptr<kvl_test::log_capture::scope> log_scope;
    std::vector<std::string> seen;
    fs::path started_in;
};

TEST_F(SysCommand, WhatAGoStartsAndWhatKeepsItFromRunning)
{
    // The blank in the folder's name would show if the folder were ever pasted unquoted into a
    // command line.
    const fs::path folder = dir.path() / "cue folder";
    fs::create_directory(folder);
    write_file(dir.path() / "plain file", "x");
    // `runs` says whether ran.txt must appear, `logged` lists the exact lines starting with PL0,
    // and `asked` the boxes shown. The empty lists matter too: an empty command line neither logs
    // nor asks, with the dry run on or off.
    struct row {
        const char* what;
        std::string line;
        fs::path folder;
        unsigned char dry_run;
        const char* shell;
        bool runs;
        std::vector<std::string> logged; // PL lines
        std::vector<std::string> asked;
    } rows[] = {
        {"runs in its folder", "pwd > ran.txt", folder, 0, "/bin/sh", true, {}, {}},
        {"an empty folder", "pwd > ran.txt", "", 0, "/bin/sh", false, {cell_t::no_directory_text}, {}},
        {"a missing folder",
         "pwd > ran.txt",
         folder / "gone",
         0,
         "/bin/sh",
         false,
         {cell_t::no_directory_text},
         {}},
        {"a file as folder",
         "pwd > ran.txt",
         dir.path() / "plain file",
         0,
         "/bin/sh",
         false,
         {cell_t::no_directory_text},
         {}},
        {"no process can start",
         "pwd > ran.txt",
         folder,
         0,
         "/nonexistent/sh",
         false,
         {cell_t::not_started_text},
         {}},
        {"dry run shows the line as stored",
         "~/test.sh",
         folder,
         1,
         "/bin/sh",
         false,
         {},
         {"box System Command|~/test.sh"}},
        {"an empty line, dry run", "", folder, 1, "/bin/sh", false, {}, {}},
        {"an empty line", "", folder, 0, "/bin/sh", false, {}, {}},
    };
    scripted_questions questions;
    // One cell serves all the rows; the three fields are overwritten before each Go.
    cell_t& cell = make(wxPoint(0, 0));
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A file left by an earlier row would pass for the output of this one. Removing a file
        // that is not there is no error.
        fs::remove(folder / "ran.txt");
        seen.clear();
        lines();
        questions.journal.clear();
        runner::shell = r.shell;
        cell.OnlyDoDryRun = r.dry_run;
        cell.SystemCommandExecutable = wxString::FromUTF8(r.line);
        cell.SystemCommandWorkingDirectory = wxString::FromUTF8(r.folder.string());
        fire(0);
        // The list moves on whether or not the command could start, so a bad cell does not hold up
        // the show.
        EXPECT_EQ(list->active_cue, 1) << "the Go went on";
        if (!r.runs)
            EXPECT_EQ(runner::running(), 0u) << "something started";
        ASSERT_TRUE(commands_ended());
        // pwd prints the folder and a newline, so the content proves where the command ran. If
        // nothing ran the file is missing and reads as empty.
        EXPECT_EQ(kvl_test::file_bytes(folder / "ran.txt"), r.runs ? folder.string() + "\n" : "");
        EXPECT_FALSE(fs::exists(started_in / "ran.txt")) << "something ran in the program's folder";
        EXPECT_EQ(lines_starting("PL0"), r.logged);
        EXPECT_EQ(questions.journal, r.asked);
        EXPECT_EQ(current_directory(), started_in);
    }
}

TEST_F(SysCommand, TheGoReturnsWhileTheCommandWaitsOnAPipeTheTestHolds)
{
    // Declared before the commands start, the pipe already exists when the first shell opens it by
    // its relative name.
    held_pipe pipe(dir.path() / "pipe");
    ASSERT_TRUE(pipe.ok());
    // The shell opens the pipe before it says where it is.
    running(wxPoint(0, 0), "exec 3< pipe; pwd > ran.txt; cat <&3 > got.txt", dir.path());
    // This cell sits in the next column of the same cue, so the single Go below has to start both
    // commands.
    running(wxPoint(1, 0), "echo second > second.txt", dir.path());
    fire(0);
    // The Go came back, the next column's command started too.
    EXPECT_EQ(list->active_cue, 1);
    // The second command can finish only if it was not queued behind the first, which cannot end
    // before release().
    ASSERT_TRUE(kvl_test::wait_until([&] { return fs::exists(dir.path() / "second.txt"); }, 20s));
    ASSERT_TRUE(
        kvl_test::wait_until([&] { return !kvl_test::file_bytes(dir.path() / "ran.txt").empty(); }, 20s));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "ran.txt"), dir.path().string() + "\n");
    // While it waits in its folder the program's directory is its own.
    EXPECT_EQ(current_directory(), started_in);
    // second.txt appears before its shell has ended and been reaped, so the count may still be 2
    // at first and has to be waited for.
    EXPECT_TRUE(kvl_test::wait_until([] { return runner::running() == 1; }, 20s)) << "only the held one runs";
    // Whether the shell has already created got.txt or not, it reads as empty as long as nothing
    // came through the pipe.
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "got.txt"), "");
    // cat copies the text and then meets the end of its input, because the test held the last open
    // writing end.
    pipe.release("through the pipe\n");
    ASSERT_TRUE(commands_ended());
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "got.txt"), "through the pipe\n");
    EXPECT_TRUE(lines_starting("PL").empty());
}

TEST_F(SysCommand, MegabytesOfOutputDoNotStopTheCommand)
{
    // Its output goes nowhere: a command writing much of it goes on to its end.
    running(wxPoint(0, 0), "echo start && head -c 8000000 /dev/zero && seq 1 200000 && echo done > end.txt",
            dir.path());
    fire(0);
    ASSERT_TRUE(commands_ended());
    // The parts are chained with &&, so this file exists only if every write before it succeeded.
    // With output going into a pipe that nobody reads, head would block long before its 8000000
    // bytes, and with a closed output it would fail.
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "end.txt"), "done\n");
    EXPECT_TRUE(lines_starting("PL").empty()) << "the command did not end well";
}

// The shell looks up the descriptor's number under its own process id in /proc. That part is
// joined with && and the last echo follows a semicolon, so checked.txt is written either way and
// held.txt only if the descriptor came along.
TEST_F(SysCommand, TheCommandHoldsNoneOfTheProgramsOtherDescriptors)
{
    // A command outliving the program must not keep its sockets and files.
    const int fd = open(dir.path().c_str(), O_RDONLY); // inheritable
    // Numbers 0 to 2 are the standard streams, which a command has anyway, so the lookup would
    // prove nothing with them.
    ASSERT_GE(fd, 3);
    running(wxPoint(0, 0),
            "test -e /proc/$$/fd/" + std::to_string(fd) +
                " && echo held > held.txt; echo checked > checked.txt",
            dir.path());
    fire(0);
    ASSERT_TRUE(commands_ended());
    // Closed only after the command has ended, so the descriptor was open in the program when the
    // command was started.
    close(fd);
    // This shows that the lookup ran at all. Without it a command that never started would also
    // leave no held.txt.
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "checked.txt"), "checked\n");
    EXPECT_FALSE(fs::exists(dir.path() / "held.txt"));
}

TEST_F(SysCommand, ACommandEndingBadlyIsReportedNamingItsCell)
{
    // The shell itself gives 127 for a program it cannot find, so that case counts as a bad end
    // and not as a failed start. A status of 0, as from true, is not reported.
    struct row {
        const char* line;
        std::vector<std::string> reported;
    } rows[] = {
        {"exit 3", {"PL013: System command of the cell at column 3, cue 2 ended with exit status 3"}},
        {"kill -9 $$", {"PL013: System command of the cell at column 3, cue 2 ended by signal 9"}},
        {"no-such-program-anywhere 2>/dev/null",
         {"PL013: System command of the cell at column 3, cue 2 ended with exit status 127"}},
        {"true", {}},
    };
    // The place counts from 0 and the report from 1: wxPoint(2, 1) is named as column 3, cue 2.
    // The line stays empty here because every row sets its own.
    cell_t& cell = running(wxPoint(2, 1), "", dir.path());
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        seen.clear();
        cell.SystemCommandExecutable = r.line;
        fire(1);
        ASSERT_TRUE(commands_ended());
        // The reports come from the watcher, so they are read after the running count has gone to
        // zero.
        EXPECT_EQ(lines_starting("PL"), r.reported);
    }
}

TEST_F(SysCommand, StoppingTheWatcherReturnsAndLeavesARunningCommandToRun)
{
    // As at the program's exit: the watcher goes at once, the command stays.
    held_pipe pipe(dir.path() / "pipe");
    ASSERT_TRUE(pipe.ok());
    running(wxPoint(0, 0), "exec 3< pipe; echo > opened.txt; cat <&3 > got.txt", dir.path());
    fire(0);
    ASSERT_TRUE(kvl_test::wait_until([&] { return fs::exists(dir.path() / "opened.txt"); }, 20s));
    // On a thread of its own stop() can be given a time limit. The held command cannot end before
    // release(), so a stop() that waited for it would not be ready.
    auto stopped = std::async(std::launch::async, [] { runner::stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "stopping waited for the command";
    // The command is still counted, as nothing has reaped it.
    EXPECT_EQ(runner::running(), 1u);
    pipe.release("after the stop\n");
    // With the watcher stopped the running count would not tell when the command is through, so
    // its output file is polled instead.
    EXPECT_TRUE(
        kvl_test::wait_until([&] { return !kvl_test::file_bytes(dir.path() / "got.txt").empty(); }, 20s));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "got.txt"), "after the stop\n");
    // The next command brings the watcher back, which reaps the first too.
    running(wxPoint(0, 1), "true", dir.path());
    // The count reaches zero only when both commands are reaped. TearDown() asks for the same, so
    // without this second command the first would still be counted there.
    fire(1);
    EXPECT_TRUE(commands_ended());
}

TEST_F(SysCommand, TheFileFormKeepsTheTextsAndReadsTheFlagAsOnlyForOne)
{
    cell_t& cell = make(wxPoint(0, 0));
    cell.OnlyDoDryRun = 0;
    // The two texts mix both kinds of quotes, ampersands, angle brackets and an umlaut, so they
    // survive only if the XML escaping and the UTF-8 conversion work in both directions.
    cell.SystemCommandExecutable = wxString::FromUTF8("'/m/a b.sh' \"x\" && echo <ok> ~/Bühne");
    cell.SystemCommandWorkingDirectory = wxString::FromUTF8("/m/Bühne & co");
    TiXmlElement parent("Cue");
    cell.save(parent);
    const TiXmlElement* e = parent.FirstChildElement("PlaylistItemSysCommand");
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> names = plcell_test::attribute_names(*e);
    ASSERT_GE(names.size(), 3u);
    // The first three names are compared in their order; what save() writes after them is left
    // open.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"SystemCommandExecutable", "SystemCommandWorkingDirectory",
                                        "OnlyDoDryRun"}));
    EXPECT_STREQ(e->Attribute("OnlyDoDryRun"), "0");
    cell_t& back = make(wxPoint(1, 0));
    // load() takes a non-const element, while the search in `parent` gave a const one.
    back.load(*const_cast<TiXmlElement*>(e), 0);
    EXPECT_EQ(back.SystemCommandExecutable, cell.SystemCommandExecutable);
    EXPECT_EQ(back.SystemCommandWorkingDirectory, cell.SystemCommandWorkingDirectory);
    EXPECT_EQ(back.OnlyDoDryRun, 0);

    // A missing flag keeps the new cell's 1. "2" is a number but not 1 and so turns the dry run
    // off.
    struct row {
        const char* xml;
        unsigned char dry_run;
        const char* line;
    } rows[] = {
        {R"(<PlaylistItemSysCommand/>)", 1, ""},
        {R"(<PlaylistItemSysCommand OnlyDoDryRun="0" SystemCommandExecutable="ls"/>)", 0, "ls"},
        {R"(<PlaylistItemSysCommand OnlyDoDryRun="2"/>)", 0, ""},
        {R"(<PlaylistItemSysCommand OnlyDoDryRun="yes"/>)", 1, ""}, // not a number: kept
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.xml);
        TiXmlDocument doc;
        doc.Parse(r.xml);
        ASSERT_NE(doc.RootElement(), nullptr);
        // A new cell for each row starts from the defaults, so a value loaded by the row before
        // cannot pass for one that was kept.
        cell_t& fresh = make(wxPoint(2, 0));
        fresh.load(*doc.RootElement(), 0);
        EXPECT_EQ(fresh.OnlyDoDryRun, r.dry_run);
        EXPECT_EQ(fresh.SystemCommandExecutable, r.line);
    }
}

TEST_F(SysCommand, AQuotedFileNameRunsThatFileAndNothingElse)
{
    // The first name has nothing the shell would act on and stays bare; the others go into single
    // quotes. A quote inside a name ends the quoted part, follows as an escaped quote and opens a
    // new part, so it's.sh becomes 'it', \' and 's.sh' side by side, which the shell joins into
    // one word.
    struct row {
        const char* name;
        const char* quoted;
    } rows[] = {
        {"plain-name_1.sh", "plain-name_1.sh"},
        {"with blank.sh", "'with blank.sh'"},
        {"a;touch pwned;b.sh", "'a;touch pwned;b.sh'"},
        {"it's.sh", "'it'\\''s.sh'"},
        {"$(touch pwned).sh", "'$(touch pwned).sh'"},
        {"`touch pwned` & x.sh", "'`touch pwned` & x.sh'"},
        {"Bühne.sh", "'Bühne.sh'"},
        {"~home.sh", "'~home.sh'"},
    };
    // The folder's name has a blank and a semicolon as well, so even the plain file name has to be
    // quoted once its whole path is used.
    const fs::path scripts = dir.path() / "my show;x";
    fs::create_directory(scripts);
    cell_t& cell = running(wxPoint(0, 0), "", dir.path());
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path script = scripts / r.name;
        // The script finds its own folder through $0 and leaves a numbered file there, so ran-3
        // can only come from the fourth row's script.
        write_file(script, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran-" + std::to_string(n) + "\"\n");
        // The command line names the script itself, so it needs the right to be executed.
        fs::permissions(script, fs::perms::owner_all);
        const wxString path = wxString::FromUTF8(script.string());
        const wxString quoted = cell_t::quoted_for_shell(path);
        EXPECT_EQ(cell_t::quoted_for_shell(wxString::FromUTF8(r.name)), wxString::FromUTF8(r.quoted));
        cell.SystemCommandExecutable = quoted;
        fire(0);
        ASSERT_TRUE(commands_ended());
        EXPECT_EQ(kvl_test::file_bytes(scripts / ("ran-" + std::to_string(n))), "ran\n");
        // The names with touch in them would create this file in the cell's working directory if
        // the shell read them as code.
        EXPECT_FALSE(fs::exists(dir.path() / "pwned")) << "a part of the name ran as a command";
        EXPECT_TRUE(lines_starting("PL").empty());
        ++n;
    }
}

// ------------------------------------------------------------ the editor

class SysCommandPanel : public plcell_test::cell_panels {
protected:
    void TearDown() override
    {
        // Puts the choosers and the box back before the base fixture takes the panel and the cells
        // down.
        questions.reset();
        plcell_test::cell_panels::TearDown();
    }
    cell_t& make(wxPoint p)
    {
        return dynamic_cast<cell_t&>(*list->grid_create_item_at(p, kvl_plitem_sys_command));
    }
    // The panel of the cell with the cells at the places selected, scanned.
    void show_with(cell_t& shown, std::initializer_list<wxPoint> places)
    {
        // The scan comes last because click() looks for its label in what was scanned.
        show(shown);
        select(places);
        scan();
    }
    // Made together with the fixture, so the scripted answers are in place before SetUp() runs and
    // no real dialog opens.
    std::unique_ptr<scripted_questions> questions = std::make_unique<scripted_questions>();
};

TEST_F(SysCommandPanel, AChosenFileIsQuotedForEverySelectedCellAndFillsTheShownCellsEmptyFolder)
{
    cell_t& a = make(wxPoint(0, 0));
    cell_t& b = make(wxPoint(1, 0));
    cell_t& c = make(wxPoint(2, 0));
    // The first two cells have no folder and this one does, so the test can tell filling an empty
    // folder from overwriting one.
    c.SystemCommandWorkingDirectory = "/keep";
    show_with(a, {wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    questions->next_file = wxString::FromUTF8("/media/my show;x/run it.sh");
    // The button shows its field's text, or three dots while that is empty; ImGui does not display
    // the part from ## on, which here tells the command's button from the folder's.
    click("...##1");
    const wxString line = wxString::FromUTF8("'/media/my show;x/run it.sh'");
    EXPECT_EQ(a.SystemCommandExecutable, line);
    EXPECT_EQ(b.SystemCommandExecutable, line);
    EXPECT_EQ(c.SystemCommandExecutable, line);
    EXPECT_EQ(a.SystemCommandWorkingDirectory, wxString::FromUTF8("/media/my show;x"));
    EXPECT_EQ(b.SystemCommandWorkingDirectory, "") << "only the shown cell takes the file's folder";
    EXPECT_EQ(c.SystemCommandWorkingDirectory, "/keep");
    // The part between the first two bars is the starting folder, empty because the cell had none.
    // The last bar belongs to the wildcard itself.
    EXPECT_EQ(questions->journal,
              std::vector<std::string>{"file Choose a file of type||Shell file (.sh)|*.sh"});

    // A chosen folder reaches every selected cell; the dialog starts at the shown one's.
    questions->journal.clear();
    questions->next_folder = "/srv/run";
    // The choice above changed both button labels, so the panel is scanned again before the new
    // label is clicked.
    scan();
    click("/media/my show;x##2");
    EXPECT_EQ(questions->journal,
              std::vector<std::string>{"folder Choose Working Directory|/media/my show;x"});
    for (cell_t* cell : {&a, &b, &c})
        EXPECT_EQ(cell->SystemCommandWorkingDirectory, "/srv/run");

    // Cancelled choosers change nothing.
    questions->next_file = "";
    questions->next_folder = "";
    scan();
    click(line.utf8_string() + "##1");
    click("/srv/run##2");
    EXPECT_EQ(a.SystemCommandExecutable, line);
    EXPECT_EQ(b.SystemCommandWorkingDirectory, "/srv/run");

    // The dry-run box goes to every selected cell.
    scan();
    // New cells have the dry run on, so one click on the box must bring all three to 0.
    click("dry-run (only dialog, no real action)");
    for (cell_t* cell : {&a, &b, &c})
        EXPECT_EQ(cell->OnlyDoDryRun, 0);
}

TEST_F(SysCommandPanel, XAsksClearEntryWithNoAsTheDefaultAndOnlyWhenSomethingIsSet)
{
    cell_t& a = make(wxPoint(0, 0));
    cell_t& b = make(wxPoint(1, 0));
    a.SystemCommandExecutable = "run.sh";
    b.SystemCommandExecutable = "other.sh";
    show_with(a, {wxPoint(0, 0), wxPoint(1, 0)});
    // Built as the scripted hook writes it: caption, message, and the mark for a box with No
    // preselected.
    const std::string question = "box Clear entry?|Clear entry?|No default";

    questions->next_answer = wxID_NO;
    click("X##1");
    EXPECT_EQ(a.SystemCommandExecutable, "run.sh");
    questions->next_answer = wxID_YES;
    click("X##1");
    EXPECT_EQ(a.SystemCommandExecutable, "");
    EXPECT_EQ(b.SystemCommandExecutable, "") << "the selection is cleared too";
    // Beside an empty field nothing is asked.
    click("X##1");
    click("X##2");
    // The two entries come from the No and the Yes above. The two clicks beside empty fields added
    // none.
    EXPECT_EQ(questions->journal, (std::vector<std::string>{question, question}));

    // Nobody at the console (no message box, as at loglevel 0): the entry stays.
    kvl_messagebox_hook = nullptr;
    // next_answer is still Yes, so the folder can stay only because nobody was asked.
    a.SystemCommandWorkingDirectory = "/stage";
    click("X##2");
    EXPECT_EQ(a.SystemCommandWorkingDirectory, "/stage");
}

TEST_F(SysCommandPanel, TheFirstEditIsOneUndoStepAndUndoSelectsTheCell)
{
    cell_t& cell = make(wxPoint(1, 2));
    show_with(cell, {wxPoint(1, 2)});
    questions->next_folder = "/srv/one";
    click("...##2");
    settle();
    EXPECT_EQ(cell.SystemCommandWorkingDirectory, "/srv/one");
    // The selection is let go first, so that the last check depends on widget_undo() setting it
    // again.
    list->active_item.release();
    cell.widget_undo();
    // A single undo leads back to the empty folder of the new cell, so choosing the folder made
    // one step and not several.
    EXPECT_EQ(cell.SystemCommandWorkingDirectory, "");
    EXPECT_EQ(list->active_item.get(), &cell);
}

} // namespace
