// Keystone mask pass with every mask pixel visible: the corrected result
// (TSAMP0) premultiplied over opaque black, as keystone_bitmask.frag makes it
// where the mask keeps the pixel, without reading the mask.
#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect TSAMP0;

void main()
{
    vec4 result = texture2DRect(TSAMP0, gl_FragCoord.xy);
    gl_FragColor = vec4(result.rgb * result.a, 1.0);
}
