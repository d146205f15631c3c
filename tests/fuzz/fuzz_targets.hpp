// The fuzz targets as plain functions: libFuzzer's entry point calls one of
// them in a fuzz program, and the replay test calls each over the kept
// corpus in every build. Each aborts when it finds the library at fault.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes as an image file given to load_texture, on recorded GL.
int fuzz_image_input(const uint8_t* data, size_t size);

// The bytes as a shader file given to tw_read_file and compile_shader, on
// recorded GL.
int fuzz_shader_input(const uint8_t* data, size_t size);

// One byte of pixel height, text, a zero byte and a font file, through
// create_font, canvas_text and measure_text on recorded GL.
int fuzz_font_input(const uint8_t* data, size_t size);

// The bytes as a sequence of calls of the drawing API (canvas, text, render
// targets, blend modes, scissor, camera) on recorded GL.
int fuzz_api_input(const uint8_t* data, size_t size);

// A file of this process that each input is written to in turn.
const char* fuzz_input_path(const char* kind);
void fuzz_write_input(const char* path, const uint8_t* data, size_t size);
