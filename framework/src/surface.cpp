#include <framework/surface.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace fw {

// ---- construction and value semantics ------------------------------------

namespace {

// The pixel count of a width x height surface, computed wide so that it
// cannot wrap. Refuses a count whose array could not be addressed.
std::size_t checked_pixel_count(int width, int height) {
    const auto count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(Color)) {
        throw std::bad_array_new_length();
    }
    return static_cast<std::size_t>(count);
}

// Sets `count` pixels from `first` on to `color`. Each pixel is assigned a
// Color made from the packed value, a plain 32-bit store, and the loop counts
// an index: GCC and Clang vectorise that with the baseline SSE2 stores.
// std::fill_n copies the Color as a whole object instead, which GCC 12 does
// not vectorise (one 4-byte store per pixel, several times slower).
void fill_pixels(Color* first, std::size_t count, Color color) noexcept {
    const std::uint32_t packed = color.packed();
    for (std::size_t i = 0; i < count; ++i) {
        first[i] = Color(packed);
    }
}

}  // namespace

Surface::Surface(int width, int height, Color fill) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const std::size_t count = checked_pixel_count(width, height);
    pixels_ = std::make_unique_for_overwrite<Color[]>(count);
    fill_pixels(pixels_.get(), count, fill);
    width_ = width;
    height_ = height;
}

Surface::Surface(const Surface& other) {
    if (!other) {
        return;
    }
    const std::size_t count = other.pixel_count();
    pixels_ = std::make_unique_for_overwrite<Color[]>(count);
    std::copy_n(other.pixels_.get(), count, pixels_.get());
    width_ = other.width_;
    height_ = other.height_;
}

Surface& Surface::operator=(const Surface& other) {
    if (pixel_count() == other.pixel_count()) {
        // Same number of pixels: reuse the array. An empty target (and so an
        // empty source) or a self-assignment has nothing to do.
        if (*this && this != &other) {
            std::copy_n(other.pixels_.get(), other.pixel_count(), pixels_.get());
            width_ = other.width_;
            height_ = other.height_;
        }
        return *this;
    }
    Surface copy(other);
    swap(*this, copy);
    return *this;
}

Surface::Surface(Surface&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)) {}

Surface& Surface::operator=(Surface&& other) noexcept {
    Surface moved(std::move(other));
    swap(*this, moved);
    return *this;
}

void swap(Surface& a, Surface& b) noexcept {
    using std::swap;
    swap(a.width_, b.width_);
    swap(a.height_, b.height_);
    swap(a.pixels_, b.pixels_);
}

// ---- checked access --------------------------------------------------------

Color& Surface::at(int x, int y) {
    if (x < 0 || x >= width_) {
        throw std::out_of_range("x");
    }
    if (y < 0 || y >= height_) {
        throw std::out_of_range("y");
    }
    return pixels_[index(x, y)];
}

Color Surface::at(int x, int y) const {
    return const_cast<Surface&>(*this).at(x, y);
}

// ---- drawing ---------------------------------------------------------------

namespace {

// Orders the corners of a rectangle so that (x0, y0) is the lower left one,
// and tells whether any of it lies on a width x height surface.
bool normalise_rect(int& x0, int& y0, int& x1, int& y1, int width, int height) noexcept {
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
    }
    return x0 < width && x1 >= 0 && y0 < height && y1 >= 0;
}

}  // namespace

void Surface::fill(Color color) noexcept {
    assert(*this);
    fill_pixels(pixels_.get(), pixel_count(), color);
}

void Surface::fill_rect(int x0, int y0, int x1, int y1, Color color) noexcept {
    assert(*this);
    if (!normalise_rect(x0, y0, x1, y1, width_, height_)) {
        return;
    }
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_ - 1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height_ - 1);
    for (int y = y0; y <= y1; ++y) {
        fill_pixels(&pixels_[index(x0, y)], static_cast<std::size_t>(x1 - x0) + 1, color);
    }
}

