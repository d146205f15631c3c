// load_font and create_font in real processes on a real context: each way a
// font can fail ends the process with its one line and status 255, and a
// good font logs its family, style and size.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "font_files.hpp"
#include "reliability_support.hpp"

namespace {

const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string NOT_A_FONT = VOSTREL_SOURCE_DIR "/assets/quad.vert";

struct FontCase {
    const char* name;
    std::vector<std::string> args;  // font_probe's
    int status;
    std::string lines;  // after the start-up lines
};

const FontCase FONT_CASES[] = {
    {"Loaded", {"load", DEJAVU, "32"}, 0,
     "[Font 1, " + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 32 px)\n"
     "line height 38, ascender 30, descender -8, \"Probe\" 91x38\n"},
    {"FractionalSize", {"load", DEJAVU, "12.5"}, 0,
     "[Font 1, " + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 12.5 px)\n"
     "line height 15, ascender 12, descender -3, \"Probe\" 36x15\n"},
    {"FromMemory", {"create", DEJAVU, "32"}, 0,
     "[Font 1, memory] Loaded successfully (DejaVu Sans Book, 32 px)\n"
     "line height 38, ascender 30, descender -8, \"Probe\" 91x38\n"},
    {"SecondFontIsNumberTwo", {"load", DEJAVU, "32", "load", "/nonexistent/font.ttf", "16"}, 255,
     "[Font 1, " + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 32 px)\n"
     "[Font 2, /nonexistent/font.ttf] Failed to load font: can't open file (No such file or directory)\n"},
    {"MissingFile", {"load", "/nonexistent/font.ttf", "32"}, 255,
     "[Font 1, /nonexistent/font.ttf] Failed to load font: can't open file (No such file or directory)\n"},
    {"Directory", {"load", "/tmp", "32"}, 255, "[Font 1, /tmp] Failed to load font: can't read file (Is a directory)\n"},
    // Files whose size the system does not know are read to their end,
    // within the cap on a font file: a file of /proc reports 0 bytes, a
    // device without end none.
    {"FileOfNoSize", {"load", "/proc/self/status", "32"}, 255,
     "[Font 1, /proc/self/status] Failed to load font: not a font FreeType reads (unknown file format)\n"},
    {"StreamWithoutEnd", {"load", "/dev/zero", "32"}, 255,
     "[Font 1, /dev/zero] Failed to load font: file is larger than 64 MiB, more than any font\n"},
    {"NotAFont", {"load", NOT_A_FONT, "32"}, 255,
     "[Font 1, " + NOT_A_FONT + "] Failed to load font: not a font FreeType reads (unknown file format)\n"},
    {"NotAFontFromMemory", {"create", NOT_A_FONT, "32"}, 255,
     "[Font 1, memory] Failed to load font: not a font FreeType reads (unknown file format)\n"},
    {"NoBytes", {"create", "-", "32"}, 255,
     "[Font 1, memory] Failed to load font: not a font FreeType reads (invalid stream operation)\n"},
    {"NullBytes", {"create-null", "32"}, 255, "[Font 1, memory] Failed to load font: no bytes (null)\n"},
    {"ZeroSize", {"load", DEJAVU, "0"}, 255, "[Font 1, " + DEJAVU + "] Failed to load font: pixel height 0 is not positive\n"},
    {"NegativeSize", {"load", DEJAVU, "-3"}, 255,
     "[Font 1, " + DEJAVU + "] Failed to load font: pixel height -3 is not positive\n"},
    {"NotANumber", {"create", DEJAVU, "nan"}, 255, "[Font 1, memory] Failed to load font: pixel height nan is not positive\n"},
    {"HalfAPixel", {"load", DEJAVU, "0.5"}, 255,
     "[Font 1, " + DEJAVU + "] Failed to load font: pixel height 0.5 is less than 1 px, the smallest size FreeType draws\n"},
    {"TinyFromMemory", {"create", DEJAVU, "1e-30"}, 255,
     "[Font 1, memory] Failed to load font: pixel height 1e-30 is less than 1 px, the smallest size FreeType draws\n"},
    {"TinyOfAMissingFile", {"load", "/nonexistent/font.ttf", "0.001"}, 255,
     "[Font 1, /nonexistent/font.ttf] Failed to load font: pixel height 0.001 is less than 1 px, the smallest size FreeType draws\n"},
    {"OnePixel", {"load", DEJAVU, "1"}, 0,
     "[Font 1, " + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 1 px)\n"
     "line height 2, ascender 1, descender -1, \"Probe\" 3x2\n"},
    // FreeType sizes a face in 1/64 px: the log gives the size it set.
    {"SizeBetweenSixtyFourths", {"load", DEJAVU, "24.3"}, 0,
     "[Font 1, " + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 24.2969 px)\n"
     "line height 29, ascender 23, descender -6, \"Probe\" 69x29\n"},
    {"ZeroSizeOfAMissingFile", {"load", "/nonexistent/font.ttf", "0"}, 255,
     "[Font 1, /nonexistent/font.ttf] Failed to load font: pixel height 0 is not positive\n"},
    {"LargerThanAPage", {"load", DEJAVU, "5000"}, 255,
     "[Font 1, " + DEJAVU + "] Failed to load font: pixel height 5000 is more than a glyph atlas page of 4096x4096 holds\n"},
    {"Infinite", {"load", DEJAVU, "inf"}, 255,
     "[Font 1, " + DEJAVU + "] Failed to load font: pixel height inf is more than a glyph atlas page of 4096x4096 holds\n"},
    {"GlyphsLargerThanAPage", {"load", DEJAVU, "2000"}, 255,
     "[Font 1, " + DEJAVU +
         "] Failed to load font: glyphs of 5628x3391 px at 2000 px are more than a glyph atlas page of 4096x4096 holds\n"},
    {"LargestThatFits", {"load", DEJAVU, "1400"}, 0,
     "[Font 1, " + DEJAVU + "] Loaded successfully (DejaVu Sans Book, 1400 px)\n"
     "line height 1631, ascender 1300, descender -331, \"Probe\" 3971x1631\n"},
};

