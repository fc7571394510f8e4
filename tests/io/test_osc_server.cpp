// The OSC server over loopback: what each address does when it is drained at
// the frame end (the dispatch table row by row, reply ids, the text form),
// what widgets answer, the guards on master commands and the KASTOVEL ping,
// malformed datagrams, a port that is taken, a shut-down while packets keep
// arriving, a slow dispatch while packets arrive and datagrams the socket lost. Every socket is on 127.0.0.1.
#include "io/kvl_osc.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/kvl_iomidi.h"
#include "utils/kvl_frameclock.h"
#include "io/kvl_iotuio.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_widgetresolver.h"
#include "widgets/osc_wire.h"

namespace {

using bytes = std::vector<char>;
// The loopback address as one number with its first octet in the highest byte: 0x7F is 127. The
// receiving address is configured as a number, the sending ones as text.
constexpr uint32_t loopback = 0x7F000001;

// Builds the datagram in a local buffer and returns a copy of the bytes used, since the stream
// only points into that buffer. 4096 bytes hold the largest message here, a blob of 3900 with its
// address and tags; oscpack throws when the room runs out.
bytes packet(const std::function<void(osc::OutboundPacketStream&)>& fill)
{
    std::vector<char> buf(4096);
    osc::OutboundPacketStream p(buf.data(), buf.size());
    fill(p);
    return bytes(p.Data(), p.Data() + p.Size());
}

// Records what reaches it: "<name>|<reply id>|<first number>" per message.
class journal_widget : public kvl_widget {
public:
    journal_widget(std::vector<std::string>& j, std::string n) : journal(j), name(std::move(n)) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    // With a reply id the first argument is that id, so the number is looked for in the second.
    // "MSGID7", 0.5 is recorded as "<name>|MSGID7|0.500000". "MSGIDx", 0.5 comes with no id, its
    // first argument is a string, and the entry ends after the second bar without a number.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override
    {
        std::string e = name + "|" + idstring.utf8_string();
        auto it = m.ArgumentsBegin();
        if (!idstring.empty() && it != m.ArgumentsEnd())
            ++it;
        if (it != m.ArgumentsEnd() && kvl_osc::is_arg_numeric(it))
            e += "|" + std::to_string(kvl_osc::get_arg_as_double(it));
        journal.push_back(e);
        // Set to false, the widget still records the message but tells the server that it did not
        // take it.
        return takes;
    }
    std::vector<std::string>& journal;
    std::string name;
    bool takes = true;
};

class OscServer : public kvl_frametest::FrameTest {
protected:
    // The server is started last, when configuration, hooks, widgets and services are in place,
    // because its receive thread runs beside the test from then on.
    void SetUp() override
    {
        FrameTest::SetUp();
        set_clock(5000);
        kvl_config& c = *conf->get();
        c.setBool("/osc/", "receive", true);
        c.setLong("/osc/receiving/", "address", loopback);
        // Port 0 lets the system choose a free port, so runs side by side do not collide.
        // receive_port() gives the one actually bound.
        c.setLong("/osc/receiving/", "port", 0);
        c.setBool("/osc/", "sendingreply", true);
        c.setString("/osc/sendingreply/", "address", "127.0.0.1");
        c.setLong("/osc/sendingreply/", "port", reply_peer.port());
        // Off so that what arrives at reply_peer is an answer to a test's message and not a
        // periodic sign of life.
        c.setBool("/osc/sendingreply/", "sendlivesign", false);
        c.setString("/osc/sending/", "address", "127.0.0.1");
        c.setLong("/osc/sending/", "port", state_peer.port());
        c.setString("/osc/broadcast/", "address", "127.0.0.1");
        saved_sink = kvl_oscreply::sink;
        kvl_oscreply::sink = &kvl_osc::widget_reply_sink();
        hooks_before = kvl_osc::hooks();
        // Log lines go into the same journal as the widgets' messages, so one comparison covers
        // both and their order.
        kvl_osc::hooks().log_line = [this](const wxString& t) {
            journal.push_back("log|" + t.utf8_string());
        };
        for (const char* a : {"/kvl/test/widget", "/kvl/broadcast/extra", "/kvl/x", "/kvl/set"}) {
            journal_widget* w = make<journal_widget>(journal, a);
            widgets[a] = w;
            // The lambda holds a plain pointer to the widget. TearDown therefore clears the
            // resolver before the base class's teardown.
            resolver->add_address(a, [w] { return kvl_wptr<kvl_widget>(w); });
        }
        services.set(kvl_widget::io_tuio, &tuio).set(kvl_widget::io_mid, &midi);
        start();
    }
    // The server goes first, so no message can be received or dispatched while the addresses,
    // hooks and sink it uses are taken away.
    void TearDown() override
    {
        stop();
        resolver->clear_roots();
        kvl_osc::hooks() = hooks_before;
        kvl_oscreply::sink = saved_sink;
        kvl_osc::forget_adopted_framerate();
        FrameTest::TearDown();
    }
    // The socket is bound on the server's own thread some time after construction. Without the
    // wait a test could ask for the port too early.
    void start()
    {
        server = std::make_unique<kvl_osc>();
        kvl_osc::publish(server.get());
        ASSERT_TRUE(kvl_test::wait_until([&] { return server->is_receiving(); }, std::chrono::seconds(10)));
    }
    // Unpublished before it is destroyed, so nobody can look up a server that is already gone. The
    // shut-down test calls this twice in a row, the second time with no server left.
    void stop()
    {
        kvl_osc::unpublish();
        server.reset();
    }
    // Sends datagrams to the server, waits until all are queued, then runs one frame end.
    void deliver(const std::vector<bytes>& datagrams, size_t expect_queued)
    {
        // Datagrams pass through the socket and the receive thread before they are queued. A frame
        // end run straight after sending could find the queue empty, hence the wait. expect_queued
        // counts datagrams, not messages: a bundle of several messages is one.
        for (const bytes& d : datagrams)
            ASSERT_TRUE(tx.send_to(uint16_t(server->receive_port()), d.data(), d.size()));
        ASSERT_TRUE(kvl_test::wait_until([&] { return server->queued_packet_count() >= expect_queued; },
                                         std::chrono::seconds(10)));
        // Dispatch happens here, on the test's own thread, so the journal can be read without a
        // lock as soon as this returns.
        server->on_frame_end_osc();
    }
    void deliver(const bytes& d) { deliver(std::vector<bytes>{d}, 1); }

