/*
 * Checks the static calls of kvl_texturepool against the one slot that holds the installed pool:
 * with the slot empty, with one pool in it, and with two installed in turn. A recording subclass
 * plays the pool, so the tests can compare the names that come back and the arguments that were
 * forwarded. The slot outlives a single test, so each test has to start and end with it empty, and
 * the pools see to that in their destructor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "utils/kvl_texturepool.h"

namespace {

// Answers with fixed names and writes every call it gets into a journal.
class journal_pool final : public kvl_texturepool {
public:
    // Returned names are offsets from the base, so a result tells which pool answered: 201 can
    // only be the black texture of the pool built with 200.
    explicit journal_pool(GLuint base) : m_base(base) {}
    // Without this the slot would keep pointing at a destroyed pool.
    ~journal_pool() override { uninstall(this); }

    GLuint hand_out(uint32_t width, uint32_t height, texlifetime lifetime, compressiontype compression,
                    uint32_t internalformat) override
    {
        // The enums are logged as numbers, so an expected entry with "l2 c1" also pins the values
        // of texlifetime_release and compression_dxt5.
        journal.push_back("give " + std::to_string(width) + "x" + std::to_string(height) + " l" +
                          std::to_string(lifetime) + " c" + std::to_string(compression) + " f" +
                          std::to_string(internalformat));
        return m_base + 10;
    }
    void take_back(GLuint* name) override
    {
        // Logged before the name is zeroed, or the entry would read 0.
        journal.push_back("back " + std::to_string(*name));
        *name = 0;
    }
    // These three leave no journal entry, so the journal holds hand_out and take_back calls alone.
    GLuint black_texture() const override { return m_base + 1; }
    GLuint transparent_black_texture() const override { return m_base + 2; }
    GLuint chessboard_texture() const override { return m_base + 3; }

    std::vector<std::string> journal;

private:
    GLuint m_base;
};

class TexturePoolSeam : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kvl_texturepool::installed(), nullptr); }
    // Runs after the locals of the test body are destroyed, so a pool on its stack has already
    // left the slot.
    void TearDown() override { EXPECT_EQ(kvl_texturepool::installed(), nullptr); }
};

TEST_F(TexturePoolSeam, WithoutPoolEveryCallIsSafeAndGivesNothing)
{
    EXPECT_EQ(kvl_texturepool::give(4, 4, kvl_texturepool::texlifetime_frame,
                                    kvl_texturepool::compression_raw, GL_RGBA8),
              0u);
    EXPECT_EQ(kvl_texturepool::black(), 0u);
    EXPECT_EQ(kvl_texturepool::black_transparent(), 0u);
    EXPECT_EQ(kvl_texturepool::chessboard(), 0u);
    // A holder of a name from a pool that has gone forgets it.
    GLuint held = 77;
    kvl_texturepool::release(&held);
    EXPECT_EQ(held, 0u);
    kvl_texturepool::release(nullptr);
}

TEST_F(TexturePoolSeam, InstalledPoolGetsEveryCallWithItsArguments)
{
    journal_pool pool(100);
    kvl_texturepool::install(&pool);
    EXPECT_EQ(kvl_texturepool::give(64, 32, kvl_texturepool::texlifetime_release,
                                    kvl_texturepool::compression_dxt5, GL_RGBA8),
              110u);
    EXPECT_EQ(kvl_texturepool::black(), 101u);
    EXPECT_EQ(kvl_texturepool::black_transparent(), 102u);
    EXPECT_EQ(kvl_texturepool::chessboard(), 103u);
    GLuint held = 110, none = 0;
    kvl_texturepool::release(&held);
    kvl_texturepool::release(&none); // 0 never reaches the pool
    kvl_texturepool::release(nullptr);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(pool.journal,
              (std::vector<std::string>{"give 64x32 l2 c1 f" + std::to_string(GL_RGBA8), "back 110"}));
}

TEST_F(TexturePoolSeam, OnlyTheInstalledPoolClearsTheSlot)
{
    const struct {
        const char* what;
        bool first_goes_first;
    } orders[] = {{"first pool goes first", true}, {"second pool goes first", false}};
    for (const auto& o : orders) {
        auto a = std::make_unique<journal_pool>(100);
        auto b = std::make_unique<journal_pool>(200);
        kvl_texturepool::install(a.get());
        kvl_texturepool::install(b.get()); // replaces the first
        EXPECT_EQ(kvl_texturepool::black(), 201u) << o.what;
        if (o.first_goes_first) {
            a.reset(); // not installed: the second stays
            EXPECT_EQ(kvl_texturepool::installed(), b.get()) << o.what;
            b.reset();
        } else {
            b.reset(); // never back to the first: nothing is left installed
            EXPECT_EQ(kvl_texturepool::installed(), nullptr) << o.what;
            a.reset();
        }
        EXPECT_EQ(kvl_texturepool::installed(), nullptr) << o.what;
    }
}

} // namespace
