// The shader source cache outlives a program killed while it writes an entry:
// every entry on disk is whole, the one being written is there whole or not at
// all, and the next run reads nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_shadercache.h"

namespace fs = std::filesystem;

namespace {

const std::string kExtension = ".kvl_shadercache";

// Program n of the run; even ones are short, odd ones long, so a file of one
// with parts of another cannot decode.
glsl_shader_sources program_of(int n)
{
    glsl_shader_sources s;
    s.text[0] =
        "#version 120\n// program " + std::to_string(n) + "\nvoid main() { gl_Position = gl_Vertex; }\n";
    s.text[1] = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    if (n % 2)
        for (int i = 0; i < 300; ++i)
            s.text[1] += "// padding line " + std::to_string(i) + " of program " + std::to_string(n) + "\n";
    return s;
}

wxString wx_path(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

} // namespace

// Version n of the cache holds programs 0 to n: each save adds the next one.
TEST(ShaderCacheKilledWhileWriting, EveryKillLeavesWholeEntriesOnly)
{
    kvl_test::temp_home home;
    const fs::path dir = home.path() / "cache" / "kvl_shadercache";
    kvl_test::saved_document doc;
    doc.folder = dir;
    doc.is_document = [](const std::string& name) {
        return !name.empty() && name[0] != '.' && name.size() > kExtension.size() &&
               name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
    };
    doc.save = [&dir](int n) {
        const glsl_shader_sources s = program_of(n);
        return kvl_shadercache::write_entry(wx_path(dir), kvl_shadercache::key_of(s), s);
    };
    doc.read = [&dir]() -> std::optional<int> {
        const std::vector<kvl_shadercache::entry> entries = kvl_shadercache::read_folder(wx_path(dir));
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir))
            files += e.path().filename().string()[0] == '.' ? 0 : 1;
        if (entries.empty() || entries.size() != files)
            return std::nullopt; // a file the next run would skip
        for (size_t n = 0; n < entries.size(); ++n) {
            const glsl_shader_sources s = program_of(int(n));
            bool found = false;
            for (const auto& e : entries)
                found = found || (e.key == kvl_shadercache::key_of(s) && e.sources.same_texts(s));
            if (!found)
                return std::nullopt;
        }
        return int(entries.size()) - 1;
    };
    kvl_test::kill_options options;
    // The folder grows by one entry per save and is read whole after each kill.
    options.kills = 150;
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc, options);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a write short";
}
