#pragma once
// What every fuzz target shares: a reader that turns the fuzzer's bytes into
// operations and their arguments, and a check that stops the run when a
// property fails. The same sources build as libFuzzer targets (Clang) and as
// plain corpus replay programs (any compiler, NDEBUG or not), so the checks
// never rely on assert.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string_view>

// Stops the process with a message naming the failed property. libFuzzer
// reports the abort as a crash and keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// Marks a harness helper (models, pixel comparisons) that libFuzzer need not
// trace: its branches say nothing about the code under test, and tracing
// every pixel comparison costs most of the run.
#if defined(__clang__)
#    define FUZZ_NOT_TRACED __attribute__((no_sanitize("coverage")))
#else
#    define FUZZ_NOT_TRACED
#endif

namespace fuzz {

// Reads the fuzzer's bytes from the front. Once they run out every read
// yields zero, so a short input is simply a short sequence of operations.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    bool empty() const noexcept { return position_ >= size_; }

    std::uint8_t byte() noexcept { return empty() ? 0 : data_[position_++]; }

    std::uint32_t u32() noexcept {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | byte();
        }
        return value;
    }

    std::int32_t i32() noexcept { return static_cast<std::int32_t>(u32()); }

    // Up to `max_length` bytes, as a view into the input.
    std::string_view bytes(std::size_t max_length) noexcept {
        const std::size_t wanted = byte() % (max_length + 1);
        const std::size_t start = std::min(position_, size_);
        const std::size_t length = std::min(wanted, size_ - start);
        position_ = start + length;
        return {reinterpret_cast<const char*>(data_) + start, length};
    }

    // Everything not read yet.
    std::string_view rest() noexcept {
        const std::size_t start = std::min(position_, size_);
        position_ = size_;
        return {reinterpret_cast<const char*>(data_) + start, size_ - start};
    }

    // A coordinate: mostly small values around a small surface, sometimes
    // any 32-bit value (the extremes included).
    int coordinate() noexcept {
        const std::uint8_t tag = byte();
        if ((tag & 0x80) != 0) {
            return i32();
        }
        return static_cast<int>(tag) - 16;
    }

    // A float of any kind: ordinary values in and around a surface, the
    // special values, or any bit pattern.
    float any_float() noexcept {
        constexpr float inf = std::numeric_limits<float>::infinity();
        constexpr float specials[] = {
            0.0f,
            -0.0f,
            inf,
            -inf,
            std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
            std::numeric_limits<float>::denorm_min(),
            1e30f,
            -1e30f,
            2147483648.0f,
            -2147483904.0f,
            1e10f,
            1e7f,
            16777216.0f,
            1.0f / 60.0f,
        };
        const std::uint8_t tag = byte();
        switch (tag >> 6) {
        case 0:
            return specials[tag % std::size(specials)];
        case 1:
            return std::bit_cast<float>(u32());
        default:
            // -64 to 319.75 in quarter steps.
            return static_cast<float>((static_cast<int>(tag & 0x3F) << 8 | byte()) % 1536 - 256) / 4.0f;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace fuzz
