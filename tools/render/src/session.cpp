/*
 * Checks a recorded session completely and later plays its calls on a simulation. Both passes over
 * a file go through read_calls, which validates each line, keeps running totals and hands the call
 * to a callback: the first pass discards it or packs it into memory through Holder, the second
 * makes it. read_session chooses between rereading and holding, and replay_calls tells the two
 * apart by whether the session still has a file descriptor. replay then maps each call to the
 * simulation and drives the Camera after each update.
 */
#include <render/frame_sink.h>
#include <render/progress.h>
#include <render/scenario.h>
#include <render/session.h>

#include <session/line_reader.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <ostream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {

namespace {

SessionError at_line(std::string_view source, std::uint64_t line, std::string_view what) {
    std::string message(source);
    message += ':';
    message += std::to_string(line);
    message += ": ";
    message += what;
    return SessionError(message);
}

// FNV-1a over the lines read, to tell that a file read again is the same.
constexpr std::uint64_t digest_start = 14695981039346656037ULL;

// Takes the digest so far, so calls can be chained across pieces of input. The cast keeps bytes
// above 127 from being sign-extended into the upper bits where char is signed.
std::uint64_t digest_of(std::uint64_t digest, std::string_view bytes) {
    for (const char c : bytes) {
        digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return digest;
}

struct Totals {
    int updates = 0;
    std::uint64_t calls = 0;
    std::uint64_t starts = 0;
    std::uint64_t digest = digest_start;
};

// One pass over the lines of a session: every call read, checked, and handed
// to `take` with the index of its effect among `effects` (for a spawn).
template <class Take>
Totals read_calls(session::LineReader& lines, std::string_view source, std::span<const std::string_view> effects,
                  Take&& take) {
    Totals totals;
    for (;;) {
        std::optional<std::string_view> line;
        try {
            line = lines.next();
        } catch (const session::FormatError& error) {
            throw at_line(source, lines.line_number(), error.what());
        } catch (const std::system_error& error) {
            throw SessionError(std::string(source) + ": " + std::strerror(error.code().value()));
        }
        if (!line) {
            break;
        }
        // The newline is mixed in after each line so that moving a line break changes the digest:
        // "ab", "c" and "a", "bc" differ. This comes before lines without a call are skipped, so a
        // change in those is noticed as well.
        totals.digest = digest_of(digest_of(totals.digest, *line), "\n");
        std::optional<Call> call;
        std::size_t effect = 0;
        try {
            call = session::read_line(*line);
            if (!call) {
                continue;
            }
            if (call->kind == Call::Kind::spawn || call->kind == Call::Kind::start) {
                // The position in effects is what a held spawn or start is stored by, so replay
                // must look it up in the same order; Session::names_ keeps that order.
                effect = static_cast<std::size_t>(std::find(effects.begin(), effects.end(), call->name) -
                                                  effects.begin());
                if (effect == effects.size()) {
                    throw std::invalid_argument(unknown_effect_message(call->name, effects));
                }
                // Starts are numbered from 1 in the order they occur, and this count is the
                // highest number given so far. After three starts, a move of ID 3 passes the check
                // below and ID 4 is refused.
                totals.starts += call->kind == Call::Kind::start ? 1 : 0;
            }
            if ((call->kind == Call::Kind::move || call->kind == Call::Kind::stop ||
                 call->kind == Call::Kind::remove) &&
                call->instance > totals.starts) {
                throw std::invalid_argument("ID " + std::to_string(call->instance) + " names no start: " +
                                            (totals.starts == 0
                                                 ? std::string("the session has none before it")
                                                 : "the session has " + std::to_string(totals.starts) + " before it"));
            }
        } catch (const std::invalid_argument& error) {
            throw at_line(source, lines.line_number(), error.what());
        }
        // Refusing the update that reaches the largest int keeps this counter, and the int
        // counters of a replay, from overflowing. With a 32-bit int, 2147483646 updates are
        // accepted and the next one throws.
        if (call->kind == Call::Kind::update && ++totals.updates == std::numeric_limits<int>::max()) {
            throw at_line(source, lines.line_number(), "more than " + std::to_string(totals.updates - 1) + " updates");
        }
        ++totals.calls;
        take(*call, effect, lines.line_number());
    }
    return totals;
}

// The totals of the first pass over a session, which must have a call.
Totals checked(const Totals& totals, std::string_view source) {
    if (totals.calls == 0) {
        throw SessionError(std::string(source) + ": the session holds no calls");
    }
    return totals;
}

// Adds the calls of a session that cannot be read twice to `held`, refusing
// more than `limit` bytes.
class Holder {
public:
    Holder(session::CompactCalls& held, std::size_t limit, std::string_view source)
        : held_(held), limit_(limit), source_(source) {}

    void operator()(const Call& call, std::size_t effect, std::uint64_t line) {
        const std::size_t needed = held_.size_of(call, effect);
        // Written as a subtraction so that the sum cannot wrap; it cannot go below zero because a
        // call is added only after passing this test. With a limit of 100 and 96 bytes held, a
        // call of 5 bytes is refused and one of 4 fits exactly.
        if (needed > limit_ - held_.size()) {
            throw at_line(source_, line,
                          "the calls so far fill the " + std::to_string(limit_) +
                              " bytes held for a session that cannot be read twice; give it as a regular file");
        }
        if (held_.size() + needed > held_.capacity()) {
            // Doubling keeps the number of reallocations low, and the cap keeps the reservation
            // from asking for more than the limit. The first call of 5 bytes on an empty store
            // asks for 4101 bytes, or for the limit if that is smaller.
            held_.reserve(std::min(limit_, std::max(held_.capacity() * 2, held_.size() + needed + 4096)));
        }
        held_.add(call, effect);
    }

private:
    session::CompactCalls& held_;
    std::size_t limit_;
    std::string_view source_;
};

// The views point into names, which must outlive them unchanged.
std::vector<std::string_view> views(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

}  // namespace

Session::File::~File() {
    // A moved-from File is no longer an owner, so a descriptor handed from one File to another is
    // closed once.
    if (owned_) {
        ::close(fd_);
    }
}

Session read_session(const std::string& path, std::span<const std::string_view> effects, std::size_t held_limit) {
    Session session;
    session.source_ = session_source(path);
    session.names_.assign(effects.begin(), effects.end());
    const bool standard_input = path == "-";
    const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw SessionError(session.source_ + ": " + std::strerror(errno));
    }
    // Ownership is taken before anything below can throw, so a malformed session still closes its
    // file.
    session.file_read_again_ = Session::File(fd, !standard_input);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        session.file_ = std::pair{status.st_dev, status.st_ino};
        // Standard input may be a regular file that was partly consumed before this program got
        // it, so the session starts at the current offset, not at 0. If the offset cannot be had,
        // the calls are held instead.
        session.start_ = ::lseek(fd, 0, SEEK_CUR);
    }
    if (session.file_ && session.start_ >= 0) {
        // Checked now, read again to replay.
        session::LineReader lines(fd);
        const Totals totals = checked(
            read_calls(lines, session.source_, effects, [](const Call&, std::size_t, std::uint64_t) {}),
            session.source_);
        // The second pass reads no further than this, which leaves out lines appended in the
        // meantime.
        session.bytes_ = lines.bytes();
        session.digest_ = totals.digest;
        session.updates_ = totals.updates;
        session.calls_ = totals.calls;
        return session;
    }
    session::LineReader lines(fd);
    const Totals totals = checked(
        read_calls(lines, session.source_, effects, Holder(session.held_, held_limit, session.source_)),
        session.source_);
    session.updates_ = totals.updates;
    session.calls_ = totals.calls;
    // Closes the file if it was opened here and leaves descriptor -1, which is how replay_calls
    // knows to use the held calls.
    session.file_read_again_ = Session::File();
    return session;
}

