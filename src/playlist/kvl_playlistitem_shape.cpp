#include "playlist/kvl_playlistitem_shape.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <tinyxml.h>

#include "playlist/kvl_playlistitem.h"
#include "widgets/kvl_widgetregistry.h"

const kvl_playlistitem_kind_info& kvl_playlistitem_shape_row(int type)
{
    const kvl_playlistitem_kind_info* row = kvl_playlistitem_kind(type);
    if (!row)
        throw std::invalid_argument("kvl_playlistitem_shape_row: no such kind");
    return *row;
}

void kvl_playlistitem_shape_join_per_frame(kvl_playlistitem& cell)
{
    if (kvl_widget::mr)
        kvl_widget::mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(&cell));
}

bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, int64_t& v, int64_t lo, int64_t hi)
{
    const char* text = e.Attribute(name);
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < lo || n > hi)
        return false;
    v = n;
    return true;
}

bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, int64_t& v)
{
    return kvl_playlistitem_shape_read(e, name, v, INT32_MIN, INT32_MAX);
}

bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, int32_t& v)
{
    int64_t n = 0;
    if (!kvl_playlistitem_shape_read(e, name, n))
        return false;
    v = int32_t(n);
    return true;
}

bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, unsigned char& flag)
{
    int64_t n = 0;
    if (!kvl_playlistitem_shape_read(e, name, n))
        return false;
    flag = n == 1 ? 1 : 0;
    return true;
}
