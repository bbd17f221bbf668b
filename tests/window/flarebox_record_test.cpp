// flarebox --record end to end: a session played with real input on its own
// X server, its file read back, and its calls replayed through the library
// to the picture that was on screen, and by emberfx-render to the same.

#include "screen_helpers.h"
#include "session_file.h"
#include "x_session.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#ifdef EMBERFX_RENDER_PATH
#    include <png.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char* title = "Flarebox";
constexpr std::uint32_t white = 0xFFFFFFu;
constexpr std::string_view header = "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order";

const std::vector<std::string_view> effect_names = {"example", "fire", "sparks", "swarm", "rain", "firework"};

std::string menu_line(int index, std::string_view name) {
    return "F5: reset LMB: spawn <" + std::to_string(index) + "/6> " + std::string(name);
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

constexpr std::size_t surface_pixels = std::size_t{256} * 256;

struct Pixel {
    int x;
    int y;
};

// Surface pixels that show white on a 4x screenshot; none on a screenshot
// that could not be taken.
std::vector<bool> white_mask(const test::Image& shot) {
    std::vector<bool> mask(surface_pixels);
    if (shot.width != 1024 || shot.height != 1024) {
        return mask;
    }
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            mask[static_cast<std::size_t>(y) * 256 + x] = test::shown_pixel(shot, x, y, 256) == white;
        }
    }
    return mask;
}

// What the screenshot says about the particles: every pixel but the cursor
// marker and the red text in the band of the menu and frame-rate lines.
struct ShownParticles {
    std::vector<bool> white;
    std::vector<bool> known;
    int white_count = 0;
};

ShownParticles shown_particles(const test::Image& shot, Pixel marker) {
    ShownParticles shown{white_mask(shot), std::vector<bool>(surface_pixels, true), 0};
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const auto i = static_cast<std::size_t>(y) * 256 + x;
            const bool text = x < 230 && y < 32 &&
                              test::shown_pixel(shot, x, y, 256) == test::on_screen(test::overlay_red);
            shown.known[i] = !text && !(x == marker.x && y == marker.y);
            shown.white_count += shown.white[i] && shown.known[i] ? 1 : 0;
        }
    }
    return shown;
}

// Whether the replayed particles are white exactly where the screenshot
// shows white, wherever it shows particles.
bool same_particles(const fw::Surface& replayed, const ShownParticles& shown) {
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const auto i = static_cast<std::size_t>(y) * 256 + x;
            if (shown.known[i] && shown.white[i] != (test::on_screen(replayed[x][y]) == white)) {
                return false;
            }
        }
    }
    return true;
}

// The first prefix of `calls` from `from` on that ends in an update and
// replays to the particles on the screenshot, as a count of calls.
std::optional<std::size_t> matching_prefix(const std::vector<test::SessionCall>& calls, std::size_t from,
                                           const ShownParticles& shown) {
    test::SessionReplay replay(calls);
    for (std::size_t count = from + 1; count <= calls.size(); ++count) {
        if (calls[count - 1].kind != test::SessionCall::Kind::update) {
            continue;
        }
        replay.advance_to(count);
        if (same_particles(replay.surface(), shown)) {
            return count;
        }
    }
    return std::nullopt;
}

#ifdef EMBERFX_RENDER_PATH
// The picture emberfx-render writes for `session`, as RGB rows from the top;
// empty when it fails.
std::vector<unsigned char> render_replay(const std::string& session) {
    const std::string out = session + ".png";
    test::Process render(EMBERFX_RENDER_PATH, {}, {}, {"--replay", session, "--out", out});
    const std::optional<int> status = render.wait_exit();
    EXPECT_EQ(status, 0) << render.error_output();
    const std::string bytes = contents(out);
    unlink(out.c_str());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> rgb;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        ADD_FAILURE() << "emberfx-render wrote no PNG: " << image.message;
        return rgb;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (image.width != 256 || image.height != 256 ||
        png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "emberfx-render wrote a " << image.width << "x" << image.height << " picture";
        rgb.clear();
    }
    return rgb;
}

