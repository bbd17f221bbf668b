// flarebox end to end: the real program on its own X server, driven by real
// key presses and mouse clicks, checked on screenshots of its window.

#include "screen_helpers.h"
#include "x_session.h"

#include <text/quote.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char* title = "Flarebox";
constexpr std::uint32_t white = 0xFFFFFFu;

constexpr std::string_view effect_names[] = {"example", "fire", "sparks", "swarm", "rain", "firework"};

std::string menu_line(int index, std::string_view name, int count = 6) {
    return "F5: reset LMB: spawn <" + std::to_string(index) + "/" + std::to_string(count) + "> " + std::string(name);
}

// Which menu line a screenshot shows, for failure messages.
std::string shown_menu(const test::Image& shot) {
    for (int i = 0; i < 6; ++i) {
        std::string line = menu_line(i + 1, effect_names[i]);
        if (test::shows(shot, test::menu_surface(line), test::menu_x0, test::menu_y0, test::menu_x1, test::menu_y1)) {
            return line;
        }
    }
    return "no menu line";
}

// The surface pixels that show white, the colour of particles.
std::vector<std::pair<int, int>> white_pixels(const test::Image& shot) {
    std::vector<std::pair<int, int>> result;
    if (shot.width != 1024 || shot.height != 1024) {
        return result;
    }
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (shot.at(x * 4 + 1, (255 - y) * 4 + 1) == white) {
                result.emplace_back(x, y);
            }
        }
    }
    return result;
}

class FlareboxTest : public ::testing::Test {
protected:
    // The pointer waits outside the window's place, so the marker stays at
    // (0, 0) until a test moves it in.
    void SetUp() override { x.move_pointer_to_root(1279, 1279); }

    void start(const std::vector<std::string>& arguments = {}) {
        program = std::make_unique<test::Process>(FLAREBOX_PATH,
                                                  std::vector<std::pair<std::string, std::string>>{
                                                      {"DISPLAY", x.name()},
                                                      {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                  },
                                                  std::vector<std::string>{}, arguments);
        window = x.wait_for_window(title);
    }

    // Waits until the menu line reads `line`; the last screenshot stays in `shot`.
    testing::AssertionResult menu_reads(const std::string& line) {
        const fw::Surface expected = test::menu_surface(line);
        if (test::wait_until([&] {
                shot = x.capture(window);
                return test::shows(shot, expected, test::menu_x0, test::menu_y0, test::menu_x1, test::menu_y1);
            })) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the screen shows " << shown_menu(shot) << ", not " << line;
    }

    // Puts the pointer on the window, where key presses reach it.
    void point_at_window() { x.move_pointer(window, 900, 100); }

    test::XServer x;
    std::unique_ptr<test::Process> program;
    test::XWindow window = 0;
    test::Image shot;
};

TEST_F(FlareboxTest, StartsWithTheMenuTheFrameRateAndTheMarker) {
    start();
    EXPECT_EQ(x.window_size(window), std::pair(1024, 1024));

    // The menu line with the marker below it, and nothing else on the rows
    // around them.
    fw::Surface expected = test::menu_surface(menu_line(1, "example"));
    expected[0][0] = test::marker_cyan;
    EXPECT_TRUE(test::wait_until([&] {
        shot = x.capture(window);
        return test::shows(shot, expected, 0, 0, 256, 20);
    })) << "the menu line or the marker is not where it belongs";
    EXPECT_EQ(test::shown_pixel(shot, 0, 0, 256), 0x00FFFFu);

    // The frame-rate line starts with its label; above it all is black.
    fw::Surface label(256, 256, fw::Color());
    label.draw_text("FPS: ", 10, 20, test::overlay_red);
    EXPECT_TRUE(test::shows(shot, label, 0, 20, 34, 30));
    EXPECT_TRUE(test::shows(shot, fw::Surface(256, 256, fw::Color()), 0, 30, 256, 256));
}

TEST_F(FlareboxTest, ArrowsAndLettersStepThroughTheEffectsWrappingBothWays) {
    start();
    point_at_window();
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));

    struct Step {
        unsigned long keysym;
        int index;
        const char* name;
    };
    const Step steps[] = {
        {XK_Right, 2, "fire"},  {XK_d, 3, "sparks"},      {XK_Left, 2, "fire"},     {XK_a, 1, "example"},
        {XK_a, 6, "firework"},  {XK_Right, 1, "example"}, {XK_Left, 6, "firework"}, {XK_Left, 5, "rain"},
        {XK_d, 6, "firework"},  {XK_d, 1, "example"},     {XK_Right, 2, "fire"},    {XK_Right, 3, "sparks"},
        {XK_Right, 4, "swarm"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(menu_line(step.index, step.name));
        x.tap(step.keysym);
        ASSERT_TRUE(menu_reads(menu_line(step.index, step.name)));
    }

    // Seven presses in a row go round once and one step further; other keys
    // and the other buttons change nothing.
    for (int i = 0; i < 7; ++i) {
        x.tap(XK_d);
    }
    x.tap(XK_w);
    x.tap(XK_space);
    x.click(3);
    EXPECT_TRUE(menu_reads(menu_line(5, "rain")));
}

