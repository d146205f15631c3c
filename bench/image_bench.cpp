// The longest decode of a small image file: for each format, crafted files
// of at most 64 KiB that cost its decoder the most (the most pixels for
// their bytes, the most passes over them), through what load_texture does
// once it has the file's bytes: the header, the size checks, zeroed pixels,
// the decode. At the default pixel limit every one must finish, loaded or
// refused, within 1 s; the ratio is to the floor of any decode of the
// budget's size, zeroed RGBA of 8192 x 8192 written once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_report.hpp"
#include "image_decode.hpp"
#include "image_files.hpp"
#include "textures.hpp"

namespace {

constexpr size_t SMALL_FILE = 64 * 1024;
constexpr int GL_SIDE = 16384;  // llvmpipe's GL_MAX_TEXTURE_SIZE

struct Crafted {
    const char* name;
    std::string bytes;
    bool loads;  // false: refused, after the work it takes to see why
};

std::vector<Crafted> crafted_files()
{
    return {
        {"png_1_bit_8192x8192", flat_bilevel_png(8192, 8192, false), true},
        {"png_1_bit_interlaced_8192x8192", flat_bilevel_png(8192, 8192, true), true},
        {"png_8_bit_8192x6300", flat_grey_png(8192, 6300), true},
        {"jpeg_arithmetic_colour_8192x8192", flat_arithmetic_jpeg(8192, 8192, false, 1, 3), true},
        // The largest progressive JPEGs whose coefficients fit beside their
        // pixels, in as many scans as 16 passes over the limit's pixels
        // allow, and one scan more.
        {"jpeg_progressive_24_scans_6688x6688", flat_arithmetic_jpeg(6688, 6688, true, 24, 1), true},
        {"jpeg_progressive_colour_28_scans_6192x6192", flat_arithmetic_jpeg(6192, 6192, true, 28, 3), true},
        {"jpeg_progressive_25_scans_6688x6688", flat_arithmetic_jpeg(6688, 6688, true, 25, 1), false},
        {"gif_longest_strings_8192x8192", flat_gif(8192, 8192), true},
        {"tga_run_length_2048x2047", flat_rle_tga(2048, 2047), true},
        {"bmp_1_bit_1024x511", bilevel_bmp(1024, 511), true},
        {"pgm_256x255", grey_pgm(256, 255), true},
    };
}

// load_texture's steps after the read; returns whether the image loaded.
bool decode_as_load_texture(const std::string& file)
{
    auto bytes = reinterpret_cast<const unsigned char*>(file.data());
    ImageHeader header = {};
    char reason[IMAGE_REASON_SIZE] = "";
    if (!read_image_header(bytes, file.size(), &header, reason)) return false;
    if (header.width <= 0 || header.height <= 0 || header.width > GL_SIDE || header.height > GL_SIDE) return false;
    if (static_cast<uint64_t>(header.width * header.height) > DEFAULT_IMAGE_PIXEL_LIMIT) return false;
    if (!image_file_holds_pixels(bytes, file.size(), header, reason)) return false;
    auto* rgba = static_cast<unsigned char*>(calloc(static_cast<size_t>(header.width * header.height), 4));
    bool decoded = decode_image(bytes, file.size(), &header, rgba, reason);
    benchmark::DoNotOptimize(rgba[0]);
    free(rgba);
    return decoded;
}

void BM_decode(benchmark::State& state, const Crafted* crafted)
{
    if (crafted->bytes.size() > SMALL_FILE) {
        state.SkipWithError("the crafted file is larger than 64 KiB");
        return;
    }
    for (auto _ : state) {
        if (decode_as_load_texture(crafted->bytes) != crafted->loads) {
            state.SkipWithError(crafted->loads ? "refused" : "loaded");
            return;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(crafted->bytes.size());
}

// The least any decode of the budget's size costs: its pixels zeroed and
// written once.
void BM_floor_zeroed_rgba(benchmark::State& state)
{
    const size_t bytes = DEFAULT_IMAGE_PIXEL_LIMIT * 4;
    for (auto _ : state) {
        auto* rgba = static_cast<unsigned char*>(calloc(bytes, 1));
        memset(rgba, 0x80, bytes);
        benchmark::DoNotOptimize(rgba[bytes - 1]);
        free(rgba);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    static const std::vector<Crafted> files = crafted_files();
    benchmark::RegisterBenchmark("image/floor_zeroed_rgba_8192x8192", BM_floor_zeroed_rgba)
        ->Unit(benchmark::kMillisecond);
    for (const Crafted& crafted : files)
        benchmark::RegisterBenchmark((std::string("image/") + crafted.name).c_str(), BM_decode, &crafted)
            ->Unit(benchmark::kMillisecond);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::vector<RatioPair> pairs;
    double longest = 0;
    std::string longest_name;
    for (const Crafted& crafted : files) {
        std::string name = std::string("image/") + crafted.name;
        pairs.push_back({name, "image/floor_zeroed_rgba_8192x8192", 0});
        double ms = reporter.real_time(name);
        if (ms > longest) {
            longest = ms;
            longest_name = name;
        }
    }
    print_ratios(reporter, pairs);
    bool within = longest <= 1000;
    printf("longest decode of a file of at most 64 KiB: %.0f ms (%s); bound 1000 ms: %s\n", longest,
           longest_name.c_str(), within ? "met" : "MISSED");
    benchmark::Shutdown();
    return within ? 0 : 1;
}