// Whether a 256 x 256 RGB picture (top row first) shows `surface` (y upward).
bool same_picture(const std::vector<unsigned char>& rgb, const fw::Surface& surface) {
    if (rgb.size() != surface_pixels * 3) {
        return false;
    }
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const unsigned char* pixel = &rgb[(static_cast<std::size_t>(255 - y) * 256 + x) * 3];
            const fw::Color c = surface[x][y];
            if (pixel[0] != c.red() || pixel[1] != c.green() || pixel[2] != c.blue()) {
                return false;
            }
        }
    }
    return true;
}
#endif

class FlareboxRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        x.move_pointer_to_root(1279, 1279);
        char name[] = "/tmp/emberfx-session-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        session_path = name;
    }
    void TearDown() override { unlink(session_path.c_str()); }

    void start(const std::string& record_to, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{"--record", record_to};
        arguments.insert(arguments.end(), more.begin(), more.end());
        program = std::make_unique<test::Process>(
            FLAREBOX_PATH,
            std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x.name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
            std::vector<std::string>{}, arguments);
        window = x.wait_for_window(title);
    }

    // The same, started by a shell that first runs `limits` (ulimit commands).
    void start_limited(const std::string& limits, const std::string& record_to) {
        program = std::make_unique<test::Process>(
            "/bin/sh",
            std::vector<std::pair<std::string, std::string>>{{"DISPLAY", x.name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
            std::vector<std::string>{},
            std::vector<std::string>{"-c", limits + " && exec \"$0\" --record \"$1\"", FLAREBOX_PATH, record_to});
        window = x.wait_for_window(title);
    }

    testing::AssertionResult menu_reads(const std::string& line) const { return test::menu_reads(x, window, line); }

    // The pointer on surface pixel (x, y), row 0 at the bottom.
    void move_to(Pixel pixel) { x.move_pointer(window, pixel.x * 4 + 1, (255 - pixel.y) * 4 + 1); }

    // A left click there.
    void click_at(Pixel pixel) {
        move_to(pixel);
        x.click(1);
    }

    bool any_white() {
        const std::vector<bool> mask = white_mask(x.capture(window));
        return std::find(mask.begin(), mask.end(), true) != mask.end();
    }

    // Whether fire particles show near `pixel`: white within 6 pixels to
    // either side and from 4 below to 40 above it.
    bool fire_near(Pixel pixel) {
        const std::vector<bool> mask = white_mask(x.capture(window));
        for (int py = std::max(pixel.y - 4, 0); py <= std::min(pixel.y + 40, 255); ++py) {
            for (int px = std::max(pixel.x - 6, 0); px <= std::min(pixel.x + 6, 255); ++px) {
                if (mask[static_cast<std::size_t>(py) * 256 + px]) {
                    return true;
                }
            }
        }
        return false;
    }

    test::XServer x;
    std::string session_path;
    std::unique_ptr<test::Process> program;
    test::XWindow window = 0;
};

// The checks every complete session file passes: the header first, then
// only well-formed lines, each one complete.
void expect_well_formed(const test::Session& session) {
    ASSERT_FALSE(session.comments.empty());
    EXPECT_EQ(session.comments.front(), header);
    EXPECT_EQ(session.comments.size(), 1u);
    EXPECT_TRUE(session.malformed.empty())
        << session.malformed.size()
        << " malformed, first: " << (session.malformed.empty() ? "" : session.malformed.front());
    EXPECT_TRUE(session.ends_with_newline);
    ASSERT_FALSE(session.calls.empty());
    EXPECT_EQ(session.calls.front().line, "update 0") << "the first frame lasts 0 seconds";
    for (const test::SessionCall& call : session.calls) {
        if (call.kind == test::SessionCall::Kind::update) {
            ASSERT_LE(call.dt, 0.25f) << call.line;
        }
    }
}

TEST_F(FlareboxRecordTest, TheRecordedCallsReplayToThePictureOnScreen) {
    start(session_path);
    x.move_pointer(window, 900, 100);
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));

    // Sparks at two places, fire at a third, all cleared; then sparks again.
    x.tap(XK_d);
    x.tap(XK_Right);
    ASSERT_TRUE(menu_reads(menu_line(3, "sparks")));
    const Pixel clicks[] = {{60, 180}, {200, 150}, {128, 60}, {150, 200}};
    click_at(clicks[0]);
    click_at(clicks[1]);
    // Without --move-instances a drag with the right button and S do
    // nothing: the session and the picture are the same without them.
    x.button(3, true);
    move_to({100, 100});
    x.button(3, false);
    x.tap(XK_s);
    x.tap(XK_a);
    ASSERT_TRUE(menu_reads(menu_line(2, "fire")));
    click_at(clicks[2]);
    ASSERT_TRUE(test::wait_until([&] { return any_white(); })) << "no particles appeared";
    std::this_thread::sleep_for(300ms);
    x.tap(XK_F5);
    ASSERT_TRUE(test::wait_until([&] { return !any_white(); })) << "F5 did not remove the particles";
    x.tap(XK_d);
    ASSERT_TRUE(menu_reads(menu_line(3, "sparks")));
    click_at(clicks[3]);
    // Particles on screen now come from the last click.
    ASSERT_TRUE(test::wait_until([&] { return any_white(); })) << "no particles appeared after the reset";
    std::this_thread::sleep_for(700ms);
    const test::Image shot = x.capture(window);

    x.tap(XK_Escape);
    ASSERT_EQ(program->wait_exit(), 0);
    EXPECT_EQ(program->error_output(), "");

    const test::Session session = test::read_session(contents(session_path), effect_names);
    expect_well_formed(session);

    // The spawns at the clicked pixels with the effect selected then, and
    // the one reset between the third and the fourth.
    std::vector<std::string> spawns_and_resets;
    std::size_t last_spawn = 0;
    for (std::size_t i = 0; i < session.calls.size(); ++i) {
        if (session.calls[i].kind != test::SessionCall::Kind::update) {
            spawns_and_resets.push_back(session.calls[i].line);
        }
        if (session.calls[i].kind == test::SessionCall::Kind::spawn) {
            last_spawn = i;
        }
    }
    const std::vector<std::string> expected = {"spawn sparks 60 180", "spawn sparks 200 150", "spawn fire 128 60",
                                               "reset", "spawn sparks 150 200"};
    ASSERT_EQ(spawns_and_resets, expected);

    // The screenshot is the surface after one of the frames that followed
    // the last spawn.
    const ShownParticles shown = shown_particles(shot, clicks[3]);
    ASSERT_GT(shown.white_count, 0);
    const std::optional<std::size_t> prefix = matching_prefix(session.calls, last_spawn, shown);
    ASSERT_TRUE(prefix.has_value()) << "no prefix of the " << session.calls.size()
                                    << " recorded calls replays to the screenshot's " << shown.white_count
                                    << " white pixels";
    // Replayed from the start, the same prefix gives the same surface.
    const fw::Surface replayed = test::replayed_surface(session.calls, *prefix);
    EXPECT_TRUE(same_particles(replayed, shown));

