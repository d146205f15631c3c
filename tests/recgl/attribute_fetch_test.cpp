// What the GPU reads from a batch: every attribute, fetched from the
// uploaded bytes at the offset and stride the batch gave its vertex array,
// is the member the program wrote there. Layouts mix component sizes, where
// an offset that counts four bytes a component reads the wrong member.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "batch.hpp"
#include "recorded_gl.hpp"

namespace {

// No padding: uv is at 0, rgba at 4 and position at 8, 20 bytes in all. Counting four bytes a
// component would put rgba at 8, on top of position.
struct ShortsBytesFloats {
    uint16_t uv[2];
    uint8_t rgba[4];
    float position[3];
};

// Here rgba is at 0, uv at 4 and position at 8, 16 bytes in all. Counting four bytes a component
// would move uv to 16, into the next vertex.
struct BytesShortsFloats {
    uint8_t rgba[4];
    uint16_t uv[2];
    float position[2];
};

// The floats come first, so both offsets, 0 and 12, are right even at four bytes a component; only
// the stride would go wrong, 28 instead of 16.
struct FloatsBytes {
    float position[3];
    uint8_t rgba[4];
};

// The two vectors run in parallel: member_offsets[i] belongs to attribs[i]. The attributes must be
// listed in member order, as the batch is given sizes and counts but no offsets.
struct FetchCase {
    const char* name;
    size_t vertex_size;
    std::vector<VertexAttrib> attribs;
    std::vector<size_t> member_offsets;  // where the program writes each attribute

    friend void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }
};

// The expected offsets come from offsetof, so the compiler's layout is the reference and not a sum
// worked out by the same rule as the batch's.
const FetchCase fetch_cases[] = {
    {"ShortsBytesFloats", sizeof(ShortsBytesFloats),
     {{GL_UNSIGNED_SHORT, 2, 2}, {GL_UNSIGNED_BYTE, 1, 4}, {GL_FLOAT, 4, 3}},
     {offsetof(ShortsBytesFloats, uv), offsetof(ShortsBytesFloats, rgba), offsetof(ShortsBytesFloats, position)}},
    {"BytesShortsFloats", sizeof(BytesShortsFloats),
     {{GL_UNSIGNED_BYTE, 1, 4}, {GL_UNSIGNED_SHORT, 2, 2}, {GL_FLOAT, 4, 2}},
     {offsetof(BytesShortsFloats, rgba), offsetof(BytesShortsFloats, uv), offsetof(BytesShortsFloats, position)}},
    {"FloatsBytes", sizeof(FloatsBytes), {{GL_FLOAT, 4, 3}, {GL_UNSIGNED_BYTE, 1, 4}},
     {offsetof(FloatsBytes, position), offsetof(FloatsBytes, rgba)}},
};

class AttributeFetch : public testing::TestWithParam<FetchCase> {
protected:
    void SetUp() override { recgl_fresh_library(); }
    void TearDown() override { recgl_fresh_library(); }
};

TEST_P(AttributeFetch, EachAttributeReadsTheMemberWrittenForIt)
{
    const FetchCase& c = GetParam();
    RenderBatch* batch = create_batch(c.vertex_size, 8);
    for (const VertexAttrib& attrib : c.attribs) batch_add_attrib(batch, attrib);
    // Binding comes after the last attribute is added, because it issues the calls for the layout
    // as it stands at that moment.
    batch_bind_attribs(batch);

    // Three vertices of bytes that differ from each other.
    const uint32_t vertices = 3;
    auto* bytes = static_cast<uint8_t*>(batch->vertices);
    // Gives values 1 to 251 without a repeat in the first 251 bytes. The largest case fills 3 * 20
    // = 60, so a read at a wrong offset cannot match by chance.
    for (size_t i = 0; i < vertices * c.vertex_size; i++) bytes[i] = static_cast<uint8_t>(1 + i % 251);
    const std::string written(reinterpret_cast<const char*>(bytes), vertices * c.vertex_size);
    // The vertices were written straight into the storage, so the count is set by hand; it decides
    // how many bytes the flush uploads.
    batch->vertex_count = vertices;
    flush_batch(batch);

    std::vector<GlCall> formats = recgl_calls_named("glVertexArrayAttribFormat");
    ASSERT_EQ(formats.size(), c.attribs.size());
    // Argument 4 of this call is the stride, and argument 5 of the format call below is the
    // attribute's offset within a vertex.
    const auto stride = static_cast<size_t>(recgl_nth_call("glVertexArrayVertexBuffer").args.at(4));
    const std::string uploaded = recgl_nth_call("glNamedBufferSubData").bytes;
    ASSERT_EQ(uploaded, written);

    for (size_t a = 0; a < c.attribs.size(); a++) {
        const size_t offset = static_cast<size_t>(formats[a].args.at(5));
        const size_t length = c.attribs[a].size * static_cast<size_t>(c.attribs[a].count);
        for (uint32_t v = 0; v < vertices; v++) {
            // The read side uses what the batch told GL, the write side what the struct says. For
            // position in vertex 1 of BytesShortsFloats both give 1 * 16 + 8 = 24.
            const size_t read_at = v * stride + offset;
            const size_t written_at = v * c.vertex_size + c.member_offsets[a];
            // Has to stop the test: substr would throw for a start past the end, and cut the text
            // short for a range that runs over it.
            ASSERT_LE(read_at + length, uploaded.size()) << "attribute " << a << " of vertex " << v
                                                         << " is read past the upload";
            EXPECT_EQ(uploaded.substr(read_at, length), written.substr(written_at, length))
                << "attribute " << a << " of vertex " << v << ": read at byte " << read_at << ", written at byte "
                << written_at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AttributeFetch, testing::ValuesIn(fetch_cases),
                         [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

}  // namespace
