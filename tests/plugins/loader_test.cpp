// The plugin loader: each kind of bad plugin refused in words that name the
// file (what crashes or throws while it loads only in the trial process),
// a good one's effects after the catalogue's and the same as when they are
// compiled here, and a plugin loaded exactly as long as it is in use.

#include "glow_effects.h"

#include <plugins/loader.h>

#include <particles/effects.h>
#include <particles/version.h>

#include <framework/surface.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <link.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Both paths come from the build as macros. The two plugins give the same names, glow and glimmer,
// and differ in where glow draws: spawned at x = 100, the first has its particles' mean near 70
// and glow_right near 130. The tests use that difference to tell which file's code is running.
const std::string glow = TEST_GLOW_PLUGIN;
const std::string glow_right = TEST_GLOW_RIGHT_PLUGIN;

// The order matters as much as the names. The six take effect indices 0 to 5, so a plugin loaded
// straight after them has its first effect at 6 and its second at 7, the numbers passed to mean_x
// below.
const std::vector<std::string_view> catalogue = {"example", "fire", "sparks", "swarm", "rain", "firework"};

// An empty directory of the running test's own.
fs::path scratch_dir() {
    // The test info exists only while a test runs, so this must be called from inside a test body.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // A parameterised test has slashes in its name, and each would otherwise become a directory
    // level of its own.
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    fs::path dir = fs::path(TEST_PLUGIN_SCRATCH) / name;
    // Clears what an earlier run left. It also means that a second call in the same test empties
    // the directory the first call returned.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The objects the dynamic loader has loaded from private copies, which it
// knows by their descriptors' names.
int loaded_copies() {
    int count = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // The lambda must capture nothing to convert to the C callback type, so the count
            // travels through the data pointer. Returning 0 keeps the iteration going; another
            // value would end it at the first object.
            if (std::string_view(info->dlpi_name).starts_with("/proc/self/fd/")) {
                ++*static_cast<int*>(data);
            }
            return 0;
        },
        &count);
    return count;
}

std::string contents(const fs::path& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends, and a
    // load on the next line sees all the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The message of the PluginError that loading `path` throws; nothing when
// it throws nothing or something else (which fails the test).
std::optional<std::string> refusal(const std::string& path) {
    try {
        // The plugin is local to the try block, so one that loads by mistake is released again
        // before the function returns and does not disturb the caller's count of loaded copies.
        const plugins::Plugin plugin(path);
        ADD_FAILURE() << path << " was loaded";
    } catch (const plugins::PluginError& error) {
        EXPECT_EQ(error.what(), "cannot load the effects plugin " + error.file() + ": " + error.reason());
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << path << ": " << typeid(error).name() << ": " << error.what();
    }
    return std::nullopt;
}

// The particles of a simulation as read_particles gives them.
std::vector<particles::LiveParticle> records(const particles::ParticleSimulation& simulation) {
    std::vector<particles::LiveParticle> all;
    particles::for_each_particle(simulation, [&](const particles::LiveParticle& p) { all.push_back(p); });
    return all;
}

// Compares with exact float equality and in order, so two runs match only if they made the same
// particles in the same sequence. The sizes are checked first, which keeps b[i] in range.
bool same(const std::vector<particles::LiveParticle>& a, const std::vector<particles::LiveParticle>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].age != b[i].age || a[i].effect != b[i].effect ||
            a[i].instance != b[i].instance) {
            return false;
        }
    }
    return true;
}

// A few frames of glow and glimmer beside a catalogue effect.
void play(particles::ParticleSimulation& simulation) {
    // Both simulations under comparison must go through this same sequence of spawns and time
    // steps. Glimmer is spawned before the update of frame 10, so it gets 20 of the 30 updates
    // (frames 10 to 29), while glow and fire get all 30.
    simulation.spawn("glow", 128.0f, 128.0f);
    simulation.spawn("fire", 60.0f, 40.0f);
    for (int frame = 0; frame < 30; ++frame) {
        if (frame == 10) {
            simulation.spawn("glimmer", 200.0f, 60.0f);
        }
        simulation.update(particles::Seconds(1.0f / 60.0f));
    }
}

