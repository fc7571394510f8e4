#include "render/kvl_mixprogram.h"

kvl_mix_program_text kvl_make_mix_program_text(const wxString& wipe_source,
                                               const std::vector<wxString>& modes)
{
    kvl_mix_program_text t;
    const size_t n = modes.size();
    wxString& v = t.vertex;
    v << "void main(void)\n"
      << "{\n"
      << "gl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n"
      << "gl_FrontColor = gl_Color;\n";
    for (size_t j = 0; j < n; ++j)
        v << "gl_TexCoord[" << j << "] = gl_MultiTexCoord" << j << ";\n";
    v << "} //vertexshader end\n";

    wxString& f = t.fragment;
    f << wipe_source;
    for (size_t j = 0; j < n; ++j)
        f << "uniform sampler2D TSAMP" << j << ";\n"
          << "uniform float TSTAT" << j << ";\n";
    f << "void main(void)\n"
      << "{\n";
    for (size_t j = 0; j < n; ++j) {
        const wxString& m = modes[j];
        f << "\tvec4 c" << j << " = texture2D(TSAMP" << j << ",coord_" << m << "(TSTAT" << j
          << ",gl_TexCoord[0].xy));\n";
        f << "\tc" << j << " *= color_" << m << "(TSTAT" << j << ", gl_TexCoord[0].xy,c" << j << ");\n";
    }
    if (n == 0) {
        f << "\tvec4 outcol = vec4(0.0);\n";
    } else {
        f << "\tvec4 outcol = gl_Color * (c0";
        for (size_t j = 1; j < n; ++j)
            f << " + c" << j;
        f << ");\n";
        // Each track is an opaque picture and the sum already weighs it by
        // its fader: the mix is that picture over black, opaque. An alpha of
        // the weights would have every later pass apply the fader once more.
        f << "\toutcol.a = 1.0;\n";
    }
    f << "gl_FragData[0] = outcol;\n"
      << "}\n";
    return t;
}
