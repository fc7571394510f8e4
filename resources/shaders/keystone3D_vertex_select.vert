// Vertex picking: each point carries its index in the draw call plus one,
// as red (low byte), green and blue (high byte).
#version 130

flat out vec4 id_colour;

void main()
{
    int v = gl_VertexID + 1;
    id_colour = vec4(float(v & 255), float((v >> 8) & 255), float((v >> 16) & 255), 255.0) / 255.0;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
