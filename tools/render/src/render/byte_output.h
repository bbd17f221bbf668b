#pragma once
// Where the bytes of a written file go.

#include <span>
#include <vector>

namespace render {

// Takes a file's bytes in order. write() throws std::runtime_error when
// they cannot be written.
class ByteOutput {
public:
    ByteOutput() = default;
    ByteOutput(const ByteOutput&) = delete;
    ByteOutput& operator=(const ByteOutput&) = delete;

    virtual void write(std::span<const unsigned char> bytes) = 0;

protected:
    ~ByteOutput() = default;
};

// The bytes, kept in memory.
class ByteBuffer final : public ByteOutput {
public:
    void write(std::span<const unsigned char> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    const std::vector<unsigned char>& bytes() const noexcept { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

}  // namespace render
