// Facet picking: each triangle's index in the draw call plus one, as red
// (low byte), green and blue (high byte).
#version 150 compatibility

void main()
{
    int v = gl_PrimitiveID + 1;
    gl_FragColor = vec4(float(v & 255), float((v >> 8) & 255), float((v >> 16) & 255), 255.0) / 255.0;
}
