#pragma once
// Telling when a plugin's file has been rebuilt: a look at its stamp now and
// then, and a change taken only once the file has stopped changing and is
// complete, so that a file still being written is not loaded half done.

#include <plugins/loader.h>

#include <string>

namespace plugins {

class FileWatch {
public:
    // Looks at a file that is still as incomplete as it was before it is
    // taken anyway (and refused as cut short): about five seconds of looks
    // twice a second.
    static constexpr int default_patience = 10;

    // Watches the file at `path`, whose contents of `loaded` are in use.
    FileWatch(std::string path, const FileStamp& loaded, int patience = default_patience);

    // One look at the file. True when it is there, is not what was loaded or
    // last tried, has not changed since the look before, and is complete: a
    // file looked at twice while it was written, or removed and not yet
    // written again, is not taken. A file that is only the start of a shared
    // object (empty, or whose ELF headers describe more than it holds), as a
    // writer that pauses leaves it, is waited for while it stays so for up
    // to `patience` looks, then taken. Looks about twice a second find a
    // rebuild within a second of its end.
    bool changed();

    // The contents of `stamp` are now in use.
    void loaded(const FileStamp& stamp);
    // What the last look found could not be used: changed() waits for the
    // file's next change.
    void refused();

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    int patience_;
    FileStamp known_;           // loaded or refused
    FileStamp seen_;            // at the last look
    int incomplete_looks_ = 0;  // the looks in a row that found seen_ incomplete
};

}  // namespace plugins
