// Black level: the result before black level (a rectangle texture at the
// window's pixels) with its dark parts raised inside the element. "opacity"
// is the raised level, tinted by the element's texture; pixels brighter than
// "saturation" are not raised, those between fall off with the gamma
// "power"; "edge_smooth" fades the raise in from the element's border (5: over
// half the element). Written unblended over the copied result.
#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect KEYSTONE_RESULT_BEFORE_BLACKLEVEL;
uniform sampler2D ELEMENT_TEXTURE;
uniform float opacity;
uniform float edge_smooth;
uniform float saturation;
uniform float power;

void main()
{
    vec4 result = texture2DRect(KEYSTONE_RESULT_BEFORE_BLACKLEVEL, gl_FragCoord.xy);
    vec2 uv = gl_TexCoord[0].xy;
    vec2 edge = min(uv, vec2(1.0) - uv);
    float border = min(edge.x, edge.y);
    float soft = edge_smooth > 0.0 ? clamp(border / (edge_smooth * 0.1), 0.0, 1.0) : 1.0;
    float level = max(max(result.r, result.g), result.b);
    float dark = clamp(1.0 - level / max(saturation, 0.0001), 0.0, 1.0);
    float weight = pow(max(dark, 0.000001), power);
    vec3 lift = opacity * soft * weight * texture2D(ELEMENT_TEXTURE, uv).rgb * gl_Color.rgb;
    gl_FragColor = vec4(result.rgb + lift * (vec3(1.0) - result.rgb), result.a);
}
