// The smallest game loop: a sprite that the arrow keys move at 240 window
// units a second, until Escape.
#include <vostrel/vostrel.hpp>

int main()
{
    Window window = create_window(800, 600, "vostrel");
    set_frame_rate_limit(60);
    setup_canvas();  // its shaders are built into the library

    // A 2 x 2 checker, top row first, drawn 32 x 32 with crisp texels.
    const unsigned char checker[] = {255, 200, 40, 255, 90, 40, 20, 255,
                                     90, 40, 20, 255, 255, 200, 40, 255};
    Texture sprite = create_texture(2, 2, checker);
    set_texture_filter(sprite, TEXTURE_FILTER_NEAREST);

    vec2 position = {400.0f, 300.0f};  // window units, y down
    const float speed = 240.0f;        // units a second, whatever the frame rate

    while (window_open(window)) {
        if (key_pressed(GLFW_KEY_ESCAPE)) close_window(window);
        float step = speed * frame_time();
        if (key_down(GLFW_KEY_LEFT)) position.x -= step;
        if (key_down(GLFW_KEY_RIGHT)) position.x += step;
        if (key_down(GLFW_KEY_UP)) position.y -= step;
        if (key_down(GLFW_KEY_DOWN)) position.y += step;

        clear_surface({0.1f, 0.1f, 0.15f, 1.0f});
        canvas_sprite(sprite, {0.0f, 0.0f, 1.0f, 1.0f}, position, {32.0f, 32.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
        end_frame(window);
    }
    destroy_window(window);
    return 0;
}
