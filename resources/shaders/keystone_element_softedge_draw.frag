// Soft edge: the fade across the element, 0 at u = 0 (v = 0 when vertical)
// up to 1 at the far side, bent by the gamma; each gain lifts its channel in
// the middle of the fade, the noise dithers it against banding. The output
// multiplies the framebuffer (blending DST_COLOR, ZERO), so 1 keeps the image.
#version 120
uniform sampler2D tex;
uniform float soft_gamma_bw;
uniform float soft_intensity_noise;
uniform float red_shift;
uniform float green_shift;
uniform float blue_shift;
uniform float softedge_vertical;

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    float t = clamp(softedge_vertical > 0.5 ? uv.y : uv.x, 0.0, 1.0);
    float f = pow(t, max(soft_gamma_bw, 0.0001));
    vec3 c = vec3(f) + vec3(red_shift, green_shift, blue_shift) * (4.0 * f * (1.0 - f));
    float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
    c = clamp(c + vec3(2.0 * n * soft_intensity_noise), 0.0, 1.0);
    gl_FragColor = vec4(c, 1.0) * texture2D(tex, uv) * gl_Color;
}
