#include "mapping/kvl_bitmask.h"

#include "mapping/kvl_keystone2element_bitmask.h"

#include <tinyxml.h>

#include <algorithm>

#include "mapping/kvl_keystone2element.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"

namespace {

const BBOX covering_box(-0.5f, -0.5f, 0.5f, 0.5f);
const BBOX covering_uv(0, 0, 1, 1);
constexpr int mask_pivots = 2;
constexpr int mask_precision = 2;

} // namespace

kvl_bitmask::kvl_bitmask()
{
    initSize();
}

kvl_bitmask::~kvl_bitmask()
{
    element.reset();
    if (texture && kvl_gl_context_current())
        glDeleteTextures(1, &texture);
}

void kvl_bitmask::initSize()
{
    int w = 1, h = 1;
    kvl_get_result_size(&w, &h);
    size = wxSize(w, h);
    mask = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h), visible);
    texture_dirty = true;
}

void kvl_bitmask::save(TiXmlElement& root)
{
    if (stored_node)
        root.InsertEndChild(*stored_node);
    else
        root.InsertEndChild(TiXmlElement("Bitmask"));
}

void kvl_bitmask::load(TiXmlElement& root, long offset)
{
    (void)offset;
    if (TiXmlElement* b = root.FirstChildElement("Bitmask"))
        stored_node = std::make_unique<TiXmlElement>(*b);
    else
        stored_node.reset();
}

t_bitmask_undo kvl_bitmask::get_state()
{
    return {mask, size.x};
}

void kvl_bitmask::put_state(t_bitmask_undo state)
{
    if (!state.data || state.width < 1)
        return;
    mask = state.data;
    size = wxSize(int(state.width), int(mask->size() / size_t(state.width)));
    texture_dirty = true;
}

GLuint kvl_bitmask::get_mask_texture()
{
    if (!texture)
        glGenTextures(1, &texture);
    if (texture_dirty || texture_size != size) {
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R8, size.x, size.y, 0, GL_RED, GL_UNSIGNED_BYTE,
                     mask ? mask->data() : nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        texture_size = size;
        texture_dirty = false;
        uploaded_all_visible = mask && size.x > 0 && size.y > 0 &&
                               mask->size() >= size_t(size.x) * size_t(size.y) &&
                               std::all_of(mask->begin(), mask->begin() + ptrdiff_t(size.x) * size.y,
                                           [](uint8_t v) { return v == visible; });
    }
    return texture;
}

kvl_keystone2element& kvl_bitmask::mask_element()
{
    if (!element) {
        element = std::make_shared<kvl_keystone2element_bitmask>(covering_box, covering_uv, mask_pivots,
                                                                 mask_precision);
        element->set_translation_xy(0.5f, 0.5f);
    }
    return *element;
}
