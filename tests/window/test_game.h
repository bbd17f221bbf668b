#pragma once
// A small application on the framework that records what reaches it, and a
// way to drive it from a second thread while its frame loop runs.

#include "x_session.h"

#include <framework/game.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

inline constexpr const char* test_title = "Framework test";

class TestGame : public fw::Game {
public:
    explicit TestGame(int width = 256, int height = 256, int scale_power = 2)
        : fw::Game(test_title, width, height, scale_power) {}

    // Runs inside every update, on the loop's thread.
    std::function<void(TestGame&, fw::Surface&, fw::Seconds)> on_frame;
    // Set from any thread; the next update calls quit.
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool saw(const std::string& event) const {
        std::lock_guard lock(mutex_);
        for (const auto& e : events_) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    // Runs the frame loop while `script` runs on another thread, then ends
    // the loop. Exceptions of the loop pass through once the script ended.
    void run_with(const std::function<void()>& script) {
        std::thread driver([&] {
            script();
            stop = true;
        });
        try {
            run();
        } catch (...) {
            driver.join();
            throw;
        }
        driver.join();
    }

protected:
    void update(fw::Surface& surface, fw::Seconds delta_time) override {
        ++frames;
        if (on_frame) {
            on_frame(*this, surface, delta_time);
        }
        if (stop) {
            quit();
        }
    }
    void on_mouse_down(int button, int mods) override {
        record("mouse_down " + std::to_string(button) + " " + std::to_string(mods));
    }
    void on_mouse_up(int button, int mods) override {
        record("mouse_up " + std::to_string(button) + " " + std::to_string(mods));
    }
    void on_mouse_move(int x, int y) override { record("move " + std::to_string(x) + " " + std::to_string(y)); }
    void on_char(std::uint32_t codepoint) override { record("char " + std::to_string(codepoint)); }
    void on_key_down(int key, int mods, bool repeat) override {
        record(std::string(repeat ? "key_repeat " : "key_down ") + std::to_string(key) + " " + std::to_string(mods));
    }
    void on_key_up(int key, int mods) override { record("key_up " + std::to_string(key) + " " + std::to_string(mods)); }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace test
