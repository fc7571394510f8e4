// Mask coordinates: each fragment of the host's surface writes its mask
// coordinate (0 to 1 each way) as red = coarse x, green = fine x, blue =
// coarse y, alpha = fine y, which the painter reads back under the pointer
// as x = R / 255 + G / 65025, y = B / 255 + A / 65025.
#version 120
uniform ivec2 bitmap_size;

void main()
{
    vec2 c = clamp(gl_TexCoord[0].xy / vec2(max(bitmap_size, ivec2(1))), 0.0, 1.0) * 255.0;
    vec2 coarse = floor(c);
    vec2 fine = floor((c - coarse) * 255.0);
    gl_FragColor = vec4(coarse.x, fine.x, coarse.y, fine.y) / 255.0;
}