    kvl_test::udp_peer tx, reply_peer, state_peer;
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    std::unique_ptr<kvl_osc> server;
    std::vector<std::string> journal;
    std::map<std::string, journal_widget*> widgets;
    kvl_iotuio tuio;
    kvl_iomidi midi;
    kvl_osc::t_hooks hooks_before;
    kvl_oscreply_sink* saved_sink = nullptr;
};

// Each row is one datagram and one frame end, and the whole journal is compared, so an extra entry
// fails as much as a missing one. deliver() waits until the datagram is queued, so a row with an
// empty journal shows a message that was received and then led nowhere at dispatch. The text form
// is recorded after a single frame end, so the message it carries is not put off to the next.
TEST_F(OscServer, EachAddressGoesWhereTheTableSays)
{
    using fill = std::function<void(osc::OutboundPacketStream&)>;
    const struct row {
        const char* what;
        const char* address;
        fill args;
        std::vector<std::string> journal;
    } rows[] = {
        {"a widget", "/kvl/test/widget", [](auto& p) { p << 0.5f; }, {"/kvl/test/widget||0.500000"}},
        {"a reply id",
         "/kvl/test/widget",
         [](auto& p) { p << "MSGID7" << 0.5f; },
         {"/kvl/test/widget|MSGID7|0.500000"}},
        {"no reply id", "/kvl/test/widget", [](auto& p) { p << "MSGIDx" << 0.5f; }, {"/kvl/test/widget|"}},
        {"a log line", "/kvl/log", [](auto& p) { p << "hello"; }, {"log|hello"}},
        {"a log line after a reply id",
         "/kvl/log",
         [](auto& p) {
             p << "MSGID3"
               << "hi";
         },
         {"log|hi"}},
        {"only a reply id logs nothing", "/kvl/log", [](auto& p) { p << "MSGID3"; }, {}},
        {"broadcast/extra is no broadcast",
         "/kvl/broadcast/extra",
         [](auto& p) { p << 0.25f; },
         {"/kvl/broadcast/extra||0.250000"}},
        {"a broadcast while time sync is off", "/kvl/broadcast", [](auto& p) { p << "time_signal"; }, {}},
        {"mastercontrol is a master command that does nothing",
         "/kvl/mastercontrol",
         [](auto& p) { p << "x"; },
         {}},
        {"the text form, in the same drain",
         "/kvl/io/simulate",
         [](auto& p) { p << "/kvl/test/widget 0.5"; },
         {"/kvl/test/widget||0.500000"}},
        {"the text form may not carry a broadcast",
         "/kvl/io/simulate",
         [](auto& p) { p << "/kvl/broadcast time_signal 1 x 1000"; },
         {}},
        {"nor a master command",
         "/kvl/io/simulate",
         [](auto& p) { p << "/kvl/master/load_showfile /x"; },
         {}},
        {"a tuio address", "/kvl/test/widget/tuio", [](auto& p) { p << 0.5f; }, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        journal.clear();
        deliver(packet([&](osc::OutboundPacketStream& p) {
            p << osc::BeginMessage(r.address);
            r.args(p);
            p << osc::EndMessage;
        }));
        EXPECT_EQ(journal, r.journal);
    }
}

// The set message carries five floats, and each one must be queued under its own parameter, 0 to
// 4. Touch 4 is the first one down and gets tap 0.
TEST_F(OscServer, TuioAndMidiTimeCodeReachTheirHandlers)
{
    // The touch is named alive first; its set then queues one event per value.
    deliver(packet([](auto& p) {
        p << osc::BeginBundle(1) << osc::BeginMessage("/tuio/2Dcur") << "alive" << int32_t(4)
          << osc::EndMessage << osc::BeginMessage("/tuio/2Dcur") << "set" << int32_t(4) << 0.5f << 0.25f << 0.0f
          << 0.0f << 0.0f << osc::EndMessage << osc::EndBundle;
    }));
    EXPECT_EQ(tuio.tap_of(4), 0);
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(tuio.queued(0, b), 1u) << "parameter " << b;

    std::vector<std::string> times;
    kvl_iobase::services.mtc_set_time = [&](const std::string& t) { times.push_back(t); };
    // Static state, set to 0 for the time-code messages and put back to 1 before the results are
    // checked.
    kvl_frameclock::startingup.store(0);
    // Only four arguments make a time code; one fewer or one more must be ignored.
    for (const int n : {3, 5}) {
        deliver(packet([n](auto& p) {
            p << osc::BeginMessage("/kvl/midi");
            for (int i = 0; i < n; ++i)
                p << int32_t(i);
            p << osc::EndMessage;
        }));
        EXPECT_TRUE(times.empty()) << n << " arguments";
    }
    // Two quarter-frame data bytes a word: 01:02:03:04 at 25 fps.
    deliver(packet([](auto& p) {
        // Each word holds one data byte in bits 8 to 15 and the next in bits 24 to 31. The high
        // digit of a byte numbers the piece, the low digit is its value: 0x04 and 0x10 give frame
        // 04, 0x23 and 0x30 second 03, 0x42 and 0x50 minute 02, 0x61 and 0x72 hour 01. In 0x72 the
        // 2 is binary 0010: the lowest bit is the high part of the hour, the two above it are 01,
        // the rate of 25 frames, which getMTCFormat() returns as 1.
        p << osc::BeginMessage("/kvl/midi") << int32_t(0x04 << 8 | 0x10 << 24) << int32_t(0x23 << 8 | 0x30 << 24)
          << int32_t(0x42 << 8 | 0x50 << 24) << int32_t(0x61 << 8 | 0x72 << 24) << osc::EndMessage;
    }));
    // The callback is static and refers to the local vector times, so it has to be cleared before
    // the test returns.
    kvl_iobase::services.mtc_set_time = nullptr;
    kvl_frameclock::startingup.store(1);
    EXPECT_EQ(times, std::vector<std::string>{"01:02:03:04"});
    EXPECT_EQ(midi.getMTCFormat(), 1);
}

// With translate_int on, 65535 in the text form becomes 1.0, the full 16-bit range mapped to 0..1.
// The 3 for /kvl/set arrives as 3.
TEST_F(OscServer, TranslateIntScalesTextFormNumbersExceptForSetAddresses)
{
    (*conf)->setBool("/osc/rs232/", "translate_int", true);
    // Both datagrams are drained in one frame end, so the journal also shows that they are
    // dispatched in the order they were sent.
    deliver(std::vector<bytes>{packet([](auto& p) {
                                   p << osc::BeginMessage("/kvl/io/simulate") << "/kvl/x 65535"
                                     << osc::EndMessage;
                               }),
                               packet([](auto& p) {
                                   p << osc::BeginMessage("/kvl/io/simulate") << "/kvl/set 3"
                                     << osc::EndMessage;
                               })},
            2);
    EXPECT_EQ(journal, (std::vector<std::string>{"/kvl/x||1.000000", "/kvl/set||3.000000"}));
    (*conf)->setBool("/osc/rs232/", "translate_int", false);
}

// The answer's arguments are the reply id if the query had one, the widget's address, the time as
// a 64-bit integer (5000, from set_clock in SetUp) and the value. The last check makes sure
// nothing follows.
TEST_F(OscServer, AnInfoQueryIsAnsweredOnTheReplyPortWithItsReplyId)
{
    widgets["/kvl/test/widget"]->kvl_widget::setValue(0.75f);
    for (const char* id : {"MSGID42", ""}) {
        SCOPED_TRACE(id);
        deliver(packet([id](auto& p) {
            p << osc::BeginMessage("/kvl/test/widget");
            if (*id)
                p << id;
            p << "info" << osc::EndMessage;
        }));
        kvl_oscwire::osc_reply reply;
        ASSERT_TRUE(reply.receive(reply_peer));
        const osc::ReceivedMessage& m = reply.message();
        EXPECT_STREQ(m.AddressPattern(), "/kvl/reply");
        auto it = m.ArgumentsBegin();
        if (*id) {
            EXPECT_STREQ((it++)->AsString(), id);
        }
        EXPECT_STREQ((it++)->AsString(), "/kvl/test/widget");
        EXPECT_EQ((it++)->AsInt64(), 5000);
        EXPECT_EQ((it++)->AsFloat(), 0.75f);
        EXPECT_EQ(it, m.ArgumentsEnd());
    }
}

TEST_F(OscServer, UnresolvedAndUntakenMessagesAreReported)
{
    // Captures the log from before the first delivery; the scope ends with the test.
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // Lets the widget refuse what it gets, so that the server finds the address but nobody who
    // takes the message.
    widgets["/kvl/test/widget"]->takes = false;
    deliver(packet([](auto& p) { p << osc::BeginMessage("/kvl/test/widget") << 0.5f << osc::EndMessage; }));
    deliver(packet([](auto& p) { p << osc::BeginMessage("/kvl/test/widget") << osc::EndMessage; }));
    deliver(packet([](auto& p) { p << osc::BeginMessage("/kvl/nowhere") << 1.0f << osc::EndMessage; }));
    // Log messages can still be buffered at this point; flushing brings them to the capture before
    // it is read.
    wxLog::FlushActive();
    EXPECT_EQ(log.errors(), (std::vector<wxString>{"could not handle unknown command to /kvl/test/widget",
                                                   "could not resolve /kvl/nowhere"}));
}

// deliver() waits for the queue to fill, so the messages do get past the receive thread with the
// key off; it is the frame end that drops them. Either of the two keys is enough to have them
// dispatched.
TEST_F(OscServer, WithoutAReceiveKeyMessagesAreQueuedButDropped)
{
    (*conf)->setBool("/osc/", "receive", false);
    deliver(packet([](auto& p) { p << osc::BeginMessage("/kvl/test/widget") << 0.5f << osc::EndMessage; }));
    EXPECT_TRUE(journal.empty());
    (*conf)->setBool("/osc/rs232/", "receive_osc_rs232", true);
    deliver(packet([](auto& p) { p << osc::BeginMessage("/kvl/test/widget") << 0.5f << osc::EndMessage; }));
    // One entry, not two: the message dropped earlier was not kept for the time when receiving is
    // allowed again.
    EXPECT_EQ(journal.size(), 1u);
    (*conf)->setBool("/osc/rs232/", "receive_osc_rs232", false);
}

TEST_F(OscServer, MalformedDatagramsAreDroppedAndNestedBundlesGoInOrder)
{
    // Six bytes, while the size of an OSC packet is a multiple of four.
    const bytes six = {'/', 'k', 'v', 'l', 0, 0};
    bytes huge_blob = packet([](auto& p) {
        char b[4] = {1, 2, 3, 4};
        p << osc::BeginMessage("/kvl/test/widget") << osc::Blob(b, 4) << osc::EndMessage;
    });
    // The datagram ends with the blob's four size bytes and its four data bytes, so size() - 8 is
    // the highest byte of the size. The 4 there turns into 0x7F000004.
    huge_blob[huge_blob.size() - 8] = 0x7F; // the blob claims 2 GiB
    bytes random(512);
    // A fixed seed gives the same 512 bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& c : random)
        c = char(rng());
    // Sent ahead of the good bundle, so the receive thread has to get past all three and carry on.
    // They are left out of the count deliver() waits for.
    for (const bytes& bad : {six, huge_blob, random})
        tx.send_to(uint16_t(server->receive_port()), bad.data(), bad.size());
    deliver(packet([](auto& p) {
        p << osc::BeginBundle(1) << osc::BeginMessage("/kvl/x") << 1.0f << osc::EndMessage
          << osc::BeginBundle(2) << osc::BeginMessage("/kvl/set") << 2.0f << osc::EndMessage << osc::EndBundle
          << osc::BeginMessage("/kvl/x") << 3.0f << osc::EndMessage << osc::EndBundle;
    }));
    // The inner bundle's message comes between the two around it, in the order written, although
    // its time tag differs from the outer one.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"/kvl/x||1.000000", "/kvl/set||2.000000", "/kvl/x||3.000000"}));
}

// The answer goes to port 7051 at the address the datagram came from. The test listens there on
// loopback; the name in the argument points elsewhere, so had it been used, nothing would arrive
// here.
TEST_F(OscServer, TheKastovelPingAnswersTheSenderNotTheNameInThePacket)
{
    kvl_test::udp_peer kastovel(7051);
    // A name that would reach a third party if it were used.
    deliver(
        packet([](auto& p) { p << osc::BeginMessage("/kvl/kastovel") << "10.1.2.3" << osc::EndMessage; }));
    const auto d = kastovel.receive(std::chrono::milliseconds(2000));
    ASSERT_TRUE(d);
    osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                          osc::osc_bundle_element_size_t(d->size()));
    ASSERT_TRUE(p.IsBundle());
    osc::ReceivedBundle b(p);
    // OSC reserves the time tag 1 for "at once".
    EXPECT_EQ(b.TimeTag(), 1u); // immediate
    EXPECT_STREQ(osc::ReceivedMessage(*b.ElementsBegin()).AddressPattern(), "/kvl/kastovel/ping");
    // With a reply id there are two arguments: no ping.
    deliver(packet([](auto& p) {
        p << osc::BeginMessage("/kvl/kastovel") << "MSGID1"
          << "127.0.0.1" << osc::EndMessage;
    }));
    // The reply id makes it two arguments, and the first ping was already taken from the socket
    // above, so whatever arrived now would be a second one.
    EXPECT_FALSE(kastovel.receive(std::chrono::milliseconds(300)));
}

// A show file is opened only if the key is on, the sender is in the comma-separated list and the
// path, once resolved, lies in the show folder. The first two rows each break one of the first two
// conditions with a good path, the last two break only the path.
TEST_F(OscServer, MasterCommandsNeedTheKeyATrustedSenderAndAPathInTheShowFolder)
{
    kvl_test::temp_dir shows;
    std::filesystem::create_directories(shows.path() / "a");
    // The file really exists, so a refused row is not refused merely because there is nothing to
    // open.
    std::ofstream(shows.path() / "a" / "show.kvl") << "x";
    std::vector<std::string> opened;
    kvl_osc::hooks().show_folder = [&] { return wxString::FromUTF8(shows.path().string().c_str()); };
    kvl_osc::hooks().load_showfile = [&](const wxString& p) { opened.push_back(p.utf8_string()); };
    const std::string inside = (shows.path() / "a" / "show.kvl").string();
    const struct row {
        const char* what;
        bool enabled;
        const char* allowed;
        std::string path;
        bool opens;
    } rows[] = {
        {"off by default", false, "127.0.0.1", inside, false},
        {"a sender not allowed", true, "127.0.0.2", inside, false},
        {"allowed and inside", true, "127.0.0.2, 127.0.0.1", inside, true},
        {"relative, inside", true, "127.0.0.1", "a/show.kvl", true},
        {"climbing out", true, "127.0.0.1", "a/../../etc/passwd", false},
        {"absolute, outside", true, "127.0.0.1", "/etc/passwd", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        opened.clear();
        (*conf)->setBool("/osc/master/", "enable_commands", r.enabled);
        (*conf)->setString("/osc/master/", "allowed_senders", r.allowed);
        // The keys are changed while the server is running and must take effect for the very next
        // message. The command is written in capitals here.
        deliver(packet([&](auto& p) {
            p << osc::BeginMessage("/kvl/master/LOAD_SHOWFILE") << r.path.c_str() << osc::EndMessage;
        }));
        EXPECT_EQ(opened.size(), r.opens ? 1u : 0u);
        if (r.opens && !opened.empty()) {
            // The hook gets the resolved absolute path, the same for the relative row as for the
            // absolute one. The expected path is resolved too, as the temporary folder may itself
            // be reached through a symbolic link.
            EXPECT_EQ(opened[0], std::filesystem::weakly_canonical(inside).string());
        }
    }
    (*conf)->setBool("/osc/master/", "enable_commands", false);
}

// The port is held by another socket, so the receive thread cannot bind. That must be logged and
// must leave the sending side working: a widget's reply still reaches reply_peer.
TEST_F(OscServer, ABoundPortIsReportedAndSendingStillWorks)
{
    stop();
    kvl_test::udp_peer taken;
    (*conf)->setLong("/osc/receiving/", "port", taken.port());
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // Made by hand instead of with start(), which waits for is_receiving() and would fail here.
    server = std::make_unique<kvl_osc>();
    kvl_osc::publish(server.get());
    // The failure shows up some time after construction, so the log is flushed and searched again
    // on each try. Only the beginning and end of the line are compared, since the middle depends
    // on the system's own error text.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            wxLog::FlushActive();
            for (const wxString& e : log.errors())
                if (e.StartsWith("OSC init error: ") && e.EndsWith(" (Port already in use?)"))
                    return true;
            return false;
        },
        std::chrono::seconds(10)));
    EXPECT_FALSE(server->is_receiving());
    kvl_frametest::probe* w = make();
    kvl_oscwire::osc_wire wire("/kvl/x");
    EXPECT_TRUE(w->osc_handler(wire.send_values("info"), wxString()));
    kvl_oscwire::osc_reply reply;
    EXPECT_TRUE(reply.receive(reply_peer));
    server->broadcast_time(); // the master role needs no receiving
}