void Surface::draw_rect(int x0, int y0, int x1, int y1, Color color) noexcept {
    assert(*this);
    if (!normalise_rect(x0, y0, x1, y1, width_, height_)) {
        return;
    }
    const auto draw_horizontal = [&](int y) {
        for (int x = std::max(x0, 0), end = std::min(x1, width_ - 1); x <= end; ++x) {
            pixels_[index(x, y)] = color;
        }
    };
    const auto draw_vertical = [&](int x) {
        for (int y = std::max(y0, 0), end = std::min(y1, height_ - 1); y <= end; ++y) {
            pixels_[index(x, y)] = color;
        }
    };
    if (y0 >= 0) {
        draw_horizontal(y0);
    }
    if (y1 < height_) {
        draw_horizontal(y1);
    }
    if (x0 >= 0) {
        draw_vertical(x0);
    }
    if (x1 < width_) {
        draw_vertical(x1);
    }
}

void Surface::draw_line(int x0, int y0, int x1, int y1, Color color) noexcept {
    assert(*this);
    if (x0 < 0 || x0 >= width_ || x1 < 0 || x1 >= width_ || y0 < 0 || y0 >= height_ || y1 < 0 || y1 >= height_) {
        return;
    }
    float x = static_cast<float>(x0);
    float y = static_cast<float>(y0);
    const float dx = static_cast<float>(x1 - x0);
    const float dy = static_cast<float>(y1 - y0);
    const float steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0.0f) {
        pixels_[index(x0, y0)] = color;
        return;
    }
    const float x_step = dx / steps;
    const float y_step = dy / steps;
    const int n = static_cast<int>(steps);
    for (int i = 0; i <= n; ++i) {
        const int px = static_cast<int>(x);
        const int py = static_cast<int>(y);
        // Beyond 2^24 pixels a float no longer holds every column, so the
        // walk can round past the far edge; such a pixel is skipped.
        if (px >= 0 && px < width_ && py >= 0 && py < height_) {
            pixels_[index(px, py)] = color;
        }
        x += x_step;
        y += y_step;
    }
}

// ---- text ------------------------------------------------------------------

