// Keystone mask pass: the warped image (TSAMP0, at the window position) over
// opaque black, let through by the mask (TSAMP1, BGRA, 255 = visible) at the
// host's texture coordinate; red times alpha is how much.
#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect TSAMP0;
uniform sampler2DRect TSAMP1;

void main()
{
    vec4 result = texture2DRect(TSAMP0, gl_FragCoord.xy);
    vec4 mask = texture2DRect(TSAMP1, gl_TexCoord[0].xy);
    float keep = mask.r * mask.a;
    gl_FragColor = vec4(result.rgb * result.a * keep, 1.0);
}
