// Font files and text through create_font, canvas_text and measure_text,
// and laid out (wrapped, aligned, reordered, from fallbacks, outlined), on
// recorded GL. An input is one byte of pixel height, the text, a zero byte,
// then the font file; the seeds are DejaVu Sans with a few texts. An input
// with no font file after its zero byte draws its text with DejaVu Sans as
// Debian installs it, loaded once for the whole run: quick inputs that
// reach the shaping, the atlas and the cache, which fills and empties.
//
// create_font ends the process on a font it cannot use, which libFuzzer
// would count as a failed run, so the target first asks the library's own
// check and gives create_font only the bytes it takes. Then the text must
// draw into quads inside the atlas pages, measure what it drew, and draw
// the very same vertices the second time, from the shaping cache. Then the
// same text is laid out in a block whose width, alignment and spacing come
// from the first byte, with DejaVu Sans as the created font's fallback (a
// copy at its size), WenQuanYi Micro Hei as DejaVu's: its lines lie inside the text, its
// measure is what it drew, its outlined form lands on the pixel grid too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "fuzz_targets.hpp"
#include "log.hpp"
#include "recorded_gl.hpp"
#include "text.hpp"
#include "text_internal.hpp"
#include "text_layout.hpp"
#include "text_layout_internal.hpp"
#include "textures.hpp"

// Small pages fill quickly, so inputs reach the atlas's new pages and its
// size limit.
static constexpr int TEXTURE_LIMIT = 512;

[[noreturn]] static void fault(const char* what)
{
    fprintf(stderr, "font fuzz target: %s\n", what);
    abort();
}

static const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const char* const WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

static std::string canvas_vertices_since(size_t from)
{
    const auto* bytes = static_cast<const char*>(canvas_batch->vertices);
    return std::string(bytes + from, canvas_batch->vertex_count * canvas_batch->vertex_size - from);
}

// Every quad on whole numbers (the text is drawn at whole numbers), with
// texture coordinates on its page.
static void check_vertices(const std::string& bytes)
{
    for (size_t at = 0; at + sizeof(CanvasGpuVertex) <= bytes.size(); at += sizeof(CanvasGpuVertex)) {
        CanvasGpuVertex v;
        memcpy(&v, bytes.data() + at, sizeof v);
        if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y)) fault("a glyph corner that is not finite");
        if (v.position.x != floorf(v.position.x) || v.position.y != floorf(v.position.y))
            fault("a glyph corner off the pixel grid");
        if (!(v.uv.x >= 0.0f && v.uv.x <= 1.0f && v.uv.y >= 0.0f && v.uv.y <= 1.0f))
            fault("a texture coordinate off the page");
    }
}

// Uploads inside a page of the given side (the largest of the fonts that
// drew).
static void check_uploads(double side)
{
    for (const GlCall& call : recgl_calls_named("glTextureSubImage2D"))
        if (call.args[2] < 1 || call.args[3] < 1 || call.args[2] + call.args[4] > side - 1 ||
            call.args[3] + call.args[5] > side - 1)
            fault("a glyph upload outside its page");
}

// The text laid out as the byte says: drawn twice alike, measured as
// drawn, its lines within the text and in order.
static void check_layout(Font* font, const char* text, uint8_t byte)
{
    const TextLayout layout = {static_cast<float>((byte * 7) % 300) - 20.0f, byte % 3, static_cast<float>((byte >> 2) % 3) * 0.5f};
    flush();
    const uint32_t draws = canvas_batch->stats.draw_calls;
    const vec2 drawn = canvas_text_layout(font, text, {3.0f, 5.0f}, layout, {1, 1, 1, 1});
    const std::string first = canvas_vertices_since(0);
    const vec2 again = canvas_text_layout(font, text, {3.0f, 5.0f}, layout, {1, 1, 1, 1});
    const vec2 measured = measure_text_layout(font, text, layout);
    if (drawn.x != measured.x || drawn.y != measured.y || again.x != drawn.x || again.y != drawn.y)
        fault("canvas_text_layout and measure_text_layout disagree");
    if (!std::isfinite(drawn.x) || !std::isfinite(drawn.y) || !(drawn.y >= font->line_height) ||
        (layout.wrap_width > 0.0f && !(drawn.x >= layout.wrap_width)))
        fault("a laid-out block narrower than its width or less than a line");
    check_vertices(first);
    if (canvas_batch->stats.draw_calls == draws && canvas_vertices_since(first.size()) != first)
        fault("the cached layout drew other vertices than its first");
    flush();
    canvas_text_outlined(font, text, {3.0f, 5.0f}, layout, {1, 1, 1, 1}, {0, 0, 0, 1}, static_cast<float>(byte % 4));
    check_vertices(canvas_vertices_since(0));
    flush();

    uint32_t count = 0;
    const LaidLine* lines = text_layout_lines(font, text, layout, &count);
    const size_t length = strlen(text);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (lines[i].start < previous || lines[i].end < lines[i].start || lines[i].end > length)
            fault("a laid-out line outside its text or out of order");
        previous = lines[i].end;
    }
    if (count == 0) fault("a layout of no lines");
}

