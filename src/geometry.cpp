#include "geometry.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "tallow.hpp"

namespace vostrel {

namespace {

constexpr double TAU = 2.0 * std::numbers::pi;

// Triangles of one colour gathered a few hundred at a time and handed to
// canvas_triangles when the buffer fills and when the shape ends, so that a
// shape of any size needs no allocation.
constexpr int GATHERED_VERTICES = 3 * 128;
struct Triangles {
    Texture white;
    vec4 color;
    int count;
    CanvasVertex vertices[GATHERED_VERTICES];
};

void start_triangles(Triangles* t, vec4 color)
{
    t->white = canvas_white_texture();
    t->color = color;
    t->count = 0;
}

void finish_triangles(Triangles* t)
{
    canvas_triangles(t->white, t->vertices, t->count);
    t->count = 0;
}

void add_triangle(Triangles* t, vec2 a, vec2 b, vec2 c)
{
    if (t->count == GATHERED_VERTICES) finish_triangles(t);
    CanvasVertex* v = t->vertices + t->count;
    v[0] = {a, t->color, {0.5f, 0.5f}};
    v[1] = {b, t->color, {0.5f, 0.5f}};
    v[2] = {c, t->color, {0.5f, 0.5f}};
    t->count += 3;
}

// a, b, c, d around the quad, either way.
void add_quad(Triangles* t, vec2 a, vec2 b, vec2 c, vec2 d)
{
    add_triangle(t, a, b, c);
    add_triangle(t, a, c, d);
}

bool finite(float f)
{
    return std::isfinite(f);
}

bool finite(vec2 v)
{
    return finite(v.x) && finite(v.y);
}

bool finite(vec4 v)
{
    return finite(v.x) && finite(v.y) && finite(v.z) && finite(v.w);
}

vec2 operator+(vec2 a, vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}

vec2 operator-(vec2 a, vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}

vec2 operator*(float s, vec2 v)
{
    return {s * v.x, s * v.y};
}

bool operator==(vec2 a, vec2 b)
{
    return a.x == b.x && a.y == b.y;
}

double cross(vec2 a, vec2 b)
{
    return static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
}

// The bounds of a rectangle given by centre and size, left <= right and
// top <= bottom; false when a bound is not finite.
struct Bounds {
    float left, top, right, bottom;
};

bool rect_bounds(vec2 pos, vec2 size, Bounds* b)
{
    const float half_w = 0.5f * std::fabs(size.x), half_h = 0.5f * std::fabs(size.y);
    *b = {pos.x - half_w, pos.y - half_h, pos.x + half_w, pos.y + half_h};
    return finite(b->left) && finite(b->top) && finite(b->right) && finite(b->bottom);
}

void add_rect(Triangles* t, float left, float top, float right, float bottom)
{
    add_quad(t, {left, top}, {right, top}, {right, bottom}, {left, bottom});
}

// Segments for an arc of radius spanning angle (at most a whole turn), so
// that the chords come within half a pixel of it: a chord over angle a lies
// radius * (1 - cos(a / 2)) inside. In proportion to the circles' bounds,
// 8 to 1024 segments a turn.
int arc_segments(float radius, double angle)
{
    const double turns = angle / TAU;
    const double fewest = std::ceil(8.0 * turns), most = std::ceil(1024.0 * turns);
    const double ratio = 1.0 - 0.5 / static_cast<double>(radius);
    const double needed = ratio <= 0.0 ? fewest : std::ceil(0.5 * angle / std::acos(ratio));
    return static_cast<int>(std::clamp(needed, std::max(fewest, 1.0), std::max(most, 1.0)));
}

vec2 point_at(vec2 centre, float radius, double angle)
{
    return {centre.x + radius * static_cast<float>(std::cos(angle)),
            centre.y + radius * static_cast<float>(std::sin(angle))};
}

// The directions from a corner's centre to the points of its arc, a
// quarter turn in segments steps: one table for all four corners, each
// turned from the first by quarter turns, which are exact.
constexpr int MAX_CORNER_SEGMENTS = 256;  // a quarter of the circles' most
struct QuarterArc {
    int segments;
    vec2 directions[MAX_CORNER_SEGMENTS + 1];
};

void make_quarter_arc(QuarterArc* arc, float radius)
{
    arc->segments = arc_segments(radius, 0.5 * std::numbers::pi);
    for (int k = 0; k <= arc->segments; k++) {
        const double angle = 0.5 * std::numbers::pi * k / arc->segments;
        arc->directions[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
}

// The outline of a rectangle with rounded corners, clockwise from the
// top-left corner's left end: each corner's arc from its first point to its
// last, segments + 1 points, all the same point for a radius of 0.
struct RoundedOutline {
    Bounds b;
    float radius;
    const QuarterArc* arc;
};

int outline_points(const RoundedOutline& o)
{
    return 4 * (o.arc->segments + 1);
}

vec2 outline_point(const RoundedOutline& o, int i)
{
    const int corner = i / (o.arc->segments + 1);
    const vec2 d = o.arc->directions[i % (o.arc->segments + 1)];
    const float r = o.radius;
    // Clockwise from the top-left, each corner's arc starting a quarter
    // turn on from the one before: from -x, -y, +x and +y.
    switch (corner) {
    case 0: return {o.b.left + r - r * d.x, o.b.top + r - r * d.y};
    case 1: return {o.b.right - r + r * d.y, o.b.top + r - r * d.x};
    case 2: return {o.b.right - r + r * d.x, o.b.bottom - r + r * d.y};
    default: return {o.b.left + r - r * d.y, o.b.bottom - r + r * d.x};
    }
}

float clamped_radius(Bounds b, float radius)
{
    return std::clamp(radius, 0.0f, 0.5f * std::min(b.right - b.left, b.bottom - b.top));
}

// Everything a scratch array of points needs: a few on the stack, more
// from the heap.
constexpr int STACK_POINTS = 256;
struct Points {
    vec2 stack[STACK_POINTS];
    vec2* data;
    int count;
};

// The points without those that repeat the one before them (and, for a
// closed path, a last one repeating the first).
void distinct_points(Points* p, const vec2* points, int count, bool closed)
{
    p->data = count <= STACK_POINTS ? p->stack : static_cast<vec2*>(tw_calloc(static_cast<size_t>(count), sizeof(vec2)));
    p->count = 0;
    for (int i = 0; i < count; i++)
        if (p->count == 0 || !(points[i] == p->data[p->count - 1])) p->data[p->count++] = points[i];
    while (closed && p->count > 1 && p->data[p->count - 1] == p->data[0]) p->count--;
}

void release_points(Points* p)
{
    if (p->data != p->stack) free(p->data);
}

bool all_finite(const vec2* points, int count)
{
    for (int i = 0; i < count; i++)
        if (!finite(points[i])) return false;
    return true;
}

}  // namespace

void canvas_rect_gradient(vec2 pos, vec2 size, vec4 top_left, vec4 top_right, vec4 bottom_right, vec4 bottom_left)
{
    assert(canvas_batch != nullptr && "canvas_rect_gradient: canvas_batch is null, was setup_canvas() called?");
    Bounds b;
    if (!finite(pos) || !finite(size) || !rect_bounds(pos, size, &b)) return;
    // Four triangles around the centre, whose colour is the corners' mean:
    // the edges run corner to corner, and a gradient that is linear across
    // the rectangle is drawn exactly, with no diagonal favoured.
    const vec4 mean = {0.25f * (top_left.x + top_right.x + bottom_right.x + bottom_left.x),
                       0.25f * (top_left.y + top_right.y + bottom_right.y + bottom_left.y),
                       0.25f * (top_left.z + top_right.z + bottom_right.z + bottom_left.z),
                       0.25f * (top_left.w + top_right.w + bottom_right.w + bottom_left.w)};
    const vec2 half = {0.5f, 0.5f};
    const CanvasVertex c = {pos, mean, half};
    const CanvasVertex tl = {{b.left, b.top}, top_left, half}, tr = {{b.right, b.top}, top_right, half};
    const CanvasVertex br = {{b.right, b.bottom}, bottom_right, half}, bl = {{b.left, b.bottom}, bottom_left, half};
    const CanvasVertex v[12] = {c, tl, tr, c, tr, br, c, br, bl, c, bl, tl};
    canvas_triangles(canvas_white_texture(), v, 12);
}

void canvas_rect_outline(vec2 pos, vec2 size, float thickness, vec4 color)
{
    assert(canvas_batch != nullptr && "canvas_rect_outline: canvas_batch is null, was setup_canvas() called?");
    Bounds b;
    if (!finite(pos) || !finite(size) || !finite(thickness) || !finite(color) || !rect_bounds(pos, size, &b)) return;
    if (!(thickness > 0.0f)) return;
    Triangles t;
    start_triangles(&t, color);
    if (2.0f * thickness >= std::min(b.right - b.left, b.bottom - b.top)) {
        add_rect(&t, b.left, b.top, b.right, b.bottom);
    } else {
        // The top and bottom bars the whole width, the sides between them.
        const float inner_top = b.top + thickness, inner_bottom = b.bottom - thickness;
        add_rect(&t, b.left, b.top, b.right, inner_top);
        add_rect(&t, b.left, inner_bottom, b.right, b.bottom);
        add_rect(&t, b.left, inner_top, b.left + thickness, inner_bottom);
        add_rect(&t, b.right - thickness, inner_top, b.right, inner_bottom);
    }
    finish_triangles(&t);
}

void canvas_rounded_rect(vec2 pos, vec2 size, float radius, vec4 color)
{
    assert(canvas_batch != nullptr && "canvas_rounded_rect: canvas_batch is null, was setup_canvas() called?");
    Bounds b;
    if (!finite(pos) || !finite(size) || !finite(radius) || !finite(color) || !rect_bounds(pos, size, &b)) return;
    QuarterArc arc;
    const float r = clamped_radius(b, radius);
    make_quarter_arc(&arc, r);
    const RoundedOutline outline = {b, r, &arc};
    // A fan from the centre: the shape is convex.
    Triangles t;
    start_triangles(&t, color);
    const int n = outline_points(outline);
    vec2 previous = outline_point(outline, n - 1);
    for (int i = 0; i < n; i++) {
        const vec2 next = outline_point(outline, i);
        add_triangle(&t, pos, previous, next);
        previous = next;
    }
    finish_triangles(&t);
}

void canvas_rounded_rect_outline(vec2 pos, vec2 size, float radius, float thickness, vec4 color)
{
    assert(canvas_batch != nullptr &&
           "canvas_rounded_rect_outline: canvas_batch is null, was setup_canvas() called?");
    Bounds b;
    if (!finite(pos) || !finite(size) || !finite(radius) || !finite(thickness) || !finite(color) ||
        !rect_bounds(pos, size, &b))
        return;
    if (!(thickness > 0.0f)) return;
    if (2.0f * thickness >= std::min(b.right - b.left, b.bottom - b.top)) return canvas_rounded_rect(pos, size, radius, color);
    QuarterArc arc;
    const float r = clamped_radius(b, radius);
    make_quarter_arc(&arc, r);
    const RoundedOutline outer = {b, r, &arc};
    // Inset by thickness, its corners about the same centres while the
    // radius lasts: the ring between them is cut along the radii.
    const Bounds inset = {b.left + thickness, b.top + thickness, b.right - thickness, b.bottom - thickness};
    const RoundedOutline inner = {inset, std::max(r - thickness, 0.0f), &arc};
    Triangles t;
    start_triangles(&t, color);
    const int n = outline_points(outer);
    vec2 outer_previous = outline_point(outer, n - 1), inner_previous = outline_point(inner, n - 1);
    for (int i = 0; i < n; i++) {
        const vec2 outer_next = outline_point(outer, i), inner_next = outline_point(inner, i);
        add_quad(&t, outer_previous, outer_next, inner_next, inner_previous);
        outer_previous = outer_next;
        inner_previous = inner_next;
    }
    finish_triangles(&t);
}

namespace {

// Where a path's segments meet a point: the corners the segment arriving
// ends at and those the segment leaving starts from, on its left (+normal)
// and right side.
struct Joint {
    vec2 in_left, in_right;
    vec2 out_left, out_right;
};

vec2 unit_direction(vec2 from, vec2 to)
{
    const vec2 d = to - from;
    const float length = std::hypot(d.x, d.y);
    return {d.x / length, d.y / length};
}

vec2 left_normal(vec2 d)
{
    return {-d.y, d.x};
}

// A square end at p of a segment along d.
Joint square_end(vec2 p, vec2 d, float half)
{
    const vec2 n = half * left_normal(d);
    return {p + n, p - n, p + n, p - n};
}

// The arc around p from a to b, radius half, the short way, as a fan.
void add_round_join(Triangles* t, vec2 p, vec2 a, vec2 b, float half)
{
    const double from = std::atan2(a.y - p.y, a.x - p.x);
    double sweep = std::atan2(b.y - p.y, b.x - p.x) - from;
    if (sweep > std::numbers::pi) sweep -= TAU;
    if (sweep < -std::numbers::pi) sweep += TAU;
    const int n = arc_segments(half, std::fabs(sweep));
    vec2 previous = a;
    for (int i = 1; i <= n; i++) {
        const vec2 next = i == n ? b : point_at(p, half, from + sweep * i / n);
        add_triangle(t, p, previous, next);
        previous = next;
    }
}

// The joint at p between a segment of direction d0 and length0 arriving and
// one of d1 and length1 leaving; its own triangles go to t. On the outer
// side of the turn the segments end at their square corners there, and the
// join fills the gap between those corners; on the inner side both end at
// the point where their inner edges cross, so they do not overlap, and two
// triangles from p fill the space between their cut ends.
Joint add_joint(Triangles* t, vec2 p, vec2 d0, float length0, vec2 d1, float length1, float half, int join)
{
    const vec2 n0 = left_normal(d0), n1 = left_normal(d1);
    const double turn = cross(d0, d1);
    const double dot = static_cast<double>(n0.x) * n1.x + static_cast<double>(n0.y) * n1.y;
    // Straight on: nothing to join.
    if (std::fabs(turn) < 1e-6 && dot > 0.0) return square_end(p, d0, half);
    // The outer side is the one the path turns away from: a turn towards
    // +normal (turn > 0) has its outer side at -normal.
    const float side = turn > 0.0 ? -1.0f : 1.0f;
    const vec2 outer0 = p + (side * half) * n0, outer1 = p + (side * half) * n1;
    // (n0 + n1) / (1 + n0.n1) reaches from p to where the offset edges cross.
    const double denominator = 1.0 + dot;
    const vec2 miter = denominator > 1e-9 ? vec2{static_cast<float>((n0.x + n1.x) / denominator),
                                                 static_cast<float>((n0.y + n1.y) / denominator)}
                                          : vec2{0.0f, 0.0f};
    // How far back along each segment the inner crossing lies; each segment
    // lends at most half its length to each end.
    const double cut = half * std::fabs(turn) / std::max(denominator, 1e-9);
    const bool inner_cut = denominator > 1e-9 && cut <= 0.5 * std::min(length0, length1);
    Joint j;
    if (inner_cut) {
        const vec2 inner = p - (side * half) * miter;
        add_triangle(t, p, inner, outer0);
        add_triangle(t, p, outer1, inner);
        j = side > 0.0f ? Joint{outer0, inner, outer1, inner} : Joint{inner, outer0, inner, outer1};
    } else {
        j = {p + half * n0, p - half * n0, p + half * n1, p - half * n1};
    }
    // A miter within the limit: 1 / cos(turn angle / 2) <= limit, where
    // cos^2(angle / 2) = (1 + n0.n1) / 2.
    const bool miter_fits = denominator * 0.5 * LINE_MITER_LIMIT * LINE_MITER_LIMIT >= 1.0;
    if (join == LINE_JOIN_ROUND) {
        add_round_join(t, p, outer0, outer1, half);
    } else if (join == LINE_JOIN_MITER && miter_fits) {
        const vec2 tip = p + (side * half) * miter;
        add_triangle(t, p, outer0, tip);
        add_triangle(t, p, tip, outer1);
    } else {
        add_triangle(t, p, outer0, outer1);
    }
    return j;
}

void add_segment(Triangles* t, const Joint& from, const Joint& to)
{
    add_quad(t, from.out_left, to.in_left, to.in_right, from.out_right);
}

float distance(vec2 a, vec2 b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

}  // namespace

void canvas_polyline(const vec2* points, int count, float thickness, vec4 color, int join, bool closed)
{
    assert(canvas_batch != nullptr && "canvas_polyline: canvas_batch is null, was setup_canvas() called?");
    assert((join == LINE_JOIN_MITER || join == LINE_JOIN_BEVEL || join == LINE_JOIN_ROUND) &&
           "canvas_polyline: join is not LINE_JOIN_MITER, LINE_JOIN_BEVEL or LINE_JOIN_ROUND");
    if (count < 2 || !finite(thickness) || !(thickness > 0.0f) || !finite(color) || !all_finite(points, count)) return;
    Points p;
    distinct_points(&p, points, count, closed);
    const int n = p.count;
    // Closing two points would only go back over the segment.
    if (n < 3) closed = false;
    const float half = 0.5f * thickness;
    Triangles t;
    start_triangles(&t, color);
    if (n >= 2) {
        // Segment i runs from point i to point i + 1 (the last of a closed
        // path back to point 0).
        const int segments = closed ? n : n - 1;
        auto at = [&](int i) { return p.data[(i + n) % n]; };
        auto joint = [&](int i) {
            if (!closed && i == 0) return square_end(at(0), unit_direction(at(0), at(1)), half);
            if (!closed && i == n - 1) return square_end(at(i), unit_direction(at(i - 1), at(i)), half);
            return add_joint(&t, at(i), unit_direction(at(i - 1), at(i)), distance(at(i - 1), at(i)),
                             unit_direction(at(i), at(i + 1)), distance(at(i), at(i + 1)), half, join);
        };
        const Joint first = joint(0);
        Joint previous = first;
        for (int i = 1; i <= segments; i++) {
            const Joint next = closed && i == n ? first : joint(i);
            add_segment(&t, previous, next);
            previous = next;
        }
    }
    finish_triangles(&t);
    release_points(&p);
}

namespace {

// The ring of a polygon's remaining points while ears are cut off it.
struct Ring {
    const vec2* points;
    int* next;
    int* previous;
    double winding;  // +1 or -1: the sign of a convex corner's turn
};

// The turn at b between a -> b and b -> c, positive where the polygon is
// convex there.
double corner_turn(const Ring& r, int a, int b, int c)
{
    return cross(r.points[b] - r.points[a], r.points[c] - r.points[b]) * r.winding;
}

bool inside_or_on(vec2 q, vec2 a, vec2 b, vec2 c, double winding)
{
    return cross(b - a, q - a) * winding >= 0.0 && cross(c - b, q - b) * winding >= 0.0 &&
           cross(a - c, q - c) * winding >= 0.0;
}

// Whether b, between a and c, is an ear: a convex corner whose triangle
// holds no other point that is not convex (only such a point can lie
// inside it). Points at the triangle's own corners do not count, so a
// polygon touching itself at a point is cut too.
bool is_ear(const Ring& r, int a, int b, int c)
{
    if (corner_turn(r, a, b, c) <= 0.0) return false;
    const vec2 pa = r.points[a], pb = r.points[b], pc = r.points[c];
    for (int i = r.next[c]; i != a; i = r.next[i]) {
        const vec2 q = r.points[i];
        if (q == pa || q == pb || q == pc) continue;
        if (corner_turn(r, r.previous[i], i, r.next[i]) > 0.0) continue;
        if (inside_or_on(q, pa, pb, pc, r.winding)) return false;
    }
    return true;
}

void remove_point(Ring* r, int b)
{
    r->next[r->previous[b]] = r->next[b];
    r->previous[r->next[b]] = r->previous[b];
}

double signed_area(const vec2* points, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += cross(points[i], points[(i + 1) % n]);
    return sum;
}

}  // namespace

void canvas_polygon(const vec2* points, int count, vec4 color)
{
    assert(canvas_batch != nullptr && "canvas_polygon: canvas_batch is null, was setup_canvas() called?");
    if (count < 3 || !finite(color) || !all_finite(points, count)) return;
    Points p;
    distinct_points(&p, points, count, true);
    const int n = p.count;
    if (n >= 3) {
        int* links = static_cast<int*>(tw_calloc(2 * static_cast<size_t>(n), sizeof(int)));
        Ring r = {p.data, links, links + n, signed_area(p.data, n) < 0.0 ? -1.0 : 1.0};
        for (int i = 0; i < n; i++) {
            r.next[i] = (i + 1) % n;
            r.previous[i] = (i + n - 1) % n;
        }
        Triangles t;
        start_triangles(&t, color);
        int left = n, b = 0, tried = 0;
        bool crossing = false;
        while (left > 3) {
            const int a = r.previous[b], c = r.next[b];
            const double turn = corner_turn(r, a, b, c);
            // A corner of no area goes without a triangle; an ear goes with
            // one. A whole round with neither means edges that cross (or a
            // polygon so thin that rounding hides its ears): from then on a
            // corner is cut anyway after a few tries, drawn if it is convex,
            // so the loop ends after at most a few tries a point.
            if (tried >= left) crossing = true;
            const bool ear = turn != 0.0 && is_ear(r, a, b, c);
            if (turn == 0.0 || ear || tried >= (crossing ? std::min(left, 8) : left)) {
                if (turn > 0.0) add_triangle(&t, p.data[a], p.data[b], p.data[c]);
                remove_point(&r, b);
                left--;
                tried = 0;
                b = a;
            } else {
                b = c;
                tried++;
            }
        }
        const int a = r.previous[b], c = r.next[b];
        if (corner_turn(r, a, b, c) > 0.0) add_triangle(&t, p.data[a], p.data[b], p.data[c]);
        finish_triangles(&t);
        free(links);
    }
    release_points(&p);
}

namespace {

// The span from start to end, at most a whole turn either way; false when
// the shape has nothing to draw.
bool arc_span(float start, float end, double* sweep)
{
    if (!finite(start) || !finite(end)) return false;
    *sweep = std::clamp(static_cast<double>(end) - start, -TAU, TAU);
    return *sweep != 0.0;
}

// Point i of n along the arc, the last of a whole turn the first exactly.
vec2 arc_point(vec2 centre, float radius, double start, double sweep, int i, int n)
{
    if (i == n && std::fabs(sweep) == TAU) i = 0;
    return point_at(centre, radius, start + sweep * i / n);
}

bool circle_fits(vec2 centre, float radius)
{
    return finite(centre.x - radius) && finite(centre.x + radius) && finite(centre.y - radius) &&
           finite(centre.y + radius);
}

}  // namespace

void canvas_arc(vec2 centre, float radius, float start, float end, float thickness, vec4 color)
{
    assert(canvas_batch != nullptr && "canvas_arc: canvas_batch is null, was setup_canvas() called?");
    double sweep;
    if (!finite(centre) || !finite(radius) || !finite(thickness) || !finite(color) || !arc_span(start, end, &sweep))
        return;
    if (!(radius > 0.0f) || !(thickness > 0.0f)) return;
    const float outer = radius + 0.5f * thickness, inner = std::max(radius - 0.5f * thickness, 0.0f);
    if (!circle_fits(centre, outer)) return;
    const int n = arc_segments(outer, std::fabs(sweep));
    Triangles t;
    start_triangles(&t, color);
    vec2 outer_previous = arc_point(centre, outer, start, sweep, 0, n);
    vec2 inner_previous = arc_point(centre, inner, start, sweep, 0, n);
    for (int i = 1; i <= n; i++) {
        const vec2 outer_next = arc_point(centre, outer, start, sweep, i, n);
        const vec2 inner_next = arc_point(centre, inner, start, sweep, i, n);
        add_quad(&t, outer_previous, outer_next, inner_next, inner_previous);
        outer_previous = outer_next;
        inner_previous = inner_next;
    }
    finish_triangles(&t);
}

void canvas_sector(vec2 centre, float radius, float start, float end, vec4 color)
{
    assert(canvas_batch != nullptr && "canvas_sector: canvas_batch is null, was setup_canvas() called?");
    double sweep;
    if (!finite(centre) || !finite(radius) || !finite(color) || !arc_span(start, end, &sweep)) return;
    if (!(radius > 0.0f) || !circle_fits(centre, radius)) return;
    const int n = arc_segments(radius, std::fabs(sweep));
    Triangles t;
    start_triangles(&t, color);
    vec2 previous = arc_point(centre, radius, start, sweep, 0, n);
    for (int i = 1; i <= n; i++) {
        const vec2 next = arc_point(centre, radius, start, sweep, i, n);
        add_triangle(&t, centre, previous, next);
        previous = next;
    }
    finish_triangles(&t);
}

namespace {

// The four edges of the slices along one axis: from a to b, in from a by
// first and in from b by second, each shrunk in proportion when the two
// do not fit.
void slice_edges(float a, float b, float first, float second, float out[4])
{
    const float length = std::fabs(b - a);
    const float scale = first + second > length ? length / (first + second) : 1.0f;
    const float direction = b >= a ? 1.0f : -1.0f;
    out[0] = a;
    out[1] = a + direction * first * scale;
    out[2] = b - direction * second * scale;
    out[3] = b;
}

}  // namespace

void canvas_nine_slice(Texture t, vec4 region, vec4 borders, vec2 pos, vec2 size, vec4 tint)
{
    assert(canvas_batch != nullptr && "canvas_nine_slice: canvas_batch is null, was setup_canvas() called?");
    Bounds b;
    if (!finite(region) || !finite(borders) || !finite(pos) || !finite(size) || !finite(tint) ||
        !rect_bounds(pos, size, &b))
        return;
    const vec2 texels = texture_size(t);
    // The region's size in texels, and the borders within it.
    const float region_w = std::fabs(region.z - region.x) * texels.x, region_h = std::fabs(region.w - region.y) * texels.y;
    if (!(region_w > 0.0f) || !(region_h > 0.0f)) return;
    float xs[4], ys[4], us[4], vs[4];
    const float left = std::max(borders.x, 0.0f), top = std::max(borders.y, 0.0f);
    const float right = std::max(borders.z, 0.0f), bottom = std::max(borders.w, 0.0f);
    slice_edges(b.left, b.right, left, right, xs);
    slice_edges(b.top, b.bottom, top, bottom, ys);
    // In the texture the borders keep their texels, cut to the region.
    slice_edges(0.0f, 1.0f, left / region_w, right / region_w, us);
    slice_edges(0.0f, 1.0f, top / region_h, bottom / region_h, vs);
    CanvasVertex v[16];
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            v[row * 4 + column] = {{xs[column], ys[row]},
                                   tint,
                                   {region.x + (region.z - region.x) * us[column], region.y + (region.w - region.y) * vs[row]}};
    uint32_t indices[54];
    int k = 0;
    for (uint32_t row = 0; row < 3; row++)
        for (uint32_t column = 0; column < 3; column++) {
            const uint32_t a = row * 4 + column, c = a + 5;
            for (uint32_t i : {a, a + 1, c, a, c, c - 1}) indices[k++] = i;
        }
    canvas_mesh(t, v, 16, indices, 54);
}

vec4 texture_cell(Texture t, float cell_width, float cell_height, int index)
{
    const vec2 texels = texture_size(t);
    assert(cell_width > 0.0f && cell_height > 0.0f && cell_width <= texels.x && cell_height <= texels.y &&
           "texture_cell: the cell size is not positive or larger than the texture");
    const int columns = static_cast<int>(texels.x / cell_width), rows = static_cast<int>(texels.y / cell_height);
    assert(index >= 0 && index < columns * rows && "texture_cell: index is past the last cell");
    const float x = static_cast<float>(index % columns) * cell_width, y = static_cast<float>(index / columns) * cell_height;
    return {x / texels.x, y / texels.y, (x + cell_width) / texels.x, (y + cell_height) / texels.y};
}

}  // namespace vostrel
