#pragma once
// The fixture of the GL foundation tests: a private home, a fresh Size x Size
// context on the test display whose state shadows start over, and the canvas
// size the helpers read. Without a context the test is skipped. A test's own
// GL set-up and clean-up go in set_up_gl and tear_down_gl; the GL errors they
// leave are drained afterwards and the canvas size goes back to 0.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_frameclock.h"

namespace kvl_gltest {

template <int Size> class canvas_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        kvl_glstate_forget_all();
        kvl_frameclock::breite = Size;
        kvl_frameclock::hoehe = Size;
        set_up_gl();
    }

    void TearDown() override
    {
        if (!m_gl.ok())
            return;
        tear_down_gl();
        while (glGetError() != GL_NO_ERROR) {
        }
        kvl_frameclock::breite = 0;
        kvl_frameclock::hoehe = 0;
    }

    virtual void set_up_gl() {}
    virtual void tear_down_gl() {}

    kvl_test::temp_home m_home;
    kvl_test::gl_context m_gl{Size, Size};
};

} // namespace kvl_gltest
