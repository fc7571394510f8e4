#pragma once
// The byte layout of CITP messages: the CITP header every message begins with,
// the PINF and MSEX headers on top of it, the few whole messages handed to
// hooks as records, and the content-type numbers. Numbers on the wire are
// little-endian; a content type is the little-endian 32-bit number of its four
// ASCII bytes. Plain data, usable from any thread.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the CITP records are read in place");

// The 32-bit number of a four-letter cookie or content type.
constexpr uint32_t citp_fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t COOKIE_CITP = citp_fourcc("CITP");
constexpr uint32_t COOKIE_PINF = citp_fourcc("PINF");
constexpr uint32_t COOKIE_MSEX = citp_fourcc("MSEX");

constexpr uint32_t COOKIE_PINF_PLOC = citp_fourcc("PLoc");
constexpr uint32_t COOKIE_PINF_PNAM = citp_fourcc("PNam");

constexpr uint32_t COOKIE_MSEX_SINF = citp_fourcc("SInf");
constexpr uint32_t COOKIE_MSEX_CINF = citp_fourcc("CInf");
constexpr uint32_t COOKIE_MSEX_NACK = citp_fourcc("Nack");
constexpr uint32_t COOKIE_MSEX_LSTA = citp_fourcc("LSta");
constexpr uint32_t COOKIE_MSEX_GELI = citp_fourcc("GELI");
constexpr uint32_t COOKIE_MSEX_ELIN = citp_fourcc("ELIn");
constexpr uint32_t COOKIE_MSEX_ELUP = citp_fourcc("ELUp");
constexpr uint32_t COOKIE_MSEX_GEIN = citp_fourcc("GEIn");
constexpr uint32_t COOKIE_MSEX_MEIN = citp_fourcc("MEIn");
constexpr uint32_t COOKIE_MSEX_EEIN = citp_fourcc("EEIn");
constexpr uint32_t COOKIE_MSEX_GLEI = citp_fourcc("GLEI");
constexpr uint32_t COOKIE_MSEX_GELT = citp_fourcc("GELT");
constexpr uint32_t COOKIE_MSEX_ELTH = citp_fourcc("ELTh");
constexpr uint32_t COOKIE_MSEX_GETH = citp_fourcc("GETh");
constexpr uint32_t COOKIE_MSEX_ETHN = citp_fourcc("EThn");
constexpr uint32_t COOKIE_MSEX_GVSR = citp_fourcc("GVSr");
constexpr uint32_t COOKIE_MSEX_VSRC = citp_fourcc("VSrc");
constexpr uint32_t COOKIE_MSEX_RQST = citp_fourcc("RqSt");
constexpr uint32_t COOKIE_MSEX_STFR = citp_fourcc("StFr");

constexpr uint32_t COOKIE_JPEG = citp_fourcc("JPEG");

constexpr uint8_t CITP_VERSION_MAJOR = 1;
constexpr uint8_t CITP_VERSION_MINOR = 0;
constexpr uint8_t MSEX_VERSION_MAJOR = 1;
constexpr uint8_t MSEX_VERSION_MINOR = 0;

#pragma pack(push, 1)

struct CITP_Header {
    uint32_t Cookie;
    uint8_t VersionMajor;
    uint8_t VersionMinor;
    uint16_t RequestIndex;
    uint32_t MessageSize;
    uint16_t MessagePartCount;
    uint16_t MessagePart;
    uint32_t ContentType;
};

struct CITP_PINF_Header {
    CITP_Header CITPHeader;
    uint32_t ContentType;
};

struct CITP_MSEX_Header {
    CITP_Header CITPHeader;
    uint8_t VersionMajor;
    uint8_t VersionMinor;
    uint32_t ContentType;
};

// A PNam message; its Name text follows the header and ends with a NUL inside
// the message (the reader checks that before any hook sees it).
struct CITP_PINF_PNam {
    CITP_PINF_Header PINFHeader;
    const char* Name() const { return reinterpret_cast<const char*>(this) + sizeof(CITP_PINF_Header); }
};

// A GETh message; its ElementCount element numbers follow the fixed fields and
// lie inside the message (checked by the reader).
struct CITP_MSEX_10_GETh {
    CITP_MSEX_Header MSEXHeader;
    uint32_t ThumbnailFormat;
    uint16_t ThumbnailWidth;
    uint16_t ThumbnailHeight;
    uint8_t ThumbnailFlags;
    uint8_t LibraryType;
    uint8_t LibraryNumber;
    uint8_t ElementCount;
    const uint8_t* ElementNumbers() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

#pragma pack(pop)

static_assert(sizeof(CITP_Header) == 20);
static_assert(sizeof(CITP_PINF_Header) == 24);
static_assert(sizeof(CITP_MSEX_Header) == 26);
static_assert(sizeof(CITP_MSEX_10_GETh) == 38);

// Little-endian numbers at any byte position of a message.
inline uint16_t citp_read16(const char* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t citp_read32(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