// The mean x of the particles of effect `effect`.
float mean_x(const std::vector<particles::LiveParticle>& all, std::uint32_t effect) {
    float sum = 0.0f;
    int count = 0;
    for (const particles::LiveParticle& p : all) {
        if (p.effect == effect) {
            sum += p.x;
            ++count;
        }
    }
    // With no particles of that effect the mean is 0, which avoids a division by zero and lies far
    // from the values the tests expect (70, 130, above 190), so an effect that drew nothing fails
    // them.
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// One file of each kind that cannot be used, made in `dir` where it is not
// a fixture of the build, and the reason it is refused.
std::vector<std::pair<std::string, std::string>> bad_plugins(const fs::path& dir) {
    const std::string version = EMBERFX_VERSION_STRING;
    const std::string interface = std::to_string(EMBERFX_EFFECT_INTERFACE);
    // The fixture for this case reports an interface number one above the current one, so the
    // expected message follows when the number changes.
    const std::string other_interface = std::to_string(EMBERFX_EFFECT_INTERFACE + 1);
    // An interrupted copy: the start of a good plugin.
    const std::string whole = contents(glow);
    // The ELF header sits at the start of the file and survives the cut, so it still describes the
    // full length. For a plugin of 40000 bytes the message would say that the headers describe
    // 40000 bytes and it has 20000.
    write_file(dir / "cut.so", whole.substr(0, whole.size() / 2));
    // Opening a FIFO for reading blocks while it has no writer, so a loader that opened it plainly
    // would hang here instead of refusing it. EXPECT is used because ASSERT needs a function that
    // returns void.
    EXPECT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
    // Limits in the messages count raw bytes, before escaping. For the throwing initialiser, "the
    // glow table is " is 18 bytes, the escape byte 1, "[2Jbroken" 9, the newline 1 and "at row 7:
    // " 10, which makes 39; the 25 '#' bring it to 64. The escape and the newline are then printed
    // as \x1b and \x0a, four characters each, so the quoted text is longer than 64.
    return {
        {TEST_TEXT_FILE, "invalid ELF header"},
        {TEST_EMPTY_FILE, "file too short"},
        {(dir / "missing.so").string(), "cannot read it: No such file or directory"},
        {dir.string(), "it is not a regular file"},
        {(dir / "fifo.so").string(), "it is not a regular file"},
        {(dir / "cut.so").string(), "it is cut short: its ELF headers describe " + std::to_string(whole.size()) +
                                        " bytes and it has " + std::to_string(whole.size() / 2)},
        {TEST_BAD_UNDEFINED_SYMBOL_PLUGIN, "undefined symbol: emberfx_test_nowhere"},
        {TEST_BAD_NO_ENTRY_PLUGIN,
         "it has no entry point emberfx_effects_plugin (EMBERFX_EFFECTS_PLUGIN of particles/plugin.h defines it)"},
        {TEST_BAD_OTHER_INTERFACE_PLUGIN, "effects built with emberfx 0.3.0 (effect interface " + other_interface +
                                              ") cannot run with emberfx " + version + " (effect interface " +
                                              interface + "); build them again against the emberfx " + version +
                                              " headers"},
        {TEST_BAD_INIT_THROWS_PLUGIN, "its static initialiser threw: 'the glow table is \\x1b[2Jbroken\\x0aat row 7: " +
                                          std::string(25, '#') + "' (cut at 64 of 139 bytes)"},
        {TEST_BAD_INIT_CRASHES_PLUGIN, "a trial load of it died by SIGSEGV in its static initialiser"},
        {TEST_BAD_ENTRY_CRASHES_PLUGIN, "a trial load of it died by SIGSEGV in its entry point"},
        {TEST_BAD_THROWS_PLUGIN, "its entry point threw: 'the test plugin will not start'"},
        {TEST_BAD_THROWS_INT_PLUGIN, "its entry point threw something that is not a std::exception"},
        {TEST_BAD_NULL_SET_PLUGIN, "its entry point returned no set of effects"},
        {TEST_BAD_EMPTY_SET_PLUGIN, "it has no effects"},
        {TEST_BAD_CATALOGUE_NAME_PLUGIN, "duplicate effect name \"fire\": the catalogue has an effect of that name"},
        {TEST_BAD_NAME_TWICE_PLUGIN, "duplicate effect name \"glow\": given twice"},
        {TEST_BAD_LONG_NAME_PLUGIN,
         "the effect name 'a-name-of-sixty-five-bytes-which-is-one-more-than-a-name-may-be.' (cut at 64 of 65 bytes) "
         "is longer than the 64 bytes a plugin's effect name may have (EMBERFX_MAX_EFFECT_NAME_BYTES)"},
    };
}

TEST(PluginLoader, RefusesEachBadPluginNamingTheFileAndTheReason) {
    const fs::path dir = scratch_dir();
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    // Temporary files are directed to an empty directory of this test's own, so that one left
    // behind by any of the loads shows up in the check after the loop.
    ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
    for (const auto& [path, reason] : bad_plugins(dir)) {
        EXPECT_EQ(refusal(path), "cannot load the effects plugin " + path + ": " + std::string(reason));
        // Checked after each file and not once at the end, so that a failure names the plugin that
        // stayed loaded.
        EXPECT_EQ(loaded_copies(), 0) << path << " stays loaded after its refusal";
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "a private copy was left behind";
    ::unsetenv("TMPDIR");

    // The name in the message is made printable.
    const fs::path odd = dir / "odd\x1b[2Jname.so";
    fs::copy_file(TEST_TEXT_FILE, odd);
    // The file has the same contents as the plain text fixture, so the reason is the same and just
    // the path differs: the raw escape byte in it must come out as the four characters \x1b.
    EXPECT_EQ(refusal(odd.string()),
              "cannot load the effects plugin " + dir.string() + "/odd\\x1b[2Jname.so: invalid ELF header");
}

TEST(PluginLoader, RefusesAPluginBesideAnotherWithTheSameNamesOrFile) {
    const fs::path dir = scratch_dir();
    // A second path to the same file, so the last case passes only if the loader compares the
    // files themselves and not their path strings.
    fs::create_symlink(glow, dir / "link.so");
    // Each case is a list of plugins in load order and the message for the whole list. With ember,
    // glow and the renamed glow, the message must name glow, which holds the clashing name, and
    // not the first plugin. With a bad plugin between two glows, the bad one is reported, not the
    // repeated file after it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{glow, glow_right},
         "cannot load the effects plugin " + glow_right + ": the effect name \"glow\" is taken by the effects plugin " +
             glow},
        // The second of its names.
        {{glow, TEST_GLOW_RENAMED_PLUGIN},
         "cannot load the effects plugin " + std::string(TEST_GLOW_RENAMED_PLUGIN) +
             ": the effect name \"glimmer\" is taken by the effects plugin " + glow},
        {{TEST_EMBER_PLUGIN, glow, TEST_GLOW_RENAMED_PLUGIN},
         "cannot load the effects plugin " + std::string(TEST_GLOW_RENAMED_PLUGIN) +
             ": the effect name \"glimmer\" is taken by the effects plugin " + glow},
        {{glow, TEST_BAD_NO_ENTRY_PLUGIN, glow},
         "cannot load the effects plugin " + std::string(TEST_BAD_NO_ENTRY_PLUGIN) +
             ": it has no entry point emberfx_effects_plugin (EMBERFX_EFFECTS_PLUGIN of particles/plugin.h defines "
             "it)"},
        {{glow, glow}, "cannot load the effects plugin " + glow + ": it is the same file as " + glow},
        {{glow, (dir / "link.so").string()},
         "cannot load the effects plugin " + (dir / "link.so").string() + ": it is the same file as " + glow},
    };
    for (const auto& [paths, message] : cases) {
        try {
            plugins::load_plugins(paths);
            ADD_FAILURE() << "loaded " << paths.size() << " plugins, expected: " << message;
        } catch (const plugins::PluginError& error) {
            EXPECT_EQ(error.what(), message);
        }
        // The good plugins earlier in the list were loaded before the refusal, and they must be
        // released too when load_plugins throws.
        EXPECT_EQ(loaded_copies(), 0);
    }
}

