#pragma once
// Telling when a plugin's file has been rebuilt: a look at its stamp now and
// then, and a change taken only once the file has stopped changing, so that
// a file still being written is not loaded half done.

#include <plugins/loader.h>

#include <string>

namespace plugins {

class FileWatch {
public:
    // Watches the file at `path`, whose contents of `loaded` are in use.
    FileWatch(std::string path, const FileStamp& loaded);

    // One look at the file. True when it is there, is not what was loaded or
    // last tried, and has not changed since the look before: a file looked
    // at twice while it was written, or removed and not yet written again,
    // is not taken. Looks about twice a second find a rebuild within a second
    // of its end.
    bool changed();

    // The contents of `stamp` are now in use.
    void loaded(const FileStamp& stamp);
    // What the last look found could not be used: changed() waits for the
    // file's next change.
    void refused();

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    FileStamp known_;  // loaded or refused
    FileStamp seen_;   // at the last look
};

}  // namespace plugins
