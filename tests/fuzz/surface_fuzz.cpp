// Fuzz target: the surface's construction, value semantics, checked access
// and drawing operations with any sizes and coordinates.
//
// Three surfaces take a sequence of operations decoded from the input. Next
// to each surface runs a plain model (dimensions and a pixel vector) that
// every operation is applied to in the most direct way: a rectangle is the
// set of pixels between its corners, an outline the part of it on one of the
// corner lines. After every operation each surface must match its model.

#include "fuzz_input.h"

#include <framework/surface.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using fw::Color;
using fw::Surface;

// Surfaces up to this many pixels are really constructed; an addressable but
// larger size is folded into this range first, since a fuzz run could not
// afford the memory (under AddressSanitizer such an allocation aborts instead
// of throwing std::bad_alloc).
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 18;
// Surfaces up to this many pixels are compared with their model after every
// operation; larger ones only run the operations.
constexpr std::uint64_t max_modelled_pixels = std::uint64_t{1} << 14;
constexpr int max_operations = 48;

struct Model {
    int width = 0;
    int height = 0;
    bool modelled = true;  // pixels holds the expected contents
    std::vector<std::uint32_t> pixels;

    std::uint32_t& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
    }
};

// The checks read pixels through data(): the element access is not traced
// in them and would not be inlined.
Color pixel(const Surface& surface, int x, int y) {
    return surface
        .data()[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.width()) + static_cast<std::size_t>(x)];
}

FUZZ_NOT_TRACED void check_matches(const Surface& surface, const Model& model) {
    FUZZ_CHECK(surface.width() == model.width);
    FUZZ_CHECK(surface.height() == model.height);
    if (model.width == 0) {
        FUZZ_CHECK(model.height == 0);
        FUZZ_CHECK(!surface);
        FUZZ_CHECK(surface.data() == nullptr);
        return;
    }
    FUZZ_CHECK(static_cast<bool>(surface));
    FUZZ_CHECK(surface.data() != nullptr);
    if (model.modelled) {
        static_assert(sizeof(Color) == sizeof(std::uint32_t));
        FUZZ_CHECK(std::memcmp(surface.data(), model.pixels.data(), model.pixels.size() * sizeof(Color)) == 0);
    }
}

// Every pixel (x, y) of the model for which inside(x, y) holds becomes `color`.
template <typename Inside>
FUZZ_NOT_TRACED void paint(Model& model, std::uint32_t color, Inside inside) {
    if (!model.modelled) {
        return;
    }
    for (int y = 0; y < model.height; ++y) {
        for (int x = 0; x < model.width; ++x) {
            if (inside(x, y)) {
                model.at(x, y) = color;
            }
        }
    }
}

template <typename E, typename F>
void expect_throw(F&& call, std::string_view message) {
    try {
        call();
    } catch (const E& error) {
        FUZZ_CHECK(typeid(error) == typeid(E));
        FUZZ_CHECK(std::string_view(error.what()) == message);
        return;
    }
    FUZZ_CHECK(!"no exception");
}

// Decodes a size and replaces surface/model with a new surface of it.
void construct(fuzz::Input& input, Surface& surface, Model& model) {
    int width = 0;
    int height = 0;
    if ((input.byte() & 1) != 0) {
        width = input.i32();
        height = input.i32();
    } else {
        width = input.byte() % 72 - 4;
        height = input.byte() % 72 - 4;
    }
    const Color fill(input.u32());

    if (width > 0 && height > 0) {
        const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        if (count > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(Color)) {
            // Refused before any allocation: an attempt at this size would
            // stop the run (sanitizer allocator limit, libFuzzer malloc limit).
            expect_throw<std::bad_array_new_length>([&] { Surface(width, height, fill); },
                                                    std::bad_array_new_length().what());
            return;
        }
        if (count > max_pixels) {
            width = 1 + width % 4096;
            height = 1 + height % static_cast<int>(max_pixels / static_cast<std::uint64_t>(width));
        }
    }

    surface = Surface(width, height, fill);
    model = Model{};
    if (width > 0 && height > 0) {
        model.width = width;
        model.height = height;
        const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        model.modelled = count <= max_modelled_pixels;
        if (model.modelled) {
            model.pixels.assign(count, fill.packed());
        }
    }
}

void check_access(fuzz::Input& input, Surface& surface, Model& model) {
    const int x = input.coordinate();
    const int y = input.coordinate();
    const Surface& read_only = surface;
    if (x < 0 || x >= model.width) {
        expect_throw<std::out_of_range>([&] { (void)surface.at(x, y); }, "x");
        expect_throw<std::out_of_range>([&] { (void)read_only.at(x, y); }, "x");
        return;
    }
    if (y < 0 || y >= model.height) {
        expect_throw<std::out_of_range>([&] { (void)surface.at(x, y); }, "y");
        expect_throw<std::out_of_range>([&] { (void)read_only.at(x, y); }, "y");
        return;
    }
    FUZZ_CHECK(&surface.at(x, y) == surface.data() + static_cast<std::ptrdiff_t>(y) * model.width + x);
    FUZZ_CHECK(&surface[x][y] == &surface.at(x, y));
    FUZZ_CHECK(read_only.at(x, y) == read_only[x][y]);
    if (model.modelled) {
        FUZZ_CHECK(read_only.at(x, y).packed() == model.at(x, y));
    }
    if ((input.byte() & 1) != 0) {
        const Color color(input.u32());
        surface.at(x, y) = color;
        if (model.modelled) {
            model.at(x, y) = color.packed();
        }
    }
}