TEST(PluginLoader, TheEffectsFollowTheCatalogueAndRunAsIfCompiledHere) {
    std::vector<plugins::PluginPtr> loaded = plugins::load_plugins(std::vector<std::string>{glow});
    // ASSERT, because the next lines index the vector. They also have to come before the vector is
    // moved into Effects.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->path(), glow);
    EXPECT_EQ(loaded[0]->names(), (std::vector<std::string>{"glow", "glimmer"}));
    const plugins::Effects effects(std::move(loaded));
    std::vector<std::string_view> names = catalogue;
    names.insert(names.end(), {"glow", "glimmer"});
    EXPECT_EQ(effects.simulation().system_names(), names);

    // The same definitions compiled into this test: the same particles, bit
    // for bit.
    const particles::SimulationHandle here = particles::make_simulation(test_plugin::glow, test_plugin::glimmer);
    play(effects.simulation());
    play(*here);
    const std::vector<particles::LiveParticle> loaded_records = records(effects.simulation());
    // Glow and glimmer have the same indices, 6 and 7, in both simulations because both put them
    // straight after the catalogue. The effect field can therefore be compared directly.
    EXPECT_TRUE(same(loaded_records, records(*here)));
    EXPECT_NEAR(mean_x(loaded_records, 6), 128.0f + test_plugin::glow_offset, 1.0f);
    // Glimmer was spawned at x = 200, so a mean above 190 shows that it has particles and that
    // they are near there. Without this check, two simulations that both drew no glimmer would
    // still count as the same.
    EXPECT_GT(mean_x(loaded_records, 7), 190.0f) << "some glimmer";
}

