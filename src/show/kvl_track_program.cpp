/*
 * Builds GLSL source by joining strings. For compositing, fragment_text declares the inputs of
 * each occupied slot and then chains one blend statement per slot, filled in by giveLayercode, on
 * a running colour c. vertex_text supplies the matching texture coordinates, so both must be given
 * the same slot count. The wipe pair is independent of the slots.
 */
#include "show/kvl_track_program.h"

wxString kvl_track_program::giveLayerUniforms(unsigned slot)
{
    return wxString::Format("uniform sampler2D L%u;\nuniform float opacityL%u;\n", slot, slot);
}

wxString kvl_track_program::giveLayercode(const wxArrayString& codes, unsigned mode, unsigned slot,
                                          const wxString& prefix, const wxString& suffix,
                                          const wxString& buffer)
{
    if (codes.empty())
        return wxString();
    // A mode of 7 in a table of 5 takes index 4. A negative mode cast to unsigned becomes huge and
    // ends there too.
    const size_t index = mode < codes.size() ? mode : codes.size() - 1;
    wxString code = codes[index];
    // For slot 2 with empty prefix and suffix this is "texture2D(L2,tex_coord[2].xy)"; the two
    // strings wrap the coordinate, for example in a function call.
    const wxString layer_colour = wxString::Format("texture2D(L%u,", slot) + prefix +
                                  wxString::Format("tex_coord[%u].xy", slot) + suffix + ")";
    code.Replace("BUFCOL", buffer, true);
    code.Replace("LAYCOL", layer_colour, true);
    code.Replace("OPACITY", wxString::Format("opacityL%u", slot), true);
    return code;
}

wxString kvl_track_program::fragment_text(unsigned slot_count, const std::vector<int>& slot_modes,
                                          const wxArrayString& codes)
{
    const auto occupied = [&](unsigned i) { return i < slot_modes.size() && slot_modes[i] != empty_slot; };
    wxString f = wxString::Format("varying vec4 tex_coord[%u];\n", slot_count);
    for (unsigned i = 0; i < slot_count; ++i)
        if (occupied(i))
            f += giveLayerUniforms(i);
    f += "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n";
    // Slot 0 blends first, so higher slots lie on top; changing the order changes the picture.
    for (unsigned i = 0; i < slot_count; ++i)
        if (occupied(i))
            f += "\t" + giveLayercode(codes, unsigned(slot_modes[i]), i, wxString(), wxString(), "c") + "\n";
    f += "\tgl_FragColor = c;\n}\n\n";
    return f;
}

wxString kvl_track_program::vertex_text(unsigned slot_count)
{
    wxString v =
        wxString::Format("uniform mat4 tex_mat[%u];\nvarying vec4 tex_coord[%u];\n", slot_count, slot_count);
    v += "void main(void){\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n";
    // Empty slots get a coordinate too, so matrix and varying indices stay equal to slot numbers.
    for (unsigned i = 0; i < slot_count; ++i)
        v += wxString::Format("tex_coord[%u] = tex_mat[%u] * gl_MultiTexCoord0;\n", i, i);
    v += "} //vertexshader end\n";
    return v;
}

wxString kvl_track_program::wipe_vertex_text()
{
    return "\t\t\t\tvoid main(void)\t\t\t\t{\t\t\t\tgl_Position= gl_ModelViewProjectionMatrix * "
           "gl_Vertex;\t\t\t\tgl_TexCoord[0]= gl_MultiTexCoord0;\t\t\t\t}\t\t\t\t";
}

wxString kvl_track_program::wipe_fragment_text(const wxString& library, const wxString& name)
{
    // The library comes first because GLSL needs functions declared before use. The name is pasted
    // in unchanged: "Slide" calls coord_Slide and color_Slide, which the library must define.
    return library +
           "\t\tuniform float opacity;\t\tuniform sampler2D track_texture;\t\tvoid main(void){\t\t" +
           "\t\tvec4 c = texture2D(track_texture,coord_" + name +
           "(opacity,gl_TexCoord[0].xy));\t\tc *= color_" + name + "(opacity, gl_TexCoord[0].xy, c);\t\t" +
           "\t\tgl_FragData[0] = c;\t\t}\t\t";
}