#ifdef EMBERFX_RENDER_PATH
    // emberfx-render replays the same calls to the same picture: the prefix
    // (its lines as recorded), and the whole file as flarebox wrote it.
    std::string prefix_text = std::string(header) + "\n";
    for (std::size_t i = 0; i < *prefix; ++i) {
        prefix_text += session.calls[i].line + "\n";
    }
    const std::string prefix_path = session_path + ".prefix";
    std::ofstream(prefix_path, std::ios::binary) << prefix_text;
    EXPECT_TRUE(same_picture(render_replay(prefix_path), replayed)) << "emberfx-render --replay of the prefix";
    EXPECT_TRUE(same_picture(render_replay(session_path), test::replayed_surface(session.calls, session.calls.size())))
        << "emberfx-render --replay of the whole session";
    unlink(prefix_path.c_str());
#endif
}

// With --move-instances a spawn is an instance that follows the cursor while
// the right button is held, and that S stops: the session holds the moves
// and the stop, and replays to the picture on screen, through the library
// and emberfx-render. Once the stopped instance has lived out, the right
// button and S do nothing, and say nothing.
TEST_F(FlareboxRecordTest, AnInstanceDraggedAndStoppedReplaysToThePictureOnScreen) {
    start(session_path, {"--move-instances"});
    x.move_pointer(window, 900, 100);
    x.tap(XK_d);
    ASSERT_TRUE(menu_reads(menu_line(2, "fire")));
    const Pixel spawned{60, 180};
    click_at(spawned);
    ASSERT_TRUE(test::wait_until([&] { return fire_near(spawned); })) << "no particles appeared";
    x.button(3, true);
    const Pixel dragged[] = {{150, 100}, {200, 60}};
    for (const Pixel pixel : dragged) {
        move_to(pixel);
        ASSERT_TRUE(test::wait_until([&] { return fire_near(pixel); }))
            << "the fire did not follow the cursor to " << pixel.x << ", " << pixel.y;
    }
    const test::Image shot = x.capture(window);
    x.button(3, false);
    x.tap(XK_s);
    ASSERT_TRUE(test::wait_until([&] { return !any_white(); })) << "the stopped fire did not die out";
    x.button(3, true);
    move_to({100, 140});
    x.button(3, false);
    x.tap(XK_s);
    x.tap(XK_Escape);
    ASSERT_EQ(program->wait_exit(), 0);
    EXPECT_EQ(program->error_output(), "");

    const test::Session session = test::read_session(contents(session_path), effect_names);
    expect_well_formed(session);
    std::vector<std::string> instance_calls;
    std::size_t last_move = 0;
    for (std::size_t i = 0; i < session.calls.size(); ++i) {
        if (session.calls[i].kind != test::SessionCall::Kind::update) {
            instance_calls.push_back(session.calls[i].line);
        }
        if (session.calls[i].kind == test::SessionCall::Kind::move) {
            last_move = i;
        }
    }
    const std::vector<std::string> expected = {"start fire 60 180", "move 1 150 100", "move 1 200 60", "stop 1"};
    ASSERT_EQ(instance_calls, expected);

    // The screenshot is the surface after one of the frames that followed
    // the last move.
    const ShownParticles shown = shown_particles(shot, dragged[1]);
    ASSERT_GT(shown.white_count, 0);
    const std::optional<std::size_t> prefix = matching_prefix(session.calls, last_move, shown);
    ASSERT_TRUE(prefix.has_value()) << "no prefix of the " << session.calls.size()
                                    << " recorded calls replays to the screenshot's " << shown.white_count
                                    << " white pixels";
#ifdef EMBERFX_RENDER_PATH
    std::string prefix_text = std::string(header) + "\n";
    for (std::size_t i = 0; i < *prefix; ++i) {
        prefix_text += session.calls[i].line + "\n";
    }
    const std::string prefix_path = session_path + ".prefix";
    std::ofstream(prefix_path, std::ios::binary) << prefix_text;
    EXPECT_TRUE(same_picture(render_replay(prefix_path), test::replayed_surface(session.calls, *prefix)))
        << "emberfx-render --replay of the prefix";
    unlink(prefix_path.c_str());
#endif
}

