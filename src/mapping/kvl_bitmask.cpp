// The mask painter: sizing, the host element, uploads, the "Bitmask" node and
// the undo states. Painting and the editor view are in kvl_bitmask_paint.cpp,
// the picture files and the tool panel in kvl_bitmask_file.cpp.
#include "mapping/kvl_bitmask.h"

#include <liblzf/lzf.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element_bitmask.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"

namespace {

const BBOX host_position(-0.5f, -0.5f, 0.5f, 0.5f);
// Without a context to ask, the smallest limit GL 3 guarantees.
constexpr int64_t fallback_max_texture = 1024;

int64_t max_rectangle_size()
{
    if (!kvl_gl_context_current())
        return fallback_max_texture;
    GLint m = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &m);
    return m > 0 ? int64_t(m) : fallback_max_texture;
}

// A whole decimal number of the attribute, in 64 bits; false when missing
// or anything else.
bool read_int64(const TiXmlElement& node, const char* name, int64_t& out)
{
    const char* text = node.Attribute(name);
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || !end || *end)
        return false;
    out = v;
    return true;
}

// Whether every byte is 255: the first is and each equals the next. One
// memcmp over the mask instead of a loop over its millions of bytes.
bool all_bytes_visible(const std::vector<uint8_t>& data)
{
    return data.empty() ||
           (data.front() == kvl_bitmask::visible && std::memcmp(data.data(), data.data() + 1, data.size() - 1) == 0);
}

std::shared_ptr<uint8_t> malloc_shared(uint64_t n)
{
    void* p = n ? std::malloc(size_t(n)) : nullptr;
    return p ? std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), std::free) : nullptr;
}

// A scratch buffer from the heap manager for one call; the reference keeps
// the manager that handed it out until it is given back.
class heap_scratch {
public:
    explicit heap_scratch(size_t n) : p(n ? heap->cachemalloc(n) : nullptr) {}
    ~heap_scratch()
    {
        if (p)
            heap->cachefree(p);
    }
    heap_scratch(const heap_scratch&) = delete;
    heap_scratch& operator=(const heap_scratch&) = delete;
    kvl_singleton_ref<kvl_heapmanager> heap;
    void* p;
};

} // namespace

kvl_bitmask::kvl_bitmask() : kvl_filesaveable("keystone2bitmap", "*.png", wxGetTranslation("Select a PNG File")) {}

kvl_bitmask::~kvl_bitmask()
{
    mask_width = mask_height = 0;
    mask_size = 0;
    mask_data.clear();
    polygon_mask_points.clear();
    polygon_view_points.clear();
    release_host();
    if (mask_texture && kvl_gl_context_current())
        glDeleteTextures(1, &mask_texture);
    mask_texture = 0;
    history.clear();
}

void kvl_bitmask::on_first_instance()
{
    marker_types.Clear();
    for (const char* t : {"Brush", "Crosshair", "Crosshair with comment", "Polygon"})
        marker_types.Add(wxGetTranslation(t));
    // Compiled at its first use, when a context is sure to be current.
    bitmask_shader_ui = new kvl_glslproxy();
    coordinate_program_tried = false;
}

void kvl_bitmask::on_last_instance()
{
    delete bitmask_shader_ui;
    bitmask_shader_ui = nullptr;
}

kvl_keystone2element& kvl_bitmask::host()
{
    return *host_element;
}

void kvl_bitmask::release_host()
{
    host_element = kvl_wptr<kvl_keystone2element>();
    // The painter is the host's only owner: the replaced host goes now.
    host_owner.reset();
}

// ---------------------------------------------------------------- sizing

void kvl_bitmask::initSize()
{
    // Without a context the reader is made at its first read.
    if (kvl_gl_context_current())
        pixel_reader.init(wxSize(1, 1), GL_BGRA);
    initSize(kvl_result_size());
}