int fuzz_font_input(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const float pixel_height = 1.0f + static_cast<float>(data[0] % 64) * 1.5f;
    const auto* zero = static_cast<const uint8_t*>(memchr(data + 1, 0, size - 1));
    if (zero == nullptr) return 0;
    // The text alone in a block of its size, so that a read past its zero
    // is a sanitizer report.
    const size_t text_size = static_cast<size_t>(zero - data);
    auto* text = static_cast<char*>(malloc(text_size));
    memcpy(text, data + 1, text_size);
    const uint8_t* font_bytes = zero + 1;
    const size_t font_size = size - text_size - 1;

    static const bool loaded = recgl_load() != 0;
    if (!loaded) fault("the recorded GL did not load");
    static const bool canvas_made = [] {
        set_log_quiet(true);
        setup_canvas();
        return true;
    }();
    (void)canvas_made;
    recgl.calls.clear();
    recgl.max_texture_size = TEXTURE_LIMIT;

    static Font* const cjk = load_font(WQY, 17.0f);
    static Font* const dejavu = [] {
        Font* font = load_font(DEJAVU, 17.0f);
        add_fallback_font(font, cjk);
        return font;
    }();
    char reason[FONT_REASON_SIZE] = "";
    if (font_size != 0 && font_bytes_failure(font_bytes, font_size, pixel_height, reason) != nullptr) {
        if (strchr(reason, '\n') != nullptr) fault("a failure reason of more than one line");
        free(text);
        return 0;
    }
    Font* font = font_size == 0 ? dejavu : create_font(font_bytes, font_size, pixel_height);
    if (!(font->line_height > 0.0f) || font->ascender - font->descender > font->line_height)
        fault("line metrics that do not make a line");

    flush();
    const uint32_t draws = canvas_batch->stats.draw_calls;
    vec2 drawn = canvas_text(font, text, {3.0f, 5.0f}, {1, 1, 1, 1});
    const std::string first = canvas_vertices_since(0);
    vec2 again = canvas_text(font, text, {3.0f, 5.0f}, {1, 1, 1, 1});
    vec2 measured = measure_text(font, text);
    if (drawn.x != measured.x || drawn.y != measured.y || again.x != drawn.x || again.y != drawn.y)
        fault("canvas_text and measure_text disagree");
    if (!(drawn.x >= 0.0f) || !(drawn.y >= font->line_height) || !std::isfinite(drawn.x) || !std::isfinite(drawn.y))
        fault("a block size that is negative, not finite or less than a line");
    check_vertices(first);
    // Unless the canvas filled up and drew on the way.
    if (canvas_batch->stats.draw_calls == draws && canvas_vertices_since(first.size()) != first)
        fault("the cached text drew other vertices than its first shaping");
    const double side = font == dejavu ? std::max(font_cache_stats(dejavu).atlas_side, font_cache_stats(cjk).atlas_side)
                                       : font_cache_stats(font).atlas_side;
    check_uploads(side);
    flush();
    // DejaVu as the created font's fallback, copied at the font's size
    // (with pages of its own size).
    if (font != dejavu) add_fallback_font(font, dejavu);
    recgl.calls.clear();
    check_layout(font, text, data[0]);
    if (font == dejavu) check_uploads(side);
    if (font != dejavu) destroy_font(font);
    free(text);
    return 0;
}

#ifdef VOSTREL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_font_input(data, size);
}
#endif
