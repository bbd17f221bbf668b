#include <render/frame_sink.h>
#include <render/progress.h>
#include <render/scenario.h>
#include <render/session.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace render {

int Session::updates() const noexcept {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [](const Call& call) { return call.kind == Call::Kind::update; }));
}

Session parse_session(std::string_view text, std::string_view source, std::span<const std::string_view> effects) {
    Session session;
    int updates = 0;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        try {
            std::optional<Call> call = session::read_line(line);
            if (!call) {
                continue;
            }
            if (call->kind == Call::Kind::spawn &&
                std::find(effects.begin(), effects.end(), call->name) == effects.end()) {
                throw std::invalid_argument(unknown_effect_message(call->name, effects));
            }
            session.calls.push_back(std::move(*call));
        } catch (const std::invalid_argument& error) {
            throw SessionError(std::string(source) + ":" + std::to_string(number) + ": " + error.what());
        }
        if (session.calls.back().kind == Call::Kind::update && ++updates == std::numeric_limits<int>::max()) {
            throw SessionError(std::string(source) + ":" + std::to_string(number) + ": more than " +
                               std::to_string(updates - 1) + " updates");
        }
    }
    return session;
}

std::string session_source(const std::string& path) {
    return path == "-" ? "standard input" : printable(path);
}

std::string read_session_file(const std::string& path) {
    const bool standard_input = path == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto fail = [&](int error) { return SessionError(session_source(path) + ": " + std::strerror(error)); };
    if (fd < 0) {
        throw fail(errno);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            if (!standard_input) {
                ::close(fd);
            }
            throw fail(error);
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!standard_input) {
        ::close(fd);
    }
    return text;
}

void check_replay(const Options& options, const Session& session) {
    if (options.every == 0) {
        return;
    }
    const int updates = session.updates();
    if (options.every > updates) {
        throw UsageError("--every " + std::to_string(options.every) + " is more than the " + std::to_string(updates) +
                         " updates of " + session_source(options.replay));
    }
    if (output_format(options.out) == Format::png) {
        check_sheet_size(options, updates / options.every);
    }
}

void replay(particles::ParticleSimulation& simulation, const Session& session, const Options& options, FrameSink& sink,
            Progress* progress) {
    Camera camera(sink, options.width, options.height, options.scale_power, options.every);
    const int updates = session.updates();
    for (const Call& call : session.calls) {
        switch (call.kind) {
        case Call::Kind::spawn:
            simulation.spawn(call.name, call.x, call.y);
            break;
        case Call::Kind::reset:
            simulation.reset();
            break;
        case Call::Kind::update:
            simulation.update(particles::Seconds(call.dt));
            camera.updated(simulation, call.dt);
            if (progress != nullptr) {
                progress->frame(camera.updates(), updates);
            }
            break;
        }
    }
    if (progress != nullptr) {
        progress->finish();
    }
    camera.finish(simulation);
}

}  // namespace render