Session parse_session(std::string_view text, std::string_view source, std::span<const std::string_view> effects,
                      std::size_t held_limit) {
    Session session;
    session.source_ = std::string(source);
    session.names_.assign(effects.begin(), effects.end());
    session::LineReader lines(text);
    const Totals totals = checked(
        read_calls(lines, session.source_, effects, Holder(session.held_, held_limit, session.source_)),
        session.source_);
    session.updates_ = totals.updates;
    session.calls_ = totals.calls;
    return session;
}

void Session::replay_calls(const std::function<void(const Call&)>& make) {
    const int fd = file_read_again_.fd();
    if (fd < 0) {
        held_.replay(names_, make);
        return;
    }
    if (::lseek(fd, start_, SEEK_SET) != start_) {
        throw SessionError(source_ + ": " + std::strerror(errno));
    }
    const std::vector<std::string_view> effects = views(names_);
    session::LineReader lines(fd, bytes_);
    // Calls are made while the file is being read, so a change that still parses is only found by
    // the comparison afterwards, when make has already seen the altered calls. A line that no
    // longer passes the checks throws from read_calls at once.
    const Totals totals = read_calls(lines, source_, effects,
                                     [&](const Call& call, std::size_t, std::uint64_t) { make(call); });
    if (lines.bytes() != bytes_ || totals.digest != digest_ || totals.calls != calls_) {
        throw SessionError(source_ + ": the file changed while it was replayed");
    }
}

