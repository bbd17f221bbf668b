/*
 * Compares the stamps of successive looks to tell when a watched file has changed and then held
 * still.
 */
#include <plugins/watch.h>

#include "file_check.h"

#include <utility>

namespace plugins {

FileWatch::FileWatch(std::string path, const FileStamp& loaded, int patience)
    : path_(std::move(path)), patience_(patience), known_(loaded), seen_(loaded) {}

bool FileWatch::changed() {
    const FileStamp now = stamp_of(path_);
    const bool settled = now == seen_;
    seen_ = now;
    if (!settled) {
        incomplete_looks_ = 0;
    }
    if (!now.exists || !settled || now == known_) {
        return false;
    }
    const detail::Shape shape = detail::shape_of(path_).shape;
    if (shape == detail::Shape::started || shape == detail::Shape::cut_short) {
        ++incomplete_looks_;
        // With a patience of 2, the third settled look at an incomplete file reports it.
        return incomplete_looks_ > patience_;
    }
    return true;
}

void FileWatch::loaded(const FileStamp& stamp) {
    known_ = stamp;
    incomplete_looks_ = 0;
}

void FileWatch::refused() {
    // Taken as known, so the same refused file is not reported again.
    known_ = seen_;
    incomplete_looks_ = 0;
}

}  // namespace plugins
