// The framework's window, presentation and frame loop, in a real X server
// with Mesa's software OpenGL, driven by real input events.

#include "game_context.h"
#include "gl.h"
#include "private/texture.h"
#include "screen_helpers.h"
#include "shader.h"
#include "test_game.h"
#include "x_session.h"

#include <support/expect_error.h>
#include <support/surface_helpers.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test::TestGame;

using test::expect_error;

// Each test gets its own X server; the pointer starts outside the place
// where windows open (the top-left corner), so no window sees it at first.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { x.move_pointer_to_root(1279, 1279); }
    test::XServer x;
};

// ---- construction -------------------------------------------------------------

TEST(GameConstruction, RefusesBadSizesBeforeTouchingTheWindowSystem) {
    // With no display at all, any call into GLFW would fail with its own
    // message, so these messages show that the checks come first.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    struct Case {
        int width, height, scale_power;
        const char* message;
    };
    const Case cases[] = {
        {256, 256, 4, "scale_power must be in range [0, 3]"},
        {256, 256, -1, "scale_power must be in range [0, 3]"},
        {31, 256, 2, "scaled width and height must be at least 128"},
        {256, 31, 2, "scaled width and height must be at least 128"},
        {127, 128, 0, "scaled width and height must be at least 128"},
        {0, 256, 3, "scaled width and height must be at least 128"},
        {-64, 256, 3, "scaled width and height must be at least 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale_power);
        expect_error<std::out_of_range>([&] { TestGame game(c.width, c.height, c.scale_power); }, c.message);
    }
    // 32 x 32 at scale_power 2 is exactly 128 x 128: accepted, so GLFW is
    // tried, and fails without a display, with GLFW's reason.
    expect_error<std::runtime_error>([] { TestGame game(32, 32, 2); },
                                     "could not load glfw: X11: The DISPLAY environment variable is missing");
}

TEST_F(WindowTest, FailedConstructionLeavesNoWindowAndTheSmallestSizeOpensOne) {
    expect_error<std::out_of_range>([] { TestGame game(31, 256, 2); }, "scaled width and height must be at least 128");
    expect_error<std::out_of_range>([] { TestGame game(256, 256, 4); }, "scale_power must be in range [0, 3]");
    EXPECT_EQ(x.top_level_count(), 0);

    TestGame game(32, 256, 2);
    EXPECT_GT(x.top_level_count(), 0);
    // Hidden until run shows it.
    EXPECT_FALSE(x.find_window(test::test_title));
    game.run_with([&] {
        const test::XWindow window = x.wait_for_window(test::test_title);
        EXPECT_EQ(x.window_size(window), std::pair(128, 1024));
    });
}

// ---- cursor mapping -------------------------------------------------------------

