#include "kvl_fuzz_support.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/string.h>

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"

namespace kvl_fuzz {

namespace {

// Toolkit records would only slow the fuzzer down; the report lines of the code
// under test still reach standard error.
class dropping_log : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

struct process_environment {
    std::string home;
    bool gui = false;
    std::optional<kvl_singleton_ref<kvl_config>> config;

    explicit process_environment(bool want_gui)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvl-fuzz-home-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("fuzz: cannot make a private home folder");
            std::abort();
        }
        home = buf.data();
        // As in the program: the toolkit's assertion reports are off. Its
        // report is a modal box, which would hold the input until the time-out
        // (text beyond U+10FFFF that the toolkit's UTF-8 reader lets through
        // asserts when written out again).
        wxSetAssertHandler(nullptr);
        setenv("HOME", home.c_str(), 1);
        setenv("LANG", "C.UTF-8", 0);
        // The widget targets start the toolkit as the program does, a GUI
        // application (the controls ask it for their window's scale); the others
        // need its base library only.
        const char* display = std::getenv("DISPLAY");
        gui = want_gui && display && *display;
        bool started = false;
        if (gui) {
            // The desktop's accessibility bridge, which no input reaches, would keep
            // allocations of its bus thread for the life of the process and hide
            // the leaks an input makes.
            setenv("NO_AT_BRIDGE", "1", 1);
            wxApp::SetInstance(new wxApp());
            int argc = 1;
            static char name[] = "kvl_fuzz";
            static char* argv[] = {name, nullptr};
            started = wxEntryStart(argc, argv);
        } else {
            started = wxInitialize();
        }
        if (!started) {
            std::fprintf(stderr, "fuzz: the toolkit did not start\n");
            std::abort();
        }
        // No key is held in a fuzzing run; asking the display at every
        // pivot and selection (a round trip to the X server each) would cost
        // more than the readers' own work.
        kvl_key_state_query = [](wxKeyCode) { return false; };
        std::setlocale(LC_NUMERIC, "C");
        delete wxLog::SetActiveTarget(new dropping_log);
        config.emplace();
    }

    ~process_environment()
    {
        config.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

process_environment& the_environment(bool want_gui)
{
    static process_environment env(want_gui);
    return env;
}

} // namespace

const std::string& environment()
{
    return the_environment(false).home;
}

const std::string& gui_environment()
{
    process_environment& env = the_environment(true);
    if (!env.gui)
        fail("widgets need the GUI toolkit: run with a display (xvfb-run), before any other set-up");
    return env.home;
}

void settle_toolkit()
{
    if (!the_environment(false).gui || !wxTheApp)
        return;
    // Twice: a window destroyed on the first turn hands the toolkit work for
    // the next.
    for (int i = 0; i < 2; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The
// toolkit's own reader lets some of those through and then asserts when the
// text is written back, which would stop the run in a modal dialog.
KVL_FUZZ_NOT_COVERED bool is_strict_utf8(const uint8_t* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

} // namespace

KVL_FUZZ_NOT_COVERED std::string text_of(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (is_strict_utf8(data, size))
        return std::string(bytes, size);
    // Anything else is read as Latin-1, byte for byte.
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void write_file(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out)
        fail("cannot write " + path);
}

void add_map_line(TiXmlElement& table, int a, int b, const char* receiver)
{
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", a);
    line.SetAttribute("keyB", b);
    line.SetAttribute("receiver", receiver);
    table.InsertEndChild(line);
}

TiXmlElement* parse_xml(const uint8_t* data, size_t size, TiXmlDocument& doc)
{
    const std::string text = text_of(data, size);
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return doc.Error() ? nullptr : doc.RootElement();
}

void fail(std::string_view what)
{
    std::fprintf(stderr, "fuzz: promise broken: %.*s\n", int(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace kvl_fuzz
