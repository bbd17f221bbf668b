#pragma once
// The framework's software frame buffer and its pixel type.
//
// The layout of Color and Surface is shared by value with the particle
// library, which compiles only the inline part of this header (dimensions,
// data and unchecked element access) and never links the framework. Keep the
// fields, their order and their types exactly as they are.
//
// Coordinates are integer pixels, x to the right, y upward: row 0 is the
// bottom row on screen. Pixel (x, y) is element y * width + x.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace fw {

// One packed 32-bit pixel: blue in bits 24-31, green 16-23, red 8-15, alpha 0-7.
class Color {
public:
    // Black with alpha 0.
    constexpr Color() noexcept = default;
    // The packed value, taken unchanged.
    constexpr explicit Color(std::uint32_t packed) noexcept : packed_(packed) {}
    // Four 8-bit channels, each shifted into its byte.
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) noexcept
        : packed_(std::uint32_t{blue} << 24 | std::uint32_t{green} << 16 | std::uint32_t{red} << 8 |
                  std::uint32_t{alpha}) {}

    constexpr std::uint32_t packed() const noexcept { return packed_; }
    constexpr std::uint8_t red() const noexcept { return static_cast<std::uint8_t>(packed_ >> 8); }
    constexpr std::uint8_t green() const noexcept { return static_cast<std::uint8_t>(packed_ >> 16); }
    constexpr std::uint8_t blue() const noexcept { return static_cast<std::uint8_t>(packed_ >> 24); }
    constexpr std::uint8_t alpha() const noexcept { return static_cast<std::uint8_t>(packed_); }

    friend constexpr bool operator==(Color, Color) noexcept = default;

private:
    std::uint32_t packed_ = 0;
};

// A width x height rectangle of Colors in one contiguous row-major array.
// Either both dimensions are positive and the array holds exactly
// width * height pixels, or the surface is empty: 0 x 0 with no array.
class Surface {
public:
    // Unchecked view of one column, made by surface[x] and used at once by [y].
    class Column {
    public:
        Color& operator[](int y) const noexcept { return surface_->pixels_[surface_->index(x_, y)]; }

    private:
        friend class Surface;
        Column(Surface* surface, int x) noexcept : surface_(surface), x_(x) {}
        Surface* surface_;
        int x_;
    };

    // Read-only counterpart of Column.
    class ConstColumn {
    public:
        const Color& operator[](int y) const noexcept { return surface_->pixels_[surface_->index(x_, y)]; }

    private:
        friend class Surface;
        ConstColumn(const Surface* surface, int x) noexcept : surface_(surface), x_(x) {}
        const Surface* surface_;
        int x_;
    };

    // The empty surface.
    Surface() noexcept = default;
    // width x height pixels, all `fill`; empty when either dimension is not
    // positive. Throws std::bad_array_new_length for a size whose array could
    // not be addressed, std::bad_alloc when memory runs out.
    Surface(int width, int height, Color fill);

    Surface(const Surface& other);
    // Reuses this surface's array when both hold the same number of pixels;
    // otherwise copies and swaps, leaving this surface unchanged on failure.
    Surface& operator=(const Surface& other);
    // The source is left empty; moves never copy pixels.
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;
    ~Surface() = default;

    friend void swap(Surface& a, Surface& b) noexcept;

    // True when the surface holds storage.
    explicit operator bool() const noexcept { return pixels_ != nullptr; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // Pixel (0, 0), the start of the array; null for the empty surface.
    Color* data() noexcept { return pixels_.get(); }
    const Color* data() const noexcept { return pixels_.get(); }

    // Unchecked access: surface[x][y]. The caller guarantees 0 <= x < width
    // and 0 <= y < height; only the presence of storage is asserted.
    Column operator[](int x) noexcept {
        assert(*this);
        return Column(this, x);
    }
    ConstColumn operator[](int x) const noexcept {
        assert(*this);
        return ConstColumn(this, x);
    }

    // Checked access. Throws std::out_of_range "x" when x is outside
    // [0, width), then "y" when y is outside [0, height).
    Color& at(int x, int y);
    Color at(int x, int y) const;

    // Drawing. Each requires storage (asserted in debug builds), overwrites
    // whole pixels and never throws.

    // Every pixel.
    void fill(Color color) noexcept;
    // The rectangle with corners (x0, y0) and (x1, y1), both included, clipped.
    void fill_rect(int x0, int y0, int x1, int y1, Color color) noexcept;
    // The one-pixel outline of that rectangle, clipped edge by edge.
    void draw_rect(int x0, int y0, int x1, int y1, Color color) noexcept;
    // A float DDA line from (x0, y0) to (x1, y1); nothing when an end point is
    // outside the surface.
    void draw_line(int x0, int y0, int x1, int y1, Color color) noexcept;
    // One line of text in the built-in font. (x, y) is the pen: the left edge
    // of the first glyph and the row that glyph offsets count up from. Bytes
    // up to 32 advance by 4 pixels; bytes from 127 up draw a replacement
    // glyph. Glyph pixels outside the surface are skipped.
    void draw_text(std::string_view text, int x, int y, Color color) noexcept;

private:
    std::ptrdiff_t index(int x, int y) const noexcept { return static_cast<std::ptrdiff_t>(y) * width_ + x; }
    std::size_t pixel_count() const noexcept {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    }

    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Color[]> pixels_;
};

}  // namespace fw
