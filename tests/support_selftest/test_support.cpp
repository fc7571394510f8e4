/*
 * Exercises the test helpers against the real environment: HOME is swapped for a scope and put
 * back, a GL context is drawn to and read back, and two UDP peers exchange one message.
 */
#include "support/kvl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>

TEST(TestSupport, TempHomeSwapsAndRestoresHome)
{
    std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::filesystem::path p;
    {
        kvl_test::temp_home home;
        p = home.path();
        EXPECT_EQ(std::string(std::getenv("HOME")), p.string());
        EXPECT_TRUE(std::filesystem::is_directory(p));
    }
    EXPECT_FALSE(std::filesystem::exists(p));
    EXPECT_EQ(std::string(std::getenv("HOME") ? std::getenv("HOME") : ""), before);
}

TEST(TestSupport, GlContextClearsAndReadsBack)
{
    ASSERT_TRUE(kvl_test::have_gui()) << "GL tests need the test display";
    kvl_test::gl_context gl(64, 32);
    ASSERT_TRUE(gl.ok());
    glViewport(0, 0, 64, 32);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor covers x 10 to 13 and y 5 to 8, so the second clear turns pixel (11, 6) blue
    // while (0, 0) keeps the red of the first.
    glScissor(10, 5, 4, 4);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    EXPECT_EQ(kvl_test::read_pixel(0, 0), (kvl_test::rgba{255, 0, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(11, 6), (kvl_test::rgba{0, 0, 255, 255}));
}

TEST(TestSupport, UdpPeersTalkOverLoopback)
{
    kvl_test::udp_peer a, b;
    const char msg[] = "ping";
    ASSERT_TRUE(a.send_to(b.port(), msg, 4));
    auto got = b.receive(std::chrono::milliseconds(2000));
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), "ping");
    // Nothing was sent to a, so its wait runs out and the result is empty.
    EXPECT_FALSE(a.receive(std::chrono::milliseconds(10)));
}
