// The matrix layout and the transforms the renderer and the camera build.
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include <gtest/gtest.h>

#include "vmath.hpp"

namespace {

using Field = float mat4::*;

struct FieldAt {
    Field field;
    const char* name;
    int row;
    int column;
};

// Every field with its place in the matrix: m<4 * column + row>.
const FieldAt fields[16] = {
    {&mat4::m0, "m0", 0, 0},   {&mat4::m1, "m1", 1, 0},   {&mat4::m2, "m2", 2, 0},
    {&mat4::m3, "m3", 3, 0},   {&mat4::m4, "m4", 0, 1},   {&mat4::m5, "m5", 1, 1},
    {&mat4::m6, "m6", 2, 1},   {&mat4::m7, "m7", 3, 1},   {&mat4::m8, "m8", 0, 2},
    {&mat4::m9, "m9", 1, 2},   {&mat4::m10, "m10", 2, 2}, {&mat4::m11, "m11", 3, 2},
    {&mat4::m12, "m12", 0, 3}, {&mat4::m13, "m13", 1, 3}, {&mat4::m14, "m14", 2, 3},
    {&mat4::m15, "m15", 3, 3},
};

const FieldAt& field_at(int row, int column)
{
    return fields[4 * column + row];
}

// A matrix whose sixteen elements all differ: element (r, c) is 10 r + c + 1.
mat4 distinct_matrix()
{
    mat4 m = {};
    for (const FieldAt& f : fields) m.*f.field = static_cast<float>(10 * f.row + f.column + 1);
    return m;
}

struct ExpectedField {
    Field field;
    float value;
};

// Checks the listed fields exactly and every other field for 0.
void expect_fields(const mat4& m, std::initializer_list<ExpectedField> nonzero)
{
    for (const FieldAt& f : fields) {
        float expected = 0.0f;
        for (const ExpectedField& e : nonzero)
            if (e.field == f.field) expected = e.value;
        EXPECT_EQ(m.*f.field, expected) << f.name;
    }
}

}  // namespace

TEST(Mat4, FieldsLieRowByRowInMemory)
{
    static_assert(sizeof(mat4) == 16 * sizeof(float));
    mat4 m = {};
    const float* base = reinterpret_cast<const float*>(&m);
    for (const FieldAt& f : fields) {
        // Row r is the four floats from 4 r on.
        EXPECT_EQ(&(m.*f.field) - base, 4 * f.row + f.column) << f.name;
    }
}

TEST(Mat4, ScaleThenTranslateGivesSizeAndCentre)
{
    const float sx = 20.0f, sy = -10.5f, tx = 100.0f, ty = 50.25f;
    mat4 m = mat4Multiply(mat4Scale(sx, sy, 1.0f), mat4Translate(tx, ty, 0.0f));
    expect_fields(m, {{&mat4::m0, sx}, {&mat4::m5, sy}, {&mat4::m10, 1.0f}, {&mat4::m15, 1.0f},
                      {&mat4::m12, tx}, {&mat4::m13, ty}});

    // The other order translates first, so the scale reaches the offset.
    mat4 reversed = mat4Multiply(mat4Translate(tx, ty, 0.0f), mat4Scale(sx, sy, 1.0f));
    EXPECT_EQ(reversed.m12, tx * sx);
    EXPECT_EQ(reversed.m13, ty * sy);
}

