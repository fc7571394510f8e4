#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utils/kvl_base64.h"

namespace {

std::vector<uint8_t> bytes_of(const wxString& decoded)
{
    std::vector<uint8_t> out;
    for (wxUniChar c : decoded) {
        EXPECT_LT(c.GetValue(), 256u);
        out.push_back(uint8_t(c.GetValue()));
    }
    return out;
}

std::string ascii(const wxString& s)
{
    return std::string(s.ToAscii().data());
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(ascii(kvl_base64::Encode(plain.data(), plain.size())), coded);
        bool ok = false;
        const std::vector<uint8_t> back =
            bytes_of(kvl_base64::Decode(wxString::FromAscii(coded.c_str()), &ok));
        EXPECT_TRUE(ok) << coded;
        EXPECT_EQ(std::string(back.begin(), back.end()), plain) << coded;
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = uint8_t(255 - i);
    const wxString coded = wxBase64::Encode(all.data(), all.size());
    EXPECT_EQ(coded.length(), 344u);
    EXPECT_EQ(bytes_of(wxBase64::Decode(coded)), all);
}

TEST(Base64, LongInputStaysOnOneLine)
{
    const std::vector<uint8_t> hundred(100, 0xA5);
    const wxString coded = kvl_base64::Encode(hundred.data(), hundred.size());
    EXPECT_EQ(coded.length(), 136u);
    EXPECT_EQ(coded.find('\n'), wxString::npos);
    EXPECT_EQ(coded.find('\r'), wxString::npos);
    EXPECT_TRUE(coded.EndsWith("="));
}

TEST(Base64, DecodeEndsAtFirstPaddingAndTakesUnpaddedTail)
{
    const std::pair<const char*, std::string> cases[] = {
        {"Zg==Zm9v", "f"},      // later groups are not read
        {"Zm8=Zm9v", "fo"},     // nor after padding in the fourth place
        {"Zg=x", "f"},          // the first "=" in the third place ends it
        {"Zg", "f"},            // unpadded last group of two
        {"Zm8", "fo"},          // and of three
        {"Zm9vYmFy", "foobar"}, // no padding needed
    };
    for (const auto& [coded, plain] : cases) {
        bool ok = false;
        const std::vector<uint8_t> back = bytes_of(kvl_base64::Decode(coded, &ok));
        EXPECT_TRUE(ok) << coded;
        EXPECT_EQ(std::string(back.begin(), back.end()), plain) << coded;
    }
}

TEST(Base64, InvalidInputGivesNothing)
{
    const wxString cases[] = {
        "Zm9v!",                            // outside the alphabet
        "Zm 9v",                            // white space is not Base64
        "Zm9v\nYmFy",                       // nor are line breaks
        "Z",                                // a lone character cannot make a byte
        "Zm9vY",                            // nor in the last group
        "=Zg=",                             // padding in the first place
        "Z===",                             // or the second
        "Zm-_",                             // the URL alphabet is not this one
        wxString::FromUTF8("Zm9v\xc3\xa9"), // non-ASCII
    };
    for (const wxString& c : cases) {
        bool ok = true;
        EXPECT_TRUE(kvl_base64::Decode(c, &ok).empty()) << c.utf8_str().data();
        EXPECT_FALSE(ok) << c.utf8_str().data();
    }
    bool ok = false;
    EXPECT_TRUE(kvl_base64::Decode(wxString(), &ok).empty());
    EXPECT_TRUE(ok);
}

// Decoding text given as its bytes follows the wide reader's rules exactly:
// the same bytes where it reads Base64, false where it does not.
TEST(Base64, BytesDecodeAsTheWideTextDoes)
{
    const char* texts[] = {
        "",          "SGVsbG8=", "SGVsbG8",          "SGVsbA==",    "SGVs",
        "S",         "SGVsb",    "SG=sbG8=",         "=GVs",        "SGVsbG8=trailing",
        "SGVs bG8=", "SGVs\n",   "SGVsbG8=\xc3\xa9", "\xc3\xa9GVs", "+/+/",
        "A===",
    };
    for (const char* t : texts) {
        bool ok = false;
        const std::vector<uint8_t> wide = bytes_of(kvl_base64::Decode(wxString::FromUTF8(t), &ok));
        std::string got = "left over";
        EXPECT_EQ(kvl_base64::DecodeBytes(t, std::strlen(t), got), ok) << t;
        if (ok)
            EXPECT_EQ(got, std::string(wide.begin(), wide.end())) << t;
    }
}
