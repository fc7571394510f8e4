// The split bar's grip: a grid of 2 x 2 pixel dots every 4 pixels, the dots
// col_floor + col_base bright, the gaps col_floor, so the bar reads as
// something to take hold of.
#version 120
uniform float col_floor;
uniform float col_base;

void main()
{
    vec2 cell = mod(floor(gl_FragCoord.xy), 4.0);
    float on = step(cell.x, 1.5) * step(cell.y, 1.5);
    float v = col_floor + col_base * on;
    gl_FragColor = vec4(v, v, v, 1.0);
}
