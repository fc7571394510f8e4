#pragma once
// A program test of a mapping file opened from the Keystone menu: a solid
// picture on the output through the first preload place, a small output
// window, and the file remembered as the last keystone file so the menu's
// file dialog opens on it. Owned by the program tests; main thread.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kvl_program_test {

class ProgramMappingFile : public ProgramStart {
protected:
    static constexpr int out_w = 320, out_h = 180;

    // The picture written, the configuration pointing at `name` in the home's
    // shows folder, and the file written with `text`; the caller checks
    // HasFatalFailure() after it.
    void prepare_mapping(const std::string& name, const std::string& text)
    {
        mapping = home.path() / "shows" / name;
        std::filesystem::create_directories(mapping.parent_path());
        picture = media_picture("stage.png", colour);
        ASSERT_FALSE(picture.empty());
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>"
                            "<filesaving><lastfile><keystone2 lastdirname=\"" +
                                mapping.parent_path().string() + "/\" lastfilename=\"" +
                                mapping.filename().string() + "\"/></lastfile></filesaving>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
        std::ofstream(mapping) << text;
    }

    // The program started and the picture added to the output.
    void start(program_run& run, started_program& p)
    {
        using namespace std::chrono_literals;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(drop_on_place(p, 0, {picture}));
        ASSERT_TRUE(place_showing(p, 0, colour));
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        ASSERT_TRUE(output_showing(
            p, [&](const auto& s) { return centre_is(s, colour, 8); }, 60s));
    }

    bool open_mapping(started_program& p, program_run& run)
    {
        return file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::load,
                                     keystone_file_menu::dialog_title) &&
               answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_o);
    }

    const kvl_test::rgba colour{230, 120, 20, 255};
    std::filesystem::path mapping, picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

} // namespace kvl_program_test
