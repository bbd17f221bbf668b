// The README's pictures in docs/gallery/ stay true: each is regenerated with
// scripts/make-gallery and the current program, and compared with the
// committed file, a contact sheet pixel by pixel, an animation byte by byte.

#include <render/scenario.h>

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<std::string> gallery{"example", "fire", "sparks", "swarm", "rain", "firework"};

class Gallery : public testing::TestWithParam<std::string> {};

const std::filesystem::path committed_dir = std::filesystem::path(EMBERFX_SOURCE_DIR) / "docs" / "gallery";

// Runs scripts/make-gallery for the one effect into `dir`.
void make_gallery(const std::string& name, const std::filesystem::path& dir) {
    const std::string script = std::string(EMBERFX_SOURCE_DIR) + "/scripts/make-gallery";
    const test::Run result = test::run(script, {"--tool", EMBERFX_RENDER_PROGRAM, "--out-dir", dir.string(), name},
                                       dir);
    ASSERT_EQ(result.status, 0) << result.err;
}

}  // namespace

TEST(GalleryList, HasEveryEffect) {
    const render::SimulationPtr simulation = render::make_simulation();
    const std::vector<std::string> names(simulation->system_names().begin(), simulation->system_names().end());
    EXPECT_EQ(names, gallery);
}

TEST_P(Gallery, CommittedPictureMatchesARegeneratedOne) {
    const std::string name = GetParam();
    const auto dir = test::scratch_dir();
    ASSERT_NO_FATAL_FAILURE(make_gallery(name, dir));

    const test::Image fresh = test::decode_png_file(dir / (name + ".png"));
    const test::Image committed = test::decode_png_file(committed_dir / (name + ".png"));
    ASSERT_EQ(fresh.width, committed.width);
    ASSERT_EQ(fresh.height, committed.height);
    // Report the first differing pixel rather than two long arrays.
    for (int row = 0; row < fresh.height; ++row) {
        for (int x = 0; x < fresh.width; ++x) {
            ASSERT_EQ(fresh.at(x, row), committed.at(x, row))
                << "pixel " << x << " of row " << row << " from the top; run scripts/make-gallery and look";
        }
    }
}

TEST_P(Gallery, CommittedAnimationMatchesARegeneratedOne) {
    const std::string name = GetParam();
    const auto dir = test::scratch_dir();
    ASSERT_NO_FATAL_FAILURE(make_gallery(name, dir));
    const std::string fresh = test::read_file(dir / (name + ".gif"));
    const std::string committed = test::read_file(committed_dir / (name + ".gif"));
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(fresh == committed) << name << ".gif differs (" << fresh.size() << " bytes against " << committed.size()
                                    << "); run scripts/make-gallery and look";
}

INSTANTIATE_TEST_SUITE_P(Effects, Gallery, testing::ValuesIn(gallery),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
