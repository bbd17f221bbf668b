// Replaying sessions on a live simulation: the pictures equal those of the
// same calls made on the library directly.

#include <render/frame_sink.h>
#include <render/gif_file.h>
#include <render/options.h>
#include <render/picture_sink.h>
#include <render/scenario.h>
#include <render/session.h>
#include <render/sheet.h>
#include <render/sheet_sink.h>

#include "render_helpers.h"

#include <support/brittle_effect.h>
#include <support/expect_error.h>
#include <support/surface_helpers.h>

#include <gtest/gtest.h>

#include <particles/effects.h>

#include <sstream>
#include <string>
#include <vector>

using fw::Color;
using fw::Surface;
using render::Call;

namespace {

// Spawns, steps of several lengths, a reset in the middle and a spawn after
// it; nine updates.
const std::string session_text =
    "# flarebox session: spawn NAME X Y, reset, update DT (seconds), in call order\n"
    "spawn sparks 40 30\n"
    "update 0.01\n"
    "spawn fire 20.5 4\n"
    "update 0.02\n"
    "update 0.004\n"
    "update 0.004\n"
    "reset\n"
    "spawn example 30 20\n"
    "spawn swarm 10 30\n"
    "update 0.05\n"
    "update 0.05\n"
    "update 0.0166666675\n"
    "update 0.0166666675\n"
    "update 0.5\n";

render::Session recorded_session() {
    const render::SimulationPtr simulation = render::make_simulation();
    return render::parse_session(session_text, "s.txt", simulation->system_names());
}

render::Options replay_options(int every) {
    render::Options options;
    options.replay = "s.txt";
    options.width = 64;
    options.height = 48;
    options.every = every;
    return options;
}

// The session's calls made on a fresh simulation by hand, up to its
// `updates`-th update or all of them, and its picture then: cleared, then
// drawn.
Surface direct_picture(int updates = -1) {
    const render::SimulationPtr simulation = render::make_simulation();
    int done = 0;
    render::Session session = recorded_session();
    for (const Call& call : test::calls_of(session)) {
        if (done == updates) {
            break;
        }
        if (call.kind == Call::Kind::spawn) {
            simulation->spawn(call.name, call.x, call.y);
        } else if (call.kind == Call::Kind::reset) {
            simulation->reset();
        } else {
            simulation->update(particles::Seconds(call.dt));
            ++done;
        }
    }
    Surface surface(64, 48, Color{});
    simulation->draw(surface);
    return surface;
}

bool same(const Surface& a, const Surface& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data(), a.data() + static_cast<std::ptrdiff_t>(a.width()) * a.height(), b.data());
}

}  // namespace

TEST(Replay, ThePictureIsThatOfTheSameCallsMadeDirectly) {
    const Surface expected = direct_picture();
    ASSERT_FALSE(test::pixels_not(expected, Color{}).empty());
    for (const int scale_power : {0, 2}) {
        render::Options options = replay_options(0);
        options.scale_power = scale_power;
        const render::SimulationPtr simulation = render::make_simulation();
        render::PictureSink sink;
        render::Session session = recorded_session();
        render::replay(*simulation, session, options, sink);
        EXPECT_TRUE(same(sink.take_picture(), render::scaled(expected, scale_power))) << "scale " << scale_power;
    }
}

TEST(Replay, FramesCountEveryUpdateAcrossResets) {
    // Frames after 2, 4, 6 and 8 updates; the reset comes after the fourth.
    const render::Options options = replay_options(2);
    {
        const render::SimulationPtr simulation = render::make_simulation();
        const render::SheetLayout layout = render::sheet_layout(64, 48, 4);
        render::SheetSink sink(layout);
        render::Session session = recorded_session();
        render::replay(*simulation, session, options, sink);
        const Surface sheet = sink.take_sheet();
        for (int index = 0; index < 4; ++index) {
            Surface expected = direct_picture(2 * (index + 1));
            render::draw_label(expected, 2 * (index + 1));
            Surface tile(64, 48, Color{});
            const int bottom = layout.height - layout.tile_top(index) - layout.tile_height;
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    tile[x][y] = sheet[layout.tile_left(index) + x][bottom + y];
                }
            }
            EXPECT_TRUE(same(tile, expected)) << "tile " << index;
        }
    }

    // A GIF frame lasts the sum of its updates' steps, rounded on the running
    // total: 0.03 s; 0.008 s, too short to show, merged into the next, 0.1 s;
    // 1/30 s.
    const render::SimulationPtr simulation = render::make_simulation();
    render::ByteBuffer bytes;
    render::GifSink sink(bytes, true);
    render::Session session = recorded_session();
    render::replay(*simulation, session, options, sink);
    sink.finish();
    const test::Gif gif = test::decode_gif(std::string(bytes.bytes().begin(), bytes.bytes().end()));
    ASSERT_EQ(gif.frames.size(), 3u);
    const int delays[] = {3, 11, 3};
    const int updates[] = {2, 6, 8};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gif.frames[i].image, test::image_of(direct_picture(updates[i]))) << "frame " << i;
        EXPECT_EQ(gif.frames[i].delay, delays[i]) << "frame " << i;
    }
}