std::string session_source(const std::string& path) {
    return path == "-" ? "standard input" : printable(path);
}

void check_replay(const Options& options, const Session& session) {
    // The picture would replace the file it is being made from: the same
    // file by any name (a link, standard output or input) is refused.
    struct stat out {};
    const int found = options.out == "-" ? ::fstat(STDOUT_FILENO, &out) : ::stat(options.out.c_str(), &out);
    // A session without a file has an empty optional here, which equals no pair, and an output
    // that does not exist yet fails the stat; neither is refused.
    if (found == 0 && session.file() == std::pair{out.st_dev, out.st_ino}) {
        throw UsageError("--out " + quoted(options.out) + " is the file the session is read from (" + session.source() +
                         ")");
    }
    if (options.every == 0) {
        return;
    }
    const int updates = session.updates();
    // An interval longer than the run would give no picture at all. Otherwise the division below
    // counts whole intervals: 10 updates with every 4 make 2 tiles.
    if (options.every > updates) {
        throw UsageError("--every " + std::to_string(options.every) + " is more than the " + std::to_string(updates) +
                         " updates of " + session.source());
    }
    if (output_format(options.out) == Format::png) {
        check_sheet_size(options, updates / options.every);
    }
}

void replay(particles::ParticleSimulation& simulation, Session& session, const Options& options, FrameSink& sink,
            Progress* progress, std::ostream* failures) {
    Camera camera(sink, options.width, options.height, options.scale_power, options.every);
    const int updates = session.updates();
    // The handle of every start so far, by its number less one.
    std::vector<particles::InstanceHandle> starts;
    const auto instance_of = [&](const Call& call, std::string_view word) {
        // The index is in range because read_calls let through only IDs of starts that came
        // earlier, and each of those has pushed its handle by now.
        const particles::InstanceHandle handle = starts[call.instance - 1];
        if (!simulation.instance_alive(handle)) {
            throw SessionError(session.source() + ": " + std::string(word) + " " + std::to_string(call.instance) +
                               ": the instance of that start has ended");
        }
        return handle;
    };
    int updated = 0;
    session.replay_calls([&](const Call& call) {
        switch (call.kind) {
        case Call::Kind::spawn:
            simulation.spawn(call.name, call.x, call.y);
            break;
        case Call::Kind::reset:
            simulation.reset();
            break;
        case Call::Kind::start:
            starts.push_back(simulation.spawn_instance(call.name, call.x, call.y));
            break;
        case Call::Kind::move:
            simulation.move_instance(instance_of(call, "move"), call.x, call.y);
            break;
        case Call::Kind::stop:
            simulation.stop_instance(instance_of(call, "stop"));
            break;
        case Call::Kind::remove:
            simulation.remove_instance(instance_of(call, "remove"));
            break;
        case Call::Kind::update:
            // Counted before the call so that a failure in the first update is reported as update
            // 1.
            ++updated;
            try {
                simulation.update(particles::Seconds(call.dt));
            } catch (const particles::InstanceFailure& failure) {
                // The frame happened without the instances that failed, as
                // it did for the program that recorded the session.
                if (failures != nullptr) {
                    *failures << "emberfx-render: " << session.source() << ": update " << updated << ": "
                              << failure.what() << '\n';
                }
            }
            // Outside the try block, so an update with failed instances still counts and its time
            // still passes; otherwise later pictures would be taken at the wrong frames.
            camera.updated(simulation, call.dt);
            if (progress != nullptr) {
                progress->frame(camera.updates(), updates);
            }
            break;
        }
    });
    if (progress != nullptr) {
        progress->finish();
    }
    camera.finish(simulation);
}

}  // namespace render