TEST(Mat4, MultiplyAppliesLeftFirst)
{
    mat4 rotate = mat4RotateZ(PI / 2.0f);
    mat4 shift = mat4Translate(3.0f, 0.0f, 0.0f);
    vec3 p = {1.0f, 0.0f, 0.0f};

    // Rotate (1,0,0) to (0,1,0), then shift to (3,1,0).
    vec3 r = vec3Transform(p, mat4Multiply(rotate, shift));
    EXPECT_NEAR(r.x, 3.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    // Shift to (4,0,0), then rotate to (0,4,0).
    vec3 s = vec3Transform(p, mat4Multiply(shift, rotate));
    EXPECT_NEAR(s.x, 0.0f, 1e-6f);
    EXPECT_NEAR(s.y, 4.0f, 1e-6f);
}

TEST(Mat4, MultiplyIsTheMatrixProductRightTimesLeft)
{
    mat4 left = distinct_matrix();
    mat4 right = mat4Transpose(distinct_matrix());
    right.m5 = -7.0f;
    mat4 product = mat4Multiply(left, right);
    for (const FieldAt& f : fields) {
        float sum = 0.0f;
        for (int k = 0; k < 4; k++)
            sum += right.*field_at(f.row, k).field * left.*field_at(k, f.column).field;
        EXPECT_EQ(product.*f.field, sum) << f.name;
    }
}

TEST(Vec3Transform, UsesThreeRowsAndNoDivisionByW)
{
    mat4 m = {};
    m.m0 = 2;  m.m4 = 3;  m.m8 = 5;   m.m12 = 7;
    m.m1 = 11; m.m5 = 13; m.m9 = 17;  m.m13 = 19;
    m.m2 = 23; m.m6 = 29; m.m10 = 31; m.m14 = 37;
    // The bottom row, the w of the result, is never read.
    m.m3 = 41; m.m7 = 43; m.m11 = 47; m.m15 = 53;

    vec3 r = vec3Transform({1.0f, 10.0f, 100.0f}, m);
    EXPECT_EQ(r.x, 2 + 30 + 500 + 7);
    EXPECT_EQ(r.y, 11 + 130 + 1700 + 19);
    EXPECT_EQ(r.z, 23 + 290 + 3100 + 37);
}

TEST(Mat4, TransposeSwapsRowsAndColumns)
{
    mat4 m = distinct_matrix();
    mat4 t = mat4Transpose(m);
    for (const FieldAt& f : fields)
        EXPECT_EQ(t.*f.field, m.*field_at(f.column, f.row).field) << f.name;
}

TEST(Mat4, RotateZTurnsCounterClockwise)
{
    vec3 r = vec3Transform({1.0f, 0.0f, 0.0f}, mat4RotateZ(PI / 2.0f));
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_EQ(r.z, 0.0f);
}

TEST(Mat4, OrthoOverAWindowWithYDown)
{
    mat4 m = mat4Ortho(0.0, 800.0, 600.0, 0.0, 0.0, 1000.0);
    expect_fields(m, {{&mat4::m0, 0.0025f}, {&mat4::m5, -0.0033333334f}, {&mat4::m10, -0.002f},
                      {&mat4::m12, -1.0f}, {&mat4::m13, 1.0f}, {&mat4::m14, -1.0f},
                      {&mat4::m15, 1.0f}});
    // The window's corners land on the corners of clip space.
    vec3 top_left = vec3Transform({0.0f, 0.0f, 0.0f}, m);
    vec3 bottom_right = vec3Transform({800.0f, 600.0f, 0.0f}, m);
    EXPECT_EQ(top_left.x, -1.0f);
    EXPECT_EQ(top_left.y, 1.0f);
    EXPECT_EQ(bottom_right.x, 1.0f);
    EXPECT_EQ(bottom_right.y, -1.0f);
}

TEST(Mat4, PerspectiveOfTheCamera)
{
    const float fov = 45.0f * DEG2RAD;
    const double aspect = 800.0 / 600.0;
    mat4 m = mat4Perspective(fov, aspect, 0.1f, 100.0);

    // Single precision all the way from the edges formed in double.
    double top = static_cast<double>(0.1f) * tan(static_cast<double>(fov) * 0.5);
    float width_at_near = static_cast<float>(2.0 * top * aspect);
    expect_fields(m, {{&mat4::m0, 0.2f / width_at_near}, {&mat4::m5, 2.4142134f},
                      {&mat4::m10, -1.002002f}, {&mat4::m14, -0.2002002f}, {&mat4::m11, -1.0f}});
    EXPECT_NEAR(m.m0, 1.81066f, 1e-5f);

    // Only the horizontal scale follows the aspect ratio.
    mat4 square = mat4Perspective(fov, 1.0, 0.1f, 100.0);
    EXPECT_NE(square.m0, m.m0);
    square.m0 = m.m0;
    for (const FieldAt& f : fields) EXPECT_EQ(square.*f.field, m.*f.field) << f.name;
}

TEST(Mat4, PerspectiveMapsTheNearAndFarPlanes)
{
    mat4 m = mat4Perspective(45.0f * DEG2RAD, 1.0, 0.1f, 100.0);
    // vec3Transform leaves out w, which is -z here: divide by hand.
    for (float z : {-0.1f, -100.0f}) {
        vec3 clip = vec3Transform({0.0f, 0.0f, z}, m);
        float ndc = clip.z / -z;
        EXPECT_NEAR(ndc, z == -0.1f ? -1.0f : 1.0f, 1e-5f) << z;
    }
}
