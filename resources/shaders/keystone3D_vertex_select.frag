// Vertex picking: the point's id colour, unchanged.
#version 130

flat in vec4 id_colour;

void main()
{
    gl_FragColor = id_colour;
}
