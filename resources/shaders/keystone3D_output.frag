// The 3D element's output: each facet shows the content of its slot, read
// from the facet table (one byte per facet, four per texel, row by row).
// In the facet mode the assigned facets are tinted by slot.
#version 150 compatibility

uniform sampler2D result_texture_0;
uniform sampler2D result_texture_1;
uniform sampler2D result_texture_2;
uniform sampler2D result_texture_3;
uniform sampler2D result_texture_4;
uniform sampler2D result_texture_5;
uniform sampler2D result_texture_6;
uniform sampler2D result_texture_7;
uniform sampler2D lookup_texture;
uniform int lookup_mode_active;
uniform int lookup_texture_edge_size;

in vec2 content_uv;

int facet_slot(int facet)
{
    int edge = max(lookup_texture_edge_size, 1);
    if (facet >= edge * edge * 4)
        return 0;
    int texel = facet / 4;
    vec4 t = texelFetch(lookup_texture, ivec2(texel % edge, texel / edge), 0);
    int c = facet - texel * 4;
    float v = c == 0 ? t.r : (c == 1 ? t.g : (c == 2 ? t.b : t.a));
    return int(v * 255.0 + 0.5);
}

void main()
{
    // Derivatives outside the branches: the slot changes from facet to facet.
    vec2 dx = dFdx(content_uv), dy = dFdy(content_uv);
    int slot = facet_slot(gl_PrimitiveID);
    vec4 c;
    if (slot == 1) c = textureGrad(result_texture_1, content_uv, dx, dy);
    else if (slot == 2) c = textureGrad(result_texture_2, content_uv, dx, dy);
    else if (slot == 3) c = textureGrad(result_texture_3, content_uv, dx, dy);
    else if (slot == 4) c = textureGrad(result_texture_4, content_uv, dx, dy);
    else if (slot == 5) c = textureGrad(result_texture_5, content_uv, dx, dy);
    else if (slot == 6) c = textureGrad(result_texture_6, content_uv, dx, dy);
    else if (slot == 7) c = textureGrad(result_texture_7, content_uv, dx, dy);
    else c = textureGrad(result_texture_0, content_uv, dx, dy);
    if (lookup_mode_active == 1 && slot > 0) {
        float hue = fract(float(slot) * 0.618034);
        vec3 tint = clamp(abs(mod(hue * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
        c.rgb = mix(c.rgb, tint, 0.25);
    }
    gl_FragColor = c;
}
