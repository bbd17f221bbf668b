// emberfx-render --effects, the real program as a child process: the
// plugins' effects listed after the catalogue's, rendered and replayed as
// the same definitions compiled here draw them, and every bad plugin
// refused before anything is written.

#include "glow_effects.h"
#include "render_helpers.h"

#include <render/options.h>
#include <render/scenario.h>

#include <particles/effects.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using test::entries;
using test::run;
using test::scratch_dir;

// The built program's path, which run starts as a child process. The tests therefore judge it by
// its exit status, its two output streams and the files it leaves.
const std::string program = EMBERFX_RENDER_PROGRAM;
const std::string glow = TEST_GLOW_PLUGIN;
const std::string ember = TEST_EMBER_PLUGIN;

// The exact text that --list prints for the catalogue, one name to a line. A plugin's names are
// appended to it in the expectations.
const std::string catalogue_list = "example\nfire\nsparks\nswarm\nrain\nfirework\n";

// The picture of `spawns` run here with the tests' effects compiled in.
test::Image picture_here(const std::vector<std::string_view>& args) {
    // The arguments go through the program's own parser, so frame count, positions and start
    // frames mean the same here as on the command line. They must leave out --effects, because
    // glow and glimmer are compiled into this simulation.
    const render::Options options = render::parse_options(args);
    const particles::SimulationHandle simulation = particles::make_simulation(test_plugin::glow, test_plugin::glimmer);
    return test::image_of(render::render(*simulation, options));
}

TEST(RenderPlugins, ListsThePluginsEffectsAfterTheCatalogueInTheOrderGiven) {
    const auto dir = scratch_dir();
    // Covers both spellings, with a space and with an equals sign, and puts --list between the two
    // plugins. One given after --list must still be listed, and ember's names come first because
    // ember was given first.
    const test::Run both = run(program, {"--effects", ember, "--list", "--effects=" + glow}, dir);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, catalogue_list + "ember\nflicker\nglow\nglimmer\n");
    EXPECT_EQ(both.err, "");

    // A name without a slash is the file in the current directory, not one
    // that the dynamic loader would look for in its library path.
    std::filesystem::copy_file(glow, dir / "glow.so");
    const test::Run here = run(program, {"--effects", "glow.so", "--list"}, dir);
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(here.out, catalogue_list + "glow\nglimmer\n");

    // Each name made printable: a C1 control and a byte that is not UTF-8.
    const test::Run odd = run(program, {"--effects", TEST_BAD_ODD_NAME_PLUGIN, "--list"}, dir);
    EXPECT_EQ(odd.status, 0) << odd.err;
    // The bytes c2 9b are valid UTF-8 for the control character U+009B, and ff cannot occur in
    // UTF-8. Both are printed as backslash escapes, while the plain "31m" between them stays as it
    // is.
    EXPECT_EQ(odd.out, catalogue_list + "glow\\xc2\\x9b31m\\xff\n");
}

