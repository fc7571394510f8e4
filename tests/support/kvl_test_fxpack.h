#pragma once
// Effect packs made by a test: a zip archive of named entries ("effects/a.kvf",
// "textures/noise.png"), in the order given, and the small stage texts most
// tests need. A PNG of one colour for pack textures.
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

} // namespace kvl_test
