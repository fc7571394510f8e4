// Facets with their content slots: the lookup texture holds one byte per
// facet (its slot), four facets per texel, row by row across an edge of
// lookup_texture_edge_size;
// each slot gets its own hue, the picked facet is drawn orange.
#version 150 compatibility

uniform sampler2D lookup_texture;
uniform int lookup_texture_edge_size;
uniform int current_selected_primitive_id;

void main()
{
    if (gl_PrimitiveID == current_selected_primitive_id) {
        gl_FragColor = vec4(1.0, 161.0 / 255.0, 0.0, 0.8);
        return;
    }
    int edge = max(lookup_texture_edge_size, 1);
    int texel = gl_PrimitiveID / 4;
    vec4 t = texelFetch(lookup_texture, ivec2(texel % edge, texel / edge), 0);
    int component = gl_PrimitiveID - texel * 4;
    float byte = component == 0 ? t.r : (component == 1 ? t.g : (component == 2 ? t.b : t.a));
    float slot = gl_PrimitiveID < edge * edge * 4 ? floor(byte * 255.0 + 0.5) : 0.0;
    float hue = fract(slot * 0.618034);
    vec3 c = clamp(abs(mod(hue * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    gl_FragColor = vec4(mix(vec3(0.35), c, slot > 0.0 ? 0.8 : 0.0), 0.6);
}
