// flarebox --effects on its own X server: a plugin's effect spawned with a
// real click, the plugin rebuilt while flarebox runs (by a rename and in
// place) and its new effect on the screenshot, each reload taken once and
// the rebuilt plugin the one reloaded, a broken rebuild of every kind that
// leaves the picture as it was, a file written with a pause waited for, and
// the session recorded with the plugin replayed by emberfx-render --effects.

#include "screen_helpers.h"
#include "x_session.h"

#include <text/quote.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef EMBERFX_RENDER_PATH
#    include <png.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* title = "Flarebox";
constexpr std::uint32_t white = 0xFFFFFFu;

const std::string glow = TEST_GLOW_PLUGIN;
const std::string glow_right = TEST_GLOW_RIGHT_PLUGIN;
const std::string ember = TEST_EMBER_PLUGIN;

using Pixels = std::set<std::pair<int, int>>;

// The surface pixels a screenshot shows white, the particles' colour.
Pixels white_pixels(const test::Image& shot) {
    Pixels pixels;
    if (shot.width != 1024 || shot.height != 1024) {
        return pixels;
    }
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (test::shown_pixel(shot, x, y, 256) == white) {
                pixels.emplace(x, y);
            }
        }
    }
    return pixels;
}

// What the glow of the tests' plugin fills once it has run a while, spawned
// at (x, y) by a build whose square is `offset` to the right: the pixels
// from x + offset - 3 up to x + offset + 3 and y - 3 up to y + 3, the far
// ends not included.
Pixels glow_square(int x, int y, int offset) {
    Pixels pixels;
    for (int px = x + offset - 3; px < x + offset + 3; ++px) {
        for (int py = y - 3; py < y + 3; ++py) {
            pixels.emplace(px, py);
        }
    }
    return pixels;
}

Pixels joined(Pixels a, const Pixels& b) {
    a.insert(b.begin(), b.end());
    return a;
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

fs::path scratch_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(TEST_PLUGIN_SCRATCH) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Replaces `path` by a copy of `source` as a linker does, by a rename.
void replace_by_rename(const std::string& source, const fs::path& path) {
    const fs::path next = path.string() + ".new";
    fs::copy_file(source, next, fs::copy_options::overwrite_existing);
    fs::rename(next, path);
}

#ifdef EMBERFX_RENDER_PATH
// The white pixels of the picture emberfx-render writes for `args`.
Pixels rendered_white(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--out", out.string()});
    test::Process render(EMBERFX_RENDER_PATH, {}, {}, all);
    EXPECT_EQ(render.wait_exit(), 0) << render.error_output();
    const std::string bytes = contents(out);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Pixels pixels;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        ADD_FAILURE() << "emberfx-render wrote no PNG: " << image.message;
        return pixels;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (image.width != 256 || image.height != 256 ||
        png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "emberfx-render wrote a " << image.width << "x" << image.height << " picture";
        return pixels;
    }
    for (int row = 0; row < 256; ++row) {
        for (int x = 0; x < 256; ++x) {
            const unsigned char* p = &rgb[(static_cast<std::size_t>(row) * 256 + x) * 3];
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                pixels.emplace(x, 255 - row);
            }
        }
    }
    return pixels;
}
#endif

class FlareboxPluginsTest : public ::testing::Test {
protected:
    void SetUp() override {
        x.move_pointer_to_root(1279, 1279);
        dir = scratch_dir();
        fs::create_directories(dir / "tmp");
        watched = dir / "effects.so";
        fs::copy_file(glow, watched);
    }

    void start(const std::vector<std::string>& arguments) {
        program = std::make_unique<test::Process>(
            FLAREBOX_PATH,
            std::vector<std::pair<std::string, std::string>>{
                {"DISPLAY", x.name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"TMPDIR", (dir / "tmp").string()}},
            std::vector<std::string>{}, arguments);
        window = x.wait_for_window(title);
    }

    testing::AssertionResult menu_reads(const std::string& line) const { return test::menu_reads(x, window, line); }

    // A left click on surface pixel (px, py), row 0 at the bottom.
    void click_at(int px, int py) {
        x.move_pointer(window, px * 4 + 1, (255 - py) * 4 + 1);
        x.click(1);
    }

    // Waits until the screen's particles are `expected`; the last seen stay in `shown`.
    testing::AssertionResult shows_particles(const Pixels& expected) {
        if (test::wait_until([&] {
                shown = white_pixels(x.capture(window));
                return shown == expected;
            })) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "the screen shows " << shown.size() << " white pixels, not the " << expected.size() << " expected";
    }