// Stopped for a second, the game moves its effects on by a quarter of a
// second only: the session holds that step, no longer one, and the steps it
// holds are the ones the simulation made, so that it still replays to the
// screen after the stall.
TEST_F(FlareboxRecordTest, AfterAStallTheSessionHoldsTheStepTheSimulationMade) {
    start(session_path);
    x.move_pointer(window, 900, 100);
    x.tap(XK_d);
    ASSERT_TRUE(menu_reads(menu_line(2, "fire")));
    const Pixel click{128, 40};
    click_at(click);
    ASSERT_TRUE(test::wait_until([&] { return any_white(); })) << "no particles appeared";
    std::this_thread::sleep_for(300ms);
    program->signal(SIGSTOP);
    std::this_thread::sleep_for(1s);
    program->signal(SIGCONT);
    std::this_thread::sleep_for(400ms);
    const test::Image shot = x.capture(window);
    x.tap(XK_Escape);
    ASSERT_EQ(program->wait_exit(), 0);

    const test::Session session = test::read_session(contents(session_path), effect_names);
    expect_well_formed(session);
    const auto spawn = std::find_if(session.calls.begin(), session.calls.end(), [](const test::SessionCall& call) {
        return call.kind == test::SessionCall::Kind::spawn;
    });
    ASSERT_NE(spawn, session.calls.end());
    ASSERT_EQ(spawn->line, "spawn fire 128 40");
    // The stall's frame, the first to take the longest step.
    const auto stall = std::find_if(spawn, session.calls.end(), [](const test::SessionCall& call) {
        return call.kind == test::SessionCall::Kind::update && call.dt == 0.25f;
    });
    ASSERT_NE(stall, session.calls.end()) << "no step of 0.25 s after the spawn";
    const auto stall_index = static_cast<std::size_t>(stall - session.calls.begin());

    const ShownParticles shown = shown_particles(shot, click);
    ASSERT_GT(shown.white_count, 0);
    const std::optional<std::size_t> prefix = matching_prefix(session.calls, stall_index, shown);
    ASSERT_TRUE(prefix.has_value()) << "no prefix from the stall on replays to the screenshot's " << shown.white_count
                                    << " white pixels";
#ifdef EMBERFX_RENDER_PATH
    std::string prefix_text = std::string(header) + "\n";
    for (std::size_t i = 0; i < *prefix; ++i) {
        prefix_text += session.calls[i].line + "\n";
    }
    const std::string prefix_path = session_path + ".prefix";
    std::ofstream(prefix_path, std::ios::binary) << prefix_text;
    EXPECT_TRUE(same_picture(render_replay(prefix_path), test::replayed_surface(session.calls, *prefix)))
        << "emberfx-render --replay of the prefix";
    unlink(prefix_path.c_str());
#endif
}

