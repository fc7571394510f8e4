// The media settings as the operator and the network see them: the program
// started with three virtual senders, one of them marked NDI and one whose
// address holds the letters "ndi", runs the stand-in NDI runtime as its own
// and makes exactly one sender; Ctrl+2 opens "Media Settings" and Escape
// leaves the stored list as it was.
#include "program/program_fixture.h"
#include "support/kvl_test_env.h"

#include <X11/keysym.h>

#include <tinyxml.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

std::vector<std::string> lines_of(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

} // namespace

TEST_F(ProgramStart, MakesOneNdiSenderForTheEntryMarkedNdiAndTheMediaFormKeepsTheList)
{
    const fs::path runtime = home.path() / "ndi-runtime";
    fs::create_directories(runtime);
    fs::copy_file(KVL_FAKE_NDI_PATH, runtime / "libndi.so.5");
    const fs::path journal = home.path() / "ndi-journal.txt";
    kvl_test::scoped_env runtime_dir("NDI_RUNTIME_DIR_V5", runtime.string());
    kvl_test::scoped_env journal_file("KVL_FAKE_NDI_JOURNAL_FILE", journal.string());
    write_configuration(home.path(),
                        "<media><live><virtual_senders string_array_count=\"3\" item_0=\"/kvl/render;ndi;;\" "
                        "item_1=\"/kvl/track/1;;;\" item_2=\"/kvl/indicator;;;\"/></live></media>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    // Frames go out through the one sender.
    EXPECT_TRUE(kvl_test::wait_until([&] { return count_starting(lines_of(journal), "send 1 ") >= 3; },
                                     std::chrono::seconds(30)))
        << "no frame was sent";

    const Window shown = open_with_ctrl_key(disp.d, run, p, XK_2, "Media Settings");
    ASSERT_NE(shown, 0u) << "Ctrl+2 opened no form";
    ASSERT_TRUE(close_with_escape(disp.d, run, shown, "Media Settings")) << "Escape did not close the form";
    ASSERT_EQ(run.terminate(), 0);

    const std::vector<std::string> calls = lines_of(journal);
    EXPECT_EQ(count_starting(calls, "send_create "), 1u);
    EXPECT_EQ(count_starting(calls, "send_create \"/kvl/render\" "), 1u);
    EXPECT_EQ(count_starting(calls, "send_destroy 1"), 1u) << "the sender was not given back at the end";

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((home.path() / ".korvalith" / "config" / "config.xml").string()));
    const TiXmlElement* list = TiXmlHandle(&doc)
                                   .FirstChild("KorvalithConfiguration20")
                                   .FirstChild("Configuration0")
                                   .FirstChild("media")
                                   .FirstChild("live")
                                   .FirstChild("virtual_senders")
                                   .ToElement();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->Attribute("string_array_count"), "3");
    EXPECT_STREQ(list->Attribute("item_0"), "/kvl/render;ndi;;");
    EXPECT_STREQ(list->Attribute("item_1"), "/kvl/track/1;;;");
    EXPECT_STREQ(list->Attribute("item_2"), "/kvl/indicator;;;");
}
