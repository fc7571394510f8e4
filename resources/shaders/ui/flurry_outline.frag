// The outline round the selected cells: dashes of 4 pixels along the
// diagonals that run on with the time (in milliseconds), so the outline seems
// to flow round the selection; the dashes in the line colour, the gaps dark.
#version 120
uniform float time_ms;

void main()
{
    float along = gl_FragCoord.x + gl_FragCoord.y + time_ms * 0.02;
    float on = step(4.0, mod(along, 8.0));
    gl_FragColor = mix(vec4(0.0, 0.0, 0.0, gl_Color.a), gl_Color, on);
}
