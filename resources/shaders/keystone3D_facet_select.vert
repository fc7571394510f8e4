// Facet picking: positions only.
#version 150 compatibility

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
