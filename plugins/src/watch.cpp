#include <plugins/watch.h>

#include <utility>

namespace plugins {

FileWatch::FileWatch(std::string path, const FileStamp& loaded)
    : path_(std::move(path)), known_(loaded), seen_(loaded) {}

bool FileWatch::changed() {
    const FileStamp now = stamp_of(path_);
    const bool settled = now == seen_;
    seen_ = now;
    return now.exists && settled && now != known_;
}

void FileWatch::loaded(const FileStamp& stamp) {
    known_ = stamp;
}

void FileWatch::refused() {
    known_ = seen_;
}

}  // namespace plugins
