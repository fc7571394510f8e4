/*
 * Turns typed values into the text of TinyXML attributes and back. The write_attr overloads format
 * through set_int or set_double, while the read_attr overloads go through the get_ and parse_
 * helpers, which report failure by returning false so that the caller's value can stay as it was.
 * Vectors, matrices and vertices are broken into one float attribute per component. Blobs pass
 * through LZF and then Base64 on the way out, and through the same two steps reversed on the way
 * in. Nothing is kept between calls; the element handed in holds all the state.
 */
#include "utils/kvl_xml.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <liblzf/lzf.h>
#include <wx/base64.h>

#include "utils/kvl_log.h"

namespace {

// Compared with a strict less-than on absolute differences. From magnitude 1 upward neighbouring
// floats lie at least this far apart, so there it amounts to an exact match.
constexpr float vertex_epsilon = std::numeric_limits<float>::epsilon();

// Largest block handed to LZF: its lengths are unsigned int, and the scratch
// bound below must fit one too.
constexpr unsigned long max_blob_size = 0xF0000000UL;

// LZF stores incompressible input as literal runs of at most 32 bytes with a
// one-byte header, so this always holds its output.
size_t lzf_bound(size_t n)
{
    // For 3200 bytes the headers need 100 bytes and n / 16 grants 200; the constant 64 covers
    // short inputs, where the division rounds down to 0.
    return n + n / 16 + 64;
}

bool is_space(char c)
{
    // A fixed set, so the locale has no say. The terminating zero is not in it, which is what
    // stops the skipping loops at the end of the text.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Leading optionally signed decimal integer after optional white space, in the
// 32-bit range.
bool parse_int32(const char* s, int32_t& out)
{
    // Attribute() gives null for a missing attribute, and the get_ helpers pass that straight on.
    if (!s)
        return false;
    while (is_space(*s))
        ++s;
    // The sign is taken off by hand because from_chars accepts no plus, and no minus for an
    // unsigned type. A second sign therefore fails: "+-5" is no number.
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    const char* end = s + std::strlen(s);
    // Parsed in 64 bits so that 4294967296 is seen as too large instead of wrapping. Text after
    // the digits is ignored: "12abc" gives 12 and "3.7" gives 3.
    uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(s, end, magnitude);
    if (ec != std::errc() || p == s)
        return false;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    if (magnitude > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX)))
        return false;
    // Negated in 64 bits, since the magnitude 2147483648 has no positive int32_t form.
    out = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}

// The whole text is an optionally negative decimal integer.
bool parse_whole_int64(const char* s, int64_t& out)
{
    if (!s || !*s)
        return false;
    const char* end = s + std::strlen(s);
    // No white space or plus sign is skipped here, and the end check refuses trailing text. For
    // "12x" out already holds 12 when false is returned, so callers may use it only after true.
    auto [p, ec] = std::from_chars(s, end, out);
    return ec == std::errc() && p == end;
}

