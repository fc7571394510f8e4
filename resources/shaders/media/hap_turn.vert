#version 120
// A turned HAP frame: one quad over the whole shown target, corners (0,0) to
// (1,1), each with the coded texture's coordinates that show there, so the
// target keeps the frame's row order (top row in row 0) and only turns it.
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = vec4(gl_Vertex.xy * 2.0 - 1.0, 0.0, 1.0);
}
