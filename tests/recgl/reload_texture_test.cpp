// reload_texture on the recorded GL: the waiting quads drawn before the
// pixels change, the texture's own storage filled again or new storage of
// another size that every bind of the name reaches, the objects deleted
// with the texture, a refused file changing nothing, and the misuse it
// catches.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "canvas.hpp"
#include "draw_state.hpp"
#include "image_files.hpp"
#include "recorded_gl.hpp"
#include "release.hpp"
#include "textures.hpp"

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::KilledBySignal;
using Texts = std::vector<std::string>;

namespace {

const vec4 OPAQUE = {1, 1, 1, 1};

// Pixels of one value in every channel but alpha.
Rgba flat_pixels(int width, int height, uint8_t value)
{
    Rgba rgba(static_cast<size_t>(width) * height * 4, value);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// What a reload returned, wrote to error and printed.
struct Reloaded {
    bool loaded;
    std::string error;
    std::string line;
};

Reloaded reload(Texture texture, const std::string& path)
{
    char error[256] = "untouched";
    start_stdout_capture();
    bool loaded = reload_texture(texture, path.c_str(), error, sizeof error);
    return {loaded, error, stop_stdout_capture()};
}

class ReloadTexture : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
        recgl_setup_quietly(setup_textures);
        recgl_setup_quietly(setup_canvas);
    }
    void TearDown() override { recgl_fresh_library(); }

    // A PNG of width x height of one grey value, as a file.
    std::string png(int width, int height, uint8_t value)
    {
        return files.write("reload.png", png_file(width, height, flat_pixels(width, height, value)));
    }

    Texture loaded(int width, int height)
    {
        start_stdout_capture();
        Texture texture = load_texture(png(width, height, 10).c_str());
        stop_stdout_capture();
        recgl.calls.clear();
        return texture;
    }

    TempFiles files;
};

using ReloadTextureDeathTest = ReloadTexture;

// The index of the first recorded call named name, or the count of calls.
size_t first_call(const std::string& name)
{
    size_t i = 0;
    while (i < recgl.calls.size() && recgl.calls[i].name != name) i++;
    return i;
}

size_t last_call(const std::string& name)
{
    size_t found = 0;
    for (size_t i = 0; i < recgl.calls.size(); i++)
        if (recgl.calls[i].name == name) found = i;
    return found;
}

std::string flat_bytes(int width, int height, uint8_t value)
{
    Rgba rgba = flat_pixels(width, height, value);
    return {rgba.begin(), rgba.end()};
}

}  // namespace

// Quads of both batches waiting with the old pixels are drawn before the
// new ones are uploaded, into the texture's own storage when the size is
// the same: no new object, none deleted.
TEST_F(ReloadTexture, TheSameSizeFillsItsOwnStorageAfterTheWaitingQuadsAreDrawn)
{
    Texture texture = loaded(2, 2);
    draw_texture(texture, {10, 10}, {2, 2}, OPAQUE);
    canvas_sprite(texture, {0, 0, 1, 1}, {20, 20}, {2, 2}, OPAQUE);
    const std::string path = png(2, 2, 200);

    Reloaded result = reload(texture, path);
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.error, "");
    const std::string name = std::to_string(texture);
    EXPECT_EQ(result.line, "[Texture " + name + ", " + path + "] Reloaded successfully (2x2, 4 channels)\n");
    EXPECT_EQ(texture_quad_batch->vertex_count, 0u);
    EXPECT_EQ(canvas_batch->vertex_count, 0u);
    EXPECT_EQ(recgl_calls_named("glDrawArrays").size(), 1u) << "the textured batch's quad";
    EXPECT_EQ(recgl_calls_named("glDrawElements").size(), 1u) << "the canvas's sprite";
    const size_t upload = first_call("glTextureSubImage2D");
    ASSERT_LT(upload, recgl.calls.size());
    EXPECT_GT(upload, last_call("glDrawArrays"));
    EXPECT_GT(upload, last_call("glDrawElements"));
    EXPECT_EQ(recgl_call_text(recgl.calls[upload]), "glTextureSubImage2D(" + name + ", 0, 0, 0, 2, 2, 6408, 5121)");
    EXPECT_EQ(recgl.calls[upload].bytes, flat_bytes(2, 2, 200));
    EXPECT_EQ(upload + 1, recgl.calls.size()) << "nothing after the upload";
    EXPECT_TRUE(recgl_calls_named("glCreateTextures").empty());
    EXPECT_TRUE(recgl_calls_named("glDeleteTextures").empty());
}