namespace {

// One glyph word per character code 33 to 127, read from the low end:
// bits 0-3 offset above the pen row, 4-7 width, 8-11 height, then the bitmap,
// bottom row first, each row left to right from its lowest bit. Code 127
// holds the replacement glyph drawn for every byte from 127 up.
constexpr std::array<std::uint64_t, 95> font_table = {
    0x7D712,           // 33 !
    0x2D237,           // 34 "
    0x295F57D4A752,    // 35 #
    0x13C1741E4752,    // 36 $
    0x452820A51752,    // 37 %
    0x1144B3536752,    // 38 &
    0x3217,            // 39 '
    0xC21112C742,      // 40 (
    0x3488843742,      // 41 )
    0x969346,          // 42 *
    0x427C84552,       // 43 +
    0x7311,            // 44 ,
    0x1F154,           // 45 -
    0x3212,            // 46 .
    0x410820841752,    // 47 /
    0x3A39ACE2E752,    // 48 0
    0x10C42109F752,    // 49 1
    0x3A306083F752,    // 50 2
    0x3A306422E752,    // 51 3
    0x62928FE10752,    // 52 4
    0x7C2F8422E752,    // 53 5
    0x30417C62E752,    // 54 6
    0x7E3041084752,    // 55 7
    0x3A317462E752,    // 56 8
    0x3A31F4106752,    // 57 9
    0x33612,           // 58 :
    0x67711,           // 59 ;
    0x8421248742,      // 60 <
    0xF801F453,        // 61 =
    0x1248421742,      // 62 >
    0x3A3041004752,    // 63 ?
    0x1E86DB7D07E762,  // 64 @
    0x3A3F8C631752,    // 65 A
    0x3E2F8C62F752,    // 66 B
    0x3A210862E752,    // 67 C
    0x3E318C62F752,    // 68 D
    0x7C270843F752,    // 69 E
    0x7C2708421752,    // 70 F
    0x783D8C62E752,    // 71 G
    0x463F8C631752,    // 72 H
    0x1D2497732,       // 73 I
    0x42108422E752,    // 74 J
    0x45274C631752,    // 75 K
    0x4210843F752,     // 76 L
    0x47758C631752,    // 77 M
    0x4675CC631752,    // 78 N
    0x3A318C62E752,    // 79 O
    0x3E2F08421752,    // 80 P
    0x3A318C536752,    // 81 Q
    0x3E2F8C631752,    // 82 R
    0x782E8422E752,    // 83 S
    0x7C8421084752,    // 84 T
    0x46318C62E752,    // 85 U
    0x46318A944752,    // 86 V
    0x46318D771752,    // 87 W
    0x454454631752,    // 88 X
    0x454421084752,    // 89 Y
    0x7E082083F752,    // 90 Z
    0x1C924F732,       // 91 [
    0x44222110752,     // 92 backslash
    0x1E4927732,       // 93 ]
    0x1151356,         // 94 ^
    0x1F151,           // 95 _
    0x6228,            // 96 `
    0xE87A3E552,       // 97 a
    0x42D9C62F752,     // 98 b
    0xE8862E552,       // 99 c
    0x4216CC63E752,    // 100 d
    0xE8FC3E552,       // 101 e
    0xC2F2222742,      // 102 f
    0x3D18FA0F651,     // 103 g
    0x42D9C631752,     // 104 h
    0x5F712,           // 105 i
    0x802108462E851,   // 106 j
    0x1195359742,      // 107 k
    0x1556722,         // 108 l
    0xBAD631552,       // 109 m
    0xF8C631552,       // 110 n
    0xE8C62E552,       // 111 o
    0x1B38BC21651,     // 112 p
    0x2D98FA10651,     // 113 q
    0xD98421552,       // 114 r
    0x1E0BA0F552,      // 115 s
    0xBA494732,        // 116 t
    0x118C63E552,      // 117 u
    0x118C544552,      // 118 v
    0x118D6BE552,      // 119 w
    0x1151151552,      // 120 x
    0x2318FA0F651,     // 121 y
    0x1F4105F552,      // 122 z
    0xC22122C742,      // 123 {
    0xFF811,           // 124 |
    0x3448443742,      // 125 }
    0x999267,          // 126 ~
    0x7AF7B4210752,    // 127 replacement
};

constexpr int first_glyph = 33;
constexpr int replacement_glyph = 127;
constexpr int space_advance = 4;

// Takes the low four bits of `data` and shifts them out.
constexpr int extract_4bits(std::uint64_t& data) noexcept {
    const int value = static_cast<int>(data & 0xF);
    data >>= 4;
    return value;
}

}  // namespace

void Surface::draw_text(std::string_view text, int x, int y, Color color) noexcept {
    assert(*this);
    // The pen is tracked wide so that a long text started near INT_MAX, or a
    // glyph offset added to a pen row near it, cannot overflow.
    std::int64_t pen_x = x;
    const std::int64_t pen_y = y;
    for (const char byte : text) {
        int code = static_cast<unsigned char>(byte);
        if (code < first_glyph) {
            pen_x += space_advance;
            continue;
        }
        code = std::min(code, replacement_glyph);
        std::uint64_t data = font_table[static_cast<std::size_t>(code - first_glyph)];
        const int offset = extract_4bits(data);
        const int glyph_width = extract_4bits(data);
        const int glyph_height = extract_4bits(data);
        for (int r = 0; r < glyph_height; ++r) {
            const std::int64_t py = pen_y + offset + r;
            for (int k = 0; k < glyph_width; ++k) {
                const std::int64_t px = pen_x + k;
                if ((data & 1) != 0 && px >= 0 && px < width_ && py >= 0 && py < height_) {
                    pixels_[index(static_cast<int>(px), static_cast<int>(py))] = color;
                }
                data >>= 1;
            }
        }
        pen_x += glyph_width + 1;
    }
}

}  // namespace fw