// Killed without warning, the program leaves a file of whole lines with at
// least its first second in it.
TEST_F(FlareboxRecordTest, AKilledSessionLeavesWholeLinesOfItsFirstSecond) {
    start(session_path);
    x.move_pointer(window, 900, 100);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(program->running());
    program.reset();  // SIGKILL

    const test::Session session = test::read_session(contents(session_path), effect_names);
    expect_well_formed(session);
    float recorded = 0.0f;
    for (const test::SessionCall& call : session.calls) {
        EXPECT_EQ(call.kind, test::SessionCall::Kind::update) << call.line;
        recorded += call.dt;
    }
    // Written out a second after the file was opened and each second since;
    // the window opened in between.
    EXPECT_GE(recorded, 0.5f);
}

// A write that fails is reported when it happens; the game plays on and
// ends with status 1.
TEST_F(FlareboxRecordTest, AFullDiskIsReportedAndEndsWithStatusOne) {
    start("/dev/full");
    x.move_pointer(window, 900, 100);
    const std::string report = "flarebox: cannot write the session to /dev/full: No space left on device\n";
    ASSERT_TRUE(test::wait_until([&] { return program->error_output() == report; })) << program->error_output();
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));
    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 1);
    EXPECT_EQ(program->error_output(), report);
}

// A game that never starts (no display, a bad thread count) leaves an
// existing file as it was, and makes none.
TEST(FlareboxRecord, AGameThatNeverStartsLeavesTheFileAsItWas) {
    const test::XServer x;
    char name[] = "/tmp/emberfx-session-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = name;
    const std::string old = "# an old session\nupdate 0.5\n";
    std::ofstream(path, std::ios::binary) << old;
    const std::string made = path + ".new";
    const std::vector<std::pair<std::string, std::string>> display = {{"DISPLAY", x.name()},
                                                                      {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    for (const std::string& file : {path, made}) {
        test::Process no_display(FLAREBOX_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, {"--record", file});
        EXPECT_EQ(no_display.wait_exit(), 255) << no_display.error_output();
        std::vector<std::pair<std::string, std::string>> bad_threads = display;
        bad_threads.emplace_back("EMBERFX_THREADS", "0");
        test::Process no_threads(FLAREBOX_PATH, bad_threads, {}, {"--record", file});
        EXPECT_EQ(no_threads.wait_exit(), 255) << no_threads.error_output();
    }
    EXPECT_EQ(contents(path), old);
    EXPECT_NE(access(made.c_str(), F_OK), 0);
    unlink(path.c_str());
}

// Every ending the program can see writes what it holds: a signal (then
// the program ends by it, as it would without --record), a window manager's
// close (status 0), the window destroyed or the connection to the display
// killed from outside (an error, status 255, never 1, which says that the
// session could not be written). The last spawn, made after the file was
// last written, is in the session.
TEST_F(FlareboxRecordTest, EveryEndingWritesWhatIsHeld) {
    struct Ending {
        std::string_view name;
        std::function<void(test::XServer&, test::XWindow, test::Process&)> end;
        std::optional<int> status;
        std::optional<int> signal;
        std::string_view report;  // the start of what it says on its way out
    };
    const std::vector<Ending> endings{
        {"SIGINT", [](test::XServer&, test::XWindow, test::Process& p) { p.signal(SIGINT); }, {}, SIGINT, ""},
        {"SIGTERM", [](test::XServer&, test::XWindow, test::Process& p) { p.signal(SIGTERM); }, {}, SIGTERM, ""},
        {"SIGHUP", [](test::XServer&, test::XWindow, test::Process& p) { p.signal(SIGHUP); }, {}, SIGHUP, ""},
        {"closed", [](test::XServer& x, test::XWindow w, test::Process&) { x.ask_to_close(w); }, 0, {}, ""},
        {"destroyed",
         [](test::XServer& x, test::XWindow w, test::Process&) { x.destroy_window(w); },
         255,
         {},
         "Error while running game:\nX error: "},
        {"killed",
         [](test::XServer& x, test::XWindow w, test::Process&) { x.kill_client(w); },
         255,
         {},
         "Error while running game:\nthe connection to the display was lost\n"},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        start(session_path);
        x.move_pointer(window, 900, 100);
        x.tap(XK_d);
        x.tap(XK_d);  // sparks: particles at once
        ASSERT_TRUE(menu_reads(menu_line(3, "sparks")));
        // Spawns until one is on screen that the file does not hold yet.
        std::string spawn;
        for (int attempt = 0; attempt < 20 && spawn.empty(); ++attempt) {
            x.tap(XK_F5);
            ASSERT_TRUE(test::wait_until([&] { return !any_white(); }));
            const Pixel pixel{40 + 7 * attempt, 200 - 3 * attempt};
            click_at(pixel);
            ASSERT_TRUE(test::wait_until([&] { return any_white(); }));
            const std::string line = "spawn sparks " + std::to_string(pixel.x) + " " + std::to_string(pixel.y);
            if (contents(session_path).find(line + "\n") == std::string::npos) {
                spawn = line;
                ending.end(x, window, *program);
            }
        }
        ASSERT_FALSE(spawn.empty()) << "every spawn was written within a frame";
        if (ending.signal) {
            EXPECT_EQ(program->wait_signal(), ending.signal) << program->error_output();
        } else {
            EXPECT_EQ(program->wait_exit(), ending.status) << program->error_output();
        }
        const std::string said = program->error_output();
        EXPECT_EQ(said.substr(0, ending.report.size()), ending.report) << said;
        const test::Session session = test::read_session(contents(session_path), effect_names);
        expect_well_formed(session);
        EXPECT_TRUE(std::any_of(session.calls.begin(), session.calls.end(),
                                [&](const test::SessionCall& call) { return call.line == spawn; }))
            << spawn << " is not in the session of " << session.calls.size() << " calls";
    }
}

// A Ctrl-C to a process group that holds the X server too (xvfb-run
// scripts/run-flarebox) ends both. The connection lost after the signal is
// no error: the session is written and the program ends by the signal,
// saying nothing. The program is held stopped while the server ends, so
// that the lost connection is there when it takes the signal.
TEST_F(FlareboxRecordTest, AStopSignalThatAlsoEndsTheXServerEndsTheProgramByIt) {
    start(session_path);
    x.move_pointer(window, 900, 100);
    x.tap(XK_d);
    x.tap(XK_d);
    ASSERT_TRUE(menu_reads(menu_line(3, "sparks")));
    click_at({60, 180});
    ASSERT_TRUE(test::wait_until([&] { return any_white(); })) << "no particles appeared";
    program->signal(SIGSTOP);
    program->signal(SIGINT);
    x.end_by(SIGINT);
    program->signal(SIGCONT);
    EXPECT_EQ(program->wait_signal(), SIGINT) << program->error_output();
    EXPECT_EQ(program->error_output(), "");
    const test::Session session = test::read_session(contents(session_path), effect_names);
    expect_well_formed(session);
    EXPECT_TRUE(std::any_of(session.calls.begin(), session.calls.end(),
                            [](const test::SessionCall& call) { return call.line == "spawn sparks 60 180"; }));
}

// A reader that leaves the pipe the session goes to is a write that fails:
// reported once, and the game plays on.
TEST_F(FlareboxRecordTest, AReaderThatLeavesThePipeIsReportedAndTheGamePlaysOn) {
    unlink(session_path.c_str());
    ASSERT_EQ(mkfifo(session_path.c_str(), 0600), 0);
    // A reader is there first, so that the program's open does not wait.
    const int reader = open(session_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    start(session_path);
    x.move_pointer(window, 900, 100);
    std::string read;
    ASSERT_TRUE(test::wait_until([&] {
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        read.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        return read.find('\n') != std::string::npos;
    }));
    EXPECT_EQ(read.substr(0, read.find('\n')), header);
    close(reader);

    const std::string report = "flarebox: cannot write the session to " + session_path + ": Broken pipe\n";
    ASSERT_TRUE(test::wait_until([&] { return !program->running() || program->error_output() == report; }))
        << program->error_output();
    ASSERT_TRUE(program->running()) << "ended by the failed write";
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));
    x.tap(XK_d);
    ASSERT_TRUE(menu_reads(menu_line(2, "fire")));
    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 1);
    EXPECT_EQ(program->error_output(), report);
}

