#include "render/kvl_render.h"

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_widgetresolver.h"

kvl_render::kvl_render()
{
    addChild("Opacity", opacity);
    opacity.setValue(1.0f);
    opacity.setResetValue(1.0f);
    if (tr) {
        wipemode_names = tr->getWipeModeNames();
        wipemode_library = tr->getWipeModeLibrary();
    }
    kvl_track::wipemode_changed_hook = [this] { mix_program_dirty = 1; };
    // The output's opacity is the last bound of every clip's audio level.
    kvl_clip::output_opacity = [this] { return double(getOpacity()); };
}

kvl_render::~kvl_render()
{
    kvl_clip::output_opacity = nullptr;
    kvl_track::wipemode_changed_hook = nullptr;
}

void kvl_render::render_frame()
{
    if (!tr)
        return;
    for (size_t t = 0; t < tr->tracks.size(); ++t)
        if (tr->tracks[t])
            for (kvl_wptr<kvl_layer>& layer : tr->tracks[t]->slots)
                if (layer)
                    layer->updatecliptex();
    for (size_t t = 0; t < tr->tracks.size(); ++t)
        if (tr->tracks[t])
            tr->tracks[t]->updatetracktexture();
    mix();
}

wxString kvl_render::mix_fragment_text(const wxString& library, const wxArrayString& known,
                                       const std::vector<wxString>& modes)
{
    wxString f = library;
    for (size_t i = 0; i < modes.size(); ++i)
        f += wxString::Format("uniform sampler2D TSAMP%u;\nuniform float TSTAT%u;\n", unsigned(i),
                              unsigned(i));
    f += "uniform float opacity;\nvoid main(void){\n\tvec2 tc = gl_TexCoord[0].xy;\n\tvec4 m = vec4(0.0);\n";
    for (size_t i = 0; i < modes.size(); ++i) {
        const unsigned n = unsigned(i);
        if (known.Index(modes[i]) != wxNOT_FOUND && !modes[i].empty())
            f += wxString::Format("\t{ vec4 t = texture2D(TSAMP%u, coord_", n) + modes[i] +
                 wxString::Format("(TSTAT%u, tc)); m += t * color_", n) + modes[i] +
                 wxString::Format("(TSTAT%u, tc, t); }\n", n);
        else
            f += wxString::Format("\tm += texture2D(TSAMP%u, tc) * TSTAT%u;\n", n, n);
    }
    f += "\tgl_FragColor = vec4(m.rgb * opacity, 1.0);\n}\n";
    return f;
}

void kvl_render::rebuild_mix_program()
{
    const size_t count = tr ? tr->tracks.size() : 0;
    std::vector<wxString> modes;
    for (size_t t = 0; t < count; ++t)
        modes.push_back(tr->tracks[t] ? tr->tracks[t]->getWipemodeName() : wxString());
    glsl_shader_sources s;
    s.text[0] = "void main(void){ gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; "
                "gl_TexCoord[0] = gl_MultiTexCoord0; }";
    s.text[1] = mix_fragment_text(wipemode_library, wipemode_names, modes).utf8_string();
    mix_program.compileProgram("kvl_render::mix", s);
    mix_program_dirty = 0;
}

void kvl_render::mix()
{
    if (!tr)
        return;
    const size_t count = tr->tracks.size();
    if (mix_program_dirty)
        rebuild_mix_program();
    int rw = 1, rh = 1;
    kvl_get_render_size(&rw, &rh);
    mix_texture = kvl_texturepool::give(uint32_t(rw), uint32_t(rh), kvl_texturepool::texlifetime_frame,
                                        kvl_texturepool::compression_raw, GL_RGBA8);
    glstatesaver state;
    glviewportrestorer viewport;
    mix_program.bindProgram(1);
    for (size_t t = 0; t < count; ++t) {
        const unsigned n = unsigned(t);
        glActiveTexture(GLenum(GL_TEXTURE0 + t));
        glBindTexture(GL_TEXTURE_2D, tr->tracks[t] ? tr->tracks[t]->getTextureHandle() : 0);
        glUniform1i(mix_program.getUniformLocation(wxString::Format("TSAMP%u", n)), GLint(t));
        glUniform1f(mix_program.getUniformLocation(wxString::Format("TSTAT%u", n)),
                    tr->tracks[t] ? tr->tracks[t]->getSliderValue() : 0.0f);
    }
    glUniform1f(mix_program.getUniformLocation("opacity"), getOpacity());
    glActiveTexture(GL_TEXTURE0);
    if (!framebuffer)
        framebuffer = std::make_unique<FramebufferObject>();
    framebuffer->Bind();
    framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mix_texture);
    {
        gldrawbufferrestorer draw(GL_COLOR_ATTACHMENT0);
        kvl_glViewport(0, 0, rw, rh);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        BBOX quad(0, 0, 1, 1), tex(0, 0, 1, 1);
        draw_multitexturednormalquad(1, quad, tex);
    }
    framebuffer->Unbind();
    mix_program.bindProgram(0);
    for (size_t t = count; t-- > 0;) {
        glActiveTexture(GLenum(GL_TEXTURE0 + t));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

kvl_wptr<kvl_widget> kvl_render::resolve_render(wxStringTokenizer& tokens, size_t total_tokens)
{
    const wxString t = tokens.GetNextToken();
    if (!tokens.HasMoreTokens())
        return getChild(t);
    if (total_tokens <= 5 || t.CmpNoCase("effect") != 0)
        return {};
    tokens.GetNextToken(); // the effect number: there is only the one output effect
    const wxString kind = tokens.GetNextToken();
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase("param") == 0)
        return getFXParam(index);
    if (kind.CmpNoCase("color") == 0) {
        const kvl_wptr<kvl_widget> color = getFXColor(index);
        if (!color)
            return {};
        return color->getChild(tokens.GetNextToken());
    }
    return {};
}

kvl_wptr<kvl_widget> kvl_render::getFXParam(int index) const
{
    return fx_params.value_at(index);
}

kvl_wptr<kvl_widget> kvl_render::getFXColor(int index) const
{
    return fx_colors.value_at(index);
}
