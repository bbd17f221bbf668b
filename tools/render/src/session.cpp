#include <render/float_text.h>
#include <render/frame_sink.h>
#include <render/progress.h>
#include <render/scenario.h>
#include <render/session.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace render {

int Session::updates() const noexcept {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [](const Call& call) { return call.kind == Call::Kind::update; }));
}

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The fields of a line that neither starts nor ends with a blank.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = at;
        while (end < line.size() && !blank(line[end])) {
            ++end;
        }
        fields.push_back(line.substr(at, end - at));
        at = end;
        while (at < line.size() && blank(line[at])) {
            ++at;
        }
    }
    return fields;
}

// One line's call. Throws std::invalid_argument with what is wrong.
Call parse_call(std::string_view line, std::span<const std::string_view> effects) {
    if (blank(line.front())) {
        throw std::invalid_argument("the line starts with a blank");
    }
    if (blank(line.back())) {
        throw std::invalid_argument("the line ends with a blank");
    }
    const std::vector<std::string_view> fields = fields_of(line);
    const std::string_view word = fields[0];
    const auto expect_fields = [&](std::size_t count, std::string_view form) {
        if (fields.size() != count) {
            throw std::invalid_argument("expected " + std::string(form) + ", not " + quoted(line));
        }
    };
    const auto coordinate = [&](std::string_view text) {
        const FloatRead read = read_float(text);
        if (read.kind == FloatText::malformed) {
            throw std::invalid_argument("spawn: not a number: " + quoted(text));
        }
        if (read.kind == FloatText::out_of_range) {
            throw std::invalid_argument("spawn: out of the range of a float: " + quoted(text));
        }
        if (!std::isfinite(read.value)) {
            throw std::invalid_argument("spawn: X and Y must be finite, not " + quoted(text));
        }
        return read.value;
    };

    Call call;
    if (word == "spawn") {
        expect_fields(4, "spawn NAME X Y");
        call.kind = Call::Kind::spawn;
        call.name = std::string(fields[1]);
        call.x = coordinate(fields[2]);
        call.y = coordinate(fields[3]);
        if (std::find(effects.begin(), effects.end(), call.name) == effects.end()) {
            throw std::invalid_argument(unknown_effect_message(call.name, effects));
        }
    } else if (word == "reset") {
        expect_fields(1, "reset alone");
        call.kind = Call::Kind::reset;
    } else if (word == "update") {
        expect_fields(2, "update DT");
        call.kind = Call::Kind::update;
        const FloatRead read = read_float(fields[1]);
        if (read.kind == FloatText::malformed) {
            throw std::invalid_argument("update: not a number: " + quoted(fields[1]));
        }
        if (!is_time_step(read)) {
            throw std::invalid_argument("update: DT must be from 0 to 1 seconds, not " + quoted(fields[1]));
        }
        call.dt = read.value;
    } else {
        throw std::invalid_argument("unknown call " + quoted(word) + " (the calls are spawn, reset and update)");
    }
    return call;
}

}  // namespace

Session parse_session(std::string_view text, std::string_view source, std::span<const std::string_view> effects) {
    Session session;
    int updates = 0;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        try {
            session.calls.push_back(parse_call(line, effects));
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