TEST_F(FlareboxTest, AHeldKeyStepsOnce) {
    start();
    point_at_window();
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));

    // Held well past the auto-repeat delay: the framework sees repeats (its
    // own test shows them), the menu must not.
    x.key(XK_Right, true);
    ASSERT_TRUE(menu_reads(menu_line(2, "fire")));
    std::this_thread::sleep_for(2s);
    x.key(XK_Right, false);
    // One more press, so the screen shows that everything before was handled.
    x.tap(XK_d);
    EXPECT_TRUE(menu_reads(menu_line(3, "sparks")));
}

TEST_F(FlareboxTest, ALeftClickSpawnsAroundTheClickedPixelAndF5ClearsThem) {
    start();
    // Surface pixel (60, 180) is window pixel (240..243, 300..303).
    x.move_pointer(window, 241, 302);
    fw::Surface marker(256, 256, fw::Color());
    marker[60][180] = test::marker_cyan;
    ASSERT_TRUE(test::wait_until([&] { return test::shows(x.capture(window), marker, 50, 170, 70, 190); }))
        << "the marker did not follow the pointer";
    EXPECT_TRUE(white_pixels(x.capture(window)).empty());

    x.click(1);
    std::vector<std::pair<int, int>> particles;
    ASSERT_TRUE(test::wait_until([&] { return !(particles = white_pixels(x.capture(window))).empty(); }))
        << "no particles appeared";
    // A first particle is born within 20 pixels of the spawn point and moves
    // less than 70 pixels a second.
    bool near = false;
    for (const auto& [px, py] : particles) {
        near = near || (std::abs(px - 60) <= 24 && std::abs(py - 180) <= 24);
    }
    EXPECT_TRUE(near) << "the first particles are far from the click";

    x.tap(XK_F5);
    EXPECT_TRUE(test::wait_until([&] { return white_pixels(x.capture(window)).empty(); }))
        << "F5 did not remove the particles";
    // The program is still running and showing its menu.
    EXPECT_TRUE(menu_reads(menu_line(1, "example")));
}

// A plugin's effect whose particle type throws while it runs ends neither
// the game nor the other effects: its instance is removed with its
// particles, one line says which effect of which plugin failed and why, and
// the game plays on.
TEST_F(FlareboxTest, AnEffectThatFailsIsReportedOnceAndRemovedAlone) {
    start({"--effects", TEST_FAILING_PLUGIN});
    point_at_window();
    x.tap(XK_a);
    x.tap(XK_a);
    ASSERT_TRUE(menu_reads(menu_line(7, "steady", 8)));
    const auto shows_white = [&](int px, int py) { return test::shown_pixel(x.capture(window), px, py, 256) == white; };
    // The cursor's marker leaves the clicked pixel afterwards.
    const auto click_at = [&](int px, int py) {
        x.move_pointer(window, px * 4 + 1, (255 - py) * 4 + 1);
        x.click(1);
        point_at_window();
    };
    click_at(60, 180);
    ASSERT_TRUE(test::wait_until([&] { return shows_white(60, 180); })) << "the steady dot did not appear";
    x.tap(XK_d);
    ASSERT_TRUE(menu_reads(menu_line(8, "faulty", 8)));
    click_at(180, 100);

    const std::string report = "flarebox: the effect 'faulty' of the effects plugin " +
                               text::quoted(TEST_FAILING_PLUGIN) +
                               " failed: 'the fourth particle is refused'; its instance was removed, the "
                               "other effects run on\n";
    ASSERT_TRUE(test::wait_until([&] { return !program->running() || program->error_output() == report; }))
        << program->error_output();
    ASSERT_TRUE(program->running()) << program->error_output();
    EXPECT_TRUE(test::wait_until([&] { return !shows_white(180, 100); })) << "the failed effect's particles stay";
    EXPECT_TRUE(shows_white(60, 180)) << "the steady dot is gone";
    // The game still spawns, and the failure was told once.
    x.tap(XK_a);
    ASSERT_TRUE(menu_reads(menu_line(7, "steady", 8)));
    click_at(128, 60);
    EXPECT_TRUE(test::wait_until([&] { return shows_white(128, 60); })) << "no spawn after the failure";
    EXPECT_TRUE(shows_white(60, 180));
    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 0);
    EXPECT_EQ(program->error_output(), report);
}