FUZZ_NOT_TRACED void check_line(Surface& surface, Model& model, int x0, int y0, int x1, int y1, Color color) {
    if (!model.modelled) {
        surface.draw_line(x0, y0, x1, y1, color);
        return;
    }
    // The pixels the line sets, found on a blank surface of the same size.
    Surface probe(model.width, model.height, Color(0));
    probe.draw_line(x0, y0, x1, y1, Color(1));
    const auto inside = [&](int x, int y) { return x >= 0 && x < model.width && y >= 0 && y < model.height; };
    std::int64_t count = 0;
    for (int y = 0; y < model.height; ++y) {
        for (int x = 0; x < model.width; ++x) {
            if (pixel(probe, x, y) != Color(1)) {
                FUZZ_CHECK(pixel(probe, x, y) == Color(0));
                continue;
            }
            ++count;
            // Within a pixel and a half of the ideal line, and never past an
            // end point along the longer axis.
            const bool x_major = std::abs(static_cast<double>(x1) - x0) >= std::abs(static_cast<double>(y1) - y0);
            const double major = x_major ? x : y;
            const double minor = x_major ? y : x;
            const double major0 = x_major ? x0 : y0;
            const double major1 = x_major ? x1 : y1;
            const double minor0 = x_major ? y0 : x0;
            const double minor1 = x_major ? y1 : x1;
            FUZZ_CHECK(major >= std::min(major0, major1) && major <= std::max(major0, major1));
            if (major1 != major0) {
                const double ideal = minor0 + (major - major0) * (minor1 - minor0) / (major1 - major0);
                FUZZ_CHECK(std::abs(minor - ideal) < 1.5);
            }
        }
    }
    if (!inside(x0, y0) || !inside(x1, y1)) {
        FUZZ_CHECK(count == 0);
    } else {
        // One pixel for every column or row along the longer axis, the
        // starting point among them.
        const std::int64_t steps = std::max(std::abs(std::int64_t{x1} - x0), std::abs(std::int64_t{y1} - y0));
        FUZZ_CHECK(count == steps + 1);
        FUZZ_CHECK(pixel(probe, x0, y0) == Color(1));
    }
    paint(model, color.packed(), [&](int x, int y) { return pixel(probe, x, y) == Color(1); });
    surface.draw_line(x0, y0, x1, y1, color);
}

void draw(fuzz::Input& input, int operation, Surface& surface, Model& model) {
    if (!surface) {
        return;  // drawing needs storage (asserted in debug builds)
    }
    const Color color(input.u32());
    if (operation == 0) {
        surface.fill(color);
        paint(model, color.packed(), [](int, int) { return true; });
        return;
    }
    const int x0 = input.coordinate();
    const int y0 = input.coordinate();
    const int x1 = input.coordinate();
    const int y1 = input.coordinate();
    const int left = std::min(x0, x1);
    const int right = std::max(x0, x1);
    const int bottom = std::min(y0, y1);
    const int top = std::max(y0, y1);
    const auto in_rect = [=](int x, int y) { return x >= left && x <= right && y >= bottom && y <= top; };
    switch (operation) {
    case 1:
        surface.fill_rect(x0, y0, x1, y1, color);
        paint(model, color.packed(), in_rect);
        break;
    case 2:
        surface.draw_rect(x0, y0, x1, y1, color);
        paint(model, color.packed(),
              [=](int x, int y) { return in_rect(x, y) && (x == left || x == right || y == bottom || y == top); });
        break;
    default:
        check_line(surface, model, x0, y0, x1, y1, color);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    std::array<Surface, 3> surfaces;
    std::array<Model, 3> models;

    for (int n = 0; n < max_operations && !input.empty(); ++n) {
        const std::uint8_t operation = input.byte();
        const std::size_t a = input.byte() % surfaces.size();
        const std::size_t b = input.byte() % surfaces.size();
        Surface& target = surfaces[a];
        Surface& source = surfaces[b];
        switch (operation % 10) {
        case 0:
            construct(input, target, models[a]);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            draw(input, operation % 10 - 1, target, models[a]);
            break;
        case 5:
            check_access(input, target, models[a]);
            break;
        case 6: {
            // Copy assignment reuses the target's array when the pixel
            // counts match; otherwise the target gets a fresh one.
            const Color* old_data = target.data();
            const bool reuse = target && &target != &source &&
                               static_cast<std::int64_t>(target.width()) * target.height() ==
                                   static_cast<std::int64_t>(source.width()) * source.height();
            target = source;
            models[a] = models[b];
            if (reuse) {
                FUZZ_CHECK(target.data() == old_data);
            }
            break;
        }
        case 7: {
            // Move assignment hands the array over and empties the source;
            // onto itself it changes nothing.
            const Color* moved_data = source.data();
            target = std::move(source);
            FUZZ_CHECK(target.data() == moved_data);
            if (a != b) {
                models[a] = models[b];
                models[b] = Model{};
            }
            break;
        }
        case 8: {
            Surface copy(source);
            check_matches(copy, models[b]);
            FUZZ_CHECK(!copy || copy.data() != source.data());
            Surface moved(std::move(copy));
            check_matches(copy, Model{});  // NOLINT(bugprone-use-after-move): the moved-from surface is empty
            check_matches(moved, models[b]);
            target = std::move(moved);
            models[a] = models[b];
            break;
        }
        default: {
            const Color* target_data = target.data();
            const Color* source_data = source.data();
            swap(target, source);
            std::swap(models[a], models[b]);
            FUZZ_CHECK(target.data() == source_data && source.data() == target_data);
            break;
        }
        }
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            check_matches(surfaces[i], models[i]);
        }
    }
    return 0;
}
