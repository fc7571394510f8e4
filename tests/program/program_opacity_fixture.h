#pragma once
// A program test of inputs mapped to the output's opacity: one solid picture
// in the home's media folder, put on the output through the first preload
// place, whose brightness on the output tells the opacity the inputs set.
// Owned by the program tests; main thread.
#include "program/program_fixture.h"

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace kvl_program_test {

class ProgramOpacity : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        picture = media_picture("stage.png", colour);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
    }

    // The program started and the picture added to the output; the caller
    // checks HasFatalFailure() after it.
    void start_with_picture(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(drop_on_place(p, 0, {picture})) << "the drop reached no place";
        ASSERT_TRUE(place_showing(p, 0, colour)) << "the place shows no preview of its picture";
        ASSERT_TRUE(click_place_button(p, 0, place_button_add));
    }

    // The picture's colour as the output shows it at opacity `o`.
    kvl_test::rgba at_opacity(float o) const
    {
        const auto f = [&](uint8_t c) { return uint8_t(float(c) * o + 0.5f); };
        return {f(colour.r), f(colour.g), f(colour.b), 255};
    }
    bool output_centre(const started_program& p, const kvl_test::rgba& want,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, want, 8); }, timeout)
            .has_value();
    }

    const kvl_test::rgba colour{230, 120, 40, 255};
    std::filesystem::path picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
};

} // namespace kvl_program_test
