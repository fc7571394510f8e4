// An expression route saved in a show, as the running program opens it: the
// show's set holds the output's scale and opacity sliders with a route from
// the one to the other; once the program has opened the show at start, the
// route sets the opacity from the scale every frame, read back over OSC from
// another process on 127.0.0.1.
#include "program_fixture.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/kvl_test_media.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

// The set of the show: the scale slider (saved id 501, value 0.6) carries a
// route to the opacity slider (saved id 502), which the file leaves at 1.
const char* const set_with_route = R"(<KorvalithSet_V2_0><Environment><Render><RenderOutput>
<slider_opacity><Slider value="1"><InnerWidget id="000502"/></Slider></slider_opacity>
<slider_scale><Slider value="0.6"><InnerWidget id="000501">
<Route Function="x * 0.5 // half the scale" from_id="000501" to_id="000502"/>
</InnerWidget></Slider></slider_scale>
</RenderOutput></Render></Environment></KorvalithSet_V2_0>)";

bool write_show_with_set(const fs::path& show, const std::string& set, const std::string& config)
{
    wxFFileOutputStream out(wxString::FromUTF8(show.string()));
    wxZipOutputStream zip(out);
    for (const auto& [name, bytes] : {std::pair{"kvl_saved.kvt", set}, std::pair{"config.xml", config}}) {
        if (!zip.PutNextEntry(name) || !zip.WriteAll(bytes.data(), bytes.size()))
            return false;
    }
    return zip.Close() && out.Close();
}

// The value an "info" answer carries: its last argument.
std::optional<float> value_of(const std::vector<char>& d)
{
    const osc::ReceivedPacket p(d.data(), osc::osc_bundle_element_size_t(d.size()));
    const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
    std::optional<float> last;
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it)
        last = it->IsFloat() ? std::optional<float>(it->AsFloat()) : std::nullopt;
    return last;
}

} // namespace

TEST_F(ProgramStart, ARouteSavedInAShowMovesItsTargetAfterTheShowIsOpened)
{
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    const fs::path show = home.path() / "shows" / "routed.kvl";
    fs::create_directories(show.parent_path());
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"/></windows>",
                        loopback_osc(port, reply_peer.port(), 0));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(write_show_with_set(
        show, set_with_route, kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    kvl_test::udp_peer sender;
    std::optional<float> opacity;
    int asked = 0;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until;) {
        const std::string id = "MSGID" + std::to_string(++asked);
        const std::vector<char> q = osc_packet([&](auto& o) {
            o << osc::BeginMessage("/kvl/render/opacity") << id.c_str() << "info" << osc::EndMessage;
        });
        sender.send_to(port, q.data(), q.size());
        if (const auto d = receive_reply_data(reply_peer, id.c_str()))
            opacity = value_of(*d);
        if (opacity && std::fabs(*opacity - 0.3f) < 1e-4f)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(opacity) << "the opacity slider never answered";
    EXPECT_NEAR(*opacity, 0.3f, 1e-4f) << "the route did not set the opacity from the scale";
    EXPECT_EQ(run.terminate(), 0);
}