TEST_F(OscServer, ShutDownWhilePacketsKeepArrivingEndsEveryTime)
{
    std::atomic<bool> flooding{true};
    // 0 means that no round has bound a port yet and the flood holds back. Afterwards it keeps the
    // last bound port, also through the rounds that do not wait for binding.
    std::atomic<int> port{0};
    std::thread flood([&] {
        kvl_test::udp_peer sender;
        const bytes d = packet([](auto& p) { p << osc::BeginMessage("/kvl/x") << 1.0f << osc::EndMessage; });
        while (flooding)
            if (port)
                sender.send_to(uint16_t(port.load()), d.data(), d.size());
    });
    for (int round = 0; round < 30; ++round) {
        stop();
        server = std::make_unique<kvl_osc>();
        kvl_osc::publish(server.get());
        // Half the rounds stop before the thread has bound: the stop must not be lost.
        if (round % 2 == 0) {
            ASSERT_TRUE(
                kvl_test::wait_until([&] { return server->is_receiving(); }, std::chrono::seconds(10)));
            // Read anew in each of these rounds: with port 0 configured, every new server may be
            // given a different one.
            port = server->receive_port();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // stop() runs on a thread of its own so that the wait for it can be given a limit of 20
        // seconds.
        auto ended = std::async(std::launch::async, [&] { stop(); });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << round;
    }
    // The flood uses this function's variables by reference, so it is ended and joined before they
    // go out of scope.
    flooding = false;
    flood.join();
    // Leaves a running server behind, as the other tests do, which also shows that a new one can
    // still bind after all the rounds.
    start();
}

// Calls its action each time a message reaches it.
class action_widget : public kvl_widget {
public:
    explicit action_widget(std::function<void()> a) : action(std::move(a)) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    bool osccallback(const osc::ReceivedMessage&, wxString) override
    {
        action();
        return true;
    }
    std::function<void()> action;
};

// The action runs inside on_frame_end_osc and does not return until the 300 datagrams it sent are
// queued. If dispatching kept the queue locked, or if receiving happened on the same thread, the
// count could not rise and the wait would run out.
TEST_F(OscServer, TheReceiveThreadQueuesWhileASlowMessageIsDispatched)
{
    constexpr size_t burst = 300;
    const bytes d =
        packet([](auto& p) { p << osc::BeginMessage("/kvl/test/widget") << 1.0f << osc::EndMessage; });
    bool queued_meanwhile = false;
    action_widget* slow = make<action_widget>([&] {
        // A burst sent while this dispatch takes its time: the receive thread
        // must take it from the socket all the same.
        for (size_t i = 0; i < burst; ++i)
            ASSERT_TRUE(tx.send_to(uint16_t(server->receive_port()), d.data(), d.size()));
        queued_meanwhile = kvl_test::wait_until([&] { return server->queued_packet_count() >= burst; },
                                                std::chrono::seconds(10));
    });
    resolver->add_address("/kvl/slow", [slow] { return kvl_wptr<kvl_widget>(slow); });
    deliver(packet([](auto& p) { p << osc::BeginMessage("/kvl/slow") << 1.0f << osc::EndMessage; }));
    EXPECT_TRUE(queued_meanwhile) << server->queued_packet_count() << " of " << burst
                                  << " queued during the dispatch";
    // The frame end handles only what was queued when it began. If it went on until the queue was
    // empty, the 300 messages would already be in the journal, and a steady stream could keep a
    // frame from ending.
    EXPECT_TRUE(journal.empty()) << "what came during a frame end waits for the next one";
    ASSERT_TRUE(kvl_test::wait_until([&] { return server->queued_packet_count() >= burst; },
                                     std::chrono::seconds(10)));
    // The second frame end must dispatch the whole burst: 300 entries, none lost and none doubled.
    server->on_frame_end_osc();
    EXPECT_EQ(journal.size(), burst);
}

TEST_F(OscServer, DatagramsTheSocketLostAreReportedWithTheirCount)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // The receive thread held up in a flip signal's check until the socket overflowed.
    std::atomic<bool> held{false}, release{false};
    // Called on the receive thread when a flip signal comes in. It reports that it was reached
    // through held and then blocks until release is set, during which nobody empties the socket.
    kvl_osc::hooks().stream_time = [&] {
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0.0;
    };
    const uint16_t port = uint16_t(server->receive_port());
    const bytes flip =
        packet([](auto& p) { p << osc::BeginMessage("/kvl/broadcast") << "flip_signal" << osc::EndMessage; });
    ASSERT_TRUE(tx.send_to(port, flip.data(), flip.size()));
    // From here on the first flip signal has left the socket and the receive thread is stuck in
    // the hook, so what is sent next piles up in the kernel's buffer.
    ASSERT_TRUE(kvl_test::wait_until([&] { return held.load(); }, std::chrono::seconds(10)));
    // Datagrams of a few kilobytes until the kernel drops some.
    const bytes big = packet([](auto& p) {
        // The vector is a temporary that lives to the end of this expression, by which time the
        // stream has copied its bytes.
        p << osc::BeginMessage("/kvl/nowhere") << osc::Blob(std::vector<char>(3900).data(), 3900)
          << osc::EndMessage;
    });
    // Sends in batches of 64 and looks at the drop counter after each, since the buffer's size
    // depends on the system. The upper limit keeps the loop finite if no drop is ever counted.
    for (int i = 0; i < 200000 && kvl_test::udp_drops(port).value_or(0) == 0; ++i)
        for (int j = 0; j < 64; ++j)
            tx.send_to(port, big.data(), big.size());
    // Read when sending has stopped and before the thread is let go, so this is the number the log
    // line has to name.
    const uint64_t lost = kvl_test::udp_drops(port).value_or(0);
    ASSERT_GT(lost, 0u) << "the socket never overflowed";
    release = true;
    // The next datagram after the loss carries its count.
    ASSERT_TRUE(tx.send_to(port, flip.data(), flip.size()));
    const wxString want = wxString::Format("IO095: %u OSC messages lost", unsigned(lost));
    // After the release the thread first has to work through everything the socket still holds
    // before it gets to the loss, hence the longer limit of 20 seconds.
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            wxLog::FlushActive();
            for (const wxString& t : log.take_texts())
                if (t.StartsWith(want))
                    return true;
            return false;
        },
        std::chrono::seconds(20)))
        << "no " << want;
    // The hook refers to held and release, which end with this test, while the server runs on
    // until TearDown.
    kvl_osc::hooks().stream_time = nullptr;
}

} // namespace