// Another size takes new storage, made as the texture's was and with its
// filter, after the waiting quads; the texture's own object is kept, so
// its name is given to no other texture.
TEST_F(ReloadTexture, AnotherSizeTakesNewStorageWithTheTexturesFilter)
{
    Texture texture = loaded(2, 2);
    set_texture_filter(texture, TEXTURE_FILTER_NEAREST);
    draw_texture(texture, {10, 10}, {2, 2}, OPAQUE);
    const std::string path = png(4, 1, 200);
    recgl.calls.clear();

    Reloaded result = reload(texture, path);
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.line,
              "[Texture " + std::to_string(texture) + ", " + path + "] Reloaded successfully (4x1, 4 channels)\n");
    const std::string moved = std::to_string(recgl.next_texture - 1);
    EXPECT_NE(moved, std::to_string(texture));
    const size_t made = first_call("glCreateTextures");
    ASSERT_LT(made, recgl.calls.size());
    EXPECT_GT(made, last_call("glDrawArrays")) << "the waiting quad is drawn first";
    const Texts texts = recgl_call_texts();
    EXPECT_THAT(Texts(texts.begin() + static_cast<std::ptrdiff_t>(made), texts.end()),
                ElementsAre("glCreateTextures(3553, 1)", "glTextureParameteri(" + moved + ", 10242, 33071)",
                            "glTextureParameteri(" + moved + ", 10243, 33071)",
                            "glTextureParameteri(" + moved + ", 10241, 9728)",
                            "glTextureParameteri(" + moved + ", 10240, 9728)",
                            "glTextureStorage2D(" + moved + ", 1, 32856, 4, 1)",
                            "glTextureSubImage2D(" + moved + ", 0, 0, 0, 4, 1, 6408, 5121)"));
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, flat_bytes(4, 1, 200));
    EXPECT_EQ(texture_size(texture).x, 4.0f);
    EXPECT_EQ(texture_size(texture).y, 1.0f);
    vec4 region = texture_region(texture, 1, 0, 1, 1);
    EXPECT_EQ(region.x, 0.25f);
    EXPECT_EQ(region.z, 0.5f);
    EXPECT_EQ(region.w, 1.0f);
}

// After a reload to another size, every call that reaches the GL object
// through the name reaches the new one: the textured batch's bind, the
// canvas's binds, the filter; a reload of the same size fills it, one of
// another size again replaces it (the replaced one deleted, the name's own
// kept); destroy_texture deletes both.
TEST_F(ReloadTexture, EveryUseOfTheNameReachesTheStorageMadeLast)
{
    Texture texture = loaded(2, 2);
    ASSERT_TRUE(reload(texture, png(4, 1, 200)).loaded);
    const GLuint moved = recgl.next_texture - 1;
    ASSERT_NE(moved, texture);
    recgl.calls.clear();

    draw_texture(texture, {10, 10}, {2, 2}, OPAQUE);
    draw_texture_region(texture, {0, 0, 0.5f, 1}, {10, 10}, {2, 2}, OPAQUE);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glBindTextureUnit", 0)), "glBindTextureUnit(0, " + std::to_string(moved) + ")");
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glBindTextureUnit", 1)), "glBindTextureUnit(1, " + std::to_string(moved) + ")");
    canvas_sprite(texture, {0, 0, 1, 1}, {20, 20}, {2, 2}, OPAQUE);
    flush();
    EXPECT_THAT(recgl_bound_names(recgl_nth_call("glBindTextures")), ElementsAre(moved));
    recgl.calls.clear();
    set_texture_filter(texture, TEXTURE_FILTER_NEAREST);
    EXPECT_THAT(recgl_call_texts(), ElementsAre("glTextureParameteri(" + std::to_string(moved) + ", 10241, 9728)",
                                                "glTextureParameteri(" + std::to_string(moved) + ", 10240, 9728)"));

    recgl.calls.clear();
    ASSERT_TRUE(reload(texture, png(4, 1, 90)).loaded);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glTextureSubImage2D")),
              "glTextureSubImage2D(" + std::to_string(moved) + ", 0, 0, 0, 4, 1, 6408, 5121)");
    EXPECT_TRUE(recgl_calls_named("glCreateTextures").empty());

    recgl.calls.clear();
    ASSERT_TRUE(reload(texture, png(3, 3, 90)).loaded);
    const GLuint third = recgl.next_texture - 1;
    EXPECT_THAT(recgl_call_texts(), testing::Contains("glTextureParameteri(" + std::to_string(third) + ", 10241, 9728)"))
        << "the filter set after the first reload is kept";
    EXPECT_THAT(recgl_call_texts(), testing::Contains("glDeleteTextures(1, " + std::to_string(moved) + ")"));
    EXPECT_EQ(recgl_calls_named("glDeleteTextures").size(), 1u) << "the name's own object is kept";

    recgl.calls.clear();
    destroy_texture(texture);
    Texts deleted;
    for (const GlCall& call : recgl_calls_named("glDeleteTextures")) deleted.push_back(recgl_call_text(call));
    EXPECT_THAT(deleted, testing::UnorderedElementsAre("glDeleteTextures(1, " + std::to_string(third) + ")",
                                                       "glDeleteTextures(1, " + std::to_string(texture) + ")"));
}

