// The input and the clock of the frame module on recorded events, fed in
// the callbacks' place: what each frame reads after end_frame's roll-over.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame.hpp"
#include "frame_internal.hpp"

namespace {

using vostrel::record_char;
using vostrel::record_cursor;
using vostrel::record_gamepad;
using vostrel::record_key;
using vostrel::record_mouse_button;
using vostrel::record_scroll;
using vostrel::roll_clock;
using vostrel::roll_input;

// The frame module keeps its input and clock between calls, outside the fixture, so each test
// forgets that state on both sides: before, so that first-frame expectations such as empty text or
// a zero frame time hold, and after, so that nothing recorded here reaches a later test.
class FrameInput : public testing::Test {
protected:
    void SetUp() override { vostrel::forget_frame_state(); }
    void TearDown() override { vostrel::forget_frame_state(); }
};

// What one frame reads of a key or button.
struct Seen {
    // The two edges are independent of the state: down is what the last action left, while pressed
    // and released tell whether each happened in the poll, so both can be true with down either
    // way.
    bool down, pressed, released;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
// It makes a failed comparison print the three flags as 0 or 1.
std::ostream& operator<<(std::ostream& out, Seen s)
{
    return out << "{down " << s.down << ", pressed " << s.pressed << ", released " << s.released << "}";
}

// The actions each event poll brings, and what the frame after it reads.
struct SwitchCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::vector<int>> polls;
    // Runs parallel to polls: frames[i] is read after polls[i] was recorded and rolled over. The
    // test loops over polls and indexes this with the same number, so it needs an entry for every
    // poll, the empty ones included.
    std::vector<Seen> frames;
};

// In the first case the key is up again when the frame starts, so down is false, yet both edges
// show and a quick tap is not lost. Its empty second poll then checks that the edges last one
// frame only.
const SwitchCase SWITCH_CASES[] = {
    {"PressAndReleaseInOnePoll", {{GLFW_PRESS, GLFW_RELEASE}, {}}, {{false, true, true}, {false, false, false}}},
    {"HeldThroughRepeats",
     {{GLFW_PRESS}, {GLFW_REPEAT}, {GLFW_REPEAT}, {}},
     {{true, true, false}, {true, false, false}, {true, false, false}, {true, false, false}}},
    {"HeldThenReleased",
     {{GLFW_PRESS}, {}, {GLFW_RELEASE}, {}},
     {{true, true, false}, {true, false, false}, {false, false, true}, {false, false, false}}},
    {"ReleasedAndPressedAgainInOnePoll",
     {{GLFW_PRESS}, {GLFW_RELEASE, GLFW_PRESS}, {}},
     {{true, true, false}, {true, true, true}, {true, false, false}}},
    {"NothingHappens", {{}, {}}, {{false, false, false}, {false, false, false}}},
};

class FrameSwitches : public FrameInput, public testing::WithParamInterface<SwitchCase> {};

TEST_P(FrameSwitches, KeysAndButtonsReadWhatThePollBeforeTheFrameBrought)
{
    const SwitchCase& c = GetParam();
    for (size_t frame = 0; frame < c.polls.size(); frame++) {
        for (int action : c.polls[frame]) {
            record_key(GLFW_KEY_A, action);
            record_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, action);
        }
        // Nothing of this poll shows before the roll-over.
        if (frame == 0) {
            // Only the first frame can expect all false here, since later ones still read the
            // previous frame's values. The parentheses around Seen keep the commas in its braces
            // from splitting the macro's arguments.
            EXPECT_EQ((Seen{key_down(GLFW_KEY_A), key_pressed(GLFW_KEY_A), key_released(GLFW_KEY_A)}),
                      (Seen{false, false, false}));
        }
        // Runs once a turn even when the poll was empty, because the roll-over is what ends the
        // previous frame's edges.
        roll_input();
        // Asked twice, the same answer: a frame's input stays.
        for (int ask = 0; ask < 2; ask++) {
            EXPECT_EQ((Seen{key_down(GLFW_KEY_A), key_pressed(GLFW_KEY_A), key_released(GLFW_KEY_A)}),
                      c.frames[frame])
                << "key, frame " << frame;
            EXPECT_EQ((Seen{mouse_button_down(GLFW_MOUSE_BUTTON_RIGHT), mouse_button_pressed(GLFW_MOUSE_BUTTON_RIGHT),
                            mouse_button_released(GLFW_MOUSE_BUTTON_RIGHT)}),
                      c.frames[frame])
                << "button, frame " << frame;
        }
        // Another key and button stay untouched.
        EXPECT_FALSE(key_down(GLFW_KEY_B) || key_pressed(GLFW_KEY_B) || key_released(GLFW_KEY_B));
        EXPECT_FALSE(mouse_button_down(GLFW_MOUSE_BUTTON_LEFT) || mouse_button_pressed(GLFW_MOUSE_BUTTON_LEFT));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameSwitches, testing::ValuesIn(SWITCH_CASES),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST_F(FrameInput, CodesOutsideGlfwsRangeReportNothingAndRecordNothing)
{
    // GLFW_KEY_UNKNOWN is -1, and GLFW's key callback really passes it for keys it has no name
    // for, so it must not become an array index.
    record_key(GLFW_KEY_UNKNOWN, GLFW_PRESS);
    record_key(GLFW_KEY_LAST + 1, GLFW_PRESS);
    record_mouse_button(-1, GLFW_PRESS);
    record_mouse_button(GLFW_MOUSE_BUTTON_LAST + 1, GLFW_PRESS);
    roll_input();
    // Each code is asked of the keys and the buttons alike: GLFW's button range is the shorter
    // one, so a code past the last key is past the last button too.
    for (int code : {-1, GLFW_KEY_LAST + 1, 1 << 30}) {
        EXPECT_FALSE(key_down(code) || key_pressed(code) || key_released(code)) << code;
        EXPECT_FALSE(mouse_button_down(code) || mouse_button_pressed(code) || mouse_button_released(code)) << code;
    }
    // The ends of the range are keys.
    record_key(GLFW_KEY_LAST, GLFW_PRESS);
    // GLFW names no key 0, but the code lies within the range and is recorded like the others.
    record_key(0, GLFW_PRESS);
    record_mouse_button(GLFW_MOUSE_BUTTON_LAST, GLFW_PRESS);
    roll_input();
    EXPECT_TRUE(key_pressed(GLFW_KEY_LAST) && key_pressed(0) && mouse_button_pressed(GLFW_MOUSE_BUTTON_LAST));
}

TEST_F(FrameInput, TypedTextIsUtf8OfTheCharactersSinceThePreviousFrame)
{
    // EXPECT_STREQ tells a null pointer from an empty string, so text_input must return a real
    // string even before the first character.
    EXPECT_STREQ(text_input(), "");
    // One character for each UTF-8 length: 0x68 takes one byte, 0xE9 two (C3 A9), 0x20AC three (E2
    // 82 AC) and 0x1F600 four (F0 9F 98 80).
    for (unsigned int c : {0x68u, 0xE9u, 0x20ACu, 0x1F600u}) record_char(c);
    // Surrogates and values past Unicode are not characters.
    for (unsigned int c : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) record_char(c);
    // The last code point of Unicode is still accepted, as F4 8F BF BF, which puts the limit
    // exactly between it and the refused 0x110000.
    record_char(0x10FFFF);
    EXPECT_STREQ(text_input(), "") << "shown before the roll-over";
    roll_input();
    EXPECT_EQ(std::string(text_input()), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    roll_input();
    EXPECT_STREQ(text_input(), "") << "kept past its frame";
    record_char('x');
    roll_input();
    EXPECT_STREQ(text_input(), "x");
}

TEST_F(FrameInput, TheMouseMovesAndScrollsFrameByFrame)
{
    // Gives the next frame a position to measure its delta from.
    record_cursor(10.0, 20.0);
    roll_input();
    record_cursor(12.0, 25.0);
    record_cursor(15.5, 17.0);
    record_scroll(0.0, 1.0);
    record_scroll(0.0, 1.0);
    record_scroll(-0.5, 0.0);
    roll_input();
    EXPECT_EQ(mouse_position().x, 15.5f);
    EXPECT_EQ(mouse_position().y, 17.0f);
    // Measured between the frames' final positions, 15.5 - 10 and 17 - 20; the stop at (12, 25)
    // within the poll leaves no trace. Scroll steps are instead added up, 1 + 1 = 2. These values
    // are exact in binary, so EXPECT_EQ is enough.
    EXPECT_EQ(mouse_delta().x, 5.5f);
    EXPECT_EQ(mouse_delta().y, -3.0f);
    EXPECT_EQ(mouse_wheel().x, -0.5f);
    EXPECT_EQ(mouse_wheel().y, 2.0f);
    roll_input();
    EXPECT_EQ(mouse_position().x, 15.5f) << "the cursor stays where it was";
    EXPECT_EQ(mouse_delta().x, 0.0f);
    EXPECT_EQ(mouse_delta().y, 0.0f);
    EXPECT_EQ(mouse_wheel().y, 0.0f) << "the scroll is kept past its frame";
}

GLFWgamepadstate pad_with(int button, int axis, float value)
{
    // Zeroing leaves the other buttons at GLFW_RELEASE, which is 0, and the other axes centred.
    // The indices are not checked, so callers must pass valid ones.
    GLFWgamepadstate state = {};
    state.buttons[button] = GLFW_PRESS;
    state.axes[axis] = value;
    return state;
}

TEST_F(FrameInput, GamepadsReportTheirButtonsEdgesAndAxesWhileConnected)
{
    roll_input();
    EXPECT_FALSE(gamepad_connected(0));
    EXPECT_EQ(gamepad_axis(0, GLFW_GAMEPAD_AXIS_LEFT_X), 0.0f);
    EXPECT_FALSE(gamepad_button_down(0, GLFW_GAMEPAD_BUTTON_A) || gamepad_button_pressed(0, GLFW_GAMEPAD_BUTTON_A));

    GLFWgamepadstate pad = pad_with(GLFW_GAMEPAD_BUTTON_A, GLFW_GAMEPAD_AXIS_LEFT_X, 0.5f);
    record_gamepad(1, &pad);
    roll_input();
    EXPECT_FALSE(gamepad_connected(0));
    EXPECT_TRUE(gamepad_connected(1));
    EXPECT_EQ(gamepad_axis(1, GLFW_GAMEPAD_AXIS_LEFT_X), 0.5f);
    EXPECT_EQ(gamepad_axis(1, GLFW_GAMEPAD_AXIS_RIGHT_Y), 0.0f);
    EXPECT_TRUE(gamepad_button_down(1, GLFW_GAMEPAD_BUTTON_A));
    EXPECT_TRUE(gamepad_button_pressed(1, GLFW_GAMEPAD_BUTTON_A));
    EXPECT_FALSE(gamepad_button_down(1, GLFW_GAMEPAD_BUTTON_B));

    // No new state is recorded before this roll-over: the pad keeps its last one, and only the
    // pressed edge goes.
    roll_input();  // still held
    EXPECT_TRUE(gamepad_button_down(1, GLFW_GAMEPAD_BUTTON_A));
    EXPECT_FALSE(gamepad_button_pressed(1, GLFW_GAMEPAD_BUTTON_A));

    // A null state stands for a pad that is not there.
    record_gamepad(1, nullptr);
    roll_input();
    EXPECT_FALSE(gamepad_connected(1));
    EXPECT_FALSE(gamepad_button_down(1, GLFW_GAMEPAD_BUTTON_A));
    EXPECT_EQ(gamepad_axis(1, GLFW_GAMEPAD_AXIS_LEFT_X), 0.0f) << "a disconnected pad keeps its last axes";

    for (int id : {-1, GLFW_JOYSTICK_LAST + 1}) {
        record_gamepad(id, &pad);
        EXPECT_FALSE(gamepad_connected(id));
    }
    // A connected pad, so that the zeros below come from the codes being out of range and not from
    // a missing pad.
    record_gamepad(2, &pad);
    roll_input();
    EXPECT_EQ(gamepad_axis(2, -1), 0.0f);
    EXPECT_EQ(gamepad_axis(2, GLFW_GAMEPAD_AXIS_LAST + 1), 0.0f);
    EXPECT_FALSE(gamepad_button_down(2, GLFW_GAMEPAD_BUTTON_LAST + 1));
    EXPECT_FALSE(gamepad_button_pressed(2, -1));
}

TEST_F(FrameInput, FrameTimeIsBetweenTheLastTwoEndsAndFpsAveragesAboutASecond)
{
    roll_clock(10.0);
    EXPECT_EQ(frame_time(), 0.0f) << "the first frame's";
    EXPECT_EQ(frames_per_second(), 0.0f);
    // One frame of 0.25 seconds, hence 1 / 0.25 = 4 frames a second.
    roll_clock(10.25);
    EXPECT_FLOAT_EQ(frame_time(), 0.25f);
    EXPECT_FLOAT_EQ(frames_per_second(), 4.0f);

    // Two seconds at 100 frames a second, then 1.2 at 20: the average
    // forgets the faster frames within about a second.
    double now = 10.25;
    for (int i = 0; i < 200; i++) roll_clock(now += 0.01);
    EXPECT_NEAR(frames_per_second(), 100.0f, 1.0f);
    EXPECT_FLOAT_EQ(frame_time(), 0.01f);
    for (int i = 0; i < 24; i++) roll_clock(now += 0.05);
    // Averaged over the whole run it would be 225 frames in 3.45 seconds, about 65, so the
    // tolerance of 0.5 holds only if the fast frames have dropped out.
    EXPECT_NEAR(frames_per_second(), 20.0f, 0.5f);
    EXPECT_FLOAT_EQ(frame_time(), 0.05f);
}

// The grid the frame rate limit waits on, at 50 frames a second.
TEST_F(FrameInput, TheFrameRateLimitWaitsOnAGridThatALateFrameStartsAgain)
{
    using vostrel::frame_limit_deadline;
    // The period is 1 / 50 = 0.02 seconds. Each deadline builds on the one before it, so the calls
    // below depend on their order.
    set_frame_rate_limit(50);
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.0), 10.0) << "the first frame waits for nothing";
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.005), 10.02) << "a quick frame waits for the grid";
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.02), 10.04);
    // 10 ms late for 10.06: the grid holds, and the frame after it waits
    // less, so the frames keep their average.
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.07), 10.06);
    // One period after 10.06 and not after the late 10.07, so this frame waits 5 ms.
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.075), 10.08);
    // More than a period late for 10.1: the grid starts again from then.
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.15), 10.15);
    // One period after the new start, 10.15 + 0.02.
    EXPECT_DOUBLE_EQ(frame_limit_deadline(10.16), 10.17);

    set_frame_rate_limit(25);  // a new limit, a new grid
    EXPECT_DOUBLE_EQ(frame_limit_deadline(20.0), 20.0);
    // The period is now 1 / 25 = 0.04 seconds, counted from 20.0.
    EXPECT_DOUBLE_EQ(frame_limit_deadline(20.001), 20.04);
}

}  // namespace