bool kvl_bitmask::initSize(wxSize size)
{
    const int64_t limit = max_rectangle_size();
    const int64_t w = size.x, h = size.y;
    if (w < 1 || h < 1 || w > limit || h > limit)
        return false;
    mask_width = int32_t(w);
    mask_height = int32_t(h);
    mask_size = uint64_t(w) * uint64_t(h) * bytes_per_pixel;
    mask_data.assign(size_t(mask_size), visible);
    // States of the earlier size mean nothing for this one.
    history.clear();
    undo_cursor = 0;
    clear();
    return true;
}

void kvl_bitmask::clear()
{
    std::fill(mask_data.begin(), mask_data.end(), visible);
    if (mask_texture && kvl_gl_context_current()) {
        glDeleteTextures(1, &mask_texture);
        mask_texture = 0;
    }
    release_host();
    host_owner = std::shared_ptr<kvl_keystone2element_bitmask>(new kvl_keystone2element_bitmask(
        host_position, BBOX(0, 0, float(mask_width), float(mask_height)), host_pivots, host_precision));
    host_element = kvl_wptr<kvl_keystone2element>(host_owner.get());
    kvl_keystone2element& e = *host_owner;
    e.set_initial_translation_xy(0.5f, 0.5f);
    e.set_construction_mode(keystone2element_pivot_mode);
    e.fopacity = 1;
    e.keystone_element_name = wxGetTranslation("Bitmask");
    syncTextureAll();
    undomanager_undo_group_scope group;
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

void kvl_bitmask::syncTextureAll()
{
    all_visible = all_bytes_visible(mask_data);
    if (mask_width < 1 || mask_height < 1 || !kvl_gl_context_current())
        return;
    const bool fresh = !mask_texture;
    if (fresh)
        glGenTextures(1, &mask_texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, mask_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, mask_width);
    if (fresh) {
        // GL_BGRA is no internal format: RGBA8 inside, BGRA bytes in.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, mask_width, mask_height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     mask_data.data());
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, mask_width, mask_height, GL_BGRA, GL_UNSIGNED_BYTE,
                        mask_data.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

void kvl_bitmask::syncTextureRect(int x, int y, int w, int h)
{
    const int x1 = std::clamp(x, 0, int(mask_width)), y1 = std::clamp(y, 0, int(mask_height));
    const int x2 = std::clamp(int64_t(x) + w, int64_t(0), int64_t(mask_width));
    const int y2 = std::clamp(int64_t(y) + h, int64_t(0), int64_t(mask_height));
    if (x2 <= x1 || y2 <= y1)
        return;
    if (!mask_texture) {
        syncTextureAll();
        return;
    }
    if (!kvl_gl_context_current())
        return;
    for (int yy = y1; yy < y2 && all_visible; ++yy)
        for (int xx = x1; xx < x2; ++xx) {
            const uint8_t* p = pixel(xx, yy);
            if (p[0] != visible || p[1] != visible || p[2] != visible || p[3] != visible) {
                all_visible = false;
                break;
            }
        }
    glBindTexture(GL_TEXTURE_RECTANGLE, mask_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, mask_width);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, x1, y1, x2 - x1, y2 - y1, GL_BGRA, GL_UNSIGNED_BYTE, pixel(x1, y1));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

// ---------------------------------------------------------------- the "Bitmask" node

void kvl_bitmask::save(TiXmlElement& root)
{
    TiXmlElement node(node_tag);
    node.SetAttribute("width", mask_width);
    node.SetAttribute("height", mask_height);
    tixml_store_blob((unsigned long)mask_size, mask_data.data(), "data", node);
    host().save(node);
    root.InsertEndChild(node);
}

void kvl_bitmask::load(TiXmlElement& root, long offset)
{
    TiXmlElement* node = root.FirstChildElement(node_tag);
    if (!node)
        return;
    try {
        int64_t w = 0, h = 0;
        const int64_t limit = max_rectangle_size();
        if (!read_int64(*node, "width", w) || !read_int64(*node, "height", h) || w < 1 || h < 1 ||
            w > limit || h > limit) {
            KVL_ERROR(wxString::Format("%s: size %s x %s", load_fault,
                                       node->Attribute("width") ? node->Attribute("width") : "(none)",
                                       node->Attribute("height") ? node->Attribute("height") : "(none)")
                          .utf8_str());
            return;
        }
        initSize(wxSize(int(w), int(h)));
        tixml_restore_blob((unsigned long)mask_size, mask_data.data(), "data", *node);
        syncTextureAll();
        if (TiXmlElement* e = node->FirstChildElement(kvl_keystone2element::xml_base_tag)) {
            host().load(*e, long(kvl_widget::millis));
            host().fopacity = 1;
        }
        (void)offset;
    } catch (const std::exception& e) {
        KVL_ERROR(e.what());
    } catch (...) {
        KVL_ERROR(load_fault);
    }
}

// ---------------------------------------------------------------- undo

t_bitmask_undo kvl_bitmask::get_state()
{
    t_bitmask_undo s;
    s.width = mask_width;
    s.height = mask_height;
    if (!mask_size)
        return s;
    size_t packed = 0;
    if (mask_size <= UINT_MAX) {
        heap_scratch scratch{size_t(mask_size)};
        if (!scratch.p) {
            KVL_INFO(undo_no_memory);
            return s;
        }
        packed = lzf_compress(mask_data.data(), unsigned(mask_size), scratch.p, unsigned(mask_size));
        if (packed) {
            s.compressed_data = malloc_shared(packed);
            if (!s.compressed_data) {
                KVL_INFO(undo_no_memory);
                return s;
            }
            std::memcpy(s.compressed_data.get(), scratch.p, packed);
            s.compressed_size = packed;
            return s;
        }
    }
    // Did not shrink: the bytes as they are, so the state still restores.
    s.compressed_data = malloc_shared(mask_size);
    if (!s.compressed_data) {
        KVL_INFO(undo_no_memory);
        return s;
    }
    std::memcpy(s.compressed_data.get(), mask_data.data(), size_t(mask_size));
    s.compressed_size = mask_size;
    s.raw = true;
    return s;
}

void kvl_bitmask::put_state(t_bitmask_undo state)
{
    if (!state.compressed_data || !state.compressed_size || !mask_size || state.width != mask_width ||
        state.height != mask_height)
        return;
    glcontextfence fence;
    if (state.raw) {
        if (state.compressed_size != mask_size)
            return;
        std::memcpy(mask_data.data(), state.compressed_data.get(), size_t(mask_size));
    } else {
        if (mask_size > UINT_MAX || state.compressed_size > UINT_MAX)
            return;
        heap_scratch scratch{size_t(mask_size)};
        if (!scratch.p)
            return;
        const unsigned n = lzf_decompress(state.compressed_data.get(), unsigned(state.compressed_size), scratch.p,
                                          unsigned(mask_size));
        if (n != mask_size)
            return;
        std::memcpy(mask_data.data(), scratch.p, size_t(mask_size));
    }
    syncTextureAll();
}

// ---------------------------------------------------------------- input

t_eventreceiver_event_result kvl_bitmask::event_happened(wxMouseEvent event)
{
    if (kvl_keystone2::instance)
        kvl_keystone2::instance->event_happened_in_element(event);
    return consumed;
}

t_eventreceiver_event_result kvl_bitmask::event_happened(kvl_wxkeyevent event)
{
    if (kvl_keystone2::instance)
        kvl_keystone2::instance->event_happened_in_element(event);
    return consumed;
}

bool kvl_bitmask::confirm_under_cursor(ZEIGERSTATUS& zs)
{
    (void)zs;
    return !kvl_keystone2::instance || kvl_keystone2::instance->element_should_handle_motion();
}
