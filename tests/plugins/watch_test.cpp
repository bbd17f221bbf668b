// The file watch: a rebuild, by a rename or in place, is taken once two looks
// in a row find it unchanged; a file being written, a removed one and one
// that could not be used are not.

#include <plugins/watch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path scratch_file() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(TEST_PLUGIN_SCRATCH) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "effects.so";
}

void write(const fs::path& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | std::ios::out | mode) << bytes;
}

// A step later than the file system's clock tick, so that a write is seen in
// the file's times even when its size and inode stay.
void tick() {
    std::this_thread::sleep_for(20ms);
}

// The results of `looks` looks.
std::vector<bool> look(plugins::FileWatch& watch, int looks) {
    std::vector<bool> results;
    results.reserve(static_cast<std::size_t>(looks));
    for (int i = 0; i < looks; ++i) {
        results.push_back(watch.changed());
    }
    return results;
}

TEST(FileWatch, TakesARebuildAtTheSecondLookThatFindsItDone) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> rebuilds{
        {"renamed over",
         [](const fs::path& path) {
             write(path.string() + ".new", "version 2");
             fs::rename(path.string() + ".new", path);
         }},
        {"rewritten in place, same size", [](const fs::path& path) { write(path, "version 2"); }},
        {"rewritten in place, longer", [](const fs::path& path) { write(path, "version 2, longer"); }},
        {"appended to", [](const fs::path& path) { write(path, " and more", std::ios::app); }},
        {"removed and written anew",
         [](const fs::path& path) {
             fs::remove(path);
             write(path, "version 2");
         }},
    };
    for (const auto& [how, rebuild] : rebuilds) {
        SCOPED_TRACE(how);
        const fs::path path = scratch_file();
        write(path, "version 1");
        plugins::FileWatch watch(path.string(), plugins::stamp_of(path.string()));
        EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, false})) << "nothing changed";
        tick();
        rebuild(path);
        EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, true}));
        watch.loaded(plugins::stamp_of(path.string()));
        EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, false})) << "taken once";
    }
}

TEST(FileWatch, WaitsWhileTheFileIsBeingWritten) {
    const fs::path path = scratch_file();
    write(path, "version 1");
    plugins::FileWatch watch(path.string(), plugins::stamp_of(path.string()));
    tick();
    write(path, "vers");
    EXPECT_FALSE(watch.changed());
    for (const char* part : {"ion", " 2", " done"}) {
        tick();
        write(path, part, std::ios::app);
        EXPECT_FALSE(watch.changed()) << "changed since the look before";
    }
    EXPECT_TRUE(watch.changed());
}

TEST(FileWatch, ARemovedFileIsNotTakenUntilItIsThereAgain) {
    const fs::path path = scratch_file();
    write(path, "version 1");
    plugins::FileWatch watch(path.string(), plugins::stamp_of(path.string()));
    fs::remove(path);
    EXPECT_EQ(look(watch, 3), (std::vector<bool>{false, false, false}));
    write(path, "version 1");
    EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, true}));
}

TEST(FileWatch, AFileThatCouldNotBeUsedIsTakenAgainOnlyOnceItChanges) {
    const fs::path path = scratch_file();
    write(path, "version 1");
    plugins::FileWatch watch(path.string(), plugins::stamp_of(path.string()));
    tick();
    write(path, "broken");
    EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, true}));
    watch.refused();
    EXPECT_EQ(look(watch, 3), (std::vector<bool>{false, false, false}));
    tick();
    write(path, "mended");
    EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, true}));
}

// The stamp a plugin was loaded with, taken before its file changed, makes
// the change seen even when it came before the watch.
TEST(FileWatch, AChangeBeforeTheWatchStartedIsSeen) {
    const fs::path path = scratch_file();
    write(path, "version 1");
    const plugins::FileStamp loaded = plugins::stamp_of(path.string());
    tick();
    write(path, "version 2");
    plugins::FileWatch watch(path.string(), loaded);
    EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, true}));
}

}  // namespace

namespace {

// A plugin written with pauses: while the file is empty or only the start of
// a shared object it is waited for, up to the watch's patience, and taken at
// once when it is whole.
TEST(FileWatch, AFileThatIsOnlyTheStartOfAPluginIsWaitedFor) {
    std::ifstream plugin(TEST_GLOW_PLUGIN, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(plugin), std::istreambuf_iterator<char>()};
    for (const std::size_t part :
         {std::size_t{0}, std::size_t{3}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(part);
        const fs::path path = scratch_file();
        write(path, whole);
        plugins::FileWatch watch(path.string(), plugins::stamp_of(path.string()), 3);
        tick();
        write(path, whole.substr(0, part));
        EXPECT_EQ(look(watch, 4), (std::vector<bool>{false, false, false, false})) << "waited for";
        tick();
        write(path, whole.substr(part), std::ios::app);
        EXPECT_EQ(look(watch, 2), (std::vector<bool>{false, true})) << "taken whole";

        // Left cut short: taken once the patience is spent, to be refused.
        watch.loaded(plugins::stamp_of(path.string()));
        tick();
        write(path, whole.substr(0, part));
        EXPECT_EQ(look(watch, 5), (std::vector<bool>{false, false, false, false, true}));
    }
}

}  // namespace
