#pragma once
// Effect packs made by a test: a zip archive of named entries ("effects/a.kvf",
// "textures/noise.png"), in the order given, and the small stage texts most
// tests need. A PNG of one colour for pack textures. Crafted packs, written
// byte by byte, carry names and Unix modes no archiver would write (absolute,
// "..", backslashes, links, devices) and may lie about their CRC.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

namespace kvl_test {

using pack_entries = std::vector<std::pair<std::string, std::string>>;

// False when the archive could not be written whole.
inline bool write_fxpack(const std::string& path, const pack_entries& entries)
{
    wxFFileOutputStream file(wxString::FromUTF8(path.c_str()));
    if (!file.IsOk())
        return false;
    wxZipOutputStream zip(file);
    for (const auto& [name, content] : entries) {
        if (!zip.PutNextEntry(wxString::FromUTF8(name.c_str())))
            return false;
        zip.Write(content.data(), content.size());
    }
    return zip.Close() && file.Close();
}

// The vertex stage every test pack uses: the quad and texture unit 0's coordinates.
inline const char* pass_vertex_stage()
{
    return "#version 120\n"
           "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_ModelViewProjectionMatrix * "
           "gl_Vertex; }\n";
}

// A fragment stage: `declarations` then main() { `body` }.
inline std::string fragment_stage(const std::string& declarations, const std::string& body)
{
    return "#version 120\n" + declarations + "\nvoid main() {\n" + body + "\n}\n";
}

// A pack of a vertex and a fragment stage.
inline bool write_simple_fxpack(const std::string& path, const std::string& fragment)
{
    return write_fxpack(path, {{"effects/pass.kvv", pass_vertex_stage()}, {"effects/pass.kvf", fragment}});
}

// PNG bytes of a w x h picture of one colour.
inline std::string png_of(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage img(w, h);
    img.SetRGB(wxRect(0, 0, w, h), r, g, b);
    wxMemoryOutputStream out;
    img.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// One entry of a crafted pack: stored uncompressed under exactly `name`.
struct crafted_entry {
    std::string name;
    std::string content;
    // The Unix mode with its type bits (0100644 a file, 0120777 a link, 020644 a
    // character device); 0: made by DOS, no mode.
    uint32_t unix_mode = 0100644;
    // Stores a CRC one off the right one.
    bool wrong_crc = false;
};

inline uint32_t crc32_of(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (const unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The bytes of a zip archive of the entries, in order.
inline std::string crafted_fxpack(const std::vector<crafted_entry>& entries)
{
    std::string out, central;
    const auto u16 = [](std::string& s, uint32_t v) {
        s += char(v & 0xff);
        s += char((v >> 8) & 0xff);
    };
    const auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, v & 0xffff);
        u16(s, v >> 16);
    };
    for (const crafted_entry& e : entries) {
        const uint32_t crc = crc32_of(e.content) + (e.wrong_crc ? 1u : 0u);
        const uint32_t offset = uint32_t(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0); // flags
        u16(out, 0); // stored
        u16(out, 0);
        u16(out, 0x21); // time, date
        u32(out, crc);
        u32(out, uint32_t(e.content.size()));
        u32(out, uint32_t(e.content.size()));
        u16(out, uint32_t(e.name.size()));
        u16(out, 0);
        out += e.name;
        out += e.content;
        u32(central, 0x02014b50);
        u16(central, e.unix_mode ? (3u << 8 | 20u) : 20u);
        u16(central, 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, uint32_t(e.content.size()));
        u32(central, uint32_t(e.content.size()));
        u16(central, uint32_t(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, e.unix_mode << 16);
        u32(central, offset);
        central += e.name;
    }
    const uint32_t central_at = uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, uint32_t(entries.size()));
    u16(out, uint32_t(entries.size()));
    u32(out, uint32_t(central.size()));
    u32(out, central_at);
    u16(out, 0);
    return out;
}

// A small valid pack whose stage texts name `version`, so two packs differ.
inline std::string versioned_fxpack(int version)
{
    const std::string body = "gl_FragColor = vec4(" + std::to_string(version % 10) + ".0 / 10.0);";
    return crafted_fxpack({{"effects/pass.kvv", pass_vertex_stage()},
                           {"effects/pass.kvf", fragment_stage("// version " + std::to_string(version), body)}});
}

} // namespace kvl_test