namespace {

// Instances started, moved, stopped and removed through the session, around
// a reset and a plain spawn; the IDs count the starts from the first line.
const std::string instance_session =
    "start sparks 40 30\n"
    "start fire 20 4\n"
    "update 0.05\n"
    "move 1 10 10\n"
    "spawn rain 30 45\n"
    "update 0.05\n"
    "stop 2\n"
    "update 0.1\n"
    "remove 1\n"
    "update 0.05\n"
    "reset\n"
    "start swarm 30 20\n"
    "start sparks 50 20\n"
    "update 0.05\n"
    "remove 3\n"
    "move 4 5 40\n"
    "update 0.2\n";

// The picture after the first `lines` lines of the instance session, made by
// the calls on the library directly.
Surface direct_instance_picture(std::size_t lines) {
    const render::SimulationPtr simulation = render::make_simulation();
    std::vector<particles::InstanceHandle> starts;
    std::istringstream text(instance_session);
    std::string line;
    for (std::size_t n = 0; n < lines && std::getline(text, line); ++n) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        std::string name;
        std::size_t id = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (word == "start" || word == "spawn") {
            fields >> name >> x >> y;
            if (word == "start") {
                starts.push_back(simulation->spawn_instance(name, x, y));
            } else {
                simulation->spawn(name, x, y);
            }
        } else if (word == "move") {
            fields >> id >> x >> y;
            simulation->move_instance(starts[id - 1], x, y);
        } else if (word == "stop" || word == "remove") {
            fields >> id;
            if (word == "stop") {
                simulation->stop_instance(starts[id - 1]);
            } else {
                simulation->remove_instance(starts[id - 1]);
            }
        } else if (word == "reset") {
            simulation->reset();
        } else {
            fields >> x;
            simulation->update(particles::Seconds(x));
        }
    }
    Surface surface(64, 48, Color{});
    simulation->draw(surface);
    return surface;
}

}  // namespace

TEST(Replay, CallsOnInstancesReplayAsTheSameCallsMadeDirectly) {
    std::vector<std::string> lines;
    std::istringstream all(instance_session);
    for (std::string line; std::getline(all, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 17u);
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        text += lines[n] + "\n";
        if (!lines[n].starts_with("update")) {
            continue;  // a picture after each update
        }
        const render::SimulationPtr simulation = render::make_simulation();
        render::Session session = render::parse_session(text, "s.txt", simulation->system_names());
        render::PictureSink sink;
        render::replay(*simulation, session, replay_options(0), sink);
        const Surface expected = direct_instance_picture(n + 1);
        EXPECT_FALSE(test::pixels_not(expected, Color{}).empty()) << "after line " << n + 1;
        EXPECT_TRUE(same(sink.take_picture(), expected)) << "after line " << n + 1;
    }
}

// An update in which an instance failed is reported once, and the replay
// goes on, as the recording program did; a call on an instance that has
// ended stops it.
TEST(Replay, GoesOnAfterAFailedInstanceAndRefusesCallsOnEndedOnes) {
    const std::string text =
        "start brittle 10 10\n"
        "spawn brittle 2000 0\n"
        "update 0.1\n"
        "update 0.1\n"
        "move 1 3000 0\n"
        "update 0.1\n"
        "start brittle 30 30\n"
        "update 0.1\n";
    const particles::SimulationHandle simulation = particles::make_simulation(test::brittle);
    render::Session session = render::parse_session(text, "s.txt", simulation->system_names());
    render::PictureSink sink;
    std::ostringstream failures;
    render::replay(*simulation, session, replay_options(0), sink, nullptr, &failures);
    const std::string failed = ": the effect \"brittle\" failed: 'particle type with negative lifetime'; its instance ";
    EXPECT_EQ(failures.str(), "emberfx-render: s.txt: update 1" + failed + "(handle 2) was removed\n" +
                                  "emberfx-render: s.txt: update 3" + failed + "(handle 1) was removed\n");
    // The last start's particles, drawn after every update.
    EXPECT_FALSE(test::pixels_not(sink.take_picture(), Color{}).empty());

    const std::string ended = "start sparks 10 10\nupdate 0.1\nremove 1\nupdate 0.1\nstop 1\nupdate 0.1\n";
    const render::SimulationPtr catalogue = render::make_simulation();
    render::Session refused = render::parse_session(ended, "s.txt", catalogue->system_names());
    render::PictureSink unused;
    test::expect_error<render::SessionError>([&] { render::replay(*catalogue, refused, replay_options(0), unused); },
                                             "s.txt: stop 1: the instance of that start has ended");
}
