#pragma once
// Typed values in TinyXML attributes: the chained txml/tf operators, binary
// blobs (LZF + Base64), GLM vector and matrix groups and the 3D vertex.
//
// Text crosses as UTF-8. Integers are decimal 32-bit; doubles are written like
// "%g" (six significant digits) with a decimal point whatever the locale. A
// reader never fails: a missing or unreadable attribute leaves the value alone
// (except where noted). Non-finite numbers count as unreadable.
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>

#include <glm/glm.hpp>
#include <tinyxml.h>
#include <wx/datetime.h>
#include <wx/string.h>

// A named reference to a value, for one txml operator.
template <typename T> struct tf {
    tf(const char* attribute, T& v) : name(attribute), value(v) {}
    const char* name;
    T& value;
};

namespace kvl_xml_detail {

void write_attr(TiXmlElement& e, const char* name, const wxString& v);
void write_attr(TiXmlElement& e, const char* name, int v);
void write_attr(TiXmlElement& e, const char* name, long v);
void write_attr(TiXmlElement& e, const char* name, bool v);
void write_attr(TiXmlElement& e, const char* name, unsigned char v);
void write_attr(TiXmlElement& e, const char* name, float v);
void write_attr(TiXmlElement& e, const char* name, double v);
void write_attr(TiXmlElement& e, const char* name, const wxTimeSpan& v);
void write_attr(TiXmlElement& e, const char* name, const wxDateTime& v);
void write_attr(TiXmlElement& e, const char* name, const glm::vec3& v);

void read_attr(const TiXmlElement& e, const char* name, wxString& v);
void read_attr(const TiXmlElement& e, const char* name, int& v);
void read_attr(const TiXmlElement& e, const char* name, long& v);
void read_attr(const TiXmlElement& e, const char* name, bool& v);
void read_attr(const TiXmlElement& e, const char* name, unsigned char& v);
void read_attr(const TiXmlElement& e, const char* name, float& v);
void read_attr(const TiXmlElement& e, const char* name, double& v);
void read_attr(const TiXmlElement& e, const char* name, wxTimeSpan& v);
void read_attr(const TiXmlElement& e, const char* name, wxDateTime& v);
void read_attr(const TiXmlElement& e, const char* name, glm::vec3& v);

// Enumerations: written as their integer; a present attribute reads as its
// leading integer, or 0 when it has none. False when the attribute is missing.
void write_enum(TiXmlElement& e, const char* name, long long v);
bool read_enum(const TiXmlElement& e, const char* name, long long& v);

template <typename T>
concept attr_value = std::same_as<T, wxString> || std::same_as<T, int> || std::same_as<T, long> ||
    std::same_as<T, bool> || std::same_as<T, unsigned char> || std::same_as<T, float> ||
    std::same_as<T, double> || std::same_as<T, wxTimeSpan> || std::same_as<T, wxDateTime> ||
    std::same_as<T, glm::vec3> || std::is_enum_v<T>;

} // namespace kvl_xml_detail

// Reads and writes the attributes of one element:
//   txml(el) << tf("speed", speed) << tf("name", name);
//   txml(el) >> tf("speed", speed) >> tf("name", name);
// Writing adds the attribute or replaces its value in place.
class txml {
public:
    explicit txml(TiXmlElement& element) : m_element(element) {}

    template <typename T> txml& operator<<(const tf<T>& f)
    {
        using V = std::remove_cv_t<T>;
        static_assert(kvl_xml_detail::attr_value<V>, "no XML attribute form for this type");
        if constexpr (std::is_enum_v<V>)
            kvl_xml_detail::write_enum(m_element, f.name, static_cast<long long>(f.value));
        else
            kvl_xml_detail::write_attr(m_element, f.name, static_cast<const V&>(f.value));
        return *this;
    }

    template <typename T> txml& operator>>(const tf<T>& f)
    {
        static_assert(!std::is_const_v<T>, "cannot read into a const value");
        static_assert(kvl_xml_detail::attr_value<T>, "no XML attribute form for this type");
        if constexpr (std::is_enum_v<T>) {
            long long n = 0;
            if (kvl_xml_detail::read_enum(m_element, f.name, n))
                f.value = static_cast<T>(n);
        } else {
            kvl_xml_detail::read_attr(m_element, f.name, f.value);
        }
        return *this;
    }

    TiXmlElement& element() const { return m_element; }

private:
    TiXmlElement& m_element;
};

// A real number attribute for readers that must tell a missing attribute from
// a present one without a finite number: the value, or nothing when the
// attribute is missing or unreadable (NaN, infinity, beyond double, no number).
// Read like the txml doubles; check Attribute(name) to tell the two apart.
std::optional<double> tixml_finite_double(const TiXmlElement& element, const char* name);

// Binary block as the Base64 text of its LZF-compressed bytes. The length is
// not stored: callers keep it elsewhere and pass it when restoring. 0 bytes
// give an empty attribute.
void tixml_store_blob(unsigned long size, const void* data, const wxString& name, TiXmlElement& element);
void tixml_store_blob(unsigned long size, const void* data, const wxString& name, TiXmlElement* element);

// Restores at most size bytes into destination and returns how many it wrote.
// A missing or empty attribute restores nothing. A blob that is not valid
// Base64, does not decompress or would exceed size is reported and leaves the
// destination untouched; a shorter blob fills only its own bytes.
size_t tixml_restore_blob(unsigned long size, void* destination, const wxString& name,
                          const TiXmlElement* element);
size_t tixml_restore_blob(unsigned long size, void* destination, const wxString& name,
                          const TiXmlElement& element);

// Vector groups: name + ".x", ".y", ".z" (".w"); a matrix as its four columns,
// name + "_v1" ... "_v4". The loaders set every component, 0 where the
// attribute is missing or unreadable.
void glm_store_vec3(TiXmlElement& element, const wxString& name, const glm::vec3& v);
void glm_load_vec3(const TiXmlElement& element, const wxString& name, glm::vec3& v);
void glm_store_vec4(TiXmlElement& element, const wxString& name, const glm::vec4& v);
void glm_load_vec4(const TiXmlElement& element, const wxString& name, glm::vec4& v);
void glm_store_mat4(TiXmlElement& element, const wxString& name, const glm::mat4& m);
void glm_load_mat4(const TiXmlElement& element, const wxString& name, glm::mat4& m);

// A point of three floats, laid out as float[3].
struct kvl_vertex3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Appends a "Vertex3D" child with the attributes "x", "y", "z".
    void save(TiXmlElement& parent) const;
    // Reads "x", "y", "z" of this very element; a missing or unreadable one
    // reads 0. True when all three were there. The offset is not used.
    bool load(const TiXmlElement& element, long loadoffset = 0);

    // (x, y, z) = first three of m * (x, y, z, 1), without division.
    kvl_vertex3D& operator*=(const glm::mat4& m);

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    // Each coordinate within single-precision epsilon (absolute).
    bool operator==(const kvl_vertex3D& o) const;
    // Lexicographic on (z, y, x), exact, with NaN after every number: a strict
    // weak ordering, so vertices can be sorted and used as map keys. Sort with
    // it, then merge neighbours that are ==. Vertices it finds equivalent are
    // equal in value, hence also ==.
    bool operator<(const kvl_vertex3D& o) const;
};

static_assert(sizeof(kvl_vertex3D) == 3 * sizeof(float), "kvl_vertex3D must stay three packed floats");
static_assert(std::is_standard_layout_v<kvl_vertex3D>);
