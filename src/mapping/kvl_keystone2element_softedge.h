#pragma once
// The soft-edge element (kind 2): where two projections overlap, a warped
// patch that multiplies what the elements before it in the list have drawn by
// a fade, so the sum of both projectors looks even. One program serves every
// soft edge; it exists while a soft edge does. Owned like every element (the
// manager's owner set); main thread only, GL work with the context current.
#include <memory>

#include "mapping/kvl_keystone2element.h"
#include "utils/kvl_instancecounted.h"

class kvl_glslproxy;
class kvl_glslproxy_enabler;

class kvl_keystone2element_softedge : public kvl_keystone2element,
                                      public kvl_instancecounted<kvl_keystone2element_softedge> {
public:
    static constexpr const char* tag = "Keystone2ElementSoftedge";
    static constexpr const char* old_file_notice =
        "M013: Warning: keystone file was stored with a lower software version(V5 and lower), import softedge";
    static constexpr const char* duplicate_fault = "M011: Cannot duplicate this type of keystone2 element";
    // Old files' kind numbers: a plain and a mirrored soft edge.
    static constexpr long old_type_plain = 5;
    static constexpr long old_type_mirrored = 6;
    // The width of a soft edge from the element menu.
    static inline float ovl = 0.1f;

    kvl_keystone2element_softedge();
    kvl_keystone2element_softedge(BBOX position, BBOX uv, int numpivots, int precision, unsigned char vertical);
    ~kvl_keystone2element_softedge() override;

    void draw() override;
    GLuint get_current_texture() override;
    void save(TiXmlElement& parent) override;
    void load_node(TiXmlElement& node, long offset) override;
    kvl_wptr<kvl_keystone2element> duplicate() override;
    wxString getElementTypeString() const override { return "Softedge"; }
    void render_inner_mesh() override {}
    void render_textures() override;
    void element_menu_worker() override;
    const char* xml_tag() const override { return tag; }

    kvl_glslproxy_enabler& shader_set_uniforms(kvl_glslproxy_enabler& e);
    void init_softedge();
    static void on_first_instance();
    static void on_last_instance();
    // The program, compiled when a context is current; false without one.
    static bool shader_ready();

    float soft_gamma_bw = 1.0f;
    float red_shift = 0.0f;
    float green_shift = 0.0f;
    float blue_shift = 0.0f;
    float soft_intensity_noise = 0.0f;
    bool softedge_vertical = false;

    static inline std::shared_ptr<kvl_glslproxy> shader_softedge_draw;
};