void PrintTo(const FontCase& c, std::ostream* out)
{
    *out << c.name;
}

class Fonts : public testing::TestWithParam<FontCase> {};

}  // namespace

TEST_P(Fonts, EndWithTheirLinesAndStatus)
{
    const FontCase& c = GetParam();
    ChildCommand command = {{PROBE_DIR "/font_probe"}, "", gl_env(shared_display())};
    command.argv.insert(command.argv.end(), c.args.begin(), c.args.end());
    ChildResult result = run_child(command, 240);
    EXPECT_TRUE(result.exited && result.status == c.status) << describe(result);
    EXPECT_EQ(result.out, WINDOW_LINES + c.lines);
    EXPECT_EQ(result.err, "") << describe(result);
}

INSTANTIATE_TEST_SUITE_P(Reliability, Fonts, testing::ValuesIn(FONT_CASES),
                         [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// A font whose one glyph is a thousand times its em box while its header
// claims glyphs inside the em: at 32 px that glyph alone would take about a
// gigabyte to render. It is drawn as .notdef, which is also larger than a
// page here and so draws nothing, in a process whose memory stays that of
// a window and a font; the child's time limit bounds the time.
TEST(HostileFonts, AGlyphFarLargerThanItsDeclaredBoxTakesNoMoreMemoryThanAPage)
{
    SquareFont bomb;
    bomb.glyph_side = 16000;
    bomb.notdef_side = 16000;
    const std::string path = make_scratch_dir() + "/bomb.ttf";
    write_file(path, square_font_file(bomb));
    ChildCommand command = {{PROBE_DIR "/font_probe", "text", "A", "create", path, "32", "peak-resident"}, "",
                            gl_env(shared_display())};
    ChildResult result = run_child(command, 120);
    ASSERT_TRUE(result.exited && result.status == 0) << describe(result);
    const std::string expected = WINDOW_LINES +
                                 "[Font 1, memory] Loaded successfully (unnamed unnamed, 32 px)\n"
                                 "line height 32, ascender 32, descender 0, \"A\" 32008x32\n"
                                 "peak resident ";
    ASSERT_EQ(result.out.substr(0, expected.size()), expected);
    const long resident_mib = strtol(result.out.c_str() + expected.size(), nullptr, 10);
    // A window on llvmpipe and the sanitizers' own memory take a few
    // hundred MiB at most; the glyph rendered whole takes a thousand.
    EXPECT_LT(resident_mib, 400) << result.out;
    remove(path.c_str());
}
