// vmath: the vector and matrix arithmetic of vostrel, header-only.
//
// Conventions: a mat4 is an element grid whose first column is m0, m1, m2, m3;
// a point p becomes M * p as a column vector. The fields are declared row by
// row (m0, m4, m8, m12 first), so the record in memory is the matrix row by
// row; transpose a matrix before sending it to the GPU.
//
// mat4Multiply(left, right) returns the transform that applies left first,
// then right: mat4Multiply(mat4Scale(...), mat4Translate(...)) scales, then
// translates.
#pragma once

#include <cmath>

// Macros live in no namespace: prefixed, and by the bare names too unless
// the program keeps vostrel's names out of the global namespace.
#define VOSTREL_PI 3.14159265358979323846f
#define VOSTREL_DEG2RAD (VOSTREL_PI / 180.0f)
#ifndef VOSTREL_NO_GLOBAL_NAMES
#ifndef PI
#define PI VOSTREL_PI
#endif
#ifndef DEG2RAD
#define DEG2RAD VOSTREL_DEG2RAD
#endif
#endif

namespace vostrel {

struct vec2 {
    float x, y;
};

struct vec3 {
    float x, y, z;
};

struct vec4 {
    float x, y, z, w;
};

using Quaternion = vec4;

struct mat4 {
    float m0, m4, m8, m12;   // row 0
    float m1, m5, m9, m13;   // row 1
    float m2, m6, m10, m14;  // row 2
    float m3, m7, m11, m15;  // row 3
};

inline mat4 mat4Identity()
{
    mat4 r = {};
    r.m0 = r.m5 = r.m10 = r.m15 = 1.0f;
    return r;
}

inline mat4 mat4Translate(float x, float y, float z)
{
    mat4 r = mat4Identity();
    r.m12 = x;
    r.m13 = y;
    r.m14 = z;
    return r;
}

inline mat4 mat4Scale(float x, float y, float z)
{
    mat4 r = {};
    r.m0 = x;
    r.m5 = y;
    r.m10 = z;
    r.m15 = 1.0f;
    return r;
}

// Counter-clockwise by angle radians when x points right and y up.
inline mat4 mat4RotateZ(float angle)
{
    float c = cosf(angle);
    float s = sinf(angle);
    mat4 r = mat4Identity();
    r.m0 = c;
    r.m4 = -s;
    r.m1 = s;
    r.m5 = c;
    return r;
}

inline mat4 mat4Transpose(mat4 m)
{
    mat4 r;
    r.m0 = m.m0;  r.m4 = m.m1;  r.m8 = m.m2;   r.m12 = m.m3;
    r.m1 = m.m4;  r.m5 = m.m5;  r.m9 = m.m6;   r.m13 = m.m7;
    r.m2 = m.m8;  r.m6 = m.m9;  r.m10 = m.m10; r.m14 = m.m11;
    r.m3 = m.m12; r.m7 = m.m13; r.m11 = m.m14; r.m15 = m.m15;
    return r;
}

// The transform that applies left first and right second (right * left as
// column-vector matrices).
inline mat4 mat4Multiply(mat4 left, mat4 right)
{
    mat4 r;
    r.m0 = left.m0 * right.m0 + left.m1 * right.m4 + left.m2 * right.m8 + left.m3 * right.m12;
    r.m1 = left.m0 * right.m1 + left.m1 * right.m5 + left.m2 * right.m9 + left.m3 * right.m13;
    r.m2 = left.m0 * right.m2 + left.m1 * right.m6 + left.m2 * right.m10 + left.m3 * right.m14;
    r.m3 = left.m0 * right.m3 + left.m1 * right.m7 + left.m2 * right.m11 + left.m3 * right.m15;
    r.m4 = left.m4 * right.m0 + left.m5 * right.m4 + left.m6 * right.m8 + left.m7 * right.m12;
    r.m5 = left.m4 * right.m1 + left.m5 * right.m5 + left.m6 * right.m9 + left.m7 * right.m13;
    r.m6 = left.m4 * right.m2 + left.m5 * right.m6 + left.m6 * right.m10 + left.m7 * right.m14;
    r.m7 = left.m4 * right.m3 + left.m5 * right.m7 + left.m6 * right.m11 + left.m7 * right.m15;
    r.m8 = left.m8 * right.m0 + left.m9 * right.m4 + left.m10 * right.m8 + left.m11 * right.m12;
    r.m9 = left.m8 * right.m1 + left.m9 * right.m5 + left.m10 * right.m9 + left.m11 * right.m13;
    r.m10 = left.m8 * right.m2 + left.m9 * right.m6 + left.m10 * right.m10 + left.m11 * right.m14;
    r.m11 = left.m8 * right.m3 + left.m9 * right.m7 + left.m10 * right.m11 + left.m11 * right.m15;
    r.m12 = left.m12 * right.m0 + left.m13 * right.m4 + left.m14 * right.m8 + left.m15 * right.m12;
    r.m13 = left.m12 * right.m1 + left.m13 * right.m5 + left.m14 * right.m9 + left.m15 * right.m13;
    r.m14 = left.m12 * right.m2 + left.m13 * right.m6 + left.m14 * right.m10 + left.m15 * right.m14;
    r.m15 = left.m12 * right.m3 + left.m13 * right.m7 + left.m14 * right.m11 + left.m15 * right.m15;
    return r;
}

// M * (v, 1) without the division by w.
inline vec3 vec3Transform(vec3 v, mat4 m)
{
    vec3 r;
    r.x = m.m0 * v.x + m.m4 * v.y + m.m8 * v.z + m.m12;
    r.y = m.m1 * v.x + m.m5 * v.y + m.m9 * v.z + m.m13;
    r.z = m.m2 * v.x + m.m6 * v.y + m.m10 * v.z + m.m14;
    return r;
}

// The frustum between the given planes; differences are taken in double and
// rounded once, the rest is single precision.
inline mat4 mat4Frustum(double left, double right, double bottom, double top, double nearPlane,
                        double farPlane)
{
    float rl = static_cast<float>(right - left);
    float tb = static_cast<float>(top - bottom);
    float fn = static_cast<float>(farPlane - nearPlane);
    float n = static_cast<float>(nearPlane);
    float f = static_cast<float>(farPlane);

    mat4 r = {};
    r.m0 = (n * 2.0f) / rl;
    r.m5 = (n * 2.0f) / tb;
    r.m8 = (static_cast<float>(right) + static_cast<float>(left)) / rl;
    r.m9 = (static_cast<float>(top) + static_cast<float>(bottom)) / tb;
    r.m10 = -(f + n) / fn;
    r.m11 = -1.0f;
    r.m14 = -(f * n * 2.0f) / fn;
    return r;
}

// fovY in radians; the frustum edges are formed in double precision.
inline mat4 mat4Perspective(double fovY, double aspect, double nearPlane, double farPlane)
{
    double top = nearPlane * tan(fovY * 0.5);
    double bottom = -top;
    double right = top * aspect;
    double left = -right;
    return mat4Frustum(left, right, bottom, top, nearPlane, farPlane);
}

inline mat4 mat4Ortho(double left, double right, double bottom, double top, double nearPlane,
                      double farPlane)
{
    float rl = static_cast<float>(right - left);
    float tb = static_cast<float>(top - bottom);
    float fn = static_cast<float>(farPlane - nearPlane);

    mat4 r = {};
    r.m0 = 2.0f / rl;
    r.m5 = 2.0f / tb;
    r.m10 = -2.0f / fn;
    r.m12 = -(static_cast<float>(left) + static_cast<float>(right)) / rl;
    r.m13 = -(static_cast<float>(top) + static_cast<float>(bottom)) / tb;
    r.m14 = -(static_cast<float>(farPlane) + static_cast<float>(nearPlane)) / fn;
    r.m15 = 1.0f;
    return r;
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