// Beyond the file-size limit a write fails as on a full disk: reported once,
// the game plays on, and the file holds whole lines.
TEST_F(FlareboxRecordTest, TheFileSizeLimitIsReportedAndLeavesWholeLines) {
    start_limited("ulimit -f 1", session_path);  // 512 bytes
    x.move_pointer(window, 900, 100);
    const std::string report = "flarebox: cannot write the session to " + session_path + ": File too large\n";
    ASSERT_TRUE(test::wait_until([&] { return !program->running() || program->error_output() == report; }))
        << program->error_output();
    ASSERT_TRUE(program->running()) << "ended by the failed write";
    ASSERT_TRUE(menu_reads(menu_line(1, "example")));
    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 1);
    EXPECT_EQ(program->error_output(), report);
    const std::string text = contents(session_path);
    EXPECT_LE(text.size(), 512u);
    const test::Session session = test::read_session(text, effect_names);
    expect_well_formed(session);
}

#ifdef EMBERFX_RENDER_PATH
// Whatever the comments of a session would hold, the session flarebox
// writes replays with emberfx-render: no line is longer than the reader
// takes. Plugins of many names, a long path, a long comment at a reload;
// and a session recorded to standard output through '>>', appended to what
// the file held.
TEST_F(FlareboxRecordTest, SessionsWithLongCommentsReplay) {
    namespace fs = std::filesystem;
    // Paths of 1200 and 800 control bytes, 4800 and 3200 when made
    // printable: the comment of the second is long only at its reload,
    // which escapes the path twice.
    const fs::path plugins = session_path + ".plugins";
    fs::path deep = plugins;
    for (int i = 0; i < 6; ++i) {
        deep /= std::string(200, '\x01');
    }
    fs::path less_deep = plugins / "less";
    for (int i = 0; i < 4; ++i) {
        less_deep /= std::string(200, '\x01');
    }
    fs::create_directories(deep);
    fs::create_directories(less_deep);
    struct Case {
        std::string what;
        std::string plugin;  // copied to `path`
        fs::path path;
        int effects;          // in the menu, the library's 6 included
        std::string rebuilt;  // renamed over `path` while it runs, when not empty
        bool to_standard_output;
    };
    const std::vector<Case> cases{
        {"400 names", TEST_MANY_NAMES_PLUGIN, session_path + ".many.so", 406, "", false},
        {"a long path", TEST_TWO_NAMES_PLUGIN, deep / "two.so", 8, "", false},
        {"a long comment at a reload", TEST_TWO_NAMES_PLUGIN, less_deep / "two.so", 8, TEST_TWO_NAMES_REBUILT_PLUGIN,
         false},
        {"400 names, to standard output", TEST_MANY_NAMES_PLUGIN, session_path + ".many.so", 406, "", true},
    };
    const std::string earlier = "# an earlier line\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::copy_file(c.plugin, c.path, fs::copy_options::overwrite_existing);
        std::ofstream(session_path, std::ios::binary) << earlier;
        const std::vector<std::pair<std::string, std::string>> display{{"DISPLAY", x.name()},
                                                                       {"LIBGL_ALWAYS_SOFTWARE", "1"}};
        if (c.to_standard_output) {
            program = std::make_unique<test::Process>(
                "/bin/sh", display, std::vector<std::string>{},
                std::vector<std::string>{"-c", "exec \"$0\" --effects \"$1\" --record /dev/stdout >> \"$2\"",
                                         FLAREBOX_PATH, c.path.string(), session_path});
        } else {
            program = std::make_unique<test::Process>(
                FLAREBOX_PATH, display, std::vector<std::string>{},
                std::vector<std::string>{"--effects", c.path.string(), "--record", session_path});
        }
        window = x.wait_for_window(title);
        x.move_pointer(window, 900, 100);
        ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <1/" + std::to_string(c.effects) + "> example"));
        click_at({128, 128});
        if (!c.rebuilt.empty()) {
            const fs::path next = c.path.string() + ".next";
            fs::copy_file(c.rebuilt, next, fs::copy_options::overwrite_existing);
            fs::rename(next, c.path);
            ASSERT_TRUE(test::wait_until([&] {
                return program->error_output().find("flarebox: reloaded") != std::string::npos;
            })) << program->error_output();
            click_at({100, 100});
        }
        x.tap(XK_Escape);
        ASSERT_EQ(program->wait_exit(), 0) << program->error_output();

        const std::string written = contents(session_path);
        if (c.to_standard_output) {
            EXPECT_EQ(written.substr(0, earlier.size()), earlier) << "appended";
        } else {
            EXPECT_NE(written.substr(0, earlier.size()), earlier) << "replaced";
        }
        EXPECT_NE(written.find("\n# effects plugin: "), std::string::npos);
        EXPECT_EQ(written.find("\n# reloaded the effects plugin ") != std::string::npos, !c.rebuilt.empty());
        const std::string out = session_path + ".png";
        test::Process render(EMBERFX_RENDER_PATH, {}, {},
                             {"--effects", c.path.string(), "--replay", session_path, "--out", out});
        EXPECT_EQ(render.wait_exit(), 0) << render.error_output();
        unlink(out.c_str());
    }
    fs::remove_all(plugins);
    fs::remove(session_path + ".many.so");
}
#endif

// A file that cannot be opened ends the program before a window is tried.
TEST(FlareboxRecord, AFileThatCannotBeOpenedIsRefusedWithStatusTwo) {
    test::Process refused(FLAREBOX_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY"},
                          {"--record", "/nonexistent-emberfx-dir/\x1b.txt"});
    EXPECT_EQ(refused.wait_exit(), 2);
    EXPECT_EQ(refused.error_output(),
              "flarebox: cannot record to /nonexistent-emberfx-dir/\\x1b.txt: No such file or directory\n");
}

}  // namespace