// The release of the renderer deletes a reloaded texture's storage too.
TEST_F(ReloadTexture, TheReleaseDeletesBothObjects)
{
    Texture texture = loaded(2, 2);
    ASSERT_TRUE(reload(texture, png(4, 1, 200)).loaded);
    const GLuint moved = recgl.next_texture - 1;
    recgl.calls.clear();
    release_renderer();
    EXPECT_THAT(recgl_call_texts(), testing::Contains("glDeleteTextures(1, " + std::to_string(texture) + ")"));
    EXPECT_THAT(recgl_call_texts(), testing::Contains("glDeleteTextures(1, " + std::to_string(moved) + ")"));
}

// A refused file changes nothing: false with try_load_texture's reason,
// the failure line with the texture's number, no texture call, the size
// and the waiting quads as they were.
TEST_F(ReloadTexture, ARefusedFileLeavesTheTextureAsItWas)
{
    Texture texture = loaded(2, 2);
    std::string whole = png_file(4, 1, flat_pixels(4, 1, 200));
    const std::string cut = files.write("cut.png", whole.substr(0, whole.size() / 2));
    char reason[256] = "";
    Texture unused = 0;
    start_stdout_capture();
    ASSERT_FALSE(try_load_texture(cut.c_str(), &unused, reason, sizeof reason));
    stop_stdout_capture();
    for (const std::string& path : {cut, std::string("/no/such/file.png")}) {
        SCOPED_TRACE(path);
        draw_texture(texture, {10, 10}, {2, 2}, OPAQUE);
        recgl.calls.clear();
        Reloaded result = reload(texture, path);
        const std::string expected = path == cut ? reason : "can't fopen";
        EXPECT_FALSE(result.loaded);
        EXPECT_EQ(result.error, expected);
        EXPECT_EQ(result.line,
                  "[Texture " + std::to_string(texture) + ", " + path + "] Failed to load image data: " + expected + "\n");
        for (const std::string& call : recgl_call_names()) EXPECT_EQ(call, "glGetIntegerv");
        EXPECT_EQ(texture_size(texture).x, 2.0f);
        EXPECT_EQ(texture_size(texture).y, 2.0f);
        EXPECT_EQ(texture_quad_batch->vertex_count, 6u);
        flush();
    }
}

// Misuse fails an assertion naming reload_texture, before any file is read.
TEST_F(ReloadTextureDeathTest, ATextureThatIsNotLoadedPixelsAborts)
{
    const std::string path = png(2, 2, 10);
    Texture destroyed = loaded(2, 2);
    destroy_texture(destroyed);
    const auto not_live = AllOf(HasSubstr("texture_is_live(id)"),
                                HasSubstr("reload_texture: texture was destroyed or never made"));
    EXPECT_EXIT(reload(destroyed, path), KilledBySignal(SIGABRT), not_live);
    EXPECT_EXIT(reload(0, path), KilledBySignal(SIGABRT), not_live);
    EXPECT_EXIT(reload(1000, path), KilledBySignal(SIGABRT), not_live);

    RenderTarget target = quiet_render_target(4, 4);
    EXPECT_EXIT(reload(target.texture, path), KilledBySignal(SIGABRT),
                HasSubstr("reload_texture: the texture of a render target"));
    destroy_render_target(&target);

    Texture texture = loaded(2, 2);
    EXPECT_EXIT(reload_texture(texture, nullptr, nullptr, 0), KilledBySignal(SIGABRT),
                HasSubstr("reload_texture: path is null"));
}
