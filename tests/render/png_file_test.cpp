/*
 * Encodes a tiny surface as PNG and decodes it again, checking size, row order and channel order.
 */
#include <render/png_file.h>

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fw::Color;
using fw::Surface;

TEST(PngFile, EncodesRgbTopRowFirst) {
    Surface surface(3, 2, Color{});
    // Indices are column, then row counted from the bottom: at height 2, [0][1] becomes decoded
    // bytes 0 to 2 and [2][0] bytes 15 to 17.
    surface[0][1] = Color(10, 20, 30, 40);  // top left; alpha is dropped
    surface[2][0] = Color(255, 128, 1, 0);  // bottom right
    surface[1][0] = Color(0xFFFFFFFFu);     // white
    const std::vector<unsigned char> png = render::encode_png(surface);
    const test::Image image = test::decode_png(std::string(png.begin(), png.end()));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb, (std::vector<unsigned char>{
                             10, 20, 30, 0, 0, 0, 0, 0, 0,         // top row
                             0, 0, 0, 255, 255, 255, 255, 128, 1,  // bottom row
                         }));
}
