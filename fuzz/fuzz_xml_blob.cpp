// Fuzz target of the XML attribute readers (kvl_xml): binary blobs (Base64 of
// LZF) restored into a destination of a size the input chooses, blobs of the
// input's own bytes stored and restored, and the typed readers over the same
// text. A restore writes at most its size and nothing on failure; typed reads
// never come out non-finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include <tinyxml.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "utils/kvl_xml.h"

namespace {

constexpr uint8_t untouched = 0xA5;

void check_restore(const std::string& text, size_t size)
{
    TiXmlElement e("Blob");
    e.SetAttribute("data", text.c_str());
    std::vector<uint8_t> dest(size, untouched);
    const size_t n = tixml_restore_blob(static_cast<unsigned long>(size), dest.data(), "data", e);
    kvl_fuzz::expect(n <= size, "a blob restored more bytes than its destination holds");
    for (size_t i = n; i < size; ++i)
        kvl_fuzz::expect(dest[i] == untouched, "a blob restore wrote beyond the bytes it returned");
}

void check_round_trip(const uint8_t* data, size_t size)
{
    TiXmlElement e("Blob");
    tixml_store_blob(static_cast<unsigned long>(size), data, "copy", e);
    std::vector<uint8_t> back(size + 1, untouched);
    const size_t n = tixml_restore_blob(static_cast<unsigned long>(size), back.data(), "copy", e);
    kvl_fuzz::expect(n == size && std::memcmp(back.data(), data, size) == 0,
                     "bytes do not survive a stored blob");
    kvl_fuzz::expect(back[size] == untouched, "a blob restore wrote beyond its size");
}

template <class T> void read_one(TiXmlElement& e, T start)
{
    T v = start;
    txml(e) >> tf("v", v);
    if constexpr (std::is_floating_point_v<T>)
        kvl_fuzz::expect(std::isfinite(v), "a number attribute read as non-finite");
}

void check_typed_readers(const std::string& text)
{
    TiXmlElement e("Values");
    for (const char* name :
         {"v", "v.x", "v.y", "v.z", "v.w", "m_v1.x", "m_v2.y", "m_v3.z", "m_v4.w", "x", "y", "z"})
        e.SetAttribute(name, text.c_str());
    read_one<int>(e, 0);
    read_one<long>(e, 0);
    read_one<bool>(e, false);
    read_one<unsigned char>(e, 0);
    read_one<float>(e, 0.0f);
    read_one<double>(e, 0.0);
    read_one<wxString>(e, wxString());
    read_one<wxTimeSpan>(e, wxTimeSpan());
    read_one<wxDateTime>(e, wxDateTime());

    glm::vec3 v3(0.0f);
    txml(e) >> tf("v", v3);
    glm::vec4 v4(0.0f);
    glm_load_vec4(e, "v", v4);
    glm::mat4 m(0.0f);
    glm_load_mat4(e, "m", m);
    kvl_vertex3D vertex;
    vertex.load(e);
    for (int i = 0; i < 3; ++i)
        kvl_fuzz::expect(std::isfinite(v3[i]) && std::isfinite(vertex[i]), "a vector read as non-finite");
    for (int i = 0; i < 4; ++i) {
        kvl_fuzz::expect(std::isfinite(v4[i]), "a vector read as non-finite");
        for (int j = 0; j < 4; ++j)
            kvl_fuzz::expect(std::isfinite(m[i][j]), "a matrix read as non-finite");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    // The first two bytes choose the destination's size (up to 64 KiB), the rest
    // is the attribute's text.
    if (size < 2)
        return 0;
    const size_t dest_size = size_t(data[0]) | (size_t(data[1]) << 8);
    const std::string text = kvl_fuzz::text_of(data + 2, size - 2);
    check_restore(text, dest_size);
    check_round_trip(data + 2, size - 2);
    check_typed_readers(text);
    return 0;
}
