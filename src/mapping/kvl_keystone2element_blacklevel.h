#pragma once
// The black-level element (kind 3): where projections overlap their black
// adds up; this warped patch raises the black of the rest of the output to
// match. The manager draws it in a pass of its own, after every other kind
// and the mask, over the result so far. One program serves every black level;
// it exists while one does. Owned like every element; main thread only, GL
// work with the context current.
#include <memory>

#include "mapping/kvl_keystone2element.h"
#include "utils/kvl_instancecounted.h"

class kvl_glslproxy;

class kvl_keystone2element_blacklevel : public kvl_keystone2element,
                                        public kvl_instancecounted<kvl_keystone2element_blacklevel> {
public:
    static constexpr const char* tag = "Keystone2ElementBlacklevel";
    static constexpr const char* duplicate_fault = "M011: Cannot duplicate this type of keystone2 element";
    // Texture units of the pass: the result before black level, the element's own texture.
    static constexpr int result_unit = 0;
    static constexpr int element_unit = 1;

    kvl_keystone2element_blacklevel(BBOX position, BBOX uv, int numpivots, int precision);
    ~kvl_keystone2element_blacklevel() override;

    void draw() override;
    void render_uv() override {}
    GLuint get_current_texture() override;
    void save(TiXmlElement& parent) override;
    void load_node(TiXmlElement& node, long offset) override;
    kvl_wptr<kvl_keystone2element> duplicate() override;
    wxString getElementTypeString() const override { return "Black Level"; }
    void element_menu_worker() override;
    const char* xml_tag() const override { return tag; }

    static void on_first_instance();
    static void on_last_instance();
    static bool shader_ready();

    float edge_smooth = 0.0f;
    float opacity = 0.15f;
    float saturation = 0.2f;
    float power = 1.5f;

    static inline std::shared_ptr<kvl_glslproxy> shader_blacklevel;
};
