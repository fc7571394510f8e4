/*
 * Checks a disk cache of shader texts from its key up to its folder. The key is computed from the
 * texts of five stages, and a file holds a format number, that key and the texts. Decoding
 * computes the key again, so a file is taken only if its content agrees with it. The folder tests
 * write and read such files below a temporary home, with the helpers here building bytes and odd
 * files independently of the cache's own writer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/kvl_test_support.h"
#include "utils/kvl_hash.h"
#include "utils/kvl_shadercache.h"

namespace fs = std::filesystem;

namespace {

// Texts fill the stages in order and the rest stay empty; an empty string skips a stage. There is
// no bounds check, so at most stage_count texts may be given.
glsl_shader_sources make_sources(std::initializer_list<std::string> texts)
{
    glsl_shader_sources s;
    size_t i = 0;
    for (const std::string& t : texts)
        s.text[i++] = t;
    return s;
}

// A file that cannot be opened gives an empty string.
std::string file_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lowest byte first whatever the host's byte order: 4010 is 0x0FAA and becomes AA 0F 00 00.
std::string u32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission bits; if the call fails the zeroed struct gives 0, which no test expects.
unsigned mode_of(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return unsigned(st.st_mode & 07777);
}

wxString wx_path(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

} // namespace

TEST(ShaderCacheKey, FiveEmptyTextsGiveTheFormatNumber)
{
    // The format number is the starting value, and empty stages add nothing to it.
    EXPECT_EQ(kvl_shadercache::key_of(glsl_shader_sources()), 4010u);
}

TEST(ShaderCacheKey, VertexStageHashesAsPlainMurmur)
{
    const std::string v = "void main() { gl_Position = gl_Vertex; }\n";
    EXPECT_EQ(kvl_shadercache::key_of(make_sources({v})), 4010u ^ MurmurHash2(v.data(), v.size(), 0));
}

// Keys that a plain XOR of per-stage hashes would make equal.
TEST(ShaderCacheKey, StagePositionTakesPart)
{
    const std::string a = "text A\n", b = "text B\n";
    EXPECT_NE(kvl_shadercache::key_of(make_sources({a, b})), kvl_shadercache::key_of(make_sources({b, a})));
    // Two equal hashes cancel under XOR, which would leave just the format number.
    EXPECT_NE(kvl_shadercache::key_of(make_sources({a, a})), 4010u);
    EXPECT_NE(kvl_shadercache::key_of(make_sources({a})), kvl_shadercache::key_of(make_sources({"", a})));
}

TEST(ShaderCacheKey, MasksAndShaderObjectsDoNotTakePart)
{
    glsl_shader_sources a = make_sources({"v", "f"});
    glsl_shader_sources b = a;
    // Sources that differ only in masks or GL shader objects must still find the same entry.
    b.mask[0] = "*.other";
    b.shader[1] = 77;
    EXPECT_EQ(kvl_shadercache::key_of(a), kvl_shadercache::key_of(b));
    EXPECT_TRUE(a.same_texts(b));
}

TEST(ShaderCacheSources, NewSourcesHaveStandardMasksAndNoShaders)
{
    glsl_shader_sources s;
    const std::vector<std::string> masks = {"*.kvv", "*.kvf", "*.kvtc", "*.kvte", "*.kvg"};
    for (size_t i = 0; i < glsl_shader_sources::stage_count; ++i) {
        EXPECT_TRUE(s.text[i].empty());
        EXPECT_EQ(s.mask[i], masks[i]);
        EXPECT_EQ(s.shader[i], 0u);
    }
}

TEST(ShaderCacheFile, LayoutIsFormatKeyAndLengthPrefixedTexts)
{
    const glsl_shader_sources s = make_sources({"ab", "", "c"});
    const uint32_t key = kvl_shadercache::key_of(s);
    // Eight bytes of header, five lengths of four bytes and three characters make 31 bytes. An
    // empty stage still writes its length of 0.
    const std::string expect = u32(4010) + u32(key) + u32(2) + "ab" + u32(0) + u32(1) + "c" + u32(0) + u32(0);
    EXPECT_EQ(kvl_shadercache::encode(key, s), expect);

    uint32_t back_key = 0;
    glsl_shader_sources back;
    ASSERT_TRUE(kvl_shadercache::decode(expect, back_key, back));
    EXPECT_EQ(back_key, key);
    EXPECT_TRUE(back.same_texts(s));
    // Masks are not stored, so decoded sources carry the standard ones.
    EXPECT_EQ(back.mask[0], "*.kvv");
}

TEST(ShaderCacheFile, NonAsciiTextsRoundTripAsUtf8)
{
    // The umlaut and the sharp s take two bytes each in UTF-8 and the euro sign three, so a length
    // counted in characters would fall short.
    const glsl_shader_sources s = make_sources({"// Gr\u00fc\u00dfe\n", "\u20ac\n"});
    const uint32_t key = kvl_shadercache::key_of(s);
    uint32_t back_key = 0;
    glsl_shader_sources back;
    ASSERT_TRUE(kvl_shadercache::decode(kvl_shadercache::encode(key, s), back_key, back));
    EXPECT_TRUE(back.same_texts(s));
}

// Every way a file can be other than what the cache wrote for its texts.
TEST(ShaderCacheFile, UntrustworthyBytesAreRejected)
{
    // Offsets used below: the format is at 0, the key at 4, the length of the first text at 8 and
    // its first character at 12.
    const glsl_shader_sources s = make_sources({"vertex\n", "fragment\n"});
    const uint32_t key = kvl_shadercache::key_of(s);
    const std::string good = kvl_shadercache::encode(key, s);
    std::string other_format = good;
    other_format[0] = char(0xAB);
    std::string wrong_key = good;
    wrong_key[4] ^= 1;
    std::string huge_length = good;
    huge_length.replace(8, 4, u32(0xFFFFFFF0u));
    std::string changed_text = good;
    // The length stays right, so only computing the key again can reveal this change.
    changed_text[12] = 'V';

    struct bad_case {
        const char* what;
        std::string bytes;
    };
    // The last four bytes of the good file are the length of the empty fifth text, so dropping two
    // cuts into it. Fourteen bytes end after "ve" of the first text.
    const std::vector<bad_case> cases = {
        {"empty", ""},
        {"only the format", u32(4010)},
        {"other format number", other_format},
        {"key of other texts", wrong_key},
        {"length beyond the end", huge_length},
        {"ends inside the fifth length", good.substr(0, good.size() - 2)},
        {"ends inside a text", good.substr(0, 14)},
        {"bytes after the fifth text", good + "x"},
        {"texts changed under the key", changed_text},
    };
    for (const bad_case& c : cases) {
        // Marker values: a failed decode must leave both outputs as they were.
        uint32_t k = 123;
        glsl_shader_sources out = make_sources({"untouched"});
        EXPECT_FALSE(kvl_shadercache::decode(c.bytes, k, out)) << c.what;
        EXPECT_EQ(k, 123u) << c.what;
        EXPECT_EQ(out.text[0], "untouched") << c.what;
    }
}

// Nothing creates dir here; a test does so itself or leaves it to write_entry or read_folder. home
// must come before dir, whose initialiser uses it.
class ShaderCacheFolder : public ::testing::Test {
protected:
    kvl_test::temp_home home;
    fs::path dir = home.path() / "cache" / "kvl_shadercache";
};

TEST_F(ShaderCacheFolder, FolderIsBelowTheUserLocalDataFolder)
{
    EXPECT_EQ(kvl_shadercache::folder(), wx_path(home.path() / ".korvalith" / "kvl_shadercache"));
    EXPECT_EQ(kvl_shadercache::file_name(4010), "4010.kvl_shadercache");
    // This key is above 2147483647, so a name formatted from a signed 32-bit number would come out
    // negative.
    EXPECT_EQ(kvl_shadercache::file_name(4000000000u), "4000000000.kvl_shadercache");
}

TEST_F(ShaderCacheFolder, WrittenFilesArePrivateAndWhole)
{
    const glsl_shader_sources s = make_sources({"v\n", "f\n"});
    const uint32_t key = kvl_shadercache::key_of(s);
    ASSERT_TRUE(kvl_shadercache::write_entry(wx_path(dir), key, s));
    const fs::path file = dir / ("" + std::to_string(key) + ".kvl_shadercache");
    EXPECT_EQ(file_bytes(file), kvl_shadercache::encode(key, s));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);

    // Writing again replaces the file and leaves no temporary files behind.
    ASSERT_TRUE(kvl_shadercache::write_entry(wx_path(dir), key, s));
    // The iterator lists hidden files too, so a leftover with a leading dot would be counted.
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, 1u);
}

TEST_F(ShaderCacheFolder, AFolderLeftWideIsNarrowed)
{
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    const glsl_shader_sources s = make_sources({"v\n"});
    ASSERT_TRUE(kvl_shadercache::write_entry(wx_path(dir), kvl_shadercache::key_of(s), s));
    EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(ShaderCacheFolder, ReadingTakesOnlyFilesNamedByTheirOwnKey)
{
    const glsl_shader_sources a = make_sources({"a vertex\n", "a fragment\n"});
    const glsl_shader_sources b = make_sources({"b vertex\n"});
    const glsl_shader_sources c = make_sources({"c vertex\n", "", "", "", "c geometry\n"});
    const uint32_t ka = kvl_shadercache::key_of(a), kb = kvl_shadercache::key_of(b),
                   kc = kvl_shadercache::key_of(c);
    ASSERT_TRUE(kvl_shadercache::write_entry(wx_path(dir), ka, a));
    ASSERT_TRUE(kvl_shadercache::write_entry(wx_path(dir), kc, c));

    // A file named by one key that holds the texts of another, a file of another
    // format, a hidden one, a link to a file elsewhere, a folder and a file of
    // another extension.
    const std::string a_bytes = kvl_shadercache::encode(ka, a);
    // The bytes decode without error; only the name disagrees with the key inside.
    write_bytes(dir / "12345.kvl_shadercache", a_bytes);
    std::string other_format = a_bytes;
    // Clears the 0x0F of 0x0FAA, which makes the format number 170.
    other_format[1] = 0;
    const fs::path foreign = dir / "777.kvl_shadercache";
    write_bytes(foreign, other_format);
    write_bytes(dir / (".1.kvl_shadercache"), kvl_shadercache::encode(kb, b));
    const fs::path outside = home.path() / "elsewhere";
    // The texts of b appear only in places that must be skipped, so accepting any of them would
    // raise the count above two.
    write_bytes(outside, kvl_shadercache::encode(kb, b));
    // Name and content both match the key, so being a link is the only ground for skipping it.
    fs::create_symlink(outside, dir / (std::to_string(kb) + ".kvl_shadercache"));
    fs::create_directory(dir / "2.kvl_shadercache");
    write_bytes(dir / (std::to_string(kb) + ".txt"), kvl_shadercache::encode(kb, b));

    const std::vector<kvl_shadercache::entry> got = kvl_shadercache::read_folder(wx_path(dir));
    ASSERT_EQ(got.size(), 2u);
    // Name order: the listing does not depend on the file system's order.
    const bool a_first = std::to_string(ka) < std::to_string(kc);
    // Names compare as text, not as numbers: "10" comes before "9".
    EXPECT_EQ(got[0].key, a_first ? ka : kc);
    EXPECT_EQ(got[1].key, a_first ? kc : ka);
    for (const auto& e : got)
        EXPECT_TRUE(e.sources.same_texts(e.key == ka ? a : c));
    // Skipped files stay where they are.
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(dir / "12345.kvl_shadercache"));
}

TEST_F(ShaderCacheFolder, ReadingAMissingFolderCreatesItEmpty)
{
    EXPECT_TRUE(kvl_shadercache::read_folder(wx_path(dir)).empty());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(ShaderCacheFolder, AnOversizedFileIsNotRead)
{
    glsl_shader_sources big;
    // The text alone reaches the limit, and the header and lengths add 28 bytes. Writing still
    // succeeds, because the limit is applied on reading.
    big.text[0].assign(kvl_shadercache::max_file_bytes, 'x');
    const uint32_t key = kvl_shadercache::key_of(big);
    ASSERT_TRUE(kvl_shadercache::write_entry(wx_path(dir), key, big));
    EXPECT_TRUE(kvl_shadercache::read_folder(wx_path(dir)).empty());
}