    // The messages and the particles stay as they are for 1.5 s, three
    // looks of the watch: a reload is taken once, not again.
    testing::AssertionResult stays_as_it_is(const std::string& messages, const Pixels& particles) {
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < end) {
            if (program->error_output() != messages) {
                return testing::AssertionFailure() << "standard error became: " << program->error_output();
            }
            if (white_pixels(x.capture(window)) != particles) {
                return testing::AssertionFailure() << "the particles changed";
            }
            std::this_thread::sleep_for(100ms);
        }
        return testing::AssertionSuccess();
    }

    testing::AssertionResult error_output_is(const std::string& expected) {
        if (test::wait_until([&] { return program->error_output() == expected; })) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "standard error: " << program->error_output();
    }

    test::XServer x;
    fs::path dir;
    fs::path watched;
    std::unique_ptr<test::Process> program;
    test::XWindow window = 0;
    Pixels shown;
};

TEST_F(FlareboxPluginsTest, ARebuildReplacesThePluginsEffectsAndABrokenOneLeavesThemRunning) {
    const fs::path session = dir / "session.txt";
    // A backslash in its name, which every message and comment shows
    // escaped once.
    const fs::path second = dir / "em\\ber.so";
    const std::string second_shown = text::printable(second.string());
    fs::copy_file(ember, second);
    start({"--effects", watched.string(), "--record", session.string(), "--effects", second.string()});
    x.move_pointer(window, 900, 100);
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <1/10> example"));
    // Back past the ember plugin's two effects and glimmer, to glow.
    for (int i = 0; i < 4; ++i) {
        x.tap(XK_a);
    }
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <7/10> glow"));
    click_at(128, 128);
    ASSERT_TRUE(shows_particles(glow_square(128, 128, -30))) << "the plugin's glow, left of the click";
    const Pixels before_reload = shown;

    // Rebuilt by a rename: the new glow, right of the click, once the old
    // one has been removed; glow is still the effect selected.
    const std::string reloaded = "flarebox: reloaded the effects plugin " + watched.string() +
                                 " (glow, glimmer); the live effects were removed\n";
    replace_by_rename(glow_right, watched);
    ASSERT_TRUE(error_output_is(reloaded));
    ASSERT_TRUE(shows_particles({}));
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <7/10> glow"));
    click_at(128, 128);
    ASSERT_TRUE(shows_particles(glow_square(128, 128, 30))) << "the rebuilt glow, right of the click";
    ASSERT_TRUE(stays_as_it_is(reloaded, glow_square(128, 128, 30)));

    // Rewritten in place.
    fs::copy_file(glow, watched, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(error_output_is(reloaded + reloaded));
    ASSERT_TRUE(shows_particles({}));
    click_at(100, 60);
    ASSERT_TRUE(shows_particles(glow_square(100, 60, -30)));

    // Broken: reported, and the effects as they were go on, old instances
    // and new spawns alike.
    replace_by_rename(TEST_TEXT_FILE, watched);
    const std::string broken = "flarebox: cannot reload the effects plugin " + watched.string() +
                               ": invalid ELF header; its effects as loaded before keep running\n";
    ASSERT_TRUE(error_output_is(reloaded + reloaded + broken));
    click_at(200, 200);
    ASSERT_TRUE(shows_particles(joined(glow_square(100, 60, -30), glow_square(200, 200, -30))));

    // Mended again: taken.
    replace_by_rename(glow_right, watched);
    std::string messages = reloaded + reloaded + broken + reloaded;
    ASSERT_TRUE(error_output_is(messages));
    ASSERT_TRUE(shows_particles({}));

    // Rebuilt with the names of the other plugin: refused beside it.
    click_at(128, 128);
    ASSERT_TRUE(shows_particles(glow_square(128, 128, 30)));
    replace_by_rename(ember, watched);
    messages += "flarebox: cannot reload the effects plugin " + watched.string() +
                ": the effect name \"ember\" is taken by the effects plugin " + second_shown +
                "; its effects as loaded before keep running\n";
    ASSERT_TRUE(error_output_is(messages));
    ASSERT_TRUE(shows_particles(glow_square(128, 128, 30)));
    ASSERT_TRUE(stays_as_it_is(messages, glow_square(128, 128, 30))) << "refused once";

    // The second plugin rebuilt: it is the one reloaded, once.
    replace_by_rename(ember, second);
    messages += "flarebox: reloaded the effects plugin " + second_shown +
                " (ember, flicker); the live effects were removed\n";
    ASSERT_TRUE(error_output_is(messages));
    ASSERT_TRUE(shows_particles({}));
    click_at(128, 128);
    ASSERT_TRUE(shows_particles(glow_square(128, 128, 30))) << "the first plugin's glow as it was";
    ASSERT_TRUE(stays_as_it_is(messages, glow_square(128, 128, 30)));

    // Rebuilt without the selected effect's name: the first is selected.
    replace_by_rename(TEST_GLOW_RENAMED_PLUGIN, watched);
    messages += "flarebox: reloaded the effects plugin " + watched.string() +
                " (halo, glimmer); the live effects were removed\n";
    ASSERT_TRUE(error_output_is(messages));
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <1/10> example"));
    x.tap(XK_Left);
    x.tap(XK_Left);
    x.tap(XK_Left);
    x.tap(XK_Left);
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <7/10> halo"));

    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 0);
    EXPECT_EQ(program->error_output(), messages);
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a private copy was left behind";

    // The session names the plugins in its header, and each reload where it
    // happened, followed by the reset it made.
    const std::vector<std::string> lines = lines_of(contents(session));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order");
    EXPECT_EQ(lines[1], "# effects plugin: " + watched.string() + " (glow, glimmer)");
    EXPECT_EQ(lines[2], "# effects plugin: " + second_shown + " (ember, flicker)");
    const auto reload_comment = [&](std::string_view names) {
        return "# reloaded the effects plugin " + watched.string() + " (" + std::string(names) +
               "): a new simulation from here on, so a replay differs after this line";
    };
    const std::string second_comment = "# reloaded the effects plugin " + second_shown +
                                       " (ember, flicker): a new simulation from here on, so a replay differs after "
                                       "this line";
    const std::vector<std::string> expected_comments{reload_comment("glow, glimmer"), reload_comment("glow, glimmer"),
                                                     reload_comment("glow, glimmer"), second_comment,
                                                     reload_comment("halo, glimmer")};
    std::vector<std::string> comments;
    std::vector<std::size_t> reloads;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        if (lines[i].starts_with("#")) {
            comments.push_back(lines[i]);
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1], "reset");
            reloads.push_back(i);
        }
    }
    ASSERT_EQ(comments, expected_comments);

