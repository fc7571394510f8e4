// The texts of the generated track programs and the two mode tables they are
// built from: which slots declare what, blend codes chosen and filled in, the
// table formats, and a table file that is missing.
#include "show/kvl_track_modetables.h"
#include "show/kvl_track_program.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Mode value that marks a slot without a layer.
constexpr int E = kvl_track_program::empty_slot;

// The index of a string in the list is the mode number that selects it.
wxArrayString codes(std::initializer_list<const char*> list)
{
    wxArrayString a;
    for (const char* c : list)
        a.Add(c);
    return a;
}

// Counts matches that do not overlap, as the search goes on behind each match. The searched text
// must not be empty, or the position would never advance.
size_t occurrences(const wxString& text, const wxString& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != wxString::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

TEST(TrackProgram, FragmentDeclaresAndBlendsOnlyOccupiedSlotsInSlotOrder)
{
    // Mode 0 uses the opacity and mode 1 does not, yet an occupied slot declares its opacity
    // uniform in both cases.
    const wxArrayString table = codes({"BUFCOL = LAYCOL * OPACITY;", "BUFCOL += LAYCOL;"});
    struct row {
        const char* what;
        std::vector<int> modes;
        std::vector<unsigned> occupied;
    };
    // The position in modes is the slot and the number there its mode; occupied lists the slots
    // that should appear in the text. Slots past the end of a short list count as empty, so {1}
    // with four slots fills slot 0 only.
    const row rows[] = {
        {"no layer", {E, E, E, E}, {}},
        {"slots 0 and 2", {0, E, 1, E}, {0, 2}},
        {"only the top slot", {E, E, E, 1}, {3}},
        {"fewer modes than slots", {1}, {0}},
        {"modes beyond the slot count are ignored", {E, E, E, E, 0, 0}, {}},
    };
    for (const row& r : rows) {
        const wxString f = kvl_track_program::fragment_text(4, r.modes, table);
        EXPECT_TRUE(f.StartsWith("varying vec4 tex_coord[4];\n")) << r.what;
        EXPECT_TRUE(f.EndsWith("\tgl_FragColor = c;\n}\n\n")) << r.what;
        EXPECT_NE(f.find("\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"), wxString::npos) << r.what;
        // The three totals rule out text for empty slots, which the search for each expected slot
        // below would not notice.
        EXPECT_EQ(occurrences(f, "uniform sampler2D"), r.occupied.size()) << r.what;
        EXPECT_EQ(occurrences(f, "uniform float opacityL"), r.occupied.size()) << r.what;
        EXPECT_EQ(occurrences(f, "texture2D("), r.occupied.size()) << r.what;
        size_t last = 0;
        for (unsigned slot : r.occupied) {
            const wxString decl =
                wxString::Format("uniform sampler2D L%u;\nuniform float opacityL%u;\n", slot, slot);
            EXPECT_NE(f.find(decl), wxString::npos) << r.what << " slot " << slot;
            const size_t statement = f.find(wxString::Format("texture2D(L%u,tex_coord[%u].xy)", slot, slot));
            ASSERT_NE(statement, wxString::npos) << r.what << " slot " << slot;
            // Each statement works on the colour left by the one before, so slot order is stacking
            // order. Comparing text positions proves it: slot 2 must be sampled later in the text
            // than slot 0.
            EXPECT_GT(statement, last) << r.what << ": slot order";
            last = statement;
        }
    }
    // The exact text of the sparse case.
    EXPECT_EQ(kvl_track_program::fragment_text(3, {0, E, 1}, table),
              "varying vec4 tex_coord[3];\n"
              "uniform sampler2D L0;\nuniform float opacityL0;\n"
              "uniform sampler2D L2;\nuniform float opacityL2;\n"
              "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
              "\tc = texture2D(L0,tex_coord[0].xy) * opacityL0;\n"
              "\tc += texture2D(L2,tex_coord[2].xy);\n"
              "\tgl_FragColor = c;\n}\n\n");
}

// The vertex text depends on the slot count alone, so filling or emptying a slot changes only the
// fragment text.
TEST(TrackProgram, VertexTextWritesEverySlotOccupiedOrNot)
{
    EXPECT_EQ(kvl_track_program::vertex_text(2),
              "uniform mat4 tex_mat[2];\nvarying vec4 tex_coord[2];\n"
              "void main(void){\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
              "tex_coord[0] = tex_mat[0] * gl_MultiTexCoord0;\n"
              "tex_coord[1] = tex_mat[1] * gl_MultiTexCoord0;\n"
              "} //vertexshader end\n");
    EXPECT_EQ(occurrences(kvl_track_program::vertex_text(0), "tex_coord["), 1u); // only the declaration
}

// The mode picks a table entry, limited to the last one, and then BUFCOL, LAYCOL and OPACITY are
// replaced by the buffer name, the texture read of the slot and its opacity uniform.
TEST(TrackProgram, LayerCodeChoosesAndFillsTheBlendStatement)
{
    // The last entry holds each placeholder twice, so a replacement that stops at the first match
    // would show.
    const wxArrayString five = codes({"A(BUFCOL);", "B(BUFCOL);", "C(BUFCOL);", "D(BUFCOL);",
                                      "BUFCOL=BUFCOL+LAYCOL*OPACITY-LAYCOL*OPACITY+BUFCOL;"});
    // The table is held by reference. The temporary list in the prefix row still lives as long as
    // rows, because brace initialisation of an aggregate extends its life.
    struct row {
        const char* what;
        const wxArrayString& table;
        unsigned mode, slot;
        const char* prefix;
        const char* suffix;
        const char* want;
    };
    const wxArrayString empty;
    // With five entries, mode 7 is limited to index 4. The largest unsigned value is tried because
    // it would become -1 in a signed comparison and slip under the limit.
    const row rows[] = {
        {"first mode", five, 0, 1, "", "", "A(c);"},
        {"mode beyond the table takes the last", five, 7, 0, "", "",
         "c=c+texture2D(L0,tex_coord[0].xy)*opacityL0-texture2D(L0,tex_coord[0].xy)*opacityL0+c;"},
        {"the largest unsigned mode", five, 0xFFFFFFFFu, 2, "", "",
         "c=c+texture2D(L2,tex_coord[2].xy)*opacityL2-texture2D(L2,tex_coord[2].xy)*opacityL2+c;"},
        {"every placeholder of slot 3", five, 4, 3, "", "",
         "c=c+texture2D(L3,tex_coord[3].xy)*opacityL3-texture2D(L3,tex_coord[3].xy)*opacityL3+c;"},
        {"prefix and suffix wrap the coordinate", codes({"BUFCOL=LAYCOL;"}), 0, 1, "p(", ")",
         "c=texture2D(L1,p(tex_coord[1].xy));"},
        {"an empty table gives no statement", empty, 0, 0, "", "", ""},
        {"an empty table with a large mode", empty, 9, 5, "", "", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_track_program::giveLayercode(r.table, r.mode, r.slot, r.prefix, r.suffix, "c"), r.want)
            << r.what;
    // A slot number of two digits has to appear whole in both names.
    EXPECT_EQ(kvl_track_program::giveLayerUniforms(12),
              "uniform sampler2D L12;\nuniform float opacityL12;\n");
}

// The uniforms depend on the slot being occupied and not on the table. Each of the two slots then
// leaves a line of just a tab, the place where its statement would be.
TEST(TrackProgram, EmptyBlendTableLeavesOccupiedSlotsWithoutStatements)
{
    const wxString f = kvl_track_program::fragment_text(2, {0, 3}, wxArrayString());
    EXPECT_EQ(occurrences(f, "uniform sampler2D"), 2u);
    EXPECT_EQ(occurrences(f, "texture2D("), 0u);
    EXPECT_EQ(occurrences(f, "\t\n"), 2u);
}

// The mode's name is pasted into two function names: coord_ bends the coordinate before the track
// is sampled, color_ scales the result afterwards. The library text comes first because GLSL needs
// a function declared before its call.
TEST(TrackProgram, WipePreviewReadsTheTrackThroughTheNamedMode)
{
    const wxString f = kvl_track_program::wipe_fragment_text("LIB\n", "Fade");
    EXPECT_TRUE(f.StartsWith("LIB\n\t\tuniform float opacity;\t\tuniform sampler2D track_texture;"));
    EXPECT_NE(f.find("texture2D(track_texture,coord_Fade(opacity,gl_TexCoord[0].xy))"), wxString::npos);
    EXPECT_NE(f.find("c *= color_Fade(opacity, gl_TexCoord[0].xy, c);"), wxString::npos);
    EXPECT_TRUE(f.EndsWith("\t\tgl_FragData[0] = c;\t\t}\t\t"));
    EXPECT_NE(kvl_track_program::wipe_vertex_text().find("gl_TexCoord[0]= gl_MultiTexCoord0;"),
              wxString::npos);
}

TEST(TrackModeTables, BlendTableLines)
{
    kvl_track_modetables t;
    // The first line is skipped. In the others the code runs up to and including the first
    // semicolon, two characters are dropped, and the rest is the name. So
    // "A;B;xxName;with;semicolons" gives "A;", drops "B;" and keeps "xxName;with;semicolons".
    t.parse_blend_table("BUFCOL = first line is never a mode;//X\n"
                        "BUFCOL = LAYCOL;//Normal\r\n"
                        "\n"
                        "// a comment\n"
                        "NoSemicolonLine\n"
                        "A;B;xxName;with;semicolons\n"
                        "short;\n"
                        "BUFCOL = LAYCOL * OPACITY;  Spaced");
    // Eight lines give five modes: the first, the blank and the comment line are left out. A line
    // without a semicolon has empty code and still loses its first two characters, so
    // "NoSemicolonLine" becomes "SemicolonLine".
    const std::vector<std::pair<const char*, const char*>> want = {
        {"BUFCOL = LAYCOL;", "Normal"},           {"", "SemicolonLine"},
        {"A;", "xxName;with;semicolons"},         {"short;", ""},
        {"BUFCOL = LAYCOL * OPACITY;", "Spaced"},
    };
    // Codes and names are parallel lists, and both sizes are asserted before the loop indexes
    // them.
    ASSERT_EQ(t.blendmode_codes.size(), want.size());
    ASSERT_EQ(t.blendmode_names.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t.blendmode_codes[i], want[i].first) << i;
        EXPECT_EQ(t.blendmode_names[i], want[i].second) << i;
    }
}

TEST(TrackModeTables, WipeTableLines)
{
    kvl_track_modetables t;
    // The first line is skipped even when it looks like a mode. Later "//--" lines give names,
    // with a leading space kept; other comments and blank lines are dropped, and the remaining
    // lines form the library, with "\r\n" turned into "\n".
    t.parse_wipe_table("//--NotAMode first line\n"
                       "//--Fade\n"
                       "vec2 coord_Fade(float v, vec2 tc) { return tc; }\n"
                       "// a comment\n"
                       "\n"
                       "//-- Spaced Name\n"
                       "float color_Fade(float v, vec2 tc, vec4 c) { return v; }\r\n");
    ASSERT_EQ(t.wipemode_names.size(), 2u);
    EXPECT_EQ(t.wipemode_names[0], "Fade");
    EXPECT_EQ(t.wipemode_names[1], " Spaced Name");
    EXPECT_EQ(t.wipemode_library, "vec2 coord_Fade(float v, vec2 tc) { return tc; }\n"
                                  "float color_Fade(float v, vec2 tc, vec4 c) { return v; }\n");
}

TEST(TrackModeTables, ByteOrderMarksAndEmptyFiles)
{
    kvl_track_modetables t;
    t.parse_wipe_table("\xEF\xBB\xBFheader\n//--Fade\n");
    ASSERT_EQ(t.wipemode_names.size(), 1u);
    EXPECT_EQ(t.wipemode_names[0], "Fade");
    // UTF-16LE with its mark: "h\n//--W\n".
    const std::string utf16("\xFF\xFEh\0\n\0/\0/\0-\0-\0W\0\n\0", 18);
    // The length 18 is given because the text holds zero bytes that would end a plain literal: 2
    // bytes of mark and 8 characters of 2 bytes each.
    t.parse_wipe_table(utf16);
    // Still one name after a second parse, so parsing replaces the list and does not add to it.
    ASSERT_EQ(t.wipemode_names.size(), 1u);
    EXPECT_EQ(t.wipemode_names[0], "W");
    t.parse_blend_table("");
    EXPECT_TRUE(t.blendmode_codes.empty());
    t.parse_blend_table("only a first line;//Normal");
    EXPECT_TRUE(t.blendmode_codes.empty());
}

TEST(TrackModeTables, ShippedTablesDefineEveryMode)
{
    kvl_track_modetables t;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    t.read_resource_files();
    EXPECT_TRUE(log.errors().empty());
    ASSERT_GE(t.blendmode_codes.size(), 2u);
    EXPECT_EQ(t.blendmode_names[0], "Normal");
    // The layer's alpha weights the mix while the buffer's own alpha is kept. The generated
    // program starts with alpha 1.0, so this mode leaves the track opaque.
    EXPECT_EQ(t.blendmode_codes[0],
              "BUFCOL = vec4(mix(BUFCOL.rgb, LAYCOL.rgb, LAYCOL.a * OPACITY), BUFCOL.a);");
    for (size_t i = 0; i < t.blendmode_codes.size(); ++i) {
        EXPECT_TRUE(t.blendmode_codes[i].StartsWith("BUFCOL = ")) << i;
        EXPECT_TRUE(t.blendmode_codes[i].EndsWith(";")) << i;
        EXPECT_FALSE(t.blendmode_names[i].empty()) << i;
    }
    ASSERT_GE(t.wipemode_names.size(), 2u);
    // A listed name without both functions would give a preview program that calls something
    // undefined. The return type of color_ is left out of the search.
    for (const wxString& name : t.wipemode_names) {
        EXPECT_NE(t.wipemode_library.find("vec2 coord_" + name + "(float v, vec2 tc)"), wxString::npos)
            << name;
        EXPECT_NE(t.wipemode_library.find("color_" + name + "(float v, vec2 tc, vec4 c)"), wxString::npos)
            << name;
    }
}

TEST(TrackModeTables, MissingFilesAreReportedAndLeaveEmptyLists)
{
    kvl_test::temp_dir dir;
    kvl_track_modetables t;
    // Filled first, so the empty lists at the end show that a failed read also clears what an
    // earlier one had loaded.
    t.parse_blend_table("x\nBUFCOL = LAYCOL;//Normal\n");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    t.read_files(wxString::FromUTF8((dir.path() / "nowipe.txt").string()),
                 wxString::FromUTF8((dir.path() / "noblend.txt").string()));
    EXPECT_EQ(log.count(wxLOG_Error, kvl_track_modetables::wipe_missing_message), 1u);
    EXPECT_EQ(log.count(wxLOG_Error, kvl_track_modetables::blend_missing_message), 1u);
    EXPECT_TRUE(t.wipemode_names.empty());
    EXPECT_TRUE(t.wipemode_library.empty());
    EXPECT_TRUE(t.blendmode_codes.empty());
    EXPECT_TRUE(t.blendmode_names.empty());
}
