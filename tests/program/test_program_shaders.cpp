// The shader management form in the running program: Ctrl+3 opens "Shader
// Management"; with the test's key and port configured, the server typed
// into its field and "Update Shaders From" pressed from the keyboard, the
// signed pack is installed and the tampered one refused, as standard error
// reports. The packs come from a server of the test's own on 127.0.0.1.
#include "program/program_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_http_server.h"
#include "support/kvl_test_signing.h"
#include "support/kvl_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ProgramStart, ShaderFormDownloadsTheSignedPackAndRefusesTheTamperedOne)
{
    const kvl_test::signing_key key;

    // Names of this run only: the program's effects folder is the build's.
    const std::string tag = std::to_string(getpid());
    const std::string signed_name = "kvltest" + tag + "signed.fxpack";
    const std::string tampered_name = "kvltest" + tag + "tampered.fxpack";
    const std::string good = kvl_test::versioned_fxpack(3);
    const std::string listed = kvl_test::versioned_fxpack(4);
    const std::string index = kvl_test::sha256_hex(good) + "  " + signed_name + "\n" +
                              kvl_test::sha256_hex(listed) + "  " + tampered_name + "\n";
    const std::string sig = key.sign(index);

    kvl_test::http_server server;
    server.route_body("/40/fxpack.txt", index);
    server.route_body("/40/fxpack.txt.sig", sig);
    server.route_body("/40/" + signed_name, good);
    server.route_body("/40/" + tampered_name, kvl_test::versioned_fxpack(5));

    const fs::path effects = kvl_test::program_path().parent_path() / "effects";
    // Gone again at the end, with the staging folder the download made.
    struct cleanup {
        std::vector<fs::path> files;
        ~cleanup()
        {
            std::error_code ignored;
            for (const fs::path& f : files)
                fs::remove(f, ignored);
        }
    } tidy{{effects / signed_name, effects / tampered_name, effects / "_download"}};

    write_configuration(home.path(), "<shaders download_server=\"update.example.test\" download_port=\"" +
                                         std::to_string(server.port()) + "\" download_public_key=\"" +
                                         key.public_hex() + "\"/>");
    const fs::path log = home.path() / "stderr.txt";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    Window form = 0;
    {
        kvl_test::display_lock exclusive;
        for (int attempt = 0; attempt < 3 && !form; ++attempt) {
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_3});
            form = wait_for_window(disp.d, run.pid(), "Shader Management", 10s);
        }
        ASSERT_NE(form, 0u) << "Ctrl+3 opened no shader form";
        // Shown, and the program past the events of its showing (which give
        // OK the focus) before the keys come.
        ASSERT_TRUE(kvl_test::wait_until(
            [&] {
                XWindowAttributes a{};
                return XGetWindowAttributes(disp.d, form, &a) && a.map_state == IsViewable;
            },
            std::chrono::seconds(10)))
            << "the shader form never showed";
        frames_after_input(p);
        // OK has the focus; back from it come the field's drop-down arrow, the
        // field (its text selected), then the button.
        press_keys(disp.d, form, {XK_Shift_L, XK_Tab});
        press_keys(disp.d, form, {XK_Shift_L, XK_Tab});
        press_keys(disp.d, form, {XK_Control_L, XK_a});
        press_keys(disp.d, form, {XK_BackSpace});
        type_text(disp.d, form, "127.0.0.1");
        press_keys(disp.d, form, {XK_Shift_L, XK_Tab});
        press_keys(disp.d, form, {XK_space});
    }
    const auto logged = [&](const std::string& text) {
        return read_file(log).find(text) != std::string::npos;
    };
    ASSERT_TRUE(kvl_test::wait_until([&] { return logged("FX011: "); }, std::chrono::seconds(60)))
        << read_file(log);
    EXPECT_EQ(read_file(effects / signed_name), good);
    EXPECT_FALSE(fs::exists(effects / tampered_name));
    EXPECT_TRUE(logged("FX010: Effect pack " + tampered_name +
                       " refused: its SHA-256 is not the one the index lists"));
    EXPECT_TRUE(logged("FX011: 1 effect packs installed, 1 failed"));
    // The results stay until closed; then the form goes with Escape.
    {
        kvl_test::display_lock exclusive;
        for (const char* title : {"Updating shaders", "Shader Management"}) {
            for (int attempt = 0; attempt < 3 && find_window(disp.d, run.pid(), title); ++attempt) {
                press_keys(disp.d, find_window(disp.d, run.pid(), title), {XK_Escape});
                for (int i = 0; i < 100 && find_window(disp.d, run.pid(), title); ++i)
                    std::this_thread::sleep_for(50ms);
            }
            EXPECT_EQ(find_window(disp.d, run.pid(), title), 0u) << title;
        }
    }
    const auto paths = server.paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], "/40/fxpack.txt");
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