TEST_F(FlareboxTest, EscapeEndsTheProgramWithStatusZero) {
    start();
    point_at_window();
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));
    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 0);
    EXPECT_EQ(program->error_output(), "");
}

// On a screen too small for 1024 x 1024 the window takes the largest of the
// enlargements 4x, 2x and 1x that fits, so the menu stays on screen; what the
// window shows is the same picture, only smaller. A screen exactly as wide or
// as high as a window holds it, one pixel less does not.
TEST(Flarebox, OnASmallScreenTheWindowTakesTheLargestEnlargementThatFits) {
    struct Case {
        const char* screen;
        int side;
    };
    for (const Case c :
         {Case{"1024x768x24", 512}, Case{"640x480x24", 256}, Case{"1100x1030x24", 1024}, Case{"1024x1024x24", 1024},
          Case{"1023x1024x24", 512}, Case{"512x512x24", 512}, Case{"512x511x24", 256}}) {
        SCOPED_TRACE(c.screen);
        const test::XServer small(c.screen);
        test::Process program(FLAREBOX_PATH, {{"DISPLAY", small.name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
        const test::XWindow window = small.wait_for_window("Flarebox");
        EXPECT_EQ(small.window_size(window), (std::pair<int, int>{c.side, c.side}));
        EXPECT_TRUE(program.running());
    }
}

// --help needs no display; anything else on the command line is refused
// before a window is tried, status 2, with one line that names what is
// wrong and points at --help.
TEST(Flarebox, HelpAndUnknownArguments) {
    test::Process help(FLAREBOX_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, {"--help"});
    EXPECT_EQ(help.wait_exit(), 0);
    EXPECT_EQ(help.error_output(), "");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-h"}, "unknown option '-h'"},
        {{"--bogus=a"}, "unknown option '--bogus'"},
        {{"--help=1"}, "unknown option '--help'"},
        {{"--\x1b[31m"}, "unknown option '--\\x1b[31m'"},
        {{"fire"}, "unexpected argument 'fire'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--help", "x"}, "unexpected argument 'x'"},
        {{"--record", "a", "b"}, "unexpected argument 'b'"},
        {{"--record"}, "--record needs a FILE"},
        {{"--record", "a", "--record", "b"}, "--record is given twice"},
        {{"--record=a", "--record", "b"}, "--record is given twice"},
        {{"--record", "a", "--record="}, "--record is given twice"},
        {{"--help", "--record", "a"}, "--help takes no other argument"},
        {{"--record", "a", "--help"}, "--help takes no other argument"},
        {{"--effects"}, "--effects needs a FILE"},
        {{"--effects", "a.so", "--help"}, "--help takes no other argument"},
        {{"--effects=a.so", "--help"}, "--help takes no other argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test::Process refused(FLAREBOX_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, c.args);
        EXPECT_EQ(refused.wait_exit(), 2);
        EXPECT_EQ(refused.error_output(), "flarebox: " + std::string(c.message) + "; see flarebox --help\n");
    }
}

// One line after the heading of every error that ends the game: GLFW's
// reason, with no report of its own before it.
TEST(Flarebox, WithoutADisplayReportsTheErrorAndEndsWithMinusOne) {
    test::Process program(FLAREBOX_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(program.wait_exit(), 255);
    EXPECT_EQ(program.error_output(),
              "Error while running game:\ncould not load glfw: X11: The DISPLAY environment variable is missing\n");
}

}  // namespace
