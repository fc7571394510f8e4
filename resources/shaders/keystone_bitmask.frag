// Keystone mask pass: the corrected result (TSAMP0) over opaque black where
// the mask (TSAMP1, one byte a pixel, 255 = visible) lets it through, black
// elsewhere. Both are rectangle textures at the window's pixel size.
#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect TSAMP0;
uniform sampler2DRect TSAMP1;

void main()
{
    vec4 result = texture2DRect(TSAMP0, gl_FragCoord.xy);
    float keep = texture2DRect(TSAMP1, gl_FragCoord.xy).r;
    gl_FragColor = vec4(result.rgb * result.a * keep, 1.0);
}