TEST(CursorPixel, MapsWindowPositionsToSurfacePixels) {
    using fw::detail::Pixel;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double xpos = 0.0, ypos = 0.0;
        int width = 0, height = 0, scale_power = 0;
        std::optional<Pixel> expected;
    };
    const Case cases[] = {
        // 256 x 256 at scale_power 2: the top-left corner is the top row.
        {0, 0, 256, 256, 2, Pixel{0, 255}},
        {3.9, 3.9, 256, 256, 2, Pixel{0, 255}},
        {4, 0, 256, 256, 2, Pixel{1, 255}},
        {1020, 1020, 256, 256, 2, Pixel{255, 0}},
        {1023.99, 1023.99, 256, 256, 2, Pixel{255, 0}},
        {1024, 0, 256, 256, 2, std::nullopt},
        {0, 1024, 256, 256, 2, std::nullopt},
        // Truncation towards zero: just left of the window is still column 0.
        {-0.5, 0, 256, 256, 2, Pixel{0, 255}},
        {0, -0.5, 256, 256, 2, Pixel{0, 255}},
        {-1.0, 0, 256, 256, 0, std::nullopt},
        {-1.0, 0, 256, 256, 3, std::nullopt},
        {0, -1.0, 256, 256, 2, std::nullopt},
        // Other scales and sizes.
        {5.7, 3.2, 256, 256, 0, Pixel{5, 252}},
        {127.9, 0, 16, 16, 3, Pixel{15, 15}},
        {300, 100, 200, 100, 1, Pixel{150, 49}},
        // Far outside, or not a number: nothing, and no undefined conversion.
        {nan, 0, 256, 256, 2, std::nullopt},
        {0, nan, 256, 256, 2, std::nullopt},
        {inf, 0, 256, 256, 2, std::nullopt},
        {-inf, 0, 256, 256, 2, std::nullopt},
        {0, -inf, 256, 256, 2, std::nullopt},
        {1e300, 0, 256, 256, 2, std::nullopt},
        {0, -1e300, 256, 256, 2, std::nullopt},
        {2147483647.5, 0, 256, 256, 2, std::nullopt},
        {-2147483648.9, 0, 256, 256, 2, std::nullopt},
        {0, 4294967296.0, 256, 256, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.xpos << ", " << c.ypos << ") on " << c.width << " x " << c.height
                                        << " at " << c.scale_power);
        const auto pixel = fw::detail::cursor_pixel(c.xpos, c.ypos, c.width, c.height, c.scale_power);
        ASSERT_EQ(pixel.has_value(), c.expected.has_value());
        if (pixel) {
            EXPECT_EQ(pixel->x, c.expected->x);
            EXPECT_EQ(pixel->y, c.expected->y);
        }
    }
}

// ---- GPU object owners ------------------------------------------------------------

