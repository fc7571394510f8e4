#include "utils/kvl_rectbatch.h"

#include <glm/glm.hpp>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"

kvl_rectbatch* kvl_rectbatch::open_batch = nullptr;

kvl_rectbatch::kvl_rectbatch() : m_outer(open_batch)
{
    // An inner batch takes the boxes until it closes; the outer one's boxes
    // are drawn first so the order stays.
    if (m_outer)
        m_outer->flush();
    open_batch = this;
}

kvl_rectbatch::~kvl_rectbatch()
{
    flush();
    open_batch = m_outer;
}

bool kvl_rectbatch::collect(const BBOX& b)
{
    if (!open_batch)
        return false;
    open_batch->add(b);
    return true;
}

void kvl_rectbatch::add(const BBOX& b)
{
    const glm::mat4* mv = kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
    const glm::mat4 m = mv ? *mv : glm::mat4(1.0f);
    const glcolor& c = glcolor::lastcolor;
    auto at = [&](float x, float y) {
        const glm::vec4 p = m * glm::vec4(x, y, 0.0f, 1.0f);
        return vertex{p.x, p.y, p.z, c.r, c.g, c.b, c.a};
    };
    // The corners as do_gl_rect's fan has them, split into its two triangles.
    const vertex v0 = at(b.x1, b.y1), v1 = at(b.x1, b.y2), v2 = at(b.x2, b.y2), v3 = at(b.x2, b.y1);
    m_vertices.insert(m_vertices.end(), {v0, v1, v2, v0, v2, v3});
}

void kvl_rectbatch::flush()
{
    if (m_vertices.empty())
        return;
    {
        // The corners are placed already; the projection stays the caller's.
        glmodelmatrixpusher placed(t_matrixpushertype::identity);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(vertex), &m_vertices[0].x);
        glColorPointer(4, GL_FLOAT, sizeof(vertex), &m_vertices[0].r);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertices.size()));
        glDisableClientState(GL_COLOR_ARRAY);
    }
    m_vertices.clear();
    // A draw from a colour array leaves GL's current colour undefined.
    if (glcolor::lastcolor_valid) {
        const glcolor& c = glcolor::lastcolor;
        glColor4f(c.r, c.g, c.b, c.a);
    }
}
