// font_probe (load <path> <pixel height> | create <path> <pixel height> |
// create-null <pixel height> | text <word> | peak-resident)...: opens a
// window and makes each font in turn, with load_font or with create_font
// from the file's bytes (the path "-" for no bytes at all, create-null for
// a null pointer), measures a word with each ("Probe", or the last text
// given), then exits 0; every failure ends the process inside the library
// with its own line and status. With peak-resident, the last line is the
// most memory the process had resident, in MiB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "init.hpp"
#include "text.hpp"

static std::vector<unsigned char> file_bytes(const char* path)
{
    if (strcmp(path, "-") == 0) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv)
{
    std::vector<Font*> fonts;
    const char* word = "Probe";
    bool peak_resident = false;
    Window window = create_window(64, 64, "vostrel probe");
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "create-null") == 0 && i + 1 < argc) {
            fonts.push_back(create_font(nullptr, 16, strtof(argv[i + 1], nullptr)));
            i += 1;
        } else if ((strcmp(argv[i], "load") == 0 || strcmp(argv[i], "create") == 0) && i + 2 < argc) {
            float pixel_height = strtof(argv[i + 2], nullptr);
            if (argv[i][0] == 'l') {
                fonts.push_back(load_font(argv[i + 1], pixel_height));
            } else {
                std::vector<unsigned char> bytes = file_bytes(argv[i + 1]);
                // A block of exactly the file's size, freed at once: the
                // font must have its own copy.
                auto* block = static_cast<unsigned char*>(malloc(bytes.size() + 1));
                if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
                fonts.push_back(create_font(block, bytes.size(), pixel_height));
                memset(block, 0, bytes.size());
                free(block);
            }
            i += 2;
        } else if (strcmp(argv[i], "text") == 0 && i + 1 < argc) {
            word = argv[++i];
        } else if (strcmp(argv[i], "peak-resident") == 0) {
            peak_resident = true;
        } else {
            fprintf(stderr, "usage: font_probe (load|create <path> <px> | create-null <px> | text <word> | peak-resident)...\n");
            return 2;
        }
    }
    for (Font* font : fonts) {
        // Measuring reads the glyphs from the font's own bytes.
        vec2 size = measure_text(font, word);
        printf("line height %g, ascender %g, descender %g, \"%s\" %gx%g\n", static_cast<double>(font->line_height),
               static_cast<double>(font->ascender), static_cast<double>(font->descender), word,
               static_cast<double>(size.x), static_cast<double>(size.y));
        destroy_font(font);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    if (peak_resident) {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        printf("peak resident %ld MiB\n", usage.ru_maxrss / 1024);
    }
    return 0;
}
