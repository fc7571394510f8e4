// Sound in the running program: on ALSA null devices it opens audio, keeps
// the devices chosen across a restart and its analyser's damping slider
// answers its address over OSC; with no device at all it says so and runs on.
#include "program/program_fixture.h"

#include <tinyxml.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

std::filesystem::path config_file(const kvl_test::temp_home& home)
{
    return home.path() / ".korvalith" / "config" / "config.xml";
}

// The attribute of a section of the saved configuration; empty when missing.
std::string saved(const kvl_test::temp_home& home, const char* section, const char* key)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(config_file(home).string()))
        return {};
    TiXmlElement* e = TiXmlHandle(&doc).FirstChild("KorvalithConfiguration20").FirstChild("Configuration0").ToElement();
    std::stringstream path(section);
    for (std::string part; e && std::getline(path, part, '/');)
        if (!part.empty())
            e = e->FirstChildElement(part.c_str());
    const char* v = e ? e->Attribute(key) : nullptr;
    return v ? v : "";
}

// Sets attributes of a section of the saved configuration.
bool edit(const kvl_test::temp_home& home, const char* section,
          std::initializer_list<std::pair<const char*, const char*>> values)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(config_file(home).string()))
        return false;
    TiXmlElement* e = TiXmlHandle(&doc).FirstChild("KorvalithConfiguration20").FirstChild("Configuration0").ToElement();
    std::stringstream path(section);
    for (std::string part; e && std::getline(path, part, '/');)
        if (!part.empty())
            e = e->FirstChildElement(part.c_str());
    if (!e)
        return false;
    for (const auto& [k, v] : values)
        e->SetAttribute(k, v);
    return doc.SaveFile(config_file(home).string());
}

std::string read_all(const std::filesystem::path& p)
{
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class ProgramAudio : public ProgramStart {};

TEST_F(ProgramAudio, OpensTheNullDevicesAndKeepsTheChoiceAcrossARestart)
{
    std::ofstream(home.path() / ".asoundrc") << "pcm.!default { type null }\n"
                                                "pcm.kvl_null_a { type null }\n"
                                                "pcm.kvl_null_b { type null }\n";
    const uint16_t receive_port = free_udp_port();
    kvl_test::udp_peer reply_peer;
    write_configuration(home.path(), "", loopback_osc(receive_port, reply_peer.port(), 0));
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        // The analyser's damping slider by its address, from another process.
        osc_sender osc(receive_port);
        osc.send_float("/kvl/audiochannel/dampcontroller", 0.25f);
        frames_after_input(p);
        ASSERT_EQ(run.terminate(), 0);
    }
    // The defaults opened at start-up and were saved; the slider's value too.
    EXPECT_EQ(saved(home, "audiomanager/out", "devicename_indexed"), "default___KVLINDEX___0");
    EXPECT_EQ(saved(home, "audiomanager/out", "samplerate"), "44100");
    EXPECT_NEAR(std::stod("0" + saved(home, "generators", "dampvalue")), 0.25, 1e-6);

    // Another device chosen, as the settings dialog stores it; the numbers
    // left pointing elsewhere, so that only the names can open it.
    ASSERT_TRUE(edit(home, "audiomanager/out",
                     {{"devicename_indexed", "kvl_null_b___KVLINDEX___0"}, {"device", "0"}, {"samplerate", "48000"}}));
    ASSERT_TRUE(edit(home, "audiomanager/in", {{"devicename_indexed", "kvl_null_b___KVLINDEX___0"}, {"device", "0"}}));
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(run.terminate(), 0);
    }
    // Opened by name and saved again with the position it has.
    EXPECT_EQ(saved(home, "audiomanager/out", "devicename_indexed"), "kvl_null_b___KVLINDEX___0");
    EXPECT_EQ(saved(home, "audiomanager/out", "device"), "1");
    EXPECT_EQ(saved(home, "audiomanager/in", "device"), "1");
    EXPECT_EQ(saved(home, "audiomanager/out", "samplerate"), "48000");
}

TEST_F(ProgramAudio, WithoutASoundDeviceItSaysSoAndKeepsDrawing)
{
    write_configuration(home.path(), "");
    const auto log = home.path() / "stderr.txt";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(p.frames->count_until(5, 20s), 5) << "the canvas stopped drawing";
    ASSERT_EQ(run.terminate(), 0);
    EXPECT_NE(read_all(log).find("A002: No default audio."), std::string::npos);
    EXPECT_EQ(saved(home, "audiomanager/out", "devicename_indexed"), "");
}

} // namespace