// A set compiled into the program beside its plugins.
inline constexpr particles::Effect beacon{
    "beacon",
    particles::EmitterDescrContinuous{
        particles::ParticleType{
            particles::Lifetime<particles::Constant>{.lifetime = {1.0f}},
            particles::Position<particles::Constant, particles::Constant>{.x = {0.0f}, .y = {0.0f}},
        },
        10.0f,
    },
};

TEST(PluginLoader, BuiltInSetsComeBetweenTheCatalogueAndThePluginsAndStayWhenOneIsReplaced) {
    const particles::EffectSet* const built_in = &particles::EffectTable<beacon>::set;
    plugins::Effects effects({built_in}, plugins::load_plugins(std::vector<std::string>{glow}));
    std::vector<std::string_view> names = catalogue;
    names.insert(names.end(), {"beacon", "glow", "glimmer"});
    EXPECT_EQ(effects.simulation().system_names(), names);

    // The index counts plugins, not sets: 0 is glow, although beacon's set stands before it. The
    // result is a new Effects, assigned over the old one, and the names stay equal because
    // glow_right gives the same two.
    effects = effects.replaced(0, std::make_shared<const plugins::Plugin>(glow_right));
    EXPECT_EQ(effects.simulation().system_names(), names);
    effects.simulation().spawn("beacon", 10.0f, 10.0f);
    effects.simulation().update(particles::Seconds(0.25f));
    // Beacon is the one effect spawned, so both records are its own. Its emitter's 10 over 0.25 s
    // comes to 2.5, of which two whole particles exist, and with a lifetime of 1 s neither has
    // expired.
    EXPECT_EQ(records(effects.simulation()).size(), 2u);
}

TEST(PluginLoader, AnEnvironmentThatRefusesEverySimulationIsNotBlamedOnThePlugin) {
    const char* const before = std::getenv("EMBERFX_THREADS");
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // below. The empty optional keeps "not set" apart from "set to an empty value" for the restore
    // at the end.
    const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv("EMBERFX_THREADS", "0", 1), 0);
    try {
        // This plugin would be refused on its own account, so an error about EMBERFX_THREADS shows
        // that the environment's fault is reported first.
        plugins::load_plugins(std::vector<std::string>{TEST_BAD_OTHER_INTERFACE_PLUGIN});
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
        // Typeid on a reference to a polymorphic object gives the type that was thrown, so a
        // PluginError or a class derived from invalid_argument fails here.
        EXPECT_EQ(typeid(error), typeid(std::invalid_argument)) << error.what();
        EXPECT_STREQ(error.what(), "EMBERFX_THREADS must be a whole number from 1 to 256");
    }
    if (saved) {
        ::setenv("EMBERFX_THREADS", saved->c_str(), 1);
    } else {
        ::unsetenv("EMBERFX_THREADS");
    }
}

// The object is unloaded once nothing made from it is left, not before.
TEST(PluginLifetime, APluginIsLoadedWhileItsSimulationExists) {
    // An optional, so that the test can destroy the effects at a chosen point and count the loaded
    // copies afterwards.
    std::optional<plugins::Effects> effects;
    effects.emplace(plugins::load_plugins(std::vector<std::string>{glow}));
    ASSERT_EQ(loaded_copies(), 1);
    effects->simulation().spawn("glow", 10.0f, 10.0f);
    effects->simulation().update(particles::Seconds(0.1f));

    // Replaced: the old simulation goes, then the old plugin.
    const plugins::PluginPtr right = std::make_shared<const plugins::Plugin>(glow_right);
    // Old and new are loaded side by side until the assignment below destroys the old effects,
    // which held the last reference to the first plugin.
    EXPECT_EQ(loaded_copies(), 2);
    *effects = effects->replaced(0, right);
    EXPECT_EQ(loaded_copies(), 1);
    effects->simulation().spawn("glow", 100.0f, 100.0f);
    effects->simulation().update(particles::Seconds(0.1f));
    EXPECT_NEAR(mean_x(records(effects->simulation()), 6), 130.0f, 1.0f);

    effects.reset();
    EXPECT_EQ(loaded_copies(), 1) << "still held here";
    // The test's own reference is the last one, so the destroyed effects and their simulation left
    // none behind.
    EXPECT_EQ(right.use_count(), 1);
}