TEST_F(WindowTest, TextureOwnsOneNameAndRefusesUpdatesOnceMovedFrom) {
    TestGame game;  // makes an OpenGL context current
    const fw::Surface surface(4, 4, fw::Color(0xFFFFFFFFu));

    fw::Texture texture(GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, GL_NEAREST, GL_NEAREST);
    const GLuint name = texture.name();
    ASSERT_NE(name, 0u);

    fw::Texture moved(std::move(texture));
    EXPECT_EQ(moved.name(), name);
    // The moved-from texture is what is tested.
    EXPECT_EQ(texture.name(), 0u);  // NOLINT(bugprone-use-after-move)
    expect_error<std::logic_error>([&] { texture.update(surface); }, "cannot update a null texture");
    moved.update(surface);

    {
        fw::Texture target(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR);
        const GLuint replaced = target.name();
        target = std::move(moved);
        EXPECT_EQ(target.name(), name);
        EXPECT_EQ(moved.name(), 0u);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(glIsTexture(replaced), GL_FALSE);
        expect_error<std::logic_error>([&] { moved.update(surface); }, "cannot update a null texture");
        target.update(surface);
    }
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

// The driver's log for one shader source, read the plain way.
std::string compile_log(GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return log.c_str();
}

const std::string vertex_source =
    "\n#version 330 core\nlayout(location = 0) in vec2 v_pos;\nvoid main()\n{\n"
    "    gl_Position = vec4(v_pos, 0.f, 1.f);\n}\n";

TEST_F(WindowTest, ShaderCompileAndLinkFailuresCarryTheDriversLog) {
    TestGame game;

    const std::string broken = "\n#version 330 core\nvoid main()\n{\n    gl_Position = no_such_value;\n}\n";
    const std::string log = compile_log(GL_VERTEX_SHADER, broken);
    ASSERT_FALSE(log.empty());
    expect_error<std::runtime_error>([&] { fw::Shader shader(GL_VERTEX_SHADER, broken); },
                                     "error compiling shader: " + log);

    // The source is taken by length: whatever follows the view is not read.
    const std::string padded = vertex_source + "this is not GLSL";
    const fw::Shader vertex(GL_VERTEX_SHADER, std::string_view(padded).substr(0, vertex_source.size()));
    ASSERT_NE(vertex.name(), 0u);

    // Two shaders that both define main cannot be linked.
    const fw::Shader twin(GL_VERTEX_SHADER, vertex_source);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex.name());
    glAttachShader(program, twin.name());
    glLinkProgram(program);
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string link_log(static_cast<std::size_t>(length), '\0');
    glGetProgramInfoLog(program, length, nullptr, link_log.data());
    glDeleteProgram(program);
    link_log = link_log.c_str();
    ASSERT_FALSE(link_log.empty());
    expect_error<std::runtime_error>(
        [&] {
            fw::ShaderProgram linked{vertex, twin};
        },
        "error linking shader: " + link_log);

    // A program that links lets go of its shaders, which stay usable.
    const fw::Shader fragment(GL_FRAGMENT_SHADER, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    const fw::ShaderProgram linked{vertex, fragment};
    GLint attached = -1;
    glGetProgramiv(linked.name(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(glIsShader(vertex.name()), GL_TRUE);
}

// Xvfb's GLX offers no swap control, so the interval itself cannot be read
// back here; the flag and a loop that keeps running across changes can.
TEST_F(WindowTest, SetVsyncStoresTheFlag) {
    TestGame game;
    EXPECT_TRUE(game.vsync());
    std::vector<bool> seen;
    game.on_frame = [&](TestGame& self, fw::Surface&, fw::Seconds) {
        seen.push_back(self.vsync());
        self.set_vsync(seen.size() % 2 == 0);
        if (seen.size() == 4) {
            self.quit();
        }
    };
    game.run();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(game.vsync());
}

// ---- diagnostics ------------------------------------------------------------------

// Everything written to the standard error stream while `action` runs.
template <class F>
std::string error_output_of(F&& action) {
    std::fflush(stderr);
    char path[] = "/tmp/emberfx-stderr-XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    action();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char buffer[256];
    lseek(file, 0, SEEK_SET);
    for (ssize_t n = 0; (n = read(file, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(file);
    unlink(path);
    return text;
}

TEST_F(WindowTest, FailingCallsAreReportedOnTheErrorStream) {
    TestGame game;
    // Binding a name that was never generated is an error in a core profile.
    EXPECT_EQ(error_output_of([] { glBindTexture(GL_TEXTURE_2D, 4242); }), "ERROR 1282 in glBindTexture\n");
    EXPECT_EQ(error_output_of([] { glBindTexture(GL_TEXTURE_2D, 0); }), "");

    // GLFW's own reports: the code, then its description, each on a line.
    const std::string report = error_output_of([] { glfwGetKey(glfwGetCurrentContext(), -5); });
    EXPECT_EQ(report.rfind("GLFW error: 65539\n", 0), 0u) << report;  // GLFW_INVALID_ENUM
    ASSERT_GT(report.size(), std::string("GLFW error: 65539\n").size());
    EXPECT_EQ(report.back(), '\n');
}

// ---- the frame loop ------------------------------------------------------------

// Colours whose bytes show how Color reaches the screen.
void draw_pattern(fw::Surface& surface) {
    surface.fill(fw::Color());
    surface[0][0] = fw::Color(0x0000FFFFu);                                       // red, bottom-left
    surface[surface.width() - 1][0] = fw::Color(0xFF0000FFu);                     // blue, bottom-right
    surface[0][surface.height() - 1] = fw::Color(0x00FF00FFu);                    // green, top-left
    surface[surface.width() - 1][surface.height() - 1] = fw::Color(0x0000FF00u);  // red, alpha 0
    surface[100][60] = fw::Color(0xFFFFFFFFu);
}

TEST_F(WindowTest, ShowsTheSurfaceWithRowZeroAtTheBottomAndCrispSquares) {
    TestGame game;
    std::vector<float> steps;
    game.on_frame = [&](TestGame&, fw::Surface& surface, fw::Seconds delta_time) {
        steps.push_back(delta_time.count());
        draw_pattern(surface);
    };
    fw::Surface expected(256, 256, fw::Color());
    draw_pattern(expected);

    test::Image shot;
    game.run_with([&] {
        const test::XWindow window = x.wait_for_window(test::test_title);
        EXPECT_EQ(x.window_size(window), std::pair(1024, 1024));
        EXPECT_TRUE(test::wait_until([&] {
            shot = x.capture(window);
            return test::shows(shot, expected, 0, 0, 256, 256);
        })) << "the pattern never appeared";
    });

    // The window's corners, read directly.
    ASSERT_EQ(shot.width, 1024);
    EXPECT_EQ(shot.at(0, 1023), 0xFF0000u);
    EXPECT_EQ(shot.at(3, 1020), 0xFF0000u);
    EXPECT_EQ(shot.at(4, 1023), 0x000000u);
    EXPECT_EQ(shot.at(1023, 1023), 0x0000FFu);
    EXPECT_EQ(shot.at(0, 0), 0x00FF00u);
    EXPECT_EQ(shot.at(1023, 0), 0xFF0000u);
    EXPECT_EQ(shot.at(400, 1023 - 240), 0xFFFFFFu);

    // The first frame has no predecessor; later ones measure real time.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], 0.f);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GT(steps[i], 0.f) << "frame " << i;
    }
}

TEST_F(WindowTest, RoutesRealInputToTheHandlers) {
    TestGame game;
    game.run_with([&] {
        const test::XWindow window = x.wait_for_window(test::test_title);
        x.move_pointer(window, 1, 1);        // surface (0, 255)
        x.move_pointer(window, 3, 2);        // the same pixel again
        x.move_pointer(window, 1023, 1023);  // (255, 0)
        x.move_pointer(window, 1020, 1021);  // the same pixel again
        x.move_pointer_to_root(1200, 100);   // outside the window
        x.move_pointer(window, 1022, 1022);  // back to the last reported pixel
        x.move_pointer(window, 4, 1020);     // (1, 0)
        x.click(1);                          // left
        x.click(3);                          // right
        x.tap(XK_a);
        // Events arrive in order: once the last one is in, all are.
        EXPECT_TRUE(test::wait_until([&] { return game.saw("key_up 65 0"); }));
    });
    EXPECT_EQ(game.events(), (std::vector<std::string>{
                                 "move 0 255",
                                 "move 255 0",
                                 "move 1 0",
                                 "mouse_down 0 0",
                                 "mouse_up 0 0",
                                 "mouse_down 1 0",
                                 "mouse_up 1 0",
                                 "key_down 65 0",
                                 "char 97",
                                 "key_up 65 0",
                             }));
}

TEST_F(WindowTest, AHeldKeyGivesOnePressThenRepeatsThenOneRelease) {
    TestGame game;
    game.run_with([&] {
        const test::XWindow window = x.wait_for_window(test::test_title);
        x.move_pointer(window, 512, 512);
        x.key(XK_Right, true);
        EXPECT_TRUE(test::wait_until([&] { return game.saw("key_repeat 262 0"); })) << "the key never repeated";
        x.key(XK_Right, false);
        EXPECT_TRUE(test::wait_until([&] { return game.saw("key_up 262 0"); }));
    });
    const auto events = game.events();
    std::string all;
    for (const auto& event : events) {
        all += event + "; ";
    }
    ASSERT_GE(events.size(), 4u) << all;
    EXPECT_EQ(events[0], "move 128 127") << all;
    EXPECT_EQ(events[1], "key_down 262 0") << all;
    EXPECT_EQ(events.back(), "key_up 262 0") << all;
    // Repeats come only while the key is down. On a loaded machine Xvfb now
    // and then sends a release and a press in place of a repeat; that shows
    // as a release directly followed by a press, and is the server's doing.
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        if (events[i] == "key_up 262 0") {
            EXPECT_EQ(events[i + 1], "key_down 262 0") << all;
        } else if (events[i] != "key_down 262 0") {
            EXPECT_EQ(events[i], "key_repeat 262 0") << all;
        }
    }
}

class QuittingGame : public TestGame {
public:
    int quit_frame = -1;

protected:
    void on_key_down(int key, int mods, bool repeat) override {
        TestGame::on_key_down(key, mods, repeat);
        if (key == 256 && quit_frame < 0) {  // Escape
            quit_frame = frames;
            quit();
        }
    }
};

TEST_F(WindowTest, QuitFromAHandlerFinishesThatFrame) {
    QuittingGame game;
    game.run_with([&] {
        const test::XWindow window = x.wait_for_window(test::test_title);
        x.move_pointer(window, 512, 512);
        x.tap(XK_Escape);
        // run returns by itself; the script's own stop is only a fallback.
        EXPECT_TRUE(test::wait_until([&] { return game.quit_frame >= 0; }));
    });
    ASSERT_GE(game.quit_frame, 0);
    // The handler ran while frame quit_frame + 1 was polling its events, and
    // that frame's update still came.
    EXPECT_EQ(game.frames, game.quit_frame + 1);
}

TEST_F(WindowTest, QuitFromUpdateOrBeforeRunEndsTheLoop) {
    {
        TestGame game;
        game.on_frame = [](TestGame& self, fw::Surface&, fw::Seconds) {
            if (self.frames == 3) {
                self.quit();
            }
        };
        game.run();
        EXPECT_EQ(game.frames, 3);
        // The close flag stays set: a second run builds its objects and
        // draws nothing.
        game.run();
        EXPECT_EQ(game.frames, 3);
    }
    TestGame game;
    game.quit();
    game.run();
    EXPECT_EQ(game.frames, 0);
}

TEST_F(WindowTest, AnExceptionFromUpdateLeavesRunAndTheWindowOpen) {
    {
        TestGame game;
        game.on_frame = [](TestGame& self, fw::Surface&, fw::Seconds) {
            if (self.frames == 2) {
                throw std::runtime_error("update failed");
            }
        };
        expect_error<std::runtime_error>([&] { game.run(); }, "update failed");
        EXPECT_EQ(game.frames, 2);
        EXPECT_TRUE(x.find_window(test::test_title));
    }
    EXPECT_TRUE(test::wait_until([&] { return !x.find_window(test::test_title); }));
}

TEST_F(WindowTest, ResizeReplacesTheSurfaceAndTheWindowFollowsIt) {
    TestGame game;
    std::atomic<bool> resized{false};
    fw::Surface expected(128, 64, fw::Color());
    draw_pattern(expected);
    game.on_frame = [&](TestGame& self, fw::Surface& surface, fw::Seconds) {
        if (!resized) {
            // Refused sizes change nothing.
            expect_error<std::out_of_range>([&] { self.resize(128, 64, 4); }, "scale_power must be in range [0, 3]");
            expect_error<std::out_of_range>([&] { self.resize(63, 64, 1); },
                                            "scaled width and height must be at least 128");
            EXPECT_EQ(surface.width(), 256);
            self.resize(128, 64, 1);
            // The same object, now new and black.
            EXPECT_EQ(surface.width(), 128);
            EXPECT_EQ(surface.height(), 64);
            EXPECT_EQ(test::pixels_not(surface, fw::Color()).size(), 0u);
            resized = true;
            return;
        }
        draw_pattern(surface);
    };
    game.run_with([&] {
        const test::XWindow window = x.wait_for_window(test::test_title);
        EXPECT_TRUE(test::wait_until([&] { return x.window_size(window) == std::pair(256, 128); }));
        EXPECT_TRUE(test::wait_until([&] { return test::shows(x.capture(window), expected, 0, 0, 128, 64, 2); }));

        // Whatever size the window system gives the window, it comes back
        // to the scaled surface size, with the picture filling it.
        x.resize_window(window, 500, 300);
        EXPECT_TRUE(test::wait_until([&] { return x.window_size(window) == std::pair(256, 128); }));
        EXPECT_TRUE(test::wait_until([&] { return test::shows(x.capture(window), expected, 0, 0, 128, 64, 2); }));
    });
}

}  // namespace
