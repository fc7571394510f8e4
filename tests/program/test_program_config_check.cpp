// The project check as a user meets it: a default show whose configuration
// differs from the system's in a setting the shipped list names, opened at
// start-up with someone there to answer (log level 1) and unattended (0).
#include "program/program_fixture.h"

#include <tinyxml.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/kvl_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

// Both the form's window title and a text looked for in standard error, so the tests find either
// report by the same words.
const char* const mismatch_title = "C003: Mismatch between project and system property detected";

// The system runs at 30 frames a second; its default show was made at 25.
void write_system_and_show(const kvl_test::temp_home& home, int loglevel)
{
    const fs::path show = home.path() / "shows" / "differs.kvl";
    fs::create_directories(show.parent_path());
    write_configuration(home.path(),
                        "<stability loglevel=\"" + std::to_string(loglevel) +
                            "\"/><performance framerate=\"30\"/><windows><misc defaultshowfile=\"" +
                            show.string() + "\"/></windows>");
    // The show's project starts as a copy of the configuration just written, so the frame rate is
    // the one setting made to differ; the file must therefore be written first.
    std::string project = kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml");
    const size_t at = project.find("framerate=\"30\"");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of framerate="30" with its quotes: 9 letters, the equals sign and 4 more
    // characters.
    project.replace(at, 14, "framerate=\"25\"");
    ASSERT_TRUE(write_show(show, "<korvalith_preload_file version=\"4010\" />", project));
}

// Failures come back as bracketed words rather than an empty string, so a comparison with "30"
// fails and prints which step went wrong.
std::string stored_framerate(const kvl_test::temp_home& home)
{
    TiXmlDocument doc;
    if (!doc.LoadFile((home.path() / ".korvalith" / "config" / "config.xml").string()))
        return "(unreadable)";
    // The handle carries a null through the chain, so a missing element at any level ends as a
    // null here and reads as "(missing)".
    const TiXmlElement* e = TiXmlHandle(&doc)
                                .FirstChild("KorvalithConfiguration20")
                                .FirstChild("Configuration0")
                                .FirstChild("performance")
                                .ToElement();
    const char* v = e ? e->Attribute("framerate") : nullptr;
    return v ? v : "(missing)";
}

} // namespace

TEST_F(ProgramStart, AShowDifferingFromTheSystemAsksTheOperatorAndFramesGoOnOnceTheFormIsClosed)
{
    const fs::path log = home.path() / "stderr.txt";
    write_system_and_show(home, 1);
    // An ASSERT inside the helper returns from the helper alone; without this check the program
    // would start on a half-made setup.
    ASSERT_FALSE(HasFatalFailure());
    program_run run(home, log);
    // The form is awaited before any frame, since the first frame is looked for only once it is
    // closed.
    const Window asked = wait_for_window(disp.d, run.pid(), mismatch_title, 90s);
    ASSERT_NE(asked, 0u) << "no mismatch form came up";
    EXPECT_NE(kvl_test::file_bytes(log).find("Setting: /performance/framerate"), std::string::npos);
    // The operator closes it with the window's close box, keeping the system's value.
    for (int attempt = 0; attempt < 3 && find_window(disp.d, run.pid(), mismatch_title); ++attempt) {
        // A close request may go unheeded, so it is repeated up to three times, each given 5 s to
        // take effect.
        close_window(disp.d, asked);
        kvl_test::wait_until([&] { return find_window(disp.d, run.pid(), mismatch_title) == 0; }, 5s);
    }
    ASSERT_EQ(find_window(disp.d, run.pid(), mismatch_title), 0u) << "the close box did not close the form";
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(p.frames->count_until(10, 30s), 10) << "frames stopped after the form";
    ASSERT_EQ(run.terminate(), 0);
    // Read only after the program has ended, so that anything written on exit counts too; 25 here
    // would mean the show's value had replaced the system's.
    EXPECT_EQ(stored_framerate(home), "30");
}

TEST_F(ProgramStart, AnUnattendedStartWithADifferingShowAsksNobodyAndReportsOnStandardError)
{
    const fs::path log = home.path() / "stderr.txt";
    write_system_and_show(home, 0);
    ASSERT_FALSE(HasFatalFailure());
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    // Frames may start before the report is written, so the log is polled instead of read once.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            return kvl_test::file_bytes(log).find("Setting: /performance/framerate") != std::string::npos;
        },
        30s))
        << "the report never reached standard error";
    const std::string text = kvl_test::file_bytes(log);
    EXPECT_NE(text.find(mismatch_title), std::string::npos);
    EXPECT_NE(text.find("Project: 25"), std::string::npos);
    EXPECT_EQ(find_window(disp.d, run.pid(), mismatch_title), 0u);
    EXPECT_GE(p.frames->count_until(10, 30s), 10);
    // Looked for again after ten more frames, to catch a form that comes up late.
    EXPECT_EQ(find_window(disp.d, run.pid(), mismatch_title), 0u);
    ASSERT_EQ(run.terminate(), 0);
    EXPECT_EQ(stored_framerate(home), "30");
}