TEST(RenderPlugins, RendersAndReplaysThePluginsEffectsAsTheLibraryDrawsThem) {
    const auto dir = scratch_dir();
    // The ":10" starts glimmer at frame 10. The session written below has to put its spawn at the
    // same place for the pictures to be equal.
    const test::Image expected = picture_here({"--frames", "30", "glow@128,128", "fire@60,40", "glimmer@200,60:10"});

    const test::Run rendered = run(
        program,
        {"--effects", glow, "--frames", "30", "--out", "r.png", "glow@128,128", "fire@60,40", "glimmer@200,60:10"},
        dir);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(test::decode_png_file(dir / "r.png") == expected) << "the render differs from the library's picture";
    // glimmer is in colour, and the GIF holds its colours exactly.
    bool coloured = false;
    // Looks for one pixel whose red, green and blue are not all equal, and leaves both loops at
    // the first. If the picture were all grey, the GIF comparison would say nothing about colours.
    for (int row = 0; row < expected.height && !coloured; ++row) {
        for (int x = 0; x < expected.width && !coloured; ++x) {
            const fw::Color c = expected.at(x, row);
            coloured = c.red() != c.green() || c.green() != c.blue();
        }
    }
    EXPECT_TRUE(coloured) << "the picture holds no colour";
    const test::Run animated = run(
        program,
        {"--effects", glow, "--frames", "30", "--out", "r.gif", "glow@128,128", "fire@60,40", "glimmer@200,60:10"},
        dir);
    EXPECT_EQ(animated.status, 0) << animated.err;
    const test::Gif gif = test::decode_gif_file(dir / "r.gif");
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(gif.frames.empty());
    // The last of the GIF's frames shows the state after all 30 updates, the same moment as the
    // still picture.
    EXPECT_TRUE(gif.frames.back().image == expected) << "the GIF's last frame differs from the library's picture";

    // The same calls as a session that flarebox recorded with the plugin.
    std::string session =
        "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order\n"
        "# effects plugin: " +
        glow + " (glow, glimmer)\nspawn glow 128 128\nspawn fire 60 40\n";
    for (int frame = 0; frame < 30; ++frame) {
        // The spawn line goes before the update of frame 10, so glimmer gets the remaining 20
        // updates, as with ":10" on the command line.
        session += frame == 10 ? "spawn glimmer 200 60\n" : "";
        // This is 1/60 as a float, written with nine significant digits, which is enough to read
        // back the identical value. A shorter decimal could give another step and so another
        // picture.
        session += "update 0.0166666675\n";
    }
    test::write_file(dir / "session.txt", session);
    const test::Run replayed = run(program, {"--effects", glow, "--replay", "session.txt", "--out", "s.png"}, dir);
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_TRUE(test::decode_png_file(dir / "s.png") == expected) << "the replay differs from the library's picture";

    // The session names the plugin, but only --effects loads one.
    const test::Run alone = run(program, {"--replay", "session.txt", "--out", "alone.png"}, dir);
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err.substr(0, alone.err.find('\n') + 1),
              "emberfx-render: session.txt:3: no such ParticleSystem: glow (the effects are example, fire, sparks, "
              "swarm, rain, firework; see --list)\n");
    // No alone.png: the refused replay left no output file behind.
    EXPECT_EQ(entries(dir), (std::set<std::string>{"r.gif", "r.png", "s.png", "session.txt"}));
}