#ifdef EMBERFX_RENDER_PATH
    // Up to the first reload, emberfx-render given the plugins replays the
    // session to the picture that was on screen.
    std::string prefix;
    for (std::size_t i = 0; i < reloads[0]; ++i) {
        prefix += lines[i] + "\n";
    }
    std::ofstream(dir / "prefix.txt", std::ios::binary) << prefix;
    EXPECT_EQ(rendered_white({"--effects", glow, "--effects", ember, "--replay", (dir / "prefix.txt").string()},
                             dir / "prefix.png"),
              before_reload);
#endif
}

// Every kind of broken rebuild is reported in one line and the effects as
// they were run on; a file written in place with a pause is waited for and
// then taken once.
TEST_F(FlareboxPluginsTest, NoRebuildEndsFlareboxAndAPausedWriteIsWaitedFor) {
    const std::string whole = contents(glow_right);
    std::ofstream(dir / "cut.so", std::ios::binary) << whole.substr(0, whole.size() / 2);
    ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
    start({"--effects", watched.string()});
    x.move_pointer(window, 900, 100);
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <1/8> example"));
    x.tap(XK_Left);
    x.tap(XK_Left);
    ASSERT_TRUE(menu_reads("F5: reset LMB: spawn <7/8> glow"));
    click_at(128, 128);
    const Pixels left = glow_square(128, 128, -30);
    ASSERT_TRUE(shows_particles(left));

    const std::vector<std::pair<std::string, std::string>> broken{
        {(dir / "cut.so").string(), "it is cut short: its ELF headers describe " + std::to_string(whole.size()) +
                                        " bytes and it has " + std::to_string(whole.size() / 2)},
        {TEST_BAD_INIT_THROWS_PLUGIN, "its static initialiser threw: 'the glow table is \\x1b[2Jbroken\\x0aat row 7: " +
                                          std::string(25, '#') + "' (cut at 64 of 139 bytes)"},
        {TEST_BAD_INIT_CRASHES_PLUGIN, "a trial load of it died by SIGSEGV in its static initialiser"},
        {TEST_BAD_ENTRY_CRASHES_PLUGIN, "a trial load of it died by SIGSEGV in its entry point"},
        {TEST_BAD_LONG_NAME_PLUGIN,
         "the effect name 'a-name-of-sixty-five-bytes-which-is-one-more-than-a-name-may-be.' (cut at 64 of 65 bytes) "
         "is longer than the 64 bytes a plugin's effect name may have (EMBERFX_MAX_EFFECT_NAME_BYTES)"},
    };
    std::string messages;
    for (const auto& [file, reason] : broken) {
        replace_by_rename(file, watched);
        messages += "flarebox: cannot reload the effects plugin " + watched.string() + ": " + reason +
                    "; its effects as loaded before keep running\n";
        ASSERT_TRUE(error_output_is(messages));
        ASSERT_TRUE(program->running());
    }
    // A FIFO in its place is not opened to wait on.
    fs::remove(watched);
    fs::rename(dir / "fifo.so", watched);
    messages += "flarebox: cannot reload the effects plugin " + watched.string() +
                ": it is not a regular file; its effects as loaded before keep running\n";
    ASSERT_TRUE(error_output_is(messages));
    ASSERT_TRUE(stays_as_it_is(messages, left)) << "the old glow runs on";

    // Written in place, with a pause of three looks halfway: taken once, whole.
    fs::remove(watched);
    {
        std::ofstream file(watched, std::ios::binary);
        file.write(whole.data(), static_cast<std::streamsize>(whole.size() / 2));
        file.flush();
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(stays_as_it_is(messages, left)) << "taken before it was whole";
        file.write(whole.data() + whole.size() / 2, static_cast<std::streamsize>(whole.size() - whole.size() / 2));
    }
    messages += "flarebox: reloaded the effects plugin " + watched.string() +
                " (glow, glimmer); the live effects were removed\n";
    ASSERT_TRUE(error_output_is(messages));
    ASSERT_TRUE(shows_particles({}));
    click_at(128, 128);
    ASSERT_TRUE(shows_particles(glow_square(128, 128, 30)));
    ASSERT_TRUE(stays_as_it_is(messages, glow_square(128, 128, 30)));

    x.tap(XK_Escape);
    EXPECT_EQ(program->wait_exit(), 0);
    EXPECT_EQ(program->error_output(), messages);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A plugin that cannot be used ends the program before a window is tried.
TEST(FlareboxPlugins, ABadPluginIsRefusedWithStatusTwoBeforeTheWindowOpens) {
    const fs::path dir = scratch_dir();
    const std::string whole = contents(glow);
    const std::string cut = (dir / "cut.so").string();
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 1);
    const std::string fifo = (dir / "fifo.so").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--effects", cut},
         cut + ": it is cut short: its ELF headers describe " + std::to_string(whole.size()) + " bytes and it has " +
             std::to_string(whole.size() - 1)},
        {{"--effects", fifo}, fifo + ": it is not a regular file"},
        {{"--effects", TEST_BAD_INIT_THROWS_PLUGIN},
         std::string(TEST_BAD_INIT_THROWS_PLUGIN) +
             ": its static initialiser threw: 'the glow table is "
             "\\x1b[2Jbroken\\x0aat row 7: " +
             std::string(25, '#') + "' (cut at 64 of 139 bytes)"},
        {{"--effects", TEST_BAD_INIT_CRASHES_PLUGIN},
         std::string(TEST_BAD_INIT_CRASHES_PLUGIN) + ": a trial load of it died by SIGSEGV in its static initialiser"},
        {{"--effects", TEST_BAD_ENTRY_CRASHES_PLUGIN},
         std::string(TEST_BAD_ENTRY_CRASHES_PLUGIN) + ": a trial load of it died by SIGSEGV in its entry point"},
        {{"--effects", glow, "--effects", TEST_GLOW_RENAMED_PLUGIN},
         std::string(TEST_GLOW_RENAMED_PLUGIN) + ": the effect name \"glimmer\" is taken by the effects plugin " +
             glow},
        {{"--effects", TEST_TEXT_FILE}, std::string(TEST_TEXT_FILE) + ": invalid ELF header"},
        {{"--effects", "/nonexistent-emberfx-dir/effects.so"},
         "/nonexistent-emberfx-dir/effects.so: cannot read it: No such file or directory"},
        {{"--effects", glow, "--record", "/dev/null", "--effects", glow_right},
         glow_right + ": the effect name \"glow\" is taken by the effects plugin " + glow},
    };
    for (const auto& [arguments, reason] : cases) {
        test::Process refused(FLAREBOX_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, arguments);
        EXPECT_EQ(refused.wait_exit(), 2);
        EXPECT_EQ(refused.error_output(), "flarebox: cannot load the effects plugin " + reason + "\n");
    }
}

}  // namespace
