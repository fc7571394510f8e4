#version 120
// HAP Q Alpha to RGBA: one quad over the whole target, corners (0,0) to
// (1,1) as positions and texture coordinates alike, so texture row 0 lands in
// target row 0 and the picture keeps the row order of the other HAP kinds.
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = vec4(gl_Vertex.xy * 2.0 - 1.0, 0.0, 1.0);
}
