// Where dropped files go: one show file opens as the show, everything else goes
// to the media cache at the drop point, y counted upwards; the drag source is
// never told the files were taken.
#include "app/kvl_droptarget.h"

#include "support/kvl_test_log.h"
#include "utils/kvl_frameclock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each destination appends one line to calls, so a test can check which one ran, with what, and
// that no second one ran too.
struct journal {
    std::vector<std::string> calls;
    // The callbacks point back at this journal, so it must outlive the target that gets them; the
    // test declares it before the target for that reason.
    kvl_droptarget::destinations to()
    {
        kvl_droptarget::destinations d;
        d.open_show = [this](const wxString& path) { calls.push_back("show " + path.utf8_string()); };
        d.open_media = [this](const wxArrayString& paths, const wxPoint& p) {
            std::string c = "media";
            for (const wxString& s : paths)
                c += " " + s.utf8_string();
            // Two files dropped at 10,500 become "media /a.kvl /b.kvl @10,500", so the order of
            // the files is compared as well.
            c += " @" + std::to_string(p.x) + "," + std::to_string(p.y);
            calls.push_back(c);
        };
        return d;
    }
};

wxArrayString names_of(std::initializer_list<const char*> list)
{
    wxArrayString a;
    for (const char* s : list)
        a.Add(wxString::FromUTF8(s));
    return a;
}

class DropTarget : public ::testing::Test {
protected:
    // The drop point's y is turned over against this height: a drop at y 100 must arrive as 600 -
    // 100 = 500. The height is shared static state, so TearDown puts it back to 0.
    void SetUp() override { kvl_frameclock::hoehe = 600; }
    void TearDown() override { kvl_frameclock::hoehe = 0; }
};

TEST_F(DropTarget, OnlyOneFileWithTheShowExtensionOpensAsTheShow)
{
    struct row {
        // The list does not own its strings. Its array lives as long as rows because rows is
        // initialised in place; a list copied out of here would dangle afterwards.
        std::initializer_list<const char*> names;
        std::string call;
    };
    const row rows[] = {
        {{"/shows/gala.kvl"}, "show /shows/gala.kvl"},
        // ".kvl" inside the name is not the extension
        {{"/shows/gala.kvlplaylist"}, "media /shows/gala.kvlplaylist @10,500"},
        {{"/shows/gala.kvlpreload"}, "media /shows/gala.kvlpreload @10,500"},
        {{"/shows/x.kvl.d/clip.mov"}, "media /shows/x.kvl.d/clip.mov @10,500"},
        {{"/shows/kvl"}, "media /shows/kvl @10,500"},
        // two shows, or a show with a clip, are media
        {{"/a.kvl", "/b.kvl"}, "media /a.kvl /b.kvl @10,500"},
        {{"/a.kvl", "/clip.mov"}, "media /a.kvl /clip.mov @10,500"},
        {{"/clip.mov"}, "media /clip.mov @10,500"},
    };
    for (const row& r : rows) {
        journal j;
        kvl_droptarget target(j.to());
        const wxArrayString names = names_of(r.names);
        SCOPED_TRACE(names[0].utf8_string());
        EXPECT_FALSE(target.OnDropFiles(10, 100, names));
        // One call exactly: a file handed to both destinations fails here, and so does an empty
        // journal, before calls[0] is read.
        ASSERT_EQ(j.calls.size(), 1u);
        EXPECT_EQ(j.calls[0], r.call);
    }
}

TEST_F(DropTarget, AFailingDropIsLoggedAndRefused)
{
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    kvl_droptarget::destinations to;
    // One destination throws a std::exception and the other a plain int, so a handler for
    // std::exception alone would let the second escape from the drop.
    to.open_show = [](const wxString&) { throw std::runtime_error("cannot open"); };
    to.open_media = [](const wxArrayString&, const wxPoint&) { throw 7; };
    kvl_droptarget target(to);
    EXPECT_FALSE(target.OnDropFiles(0, 0, names_of({"/a.kvl"})));
    EXPECT_FALSE(target.OnDropFiles(0, 0, names_of({"/a.mov"})));
    // A log target may hold lines back until it is flushed, so this comes before the capture is
    // read.
    wxLog::FlushActive();
    int lines = 0;
    for (const auto& r : capture.take())
        if (r.text.Contains("S002:Drop File Error"))
            ++lines;
    EXPECT_EQ(lines, 2);
}

TEST_F(DropTarget, WithoutDestinationsFilesAreDroppedUnseen)
{
    // No callback is set here. Both the single show and the pair of media must still return false
    // instead of calling an empty destination.
    kvl_droptarget target(kvl_droptarget::destinations{});
    EXPECT_FALSE(target.OnDropFiles(0, 0, names_of({"/a.kvl"})));
    EXPECT_FALSE(target.OnDropFiles(0, 0, names_of({"/a.mov", "/b.mov"})));
}

} // namespace
