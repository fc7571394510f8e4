#version 120
// HAP Q Alpha to RGBA: the colour plane is scaled YCoCg in DXT5 blocks (Co in
// red, Cg in green, the scale in blue, luma in alpha), the alpha plane one
// RGTC1 channel.
uniform sampler2D cocgsy_slot;
uniform sampler2D alpha_slot;
void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec4 c = texture2D(cocgsy_slot, st) * 255.0;
    float scale = floor((c.b + 0.5) / 8.0) + 1.0;
    float co = (c.r - 128.0) / scale;
    float cg = (c.g - 128.0) / scale;
    float y = c.a;
    vec3 rgb = vec3(y + co - cg, y + cg, y - co - cg) / 255.0;
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), texture2D(alpha_slot, st).r);
}
