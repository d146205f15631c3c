// Render batches on the recorded GL: creation, layouts, the flush test, the
// flush itself and its callback, and the end-of-frame flush.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch.hpp"
#include "recorded_gl.hpp"

using Texts = std::vector<std::string>;

namespace {

// The recorded calls and the list of batches are global, so each test starts from a fresh library
// and leaves one behind. The first batch of a test therefore gets vbo 1 and vao 1.
class Batches : public testing::Test {
protected:
    void SetUp() override { recgl_fresh_library(); }
    void TearDown() override { recgl_fresh_library(); }
};

// Writes k vertices the way the drawing functions do: flush when they would
// not fit, then fill and advance. Byte j of vertex v is (seed + v * 7 + j).
void write_vertices(RenderBatch* batch, uint32_t k, uint8_t seed)
{
    if (batch_needs_flush(batch, k)) flush_batch(batch);
    // Read only after the possible flush, since a flush moves vertex_ptr back to the start of the
    // storage.
    auto* bytes = static_cast<uint8_t*>(batch->vertex_ptr);
    for (uint32_t v = 0; v < k; v++)
        for (size_t j = 0; j < batch->vertex_size; j++)
            bytes[v * batch->vertex_size + j] = static_cast<uint8_t>(seed + v * 7 + j);
    // Pointer and count advance together; the flush test looks at the count, the next write at the
    // pointer.
    batch->vertex_ptr = bytes + k * batch->vertex_size;
    batch->vertex_count += k;
}

// Reads from the start of the storage and takes the count as an argument, so it also works after a
// flush, which sets the batch's own count to 0 but leaves the bytes.
std::string storage_bytes(const RenderBatch* batch, uint32_t count)
{
    return std::string(static_cast<const char*>(batch->vertices), count * batch->vertex_size);
}

// The calls of one flush of a batch holding count vertices.
Texts flush_calls(const RenderBatch* batch, uint32_t count)
{
    // The names come from the batch itself, so the same list fits a batch whatever vbo, vao or
    // shader it has. The count is passed in because the batch's own is 0 by the time of the
    // comparison.
    auto n = [](uint64_t v) { return std::to_string(v); };
    return {
        "glUseProgram(" + n(batch->shader) + ")",
        "glNamedBufferSubData(" + n(batch->vbo) + ", 0, " + n(count * batch->vertex_size) + ")",
        "glBindVertexArray(" + n(batch->vao) + ")",
        "glDrawArrays(4, 0, " + n(count) + ")",
        "glBindVertexArray(0)",
        "glUseProgram(0)",
    };
}

Texts joined(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(Batches, CreateMakesAZeroedBatchWithImmutableStorage)
{
    RenderBatch* batch = create_batch(28, 100);
    // The complete list of calls: 28 * 100 = 2800 bytes are reserved once, and no attribute is
    // described yet.
    EXPECT_EQ(recgl_call_texts(), (Texts{"glCreateBuffers(1)", "glCreateVertexArrays(1)",
                                         "glNamedBufferStorage(1, 2800, 0, 256)"}));
    EXPECT_EQ(batch->vbo, 1u);
    EXPECT_EQ(batch->vao, 1u);
    EXPECT_EQ(batch->shader, 0u);
    EXPECT_EQ(batch->vertex_size, 28u);
    EXPECT_EQ(batch->max_vertices, 100u);
    EXPECT_EQ(batch->vertex_count, 0u);
    ASSERT_NE(batch->vertices, nullptr);
    EXPECT_EQ(batch->vertex_ptr, batch->vertices);
    EXPECT_EQ(storage_bytes(batch, 100), std::string(2800, '\0'));
    EXPECT_EQ(batch->layout.size, 0u);
    EXPECT_EQ(batch->layout.data, nullptr);
    EXPECT_EQ(batch->stats.draw_calls, 0u);
    EXPECT_EQ(batch->stats.total_verts, 0u);
    EXPECT_EQ(batch->data, nullptr);
    EXPECT_EQ(batch->flush_callback, nullptr);
}

namespace {
std::vector<uint64_t> registered_at_call;
// Runs on each recorded GL call and notes how many batches were registered at that moment. It
// writes to a global because it receives nothing but the call.
void note_registry_size(const GlCall&)
{
    registered_at_call.push_back(batches.size);
}
}  // namespace

TEST_F(Batches, RegistersInCreationOrderBeforeAnyGlCall)
{
    registered_at_call.clear();
    recgl.on_call = note_registry_size;
    RenderBatch* first = create_batch(4, 10);
    RenderBatch* second = create_batch(8, 10);
    RenderBatch* third = create_batch(12, 10);
    // Unhooked before the first ASSERT, which could leave the test early with the hook still in
    // place.
    recgl.on_call = nullptr;

    ASSERT_EQ(batches.size, 3u);
    EXPECT_EQ(batches.data[0], first);
    EXPECT_EQ(batches.data[1], second);
    EXPECT_EQ(batches.data[2], third);
    // Three calls per batch, each made with that batch already registered.
    EXPECT_EQ(registered_at_call, (std::vector<uint64_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
    // Buffers and vertex arrays are numbered separately, so the third batch has 3 for both.
    EXPECT_EQ(third->vbo, 3u);
    EXPECT_EQ(third->vao, 3u);
}

TEST_F(Batches, AddAttribOnlyAppendsToTheLayout)
{
    RenderBatch* batch = create_batch(40, 10);
    recgl.calls.clear();
    VertexAttrib attrib = {GL_FLOAT, sizeof(float), 3};
    batch_add_attrib(batch, attrib);
    // Changes the variable that was just passed in: the layout must hold a copy, or its first
    // entry would show 4 instead of 3 below.
    attrib.count = 4;
    batch_add_attrib(batch, attrib);
    batch_add_attrib(batch, {GL_UNSIGNED_BYTE, 1, 2});

    EXPECT_TRUE(recgl.calls.empty());
    ASSERT_EQ(batch->layout.size, 3u);
    // The capacity is exact, so growth by doubling, which would reach 4 here, fails the test.
    EXPECT_EQ(batch->layout.capacity, 3u);
    EXPECT_EQ(batch->layout.data[0].count, 3);
    EXPECT_EQ(batch->layout.data[1].count, 4);
    EXPECT_EQ(batch->layout.data[2].type, GL_UNSIGNED_BYTE);
    EXPECT_EQ(batch->layout.data[2].size, 1u);
    EXPECT_EQ(batch->layout.data[2].count, 2);
}

// offsets holds one entry for each attribute, and stride is written out apart from vertex_size
// because the two may differ.
struct LayoutCase {
    const char* name;
    size_t vertex_size;
    std::vector<VertexAttrib> attribs;
    std::vector<unsigned> offsets;
    unsigned stride;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class BindAttribs : public Batches, public testing::WithParamInterface<LayoutCase> {};

TEST_P(BindAttribs, OffsetsFollowEachOtherAndStrideIsTheirSum)
{
    const LayoutCase& c = GetParam();
    create_batch(8, 10);  // takes names 1, so the batch under test has vbo 2, vao 2
    RenderBatch* batch = create_batch(c.vertex_size, 10);
    for (const VertexAttrib& a : c.attribs) batch_add_attrib(batch, a);
    recgl.calls.clear();
    batch_bind_attribs(batch);

    Texts expected;
    // Three calls for each attribute, all tied to binding point 0, so a single buffer binding
    // after the loop serves the whole layout.
    for (size_t i = 0; i < c.attribs.size(); i++) {
        std::string at = std::to_string(i);
        expected.push_back("glEnableVertexArrayAttrib(2, " + at + ")");
        expected.push_back("glVertexArrayAttribFormat(2, " + at + ", " + std::to_string(c.attribs[i].count) +
                           ", " + std::to_string(c.attribs[i].type) + ", 0, " + std::to_string(c.offsets[i]) + ")");
        expected.push_back("glVertexArrayAttribBinding(2, " + at + ", 0)");
    }
    // Expected even for an empty layout, then with stride 0.
    expected.push_back("glVertexArrayVertexBuffer(2, 0, 2, 0, " + std::to_string(c.stride) + ")");
    EXPECT_EQ(recgl_call_texts(), expected);
}

// In the textured case the offsets grow by size times count: 0, then 3 * 4 = 12, 12 + 16 = 28, 28
// + 8 = 36, and 36 + 4 = 40 is the stride.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BindAttribs,
    testing::Values(LayoutCase{"empty", 16, {}, {}, 0},
                    LayoutCase{"position_color", 28, {{GL_FLOAT, 4, 3}, {GL_FLOAT, 4, 4}}, {0, 12}, 28},
                    LayoutCase{"textured",
                               40,
                               {{GL_FLOAT, 4, 3}, {GL_FLOAT, 4, 4}, {GL_FLOAT, 4, 2}, {GL_FLOAT, 4, 1}},
                               {0, 12, 28, 36},
                               40},
                    // Component sizes count, not a float's four bytes.
                    LayoutCase{"bytes_then_floats", 16, {{GL_UNSIGNED_BYTE, 1, 4}, {GL_FLOAT, 4, 3}}, {0, 4}, 16},
                    // The stride is the layout's sum even when vertex_size disagrees.
                    LayoutCase{"vertex_size_ignored", 100, {{GL_FLOAT, 4, 3}, {GL_FLOAT, 4, 4}}, {0, 12}, 28}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct NeedsFlushCase {
    const char* name;
    size_t vertex_size;
    uint32_t max_vertices;
    uint32_t vertex_count;
    uint32_t vertex_add;
    bool expected;
    friend void PrintTo(const NeedsFlushCase& c, std::ostream* os) { *os << c.name; }
};

// Needs no recorded GL: the function is given a plain struct with just the three fields it decides
// by, so there is no library state to reset.
class NeedsFlush : public testing::TestWithParam<NeedsFlushCase> {};

TEST_P(NeedsFlush, TrueWhenTheWriteWouldFillOrOverflow)
{
    const NeedsFlushCase& c = GetParam();
    RenderBatch batch = {};
    batch.vertex_size = c.vertex_size;
    batch.max_vertices = c.max_vertices;
    batch.vertex_count = c.vertex_count;
    EXPECT_EQ(batch_needs_flush(&batch, c.vertex_add), c.expected);
}

// A batch counts as full when the write would reach its capacity, not only when it would pass it:
// 2494 + 6 = 2500 needs a flush, 2493 + 6 = 2499 does not. With a vertex size of 0 both sides are
// 0 bytes, which also counts as full.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, NeedsFlush,
    testing::Values(NeedsFlushCase{"fills_exactly", 28, 2500, 2494, 6, true},
                    NeedsFlushCase{"one_slot_left", 28, 2500, 2493, 6, false},
                    NeedsFlushCase{"overflows", 28, 2500, 2496, 6, true},
                    NeedsFlushCase{"empty_batch", 28, 2500, 0, 6, false},
                    NeedsFlushCase{"whole_capacity_at_once", 40, 2500, 0, 2500, true},
                    NeedsFlushCase{"all_but_one_at_once", 40, 2500, 0, 2499, false},
                    NeedsFlushCase{"zero_vertex_size", 0, 2500, 0, 0, true},
                    NeedsFlushCase{"zero_vertex_size_with_vertices", 0, 2500, 10, 6, true},
                    // The sum wraps in 32 bits: 4294967290 + 10 is 4.
                    NeedsFlushCase{"sum_wraps_around", 28, 2500, 4294967290u, 10, false},
                    NeedsFlushCase{"sum_just_below_wrap", 28, 0xFFFFFFFFu, 4294967290u, 5, true},
                    // Bytes are counted in 64 bits: 4096 vertices of 1 MiB are 4 GiB.
                    NeedsFlushCase{"products_beyond_32_bits", size_t{1} << 20, 4096, 4095, 0, false},
                    NeedsFlushCase{"products_beyond_32_bits_full", size_t{1} << 20, 4096, 4090, 6, true}),
    [](const testing::TestParamInfo<NeedsFlushCase>& info) { return std::string(info.param.name); });

TEST_F(Batches, FlushUploadsDrawsAndEmpties)
{
    RenderBatch* batch = create_batch(12, 50);
    batch->shader = 7;
    write_vertices(batch, 6, 1);
    // Copied before the flush, to compare with both the upload and the storage afterwards.
    const std::string written = storage_bytes(batch, 6);
    recgl.calls.clear();

    flush_batch(batch);
    // An exact list in order: the program is bound before the upload, and vertex array and program
    // are unbound after the draw.
    EXPECT_EQ(recgl_call_texts(), flush_calls(batch, 6));
    ASSERT_EQ(recgl_calls_named("glNamedBufferSubData").size(), 1u);
    EXPECT_EQ(recgl_nth_call("glNamedBufferSubData").bytes, written);

    EXPECT_EQ(batch->vertex_count, 0u);
    EXPECT_EQ(batch->vertex_ptr, batch->vertices);
    // The storage keeps the old bytes until they are overwritten.
    EXPECT_EQ(storage_bytes(batch, 6), written);
    EXPECT_EQ(batch->stats.draw_calls, 1u);
    EXPECT_EQ(batch->stats.total_verts, 6u);

    // Flushes during a frame add up.
    write_vertices(batch, 9, 2);
    // The second flush adds its 9 vertices to the 6 already counted, giving 15 in 2 draws.
    flush_batch(batch);
    EXPECT_EQ(batch->stats.draw_calls, 2u);
    EXPECT_EQ(batch->stats.total_verts, 15u);
}

TEST_F(Batches, FlushWithNoBatchMakesNoCall)
{
    // The end-of-frame flush goes through the registered batches, and a fresh library has none.
    flush();
    EXPECT_TRUE(recgl.calls.empty());
}

TEST_F(Batches, EndOfFrameFlushStillDrawsAnEmptyBatch)
{
    RenderBatch* batch = create_batch(28, 2500);
    batch->shader = 3;
    recgl.calls.clear();
    flush();
    // An empty batch still goes through the full sequence, with an upload of 0 bytes and a draw of
    // 0 vertices, and the draw is counted.
    EXPECT_EQ(recgl_call_texts(), flush_calls(batch, 0));
    EXPECT_EQ(recgl_nth_call("glNamedBufferSubData").bytes, "");
    EXPECT_EQ(batch->stats.draw_calls, 1u);
    EXPECT_EQ(batch->stats.total_verts, 0u);
}

TEST_F(Batches, EndOfFrameFlushCountsOnlyItsOwnDraw)
{
    RenderBatch* batch = create_batch(28, 2500);
    // 416 writes of 6 make 2496 vertices, the most that fit: one more write would reach 2502 of
    // 2500.
    for (int i = 0; i < 416; i++) write_vertices(batch, 6, 3);
    write_vertices(batch, 6, 3);  // does not fit: flushes the 2496 first
    EXPECT_EQ(batch->stats.draw_calls, 1u);
    EXPECT_EQ(batch->stats.total_verts, 2496u);
    // Starts at 1 because the write that caused the flush already left 6 vertices; 99 more writes
    // make 600.
    for (int i = 1; i < 100; i++) write_vertices(batch, 6, 4);

    flush();
    // The end-of-frame flush clears the statistics before it draws, so the early draw of 2496
    // vertices is gone from them, though both draws are in the recorded calls.
    EXPECT_EQ(batch->stats.draw_calls, 1u);
    EXPECT_EQ(batch->stats.total_verts, 600u);
    auto draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[2], 2496);
    EXPECT_EQ(draws[1].args[2], 600);

    // The next frame's early flushes add to what the last flush left.
    for (int i = 0; i < 417; i++) write_vertices(batch, 6, 5);
    EXPECT_EQ(batch->stats.draw_calls, 2u);
    EXPECT_EQ(batch->stats.total_verts, 3096u);
}

TEST_F(Batches, FlushDrawsInCreationOrderWhateverTheWritingOrder)
{
    RenderBatch* first = create_batch(16, 100);
    RenderBatch* second = create_batch(20, 100);
    first->shader = 11;
    second->shader = 12;
    // The writes alternate between the batches and begin with the one created last, so neither the
    // first nor the last write gives the expected drawing order.
    write_vertices(second, 3, 9);
    write_vertices(first, 6, 8);
    write_vertices(second, 3, 10);
    recgl.calls.clear();

    flush();
    EXPECT_EQ(recgl_call_texts(), joined(flush_calls(first, 6), flush_calls(second, 6)));
    auto uploads = recgl_calls_named("glNamedBufferSubData");
    ASSERT_EQ(uploads.size(), 2u);
    // The storage still holds the written bytes after the flush, so it can serve as the reference
    // for each upload.
    EXPECT_EQ(uploads[0].bytes, storage_bytes(first, 6));
    EXPECT_EQ(uploads[1].bytes, storage_bytes(second, 6));
}

// What a flush callback saw, and what it may change.
namespace {

// Filled in while the callback runs, because the flush resets the batch's count and pointer before
// the test gets control back.
struct CallbackView {
    int calls = 0;
    RenderBatch* batch = nullptr;
    std::string last_gl_call;
    size_t gl_calls_before = 0;
    uint32_t vertex_count = 0;
    void* vertex_ptr = nullptr;
    uint32_t total_verts = 0;
    uint32_t draw_calls = 0;
    std::string storage;
    // The sentinel is the largest value and not 0, so that a test could also ask for a count of 0.
    uint32_t set_count_to = UINT32_MAX;  // left alone when UINT32_MAX
};

// Global because the callback is handed only the batch. Tests that use it reset it first, or calls
// from an earlier test would still be counted.
CallbackView view;

void observing_callback(RenderBatch* batch)
{
    view.calls++;
    view.batch = batch;
    view.gl_calls_before = recgl.calls.size();
    view.last_gl_call = recgl.calls.empty() ? "" : recgl_call_text(recgl.calls.back());
    view.vertex_count = batch->vertex_count;
    view.vertex_ptr = batch->vertex_ptr;
    view.total_verts = batch->stats.total_verts;
    view.draw_calls = batch->stats.draw_calls;
    // Taken with the count the callback was given; the line below may change that count, so it has
    // to come last.
    view.storage = storage_bytes(batch, batch->vertex_count);
    if (view.set_count_to != UINT32_MAX) batch->vertex_count = view.set_count_to;
}

}  // namespace

TEST_F(Batches, CallbackRunsWithTheProgramCurrentBeforeTheUpload)
{
    view = {};
    RenderBatch* batch = create_batch(24, 100);
    batch->shader = 5;
    batch->flush_callback = observing_callback;
    write_vertices(batch, 6, 20);
    const std::string written = storage_bytes(batch, 6);
    // Kept now because the flush rewinds vertex_ptr, while the callback should still see it behind
    // the last written vertex.
    void* end = batch->vertex_ptr;
    recgl.calls.clear();

    flush_batch(batch);
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.batch, batch);
    // Exactly one call came before the callback, the one that binds the program, so a callback can
    // set uniforms on the current program.
    EXPECT_EQ(view.gl_calls_before, 1u);
    EXPECT_EQ(view.last_gl_call, "glUseProgram(5)");
    // The unflushed vertices are still there, and already counted.
    EXPECT_EQ(view.vertex_count, 6u);
    EXPECT_EQ(view.vertex_ptr, end);
    EXPECT_EQ(view.storage, written);
    // The vertices are added to the statistics before the callback and the draw is counted after
    // it, hence 6 and 0 here.
    EXPECT_EQ(view.total_verts, 6u);
    EXPECT_EQ(view.draw_calls, 0u);
    EXPECT_EQ(recgl_call_texts(), flush_calls(batch, 6));
}

TEST_F(Batches, CallbackRunsOnEveryFlushEvenOfAnEmptyBatch)
{
    view = {};
    RenderBatch* batch = create_batch(24, 100);
    batch->flush_callback = observing_callback;
    flush();
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.vertex_count, 0u);
    flush_batch(batch);
    flush();
    // Two end-of-frame flushes and one direct flush_batch, all on an empty batch, make three
    // calls.
    EXPECT_EQ(view.calls, 3);
}

TEST_F(Batches, CallbackChangingTheCountChangesUploadAndDrawOnly)
{
    view = {};
    // Set after the reset above, which would otherwise put the sentinel back and leave the count
    // alone.
    view.set_count_to = 3;
    RenderBatch* batch = create_batch(24, 100);
    batch->flush_callback = observing_callback;
    write_vertices(batch, 6, 30);
    const std::string first_three = storage_bytes(batch, 3);
    recgl.calls.clear();

    flush_batch(batch);
    // The count is read again after the callback: 3 * 24 = 72 bytes are uploaded and 3 vertices
    // drawn, although 6 were written.
    EXPECT_EQ(recgl_call_texts(), flush_calls(batch, 3));
    EXPECT_EQ(recgl_nth_call("glNamedBufferSubData").bytes, first_three);
    // Still 6, because the statistics were updated before the callback lowered the count.
    EXPECT_EQ(batch->stats.total_verts, 6u);
    // The batch is emptied completely: the three vertices held back by the callback are dropped,
    // not kept for the next flush.
    EXPECT_EQ(batch->vertex_count, 0u);
    EXPECT_EQ(batch->vertex_ptr, batch->vertices);
}
