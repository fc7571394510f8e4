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

std::string text_of(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    wxString s = wxString::FromUTF8(bytes, size);
    if (s.empty() && size > 0)
        s = wxString(bytes, wxConvISO8859_1, size);
    const wxScopedCharBuffer utf8 = s.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

void write_file(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out)
        fail("cannot write " + path);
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
