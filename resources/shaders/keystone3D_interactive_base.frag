// The ground of the 3D Setup view: chessboard, darker in the object's shadow.
#version 150 compatibility

uniform sampler2D checker_texture;
uniform sampler2D shadow_texture;

in vec2 checker_uv;
in vec4 shadow_coord;

void main()
{
    vec4 c = texture(checker_texture, checker_uv);
    float lit = 1.0;
    if (shadow_coord.w > 0.0) {
        vec3 s = shadow_coord.xyz / shadow_coord.w;
        if (all(greaterThanEqual(s, vec3(0.0))) && all(lessThanEqual(s, vec3(1.0))) &&
            texture(shadow_texture, s.xy).r < s.z - 0.002)
            lit = 0.5;
    }
    gl_FragColor = vec4(c.rgb * lit, 1.0);
}