TEST(PluginLifetime, EachPrivateCopyLoadsTheFileAsItIsThen) {
    const fs::path dir = scratch_dir();
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
    const fs::path watched = dir / "effects.so";
    fs::copy_file(glow, watched);

    const plugins::Effects left(plugins::load_plugins(std::vector<std::string>{watched.string()}));
    // Rebuilt by a rename, as a linker does: a private copy gets the new file
    // while the old one's effects still run.
    fs::copy_file(glow_right, dir / "new.so");
    // The rename puts a new file under the old path and leaves the old file's contents alone,
    // unlike the overwrite further down.
    fs::rename(dir / "new.so", watched);
    const plugins::Effects right(plugins::load_plugins(std::vector<std::string>{watched.string()}));
    // Different set addresses show two separate loaded objects. Had the dynamic loader taken the
    // second load for the first object again, both would point to one set.
    EXPECT_NE(left.plugins()[0]->set(), right.plugins()[0]->set());
    EXPECT_NE(left.plugins()[0]->stamp(), right.plugins()[0]->stamp());
    EXPECT_EQ(right.plugins()[0]->stamp(), plugins::stamp_of(watched.string()));
    for (const plugins::Effects* effects : {&left, &right}) {
        effects->simulation().spawn("glow", 100.0f, 100.0f);
        effects->simulation().update(particles::Seconds(0.1f));
    }
    // The old code still runs after its path was given to another file: 100 - 30 = 70 on the left,
    // 100 + 30 = 130 on the right, within one process.
    EXPECT_NEAR(mean_x(records(left.simulation()), 6), 70.0f, 1.0f);
    EXPECT_NEAR(mean_x(records(right.simulation()), 6), 130.0f, 1.0f);

    // Rewritten in place: the same.
    fs::copy_file(glow, watched, fs::copy_options::overwrite_existing);
    const plugins::Effects again(plugins::load_plugins(std::vector<std::string>{watched.string()}));
    again.simulation().spawn("glow", 100.0f, 100.0f);
    again.simulation().update(particles::Seconds(0.1f));
    EXPECT_NEAR(mean_x(records(again.simulation()), 6), 70.0f, 1.0f);

    EXPECT_TRUE(fs::is_empty(tmp)) << "the copies are in memory";
    ::unsetenv("TMPDIR");
}

}  // namespace

namespace {

// A file rewritten again and again while it is loaded, by truncation and
// writes as a copy or a linker makes them: each load takes one version
// whole, or is refused in words, and never ends the program.
TEST(PluginLoader, AFileRewrittenWhileItIsReadIsTakenWholeOrRefused) {
    const fs::path dir = scratch_dir();
    const fs::path path = dir / "effects.so";
    // Both versions give the same two names, so the check on a successful load holds whichever one
    // it caught.
    const std::string versions[] = {contents(glow), contents(glow_right)};
    write_file(path, versions[0]);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        // The flag is read between rounds, so the writer finishes the version it is on before it
        // stops. Even rounds write glow, odd ones glow_right.
        for (std::size_t round = 0; !done; ++round) {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            const std::string& bytes = versions[round % 2];
            for (std::size_t at = 0; at < bytes.size(); at += 4096) {
                // Each piece is flushed so that a reader can meet the file at any of these
                // lengths. A file of 10000 bytes goes out as 4096, 4096 and 1808.
                file.write(bytes.data() + at,
                           static_cast<std::streamsize>(std::min<std::size_t>(4096, bytes.size() - at)));
                file.flush();
            }
        }
    });
    for (int load = 0; load < 200; ++load) {
        try {
            const plugins::Plugin plugin(path.string());
            EXPECT_EQ(plugin.names(), (std::vector<std::string>{"glow", "glimmer"}));
        } catch (const plugins::PluginError& error) {
            const std::string& reason = error.reason();
            // These are the reasons a half-written file may give: it changed during the read, its
            // headers describe more than is there, or it was caught empty just after the
            // truncation, which reads as "file too short".
            EXPECT_TRUE(reason == "it changed while it was read" || reason.starts_with("it is cut short: ") ||
                        reason == "file too short")
                << reason;
        }
    }
    // Must come before the join, since the writer loops until it sees the flag.
    done = true;
    writer.join();
    EXPECT_EQ(loaded_copies(), 0);
}

}  // namespace