TEST(RenderPlugins, ABadPluginIsRefusedWithStatusTwoBeforeAnythingIsWritten) {
    const std::string version = EMBERFX_VERSION_STRING;
    // Beside the scratch directory, which each case below empties.
    const auto files = scratch_dir().parent_path() / "RenderPlugins.BadFiles";
    // This directory is outside the one scratch_dir empties, so an earlier run's files would still
    // be here, and mkfifo fails when its path already exists.
    std::filesystem::remove_all(files);
    std::filesystem::create_directories(files);
    const std::string whole = test::read_file(glow);
    // A third of the file keeps the ELF header at its start, so the program can report the full
    // size beside the actual one: for 30000 bytes, 30000 described and 10000 present.
    test::write_file(files / "cut.so", whole.substr(0, whole.size() / 3));
    ASSERT_EQ(::mkfifo((files / "fifo.so").c_str(), 0600), 0);
    const std::string cut = (files / "cut.so").string();
    const std::string fifo = (files / "fifo.so").string();
    // Each case pairs the plugins to pass with the rest of the error line, from the refused
    // plugin's path onwards. The common start is added where the output is compared.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{TEST_TEXT_FILE}, std::string(TEST_TEXT_FILE) + ": invalid ELF header"},
        {{cut},
         cut + ": it is cut short: its ELF headers describe " + std::to_string(whole.size()) + " bytes and it has " +
             std::to_string(whole.size() / 3)},
        {{fifo}, fifo + ": it is not a regular file"},
        {{TEST_BAD_NO_ENTRY_PLUGIN},
         std::string(TEST_BAD_NO_ENTRY_PLUGIN) + ": it has no entry point emberfx_effects_plugin "
                                                 "(EMBERFX_EFFECTS_PLUGIN of particles/plugin.h defines it)"},
        {{TEST_BAD_OTHER_INTERFACE_PLUGIN},
         std::string(TEST_BAD_OTHER_INTERFACE_PLUGIN) + ": effects built with emberfx 0.3.0 (effect interface " +
             std::to_string(EMBERFX_EFFECT_INTERFACE + 1) + ") cannot run with emberfx " + version +
             " (effect interface " + std::to_string(EMBERFX_EFFECT_INTERFACE) +
             "); build them again against the emberfx " + version + " headers"},
        {{TEST_BAD_INIT_THROWS_PLUGIN},
         std::string(TEST_BAD_INIT_THROWS_PLUGIN) +
             ": its static initialiser threw: 'the glow table is "
             "\\x1b[2Jbroken\\x0aat row 7: " +
             std::string(25, '#') + "' (cut at 64 of 139 bytes)"},
        {{TEST_BAD_INIT_CRASHES_PLUGIN},
         std::string(TEST_BAD_INIT_CRASHES_PLUGIN) + ": a trial load of it died by SIGSEGV in its static initialiser"},
        {{TEST_BAD_ENTRY_CRASHES_PLUGIN},
         std::string(TEST_BAD_ENTRY_CRASHES_PLUGIN) + ": a trial load of it died by SIGSEGV in its entry point"},
        {{TEST_BAD_THROWS_PLUGIN},
         std::string(TEST_BAD_THROWS_PLUGIN) + ": its entry point threw: 'the test plugin will not start'"},
        {{TEST_BAD_EMPTY_SET_PLUGIN}, std::string(TEST_BAD_EMPTY_SET_PLUGIN) + ": it has no effects"},
        {{TEST_BAD_CATALOGUE_NAME_PLUGIN},
         std::string(TEST_BAD_CATALOGUE_NAME_PLUGIN) +
             ": duplicate effect name \"fire\": the catalogue has an effect of that name"},
        {{TEST_BAD_LONG_NAME_PLUGIN},
         std::string(TEST_BAD_LONG_NAME_PLUGIN) +
             ": the effect name 'a-name-of-sixty-five-bytes-which-is-one-more-than-a-name-may-be.' (cut at 64 of 65 "
             "bytes) is longer than the 64 bytes a plugin's effect name may have (EMBERFX_MAX_EFFECT_NAME_BYTES)"},
        {{glow, TEST_GLOW_RIGHT_PLUGIN},
         std::string(TEST_GLOW_RIGHT_PLUGIN) + ": the effect name \"glow\" is taken by the effects plugin " + glow},
        // A clash on its second name.
        {{glow, TEST_GLOW_RENAMED_PLUGIN},
         std::string(TEST_GLOW_RENAMED_PLUGIN) + ": the effect name \"glimmer\" is taken by the effects plugin " +
             glow},
    };
    for (const auto& [plugins, reason] : cases) {
        // Each case runs twice, once rendering and once listing, because a bad plugin must stop
        // both.
        for (const bool list : {false, true}) {
            // A fresh directory for each run, so that the check for no files is about this run
            // alone.
            const auto dir = scratch_dir();
            std::vector<std::string> args;
            for (const std::string& plugin : plugins) {
                args.insert(args.end(), {"--effects", plugin});
            }
            // Fire is a catalogue effect and needs no plugin, so the plugin is the one thing in
            // these arguments that can be refused.
            args.insert(args.end(), {list ? "--list" : "fire@128,40"});
            const test::Run result = run(program, args, dir);
            EXPECT_EQ(result.status, 2) << reason;
            EXPECT_EQ(result.out, "");
            // The whole error output is compared, so the refusal must be this one line with
            // nothing before or after it, such as a usage text or a second message.
            EXPECT_EQ(result.err, "emberfx-render: cannot load the effects plugin " + reason + "\n");
            EXPECT_TRUE(entries(dir).empty()) << reason;
        }
    }
}

}  // namespace