// Leading decimal number after optional white space; finite values only.
bool parse_double(const char* s, double& out)
{
    if (!s)
        return false;
    while (is_space(*s))
        ++s;
    if (*s == '+') {
        ++s;
        // from_chars would take a minus itself, so without this test "+-1" would read as -1.
        if (*s == '-' || *s == '+')
            return false;
    }
    const char* end = s + std::strlen(s);
    double v = 0;
    // from_chars uses a decimal point in every locale, so "1,5" reads as 1. It also accepts "inf"
    // and "nan", hence the isfinite test below.
    auto [p, ec] = std::from_chars(s, end, v, std::chars_format::general);
    if (ec != std::errc() || p == s || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

std::string format_double(double v)
{
    char buf[64];
    // Six digits turn the float 0.1, which widens to 0.10000000149, back into "0.1", but shorten
    // 1234567 to "1.23457e+06".
    auto [p, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    if (ec != std::errc())
        return "0";
    return std::string(buf, p);
}

void set_int(TiXmlElement& e, const char* name, long long v)
{
    e.SetAttribute(name, std::to_string(v).c_str());
}

void set_double(TiXmlElement& e, const char* name, double v)
{
    e.SetAttribute(name, format_double(v).c_str());
}

bool get_int(const TiXmlElement& e, const char* name, int32_t& v)
{
    return parse_int32(e.Attribute(name), v);
}

bool get_double(const TiXmlElement& e, const char* name, double& v)
{
    return parse_double(e.Attribute(name), v);
}

bool get_float(const TiXmlElement& e, const char* name, float& v)
{
    double d;
    if (!get_double(e, name, d))
        return false;
    // Beyond float range the narrowing would be undefined; treat as unreadable.
    if (std::fabs(d) > double(std::numeric_limits<float>::max()))
        return false;
    // Reached only for a readable value in range; load_components relies on v staying untouched
    // otherwise.
    v = float(d);
    return true;
}

std::string utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

wxString from_attribute(const char* bytes)
{
    // FromUTF8 returns an empty string when the bytes are invalid, so an empty result from
    // non-empty bytes marks the failure. A lone byte 0xE9 then becomes "é". The pointer must not
    // be null.
    wxString s = wxString::FromUTF8(bytes);
    // Text that is not UTF-8 (an older file written in a Latin-1 locale) is
    // kept byte for byte rather than dropped.
    if (s.empty() && *bytes)
        s = wxString(bytes, wxConvISO8859_1);
    return s;
}

// Indexed by component and by matrix column. These suffixes are part of the stored attribute
// names, so changing one makes existing values unfindable.
const char* const vec_suffix[4] = {".x", ".y", ".z", ".w"};
const char* const col_suffix[4] = {"_v1", "_v2", "_v3", "_v4"};

// Reads n floats in a row from c; callers pass the address of a vector's first component.
void store_components(TiXmlElement& e, const std::string& base, const float* c, int n)
{
    for (int i = 0; i < n; ++i)
        set_double(e, (base + vec_suffix[i]).c_str(), c[i]);
}

void load_components(const TiXmlElement& e, const std::string& base, float* c, int n)
{
    for (int i = 0; i < n; ++i) {
        // Cleared first because get_float leaves its target alone on failure. The read_attr
        // overload for glm::vec3 skips this step and so keeps old components.
        c[i] = 0.0f;
        get_float(e, (base + vec_suffix[i]).c_str(), c[i]);
    }
}

// A total order on floats for the vertex ordering: NaN after every number.
bool float_less(float a, float b)
{
    // With a plain less-than, NaN would be equivalent to both 1 and 2 although 1 < 2, which breaks
    // sorting and map lookup.
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

bool float_equiv(float a, float b)
{
    return !float_less(a, b) && !float_less(b, a);
}

} // namespace

namespace kvl_xml_detail {

void write_attr(TiXmlElement& e, const char* name, const wxString& v)
{
    e.SetAttribute(name, utf8(v).c_str());
}

void write_attr(TiXmlElement& e, const char* name, int v)
{
    set_int(e, name, v);
}

// Where long has 64 bits, 4294967297 is stored as 1 and 4294967295 as -1.
void write_attr(TiXmlElement& e, const char* name, long v)
{
    // Files hold 32-bit integers: keep the low 32 bits.
    set_int(e, name, int32_t(uint32_t(static_cast<unsigned long>(v))));
}

void write_attr(TiXmlElement& e, const char* name, bool v)
{
    set_int(e, name, v ? 1 : 0);
}

void write_attr(TiXmlElement& e, const char* name, unsigned char v)
{
    // Treated as a flag, not a number: 7 is stored as 1. The matching reader accepts only 1 as
    // set, whereas the bool reader takes any nonzero integer.
    set_int(e, name, v != 0 ? 1 : 0);
}

void write_attr(TiXmlElement& e, const char* name, float v)
{
    set_double(e, name, v);
}

void write_attr(TiXmlElement& e, const char* name, double v)
{
    set_double(e, name, v);
}

void write_attr(TiXmlElement& e, const char* name, const wxTimeSpan& v)
{
    // The division drops the fraction toward zero: 1999 ms is stored as 1, -1500 ms as -1.
    set_int(e, name, (v.GetMilliseconds() / 1000).GetValue());
}

void write_attr(TiXmlElement& e, const char* name, const wxDateTime& v)
{
    // -1 stands for an invalid date and also for one before 1970; both read back as an invalid
    // date.
    long long seconds = -1;
    if (v.IsValid()) {
        const long long ms = v.GetValue().GetValue();
        // Whole seconds from 1970 on, 64-bit: dates after 2038 keep their place.
        if (ms >= 0)
            seconds = ms / 1000;
    }
    set_int(e, name, seconds);
}

void write_attr(TiXmlElement& e, const char* name, const glm::vec3& v)
{
    store_components(e, name, &v.x, 3);
}

void read_attr(const TiXmlElement& e, const char* name, wxString& v)
{
    if (const char* a = e.Attribute(name))
        v = from_attribute(a);
}

void read_attr(const TiXmlElement& e, const char* name, int& v)
{
    int32_t n;
    if (get_int(e, name, n))
        v = n;
}

void read_attr(const TiXmlElement& e, const char* name, long& v)
{
    int32_t n;
    if (get_int(e, name, n))
        v = n;
}

void read_attr(const TiXmlElement& e, const char* name, bool& v)
{
    int32_t n;
    if (get_int(e, name, n))
        v = n != 0;
}

void read_attr(const TiXmlElement& e, const char* name, unsigned char& v)
{
    int32_t n;
    if (get_int(e, name, n))
        v = n == 1 ? 1 : 0;
}

void read_attr(const TiXmlElement& e, const char* name, float& v)
{
    get_float(e, name, v);
}

void read_attr(const TiXmlElement& e, const char* name, double& v)
{
    get_double(e, name, v);
}

void read_attr(const TiXmlElement& e, const char* name, wxTimeSpan& v)
{
    int64_t n;
    if (!parse_whole_int64(e.Attribute(name), n))
        return;
    // Checked before multiplying, because signed overflow in n * 1000 would be undefined.
    if (n > INT64_MAX / 1000 || n < INT64_MIN / 1000)
        return;
    v = wxTimeSpan::Milliseconds(wxLongLong(n * 1000));
}

void read_attr(const TiXmlElement& e, const char* name, wxDateTime& v)
{
    int64_t n;
    if (!parse_whole_int64(e.Attribute(name), n))
        return;
    // Must come before the general case, which would make -1 the last second of 1969. Other
    // negative numbers do read as dates before 1970.
    if (n == -1) {
        v = wxDateTime();
        return;
    }
    if (n > INT64_MAX / 1000 || n < INT64_MIN / 1000)
        return;
    v = wxDateTime(wxLongLong(n * 1000));
}

void read_attr(const TiXmlElement& e, const char* name, glm::vec3& v)
{
    const std::string base = name;
    for (int i = 0; i < 3; ++i)
        get_float(e, (base + vec_suffix[i]).c_str(), v[i]);
}

void write_enum(TiXmlElement& e, const char* name, long long v)
{
    set_int(e, name, v);
}

bool read_enum(const TiXmlElement& e, const char* name, long long& v)
{
    const char* a = e.Attribute(name);
    if (!a)
        return false;
    int32_t n = 0;
    // Unreadable text still counts as present, so the txml operator overwrites the enum with 0
    // where other types would keep their value.
    v = parse_int32(a, n) ? n : 0;
    return true;
}

} // namespace kvl_xml_detail

std::optional<double> tixml_finite_double(const TiXmlElement& element, const char* name)
{
    double v = 0;
    if (!get_double(element, name, v))
        return std::nullopt;
    return v;
}

void tixml_store_blob(unsigned long size, const void* data, const wxString& name, TiXmlElement& element)
{
    const std::string key = utf8(name);
    // Writing the empty text also replaces a blob stored earlier under this name. The error
    // returns below leave the attribute as it was.
    if (size == 0 || !data) {
        element.SetAttribute(key.c_str(), "");
        return;
    }
    // Must precede the casts to unsigned int. At the limit itself the bound is 0xF0000000 +
    // 0x0F000000 + 64 = 0xFF000040, which still fits 32 bits.
    if (size > max_blob_size) {
        KVL_ERROR(("LS005: Cannot store blob " + key + " (too large).").c_str());
        return;
    }
    std::vector<unsigned char> scratch(lzf_bound(size), 0);
    const unsigned int packed = lzf_compress(data, static_cast<unsigned int>(size), scratch.data(),
                                             static_cast<unsigned int>(scratch.size()));
    if (packed == 0) {
        // Cannot happen with the bound above; never write a blob that loses data.
        KVL_ERROR(("LS005: Cannot store blob " + key + ".").c_str());
        return;
    }
    // Straight into bytes: the text is ASCII, no need for a wide string.
    std::string text(wxBase64EncodedSize(packed), '\0');
    // Every 3 packed bytes, or a remainder of them, become 4 characters: 10 bytes give 16. The
    // string is then cut to the count actually written.
    const size_t written = wxBase64Encode(text.data(), text.size(), scratch.data(), packed);
    text.resize(written == wxCONV_FAILED ? 0 : written);
    element.SetAttribute(key.c_str(), text.c_str());
}

void tixml_store_blob(unsigned long size, const void* data, const wxString& name, TiXmlElement* element)
{
    if (element)
        tixml_store_blob(size, data, name, *element);
}

size_t tixml_restore_blob(unsigned long size, void* destination, const wxString& name,
                          const TiXmlElement& element)
{
    const std::string key = utf8(name);
    const char* text = element.Attribute(key.c_str());
    // These cases return 0 without a log entry; only text that is present but unusable is
    // reported.
    if (!text || !*text || size == 0 || !destination)
        return 0;
    const std::string corrupt = "LS002: Cannot load blob " + key + ". Possibly corrupted file.";
    if (size > max_blob_size) {
        KVL_ERROR(corrupt.c_str());
        return 0;
    }

    size_t bad = 0;
    // Strict mode refuses any character outside the Base64 alphabet, white space included, and a
    // failed decode shows as an empty buffer.
    const wxMemoryBuffer packed = wxBase64Decode(text, std::strlen(text), wxBase64DecodeMode_Strict, &bad);
    if (packed.GetDataLen() == 0 || packed.GetDataLen() > max_blob_size) {
        KVL_ERROR(corrupt.c_str());
        return 0;
    }

    // Decompress aside: a damaged blob must not leave half-written bytes behind.
    std::vector<unsigned char> out(size);
    // Returns 0 for damaged data and also when the output would not fit: a blob of 100 bytes
    // restored with size 64 fails as a whole.
    const unsigned int n = lzf_decompress(packed.GetData(), static_cast<unsigned int>(packed.GetDataLen()),
                                          out.data(), static_cast<unsigned int>(size));
    if (n == 0) {
        KVL_ERROR(corrupt.c_str());
        return 0;
    }
    // n may be less than size, so callers that need the full block must compare the returned
    // count.
    std::memcpy(destination, out.data(), n);
    return n;
}

size_t tixml_restore_blob(unsigned long size, void* destination, const wxString& name,
                          const TiXmlElement* element)
{
    return element ? tixml_restore_blob(size, destination, name, *element) : 0;
}

void glm_store_vec3(TiXmlElement& element, const wxString& name, const glm::vec3& v)
{
    store_components(element, utf8(name), &v.x, 3);
}

void glm_load_vec3(const TiXmlElement& element, const wxString& name, glm::vec3& v)
{
    load_components(element, utf8(name), &v.x, 3);
}

void glm_store_vec4(TiXmlElement& element, const wxString& name, const glm::vec4& v)
{
    store_components(element, utf8(name), &v.x, 4);
}

void glm_load_vec4(const TiXmlElement& element, const wxString& name, glm::vec4& v)
{
    load_components(element, utf8(name), &v.x, 4);
}

// GLM indexes columns first, so for the name "m" the value m[2][1] is stored as "m_v3.y".
void glm_store_mat4(TiXmlElement& element, const wxString& name, const glm::mat4& m)
{
    const std::string base = utf8(name);
    for (int c = 0; c < 4; ++c)
        store_components(element, base + col_suffix[c], &m[c].x, 4);
}

void glm_load_mat4(const TiXmlElement& element, const wxString& name, glm::mat4& m)
{
    const std::string base = utf8(name);
    for (int c = 0; c < 4; ++c)
        load_components(element, base + col_suffix[c], &m[c].x, 4);
}

void kvl_vertex3D::save(TiXmlElement& parent) const
{
    TiXmlElement child("Vertex3D");
    set_double(child, "x", x);
    set_double(child, "y", y);
    set_double(child, "z", z);
    // InsertEndChild adds a copy of the node, so the local child may go out of scope.
    parent.InsertEndChild(child);
}

bool kvl_vertex3D::load(const TiXmlElement& element, long /*loadoffset*/)
{
    float* c[3] = {&x, &y, &z};
    const char* names[3] = {"x", "y", "z"};
    bool all = true;
    for (int i = 0; i < 3; ++i) {
        *c[i] = 0.0f;
        // get_float stands before && so that it still runs after an earlier coordinate failed; the
        // other way round, the remaining ones would stay 0 unread.
        all = get_float(element, names[i], *c[i]) && all;
    }
    return all;
}

kvl_vertex3D& kvl_vertex3D::operator*=(const glm::mat4& m)
{
    // The product is finished before x changes, since each result needs all three old coordinates.
    const glm::vec4 r = m * glm::vec4(x, y, z, 1.0f);
    x = r.x;
    y = r.y;
    z = r.z;
    return *this;
}

bool kvl_vertex3D::operator==(const kvl_vertex3D& o) const
{
    // Closeness is not transitive: 0 and 0.8e-7 match, 0.8e-7 and 1.6e-7 match, but 0 and 1.6e-7
    // do not. The ordering below therefore compares exactly.
    return std::fabs(x - o.x) < vertex_epsilon && std::fabs(y - o.y) < vertex_epsilon &&
           std::fabs(z - o.z) < vertex_epsilon;
}

bool kvl_vertex3D::operator<(const kvl_vertex3D& o) const
{
    // z decides first: (5, 0, 1) sorts before (0, 0, 2). y counts only when z ties, and x only
    // when both do.
    if (!float_equiv(z, o.z))
        return float_less(z, o.z);
    if (!float_equiv(y, o.y))
        return float_less(y, o.y);
    return float_less(x, o.x);
}
