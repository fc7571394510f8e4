// The running program's playlist as another process on 127.0.0.1 reaches it:
// the first cue list has the configured columns and cues, each cell and cue
// comment answers at its address, and addresses outside the grid name nothing
// (no answer, and the program goes on answering).
#include "program_fixture.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

// The ids of the replies that came, in order, up to and with `last` (at most
// 30 s); other packets are passed over.
std::vector<std::string> reply_ids_until(kvl_test::udp_peer& peer, const std::string& last,
                                         std::vector<std::string>* texts = nullptr)
{
    std::vector<std::string> ids;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        const auto d = peer.receive(1000ms);
        if (!d)
            continue;
        try {
            const osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                                        osc::osc_bundle_element_size_t(d->size()));
            if (!p.IsBundle())
                continue;
            const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
            auto it = m.ArgumentsBegin();
            if (std::strcmp(m.AddressPattern(), "/kvl/reply") != 0 || it == m.ArgumentsEnd() || !it->IsString())
                continue;
            const std::string id = it->AsString();
            ids.push_back(id);
            if (texts) {
                // id, address, frame clock, then the widget's answer.
                std::string text;
                for (int skip = 0; skip < 3 && it != m.ArgumentsEnd(); ++skip)
                    ++it;
                if (it != m.ArgumentsEnd() && it->IsString())
                    text = it->AsString();
                texts->push_back(text);
            }
            if (id == last)
                return ids;
        } catch (const osc::Exception&) {
        }
    }
    return ids;
}

TEST_F(ProgramStart, ThePlaylistHasTheConfiguredSizeAndAnswersAtTheAddressesOfItsGrid)
{
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(), "<windows><misc><playlistgrid cols=\"3\" cues=\"7\"/></misc></windows>",
                        loopback_osc(receive_port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    osc_sender sender(receive_port);
    // A request id ("MSGID" and a number) asks for a reply.
    const auto ask = [&](const std::string& address, const char* id) {
        sender.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage(address.c_str()) << id << "info" << osc::EndMessage;
        }));
    };
    const std::string list = "/kvl/playlist/container/active/column/";

    // The corners of a 3 x 7 grid and the comments at its first and last rows.
    ask(list + "0/row/1", "MSGID1");
    ask(list + "0/row/7", "MSGID2");
    ask(list + "1/row/1", "MSGID3");
    ask(list + "3/row/7", "MSGID4");
    std::vector<std::string> texts;
    const auto inside = reply_ids_until(reply_peer, "MSGID4", &texts);
    ASSERT_EQ(inside, (std::vector<std::string>{"MSGID1", "MSGID2", "MSGID3", "MSGID4"}))
        << "not every cell and comment of the configured grid answered";
    EXPECT_EQ(texts[0], "1");
    EXPECT_EQ(texts[1], "7");

    // Just past each edge, nothing: no answer comes before the one asked after them.
    ask(list + "4/row/1", "MSGID5");
    ask(list + "1/row/8", "MSGID6");
    ask(list + "0/row/8", "MSGID7");
    ask(list + "1/row/0", "MSGID8");
    ask(list + "99999999999/row/1", "MSGID9");
    ask(list + "-1/row/1", "MSGID10");
    ask(list + "2/row/3", "MSGID11");
    EXPECT_EQ(reply_ids_until(reply_peer, "MSGID11"), std::vector<std::string>{"MSGID11"});

    // The program is still drawing and answering.
    EXPECT_GT(p.frames->count_until(3, 10s), 0);
    ask(list + "0/row/3", "MSGID12");
    EXPECT_EQ(reply_ids_until(reply_peer, "MSGID12"), std::vector<std::string>{"MSGID12"});
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
