// Facets with their content slots: positions through the fixed-function matrices.
#version 150 compatibility

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
