/*
 * Each test builds a scratch directory, constructs a render::AtomicFile on some path in it (or on
 * a device), and then looks at what is on disk. The constructor settles how the path will be
 * written and refuses the ones it can't use, write() takes the bytes, commit() puts them in place,
 * and leaving the scope without a commit must change nothing. Most of the tests therefore close an
 * inner scope before they check, so that the destructor has run. The directory listings matter as
 * much as the contents, since a temporary left behind shows up only there.
 */
#include <render/atomic_file.h>

#include "render_helpers.h"

#include <support/expect_error.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What is already at the path decides how it is written.
TEST(AtomicFile, ALinkIsFollowedAndItsTargetReplacedKeepingItsPermissions) {
    const auto dir = test::scratch_dir();
    test::write_file(dir / "target.png", "old");
    // Owner read and write is 0600, which differs from the 0644 a new file gets under the common
    // umask 022. The check at the end can then tell the old target's mode from a default one.
    std::filesystem::permissions(dir / "target.png",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The link's text is relative, so it has to be read from the link's directory. Read from the
    // working directory, it would name some other file.
    std::filesystem::create_symlink("target.png", dir / "link.png");
    {
        render::AtomicFile file((dir / "link.png").string());
        const unsigned char bytes[] = {'n', 'e', 'w'};
        file.write(bytes);
        file.commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.png"), "target.png");
    EXPECT_EQ(test::read_file(dir / "target.png"), "new");
    EXPECT_EQ(std::filesystem::status(dir / "target.png").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Two are expected, target.png and link.png; a leftover temporary would make it three.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "no temporary is left";
}

namespace {

// Every path under `dir`, relative to it, links not followed.
std::set<std::string> tree(const std::filesystem::path& dir) {
    // The recursive iterator lists a link to a directory without entering it, and
    // lexically_relative works on the text alone, so a link appears under its own name and not
    // under its target's.
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        paths.insert(entry.path().lexically_relative(dir).string());
    }
    return paths;
}

}  // namespace

// A link that leads nowhere yet is followed as the shell's '>' follows it:
// its target is created, through any chain of links and with a link's text
// read from the link's own directory, and the link stays.
TEST(AtomicFile, ADanglingLinkIsFollowedAndItsTargetCreated) {
    // `link` and `target` are paths under the scratch directory: where the link is made and where
    // the new file must appear. `text` is what the link holds.
    struct Case {
        std::string link;
        std::string text;  // "@" stands for the scratch directory
        std::string target;
    };
    const std::vector<Case> cases{
        {"link.png", "made.png", "made.png"},
        {"link.png", "sub/made.png", "sub/made.png"},
        {"sub/link.png", "../other/made.png", "other/made.png"},
        {"link.png", "@/other/made.png", "other/made.png"},
        {"link.png", "sub/next.png", "other/made.png"},  // sub/next.png leads on to ../other/made.png
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link + " -> " + c.text);
        const auto dir = test::scratch_dir();
        std::filesystem::create_directory(dir / "sub");
        std::filesystem::create_directory(dir / "other");
        // It is made in every case, but only the last one goes through it: link.png leads to
        // sub/next.png, whose ../other/made.png read from sub/ gives other/made.png. Read from the
        // scratch directory, the same text would point outside it.
        std::filesystem::create_symlink("../other/made.png", dir / "sub" / "next.png");
        // "@/other/made.png" becomes the scratch directory's path followed by "/other/made.png",
        // which makes the link's text independent of where the link is.
        const std::string text = c.text.starts_with('@') ? dir.string() + c.text.substr(1) : c.text;
        std::filesystem::create_symlink(text, dir / c.link);
        // Taken once the links exist and before anything is written, so adding c.target to it
        // gives exactly the paths that may exist afterwards.
        std::set<std::string> before = tree(dir);
        {
            render::AtomicFile file((dir / c.link).string());
            const unsigned char bytes[] = {'n', 'e', 'w'};
            file.write(bytes);
            file.commit();
        }
        // An assertion, because read_symlink throws on anything that is not a link.
        ASSERT_TRUE(std::filesystem::is_symlink(dir / c.link));
        EXPECT_EQ(std::filesystem::read_symlink(dir / c.link), text);
        EXPECT_EQ(test::read_file(dir / c.target), "new");
        before.insert(c.target);
        EXPECT_EQ(tree(dir), before) << "no temporary is left";
    }

    // A target in a directory that is not there is refused, as the shell
    // refuses it, and the link is kept...
    const auto dir = test::scratch_dir();
    std::filesystem::create_symlink("missing/made.png", dir / "link.png");
    const std::string link = (dir / "link.png").string();
    // Only the constructor runs in the lambda, so the refusal has to come before any write. The
    // message names the link the caller gave, not the target it leads to.
    test::expect_error<std::runtime_error>([&] { render::AtomicFile file(link); },
                                           link + ": No such file or directory");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // So is a loop.
    std::filesystem::create_symlink("loop.png", dir / "loop.png");
    const std::string loop = (dir / "loop.png").string();
    test::expect_error<std::runtime_error>([&] { render::AtomicFile file(loop); },
                                           loop + ": Too many levels of symbolic links");
    EXPECT_EQ(tree(dir), (std::set<std::string>{"link.png", "loop.png"}));
}

TEST(AtomicFile, DevicesAndFifosAreWrittenInPlace) {
    const auto dir = test::scratch_dir();
    {
        render::AtomicFile file("/dev/null");
        // An empty temporary() tells that the bytes go straight to the path, with no rename at
        // commit. A rename would put an ordinary file where the device was.
        EXPECT_TRUE(file.temporary().empty());
        const unsigned char bytes[] = {1, 2, 3};
        file.write(bytes);
        file.commit();
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader must be open first: opening a FIFO for writing waits for a reader, and with one
    // thread that wait would never end. O_NONBLOCK lets this open return although there is no
    // writer yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        render::AtomicFile file(fifo.string());
        const unsigned char bytes[] = {'p', 'n', 'g'};
        file.write(bytes);
        file.commit();
    }
    char buffer[8] = {};
    // The bytes stay in the pipe after the writer has closed because the reader is still open. The
    // buffer has room for 8, so a result of 3 also shows that nothing extra was written.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "png");
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "the FIFO is not replaced";
}

// Neither case writes or commits, so a caller learns of a bad path before it spends time on a
// picture.
TEST(AtomicFile, ADirectoryOrAPathThroughAFileIsRefusedAtOnce) {
    const auto dir = test::scratch_dir();
    std::filesystem::create_directory(dir / "pictures");
    test::write_file(dir / "file", "x");
    test::expect_error<std::runtime_error>([&] { render::AtomicFile file((dir / "pictures").string()); },
                                           (dir / "pictures").string() + ": Is a directory");
    test::expect_error<std::runtime_error>([&] { render::AtomicFile file((dir / "file" / "x.png").string()); },
                                           (dir / "file" / "x.png").string() + ": Not a directory");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "nothing was created";
    EXPECT_TRUE(std::filesystem::is_empty(dir / "pictures"));
}

// Any name the file system takes works, however little room it leaves for
// the temporary's suffix.
TEST(AtomicFile, NamesUpToTheLongestTheFileSystemTakesCommit) {
    const auto dir = test::scratch_dir();
    // Where names may have 255 bytes, a suffix of seven characters fits after 248 but not after
    // 249, and after 255 nothing fits at all. The temporary's name can't always be the whole name
    // with something appended.
    for (const std::size_t length : {248u, 249u, 254u, 255u}) {
        const std::string name(length, 'n');
        render::AtomicFile file((dir / name).string());
        // rfind from position 0 is a test for a prefix, and `dir / ""` ends in a separator, so a
        // neighbour whose name merely begins like the directory's doesn't pass. A rename replaces
        // a file in one step only within one file system, hence the same directory.
        EXPECT_EQ(file.temporary().rfind((dir / "").string(), 0), 0u) << "in the same directory";
        const unsigned char bytes[] = {1, 2, 3};
        file.write(bytes);
        file.commit();
        EXPECT_EQ(test::read_file(dir / name), std::string("\x01\x02\x03")) << length;
        // `file` is still alive here and is destroyed at the end of the pass, so the check after
        // the loop also covers what its destructor does after a commit.
        std::filesystem::remove(dir / name);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(AtomicFile, CommitReplacesTheFileAndLeavesNothingElse) {
    const auto dir = test::scratch_dir();
    const auto path = dir / "picture.png";
    test::write_file(path, "old contents");
    // With this mask a file asked for as 0666 comes out as 0644. The mask belongs to the whole
    // process, so the old one is put back once the file is committed.
    const mode_t old_mask = ::umask(022);
    {
        render::AtomicFile file(path.string());
        EXPECT_EQ(test::read_file(path), "old contents") << "untouched until commit";
        EXPECT_EQ(test::entries(dir).size(), 2u) << "the temporary sits beside the file";
        file.write(std::vector<unsigned char>{'n', 'e', 'w'});
        file.commit();
    }
    ::umask(old_mask);
    EXPECT_EQ(test::read_file(path), "new");
    EXPECT_EQ(test::entries(dir), (std::set<std::string>{"picture.png"}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "an ordinary file under the umask, not mkstemp's 0600";
}

// One file is dropped over an existing name and one over a new name. Either a temporary that
// outlives its object or a new.png created too early would show in the listing.
TEST(AtomicFile, WithoutCommitNothingChanges) {
    const auto dir = test::scratch_dir();
    test::write_file(dir / "keep.png", "old contents");
    { render::AtomicFile file((dir / "keep.png").string()); }
    { render::AtomicFile file((dir / "new.png").string()); }
    EXPECT_EQ(test::entries(dir), (std::set<std::string>{"keep.png"}));
    EXPECT_EQ(test::read_file(dir / "keep.png"), "old contents");
}

TEST(AtomicFile, ErrorsNameTheFileAndTheSystemsReason) {
    const auto dir = test::scratch_dir();
    const std::string missing = (dir / "no" / "such.png").string();
    test::expect_error<std::runtime_error>([&] { render::AtomicFile file(missing); },
                                           missing + ": No such file or directory");

    // The temporary can be made, but it cannot be renamed over a directory.
    std::filesystem::create_directory(dir / "taken");
    const std::string taken = (dir / "taken").string();
    // The lambda holds the whole sequence, so the error may come from any step of it; whichever it
    // is, the message and the cleaned directory must be the same.
    test::expect_error<std::runtime_error>(
        [&] {
            render::AtomicFile file(taken);
            file.write(std::vector<unsigned char>{1, 2, 3});
            file.commit();
        },
        taken + ": Is a directory");
    EXPECT_EQ(test::entries(dir), (std::set<std::string>{"taken"})) << "the temporary is gone";
    EXPECT_TRUE(test::entries(dir / "taken").empty());
}

TEST(AtomicFile, ReadOnlyDirectory) {
    // Permission bits don't hold root back, so the refusal expected below would not happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write anywhere";
    }
    const auto dir = test::scratch_dir();
    std::filesystem::create_directory(dir / "locked");
    // Without the write bit the directory can still be listed and entered, but no entry can be
    // made in it, so not even a temporary is possible.
    std::filesystem::permissions(dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string path = (dir / "locked" / "x.png").string();
    test::expect_error<std::runtime_error>([&] { render::AtomicFile file(path); }, path + ": Permission denied");
    // Write permission is given back so that the directory doesn't stand in the way of later
    // removal of what is in it.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_TRUE(test::entries(dir / "locked").empty());
}
