// The 3D Setup view's object: preview texture, ambient and diffuse light,
// darker where the shadow map sees something nearer the light.
#version 150 compatibility

uniform sampler2D result_texture;
uniform sampler2D shadow_texture;
uniform float object_alpha;

in vec2 content_uv;
in vec4 shadow_coord;
in float diffuse;

void main()
{
    vec4 c = texture(result_texture, content_uv);
    float lit = 1.0;
    if (shadow_coord.w > 0.0) {
        vec3 s = shadow_coord.xyz / shadow_coord.w;
        if (all(greaterThanEqual(s, vec3(0.0))) && all(lessThanEqual(s, vec3(1.0))) &&
            texture(shadow_texture, s.xy).r < s.z - 0.002)
            lit = 0.6;
    }
    vec3 light = gl_LightSource[0].ambient.rgb + gl_LightSource[0].diffuse.rgb * diffuse;
    gl_FragColor = vec4(c.rgb * clamp(light + 0.4, 0.0, 1.0) * lit, c.a * object_alpha);
}
