// The plugin loader: each kind of bad plugin refused in words that name the
// file, a good one's effects after the catalogue's and the same as when they
// are compiled here, and a plugin loaded exactly as long as it is in use.

#include "glow_effects.h"

#include <plugins/loader.h>

#include <particles/effects.h>
#include <particles/version.h>

#include <framework/surface.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include <dlfcn.h>

namespace plugins {

// The test's name for each source, in place of its bytes.
void PrintTo(Source source, std::ostream* out) {
    *out << (source == Source::file ? "file" : "private_copy");
}

}  // namespace plugins

namespace {

namespace fs = std::filesystem;

const std::string glow = TEST_GLOW_PLUGIN;
const std::string glow_right = TEST_GLOW_RIGHT_PLUGIN;

const std::vector<std::string_view> catalogue = {"example", "fire", "sparks", "swarm", "rain", "firework"};

// An empty directory of the running test's own.
fs::path scratch_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    fs::path dir = fs::path(TEST_PLUGIN_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Whether the dynamic loader has the object loaded from `path`.
bool is_loaded(const std::string& path) {
    void* const handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

// The message of the PluginError that loading `path` throws; nothing when
// it throws nothing or something else (which fails the test).
std::optional<std::string> refusal(const std::string& path, plugins::Source source) {
    try {
        const plugins::Plugin plugin(path, source);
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
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

struct BadPlugin {
    std::string path;
    std::string reason;
    std::optional<std::string> copy_reason;  // when loading from a private copy says otherwise
};

std::vector<BadPlugin> bad_plugins(const fs::path& dir) {
    const std::string version = EMBERFX_VERSION_STRING;
    const std::string interface = std::to_string(EMBERFX_EFFECT_INTERFACE);
    const std::string other_interface = std::to_string(EMBERFX_EFFECT_INTERFACE + 1);
    return {
        {TEST_TEXT_FILE, "invalid ELF header", {}},
        {TEST_EMPTY_FILE, "file too short", {}},
        {(dir / "missing.so").string(), "cannot open shared object file: No such file or directory",
         "cannot read it: No such file or directory"},
        {dir.string(), "cannot read file data: Is a directory", "it is not a regular file"},
        {TEST_BAD_UNDEFINED_SYMBOL_PLUGIN, "undefined symbol: emberfx_test_nowhere", {}},
        {TEST_BAD_NO_ENTRY_PLUGIN,
         "it has no entry point emberfx_effects_plugin (EMBERFX_EFFECTS_PLUGIN of particles/plugin.h defines it)",
         {}},
        {TEST_BAD_OTHER_INTERFACE_PLUGIN,
         "effects built with emberfx 0.3.0 (effect interface " + other_interface + ") cannot run with emberfx " +
             version + " (effect interface " + interface + "); build them again against the emberfx " + version +
             " headers",
         {}},
        {TEST_BAD_THROWS_PLUGIN, "its entry point threw: the test plugin will not start", {}},
        {TEST_BAD_THROWS_INT_PLUGIN, "its entry point threw something that is not a std::exception", {}},
        {TEST_BAD_NULL_SET_PLUGIN, "its entry point returned no set of effects", {}},
        {TEST_BAD_EMPTY_SET_PLUGIN, "it has no effects", {}},
        {TEST_BAD_CATALOGUE_NAME_PLUGIN,
         "duplicate effect name \"fire\": the catalogue has an effect of that name",
         {}},
        {TEST_BAD_NAME_TWICE_PLUGIN, "duplicate effect name \"glow\": given twice", {}},
    };
}

class PluginLoader : public testing::TestWithParam<plugins::Source> {};

INSTANTIATE_TEST_SUITE_P(Sources, PluginLoader, testing::Values(plugins::Source::file, plugins::Source::private_copy),
                         [](const testing::TestParamInfo<plugins::Source>& info) {
                             return info.param == plugins::Source::file ? "File" : "PrivateCopy";
                         });

TEST_P(PluginLoader, RefusesEachBadPluginNamingTheFileAndTheReason) {
    const fs::path dir = scratch_dir();
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
    for (const BadPlugin& bad : bad_plugins(dir)) {
        const std::string reason = GetParam() == plugins::Source::private_copy && bad.copy_reason ? *bad.copy_reason
                                                                                                  : bad.reason;
        EXPECT_EQ(refusal(bad.path, GetParam()), "cannot load the effects plugin " + bad.path + ": " + reason);
        EXPECT_FALSE(is_loaded(bad.path)) << bad.path << " stays loaded after its refusal";
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "a private copy was left behind";
    ::unsetenv("TMPDIR");

    // The name in the message is made printable.
    const fs::path odd = dir / "odd\x1b[2Jname.so";
    fs::copy_file(TEST_TEXT_FILE, odd);
    EXPECT_EQ(refusal(odd.string(), GetParam()),
              "cannot load the effects plugin " + dir.string() + "/odd\\x1b[2Jname.so: invalid ELF header");
}

TEST_P(PluginLoader, RefusesAPluginBesideAnotherWithTheSameNamesOrFile) {
    const fs::path dir = scratch_dir();
    fs::create_symlink(glow, dir / "link.so");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{glow, glow_right},
         "cannot load the effects plugin " + glow_right + ": the effect name \"glow\" is taken by the effects plugin " +
             glow},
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
            plugins::load_plugins(paths, GetParam());
            ADD_FAILURE() << "loaded " << paths.size() << " plugins, expected: " << message;
        } catch (const plugins::PluginError& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_FALSE(is_loaded(glow));
    }
}

TEST_P(PluginLoader, TheEffectsFollowTheCatalogueAndRunAsIfCompiledHere) {
    std::vector<plugins::PluginPtr> loaded = plugins::load_plugins(std::vector<std::string>{glow}, GetParam());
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
    EXPECT_TRUE(same(loaded_records, records(*here)));
    EXPECT_NEAR(mean_x(loaded_records, 6), 128.0f + test_plugin::glow_offset, 1.0f);
    EXPECT_GT(mean_x(loaded_records, 7), 190.0f) << "some glimmer";
}

TEST_P(PluginLoader, AnEnvironmentThatRefusesEverySimulationIsNotBlamedOnThePlugin) {
    const char* const before = std::getenv("EMBERFX_THREADS");
    const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv("EMBERFX_THREADS", "0", 1), 0);
    try {
        plugins::load_plugins(std::vector<std::string>{TEST_BAD_OTHER_INTERFACE_PLUGIN}, GetParam());
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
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
    std::optional<plugins::Effects> effects;
    effects.emplace(plugins::load_plugins(std::vector<std::string>{glow}));
    ASSERT_TRUE(is_loaded(glow));
    effects->simulation().spawn("glow", 10.0f, 10.0f);
    effects->simulation().update(particles::Seconds(0.1f));

    // Replaced: the old simulation goes, then the old plugin.
    const plugins::PluginPtr right = std::make_shared<const plugins::Plugin>(glow_right, plugins::Source::file);
    *effects = effects->replaced(0, right);
    EXPECT_FALSE(is_loaded(glow));
    EXPECT_TRUE(is_loaded(glow_right));
    effects->simulation().spawn("glow", 100.0f, 100.0f);
    effects->simulation().update(particles::Seconds(0.1f));
    EXPECT_NEAR(mean_x(records(effects->simulation()), 6), 130.0f, 1.0f);

    effects.reset();
    EXPECT_TRUE(is_loaded(glow_right)) << "still held here";
    EXPECT_EQ(right.use_count(), 1);
}

TEST(PluginLifetime, EachPrivateCopyLoadsTheFileAsItIsThen) {
    const fs::path dir = scratch_dir();
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
    const fs::path watched = dir / "effects.so";
    fs::copy_file(glow, watched);

    const plugins::Effects left(
        plugins::load_plugins(std::vector<std::string>{watched.string()}, plugins::Source::private_copy));
    // Rebuilt by a rename, as a linker does: a private copy gets the new file
    // while the old one's effects still run.
    fs::copy_file(glow_right, dir / "new.so");
    fs::rename(dir / "new.so", watched);
    const plugins::Effects right(
        plugins::load_plugins(std::vector<std::string>{watched.string()}, plugins::Source::private_copy));
    EXPECT_NE(left.plugins()[0]->set(), right.plugins()[0]->set());
    EXPECT_NE(left.plugins()[0]->stamp(), right.plugins()[0]->stamp());
    EXPECT_EQ(right.plugins()[0]->stamp(), plugins::stamp_of(watched.string()));
    for (const plugins::Effects* effects : {&left, &right}) {
        effects->simulation().spawn("glow", 100.0f, 100.0f);
        effects->simulation().update(particles::Seconds(0.1f));
    }
    EXPECT_NEAR(mean_x(records(left.simulation()), 6), 70.0f, 1.0f);
    EXPECT_NEAR(mean_x(records(right.simulation()), 6), 130.0f, 1.0f);

    // Rewritten in place: the same.
    fs::copy_file(glow, watched, fs::copy_options::overwrite_existing);
    const plugins::Effects again(
        plugins::load_plugins(std::vector<std::string>{watched.string()}, plugins::Source::private_copy));
    again.simulation().spawn("glow", 100.0f, 100.0f);
    again.simulation().update(particles::Seconds(0.1f));
    EXPECT_NEAR(mean_x(records(again.simulation()), 6), 70.0f, 1.0f);

    EXPECT_TRUE(fs::is_empty(tmp)) << "the copies are removed once they are mapped";
    ::unsetenv("TMPDIR");
}

}  // namespace
