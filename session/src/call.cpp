/*
 * Turns calls into lines of text and such lines back into calls. The append functions each add one
 * finished line to the caller's string, and append_line picks among them by the call's kind. In
 * the other direction read_line drops what is no call, checks the line as a whole, splits it into
 * fields and hands each field to a strict parser, so that a line gives a complete call, nothing,
 * or a FormatError quoting the text refused. Nothing is kept between lines: whether an instance
 * was ever started is not checked here.
 */
#include <session/call.h>
#include <text/non_ascii.h>
#include <text/quote.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace session {

namespace {

// Shared by spawn and start, which differ in their first word alone. Blanks in the name have to be
// escaped, because fields_of would otherwise cut the name in two and the field count would no
// longer be 4.
void append_named(std::string& line, std::string_view word, std::string_view name, float x, float y) {
    line += word;
    line += ' ';
    // A byte that is not a visible ASCII character, and the backslash, as
    // \xHH: the name stays one field of plain ASCII whatever it holds.
    text::append_escaped(line, name, " ");
    line += ' ';
    append_float(line, x);
    line += ' ';
    append_float(line, y);
    line += '\n';
}

// Leaves the line open: the caller adds the coordinates, if the call has them, and the '\n'.
void append_instance(std::string& line, std::string_view word, std::uint64_t instance) {
    line += word;
    line += ' ';
    line += std::to_string(instance);
}

}  // namespace

void append_spawn(std::string& line, std::string_view name, float x, float y) {
    append_named(line, "spawn", name, x, y);
}

void append_start(std::string& line, std::string_view name, float x, float y) {
    append_named(line, "start", name, x, y);
}

void append_move(std::string& line, std::uint64_t instance, float x, float y) {
    append_instance(line, "move", instance);
    line += ' ';
    append_float(line, x);
    line += ' ';
    append_float(line, y);
    line += '\n';
}

void append_stop(std::string& line, std::uint64_t instance) {
    append_instance(line, "stop", instance);
    line += '\n';
}

void append_remove(std::string& line, std::uint64_t instance) {
    append_instance(line, "remove", instance);
    line += '\n';
}

void append_reset(std::string& text) {
    text += "reset\n";
}

void append_update(std::string& text, float dt) {
    text += "update ";
    append_float(text, dt);
    text += '\n';
}

// Reads just the fields that belong to the call's kind; whatever the others hold does not reach
// the text.
void append_line(std::string& text, const Call& call) {
    switch (call.kind) {
    case Call::Kind::spawn:
        append_spawn(text, call.name, call.x, call.y);
        break;
    case Call::Kind::reset:
        append_reset(text);
        break;
    case Call::Kind::update:
        append_update(text, call.dt);
        break;
    case Call::Kind::start:
        append_start(text, call.name, call.x, call.y);
        break;
    case Call::Kind::move:
        append_move(text, call.instance, call.x, call.y);
        break;
    case Call::Kind::stop:
        append_stop(text, call.instance);
        break;
    case Call::Kind::remove:
        append_remove(text, call.instance);
        break;
    }
}

// The kind is tested first, so the value counts only when the text was a number. NaN fails the
// comparisons and is refused, while a negative zero passes, being equal to 0.
bool is_time_step(const FloatRead& read) noexcept {
    return read.kind == FloatText::number && read.value >= 0.0f && read.value <= max_time_step;
}

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The fields of a line that neither starts nor ends with a blank.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    // Each round starts on the first byte of a field, which is why the line may not start with a
    // blank. A run of blanks is one separator: "stop  12" gives "stop" and "12", with no empty
    // field between. The fields are views into the line and live no longer than its bytes.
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

// Takes both cases, and gives -1 for anything else so that the caller can tell a bad digit from
// the digit 0.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The name a spawn's or start's field writes: \xHH is the byte HH.
std::string name_of(std::string_view word, std::string_view field) {
    std::string name;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            name += field[i];
            continue;
        }
        // The bound makes sure that both digits lie inside the field before either is read. An
        // escape cut short, such as \x4 at the end, gives -1 here and is refused below like a
        // wrong digit.
        const int high = i + 3 < field.size() && field[i + 1] == 'x' ? hex_digit(field[i + 2]) : -1;
        const int low = high >= 0 ? hex_digit(field[i + 3]) : -1;
        if (low < 0) {
            throw FormatError(std::string(word) +
                              ": a backslash in a name starts \\xHH, a byte in hexadecimal: " + text::quoted(field));
        }
        // For \x20 high is 2 and low is 0, which makes byte 32, a space. Skipping 3 more
        // characters, with the loop's own step, passes the whole escape.
        name += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return name;
}

// The word serves only to name the call in the messages.
float coordinate(std::string_view word, std::string_view text) {
    const std::string call(word);
    const FloatRead read = read_float(text);
    if (read.kind == FloatText::malformed) {
        throw FormatError(call + ": not a number: " + text::quoted(text));
    }
    if (read.kind == FloatText::out_of_range) {
        throw FormatError(call + ": out of the range of a float: " + text::quoted(text));
    }
    // read_float takes infinities and NaN as numbers, so they have to be turned away separately.
    if (!std::isfinite(read.value)) {
        throw FormatError(call + ": X and Y must be finite, not " + text::quoted(text));
    }
    return read.value;
}

// The number of a start: decimal digits without a leading 0, at most 2^64 - 1.
std::uint64_t start_number(std::string_view word, std::string_view text) {
    std::uint64_t value = 0;
    // Starts are counted from 1, so refusing a leading 0 also refuses "0" itself, and each number
    // has a single spelling.
    bool good = !text.empty() && text.front() != '0';
    for (const char c : text) {
        if (!good) {
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: value * 10 + digit fits exactly when value is at
        // most (max - digit) / 10. After 1844674407370955161 a 5 is taken, giving the largest
        // number, and a 6 is refused. A character below '0' wraps digit to a huge value, but the
        // range test on c already makes the result false.
        good = c >= '0' && c <= '9' && value <= (std::numeric_limits<std::uint64_t>::max() - digit) / 10;
        // May wrap when the digit was refused; that does no harm, as the value is then thrown away
        // with the exception.
        value = value * 10 + digit;
    }
    if (!good) {
        throw FormatError(std::string(word) +
                          ": ID must be the number of a start, a whole number from 1 to 18446744073709551615 "
                          "written without a leading 0, not " +
                          text::quoted(text));
    }
    return value;
}

}  // namespace

std::optional<Call> read_line(std::string_view line) {
    // Lets files with "\r\n" line ends read the same; one '\r' is dropped, and a line of nothing
    // else counts as empty.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    // Comes before the ASCII check, so a comment may hold bytes that a call may not.
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    // Effect names and numbers are ASCII: anything else is named, so that an
    // invisible character is not mistaken for the word it sticks to.
    if (const std::optional<text::NonAscii> found = text::first_non_ascii(line)) {
        // The offset counts from 0, the message from 1.
        throw FormatError(found->what + " at byte " + std::to_string(found->at + 1) + " of " + text::quoted(line) +
                          ": calls are plain ASCII");
    }
    // The line is not empty here, so front() and back() are valid. Refusing blanks at both ends is
    // what fields_of relies on, and it also turns away a line made of blanks alone.
    if (blank(line.front())) {
        throw FormatError("the line starts with a blank");
    }
    if (blank(line.back())) {
        throw FormatError("the line ends with a blank");
    }
    const std::vector<std::string_view> fields = fields_of(line);
    // There is at least one field, since the line is not empty and starts with a non-blank.
    const std::string_view word = fields[0];
    // Has to run before fields[1] and later ones are used, as it is what guarantees that they
    // exist.
    const auto expect_fields = [&](std::size_t count, std::string_view form) {
        if (fields.size() != count) {
            throw FormatError("expected " + std::string(form) + ", not " + text::quoted(line));
        }
    };

    // Fields that the kind does not use stay at their defaults, which CompactCalls::replay()
    // reproduces.
    Call call;
    if (word == "spawn" || word == "start") {
        expect_fields(4, word == "spawn" ? "spawn NAME X Y" : "start NAME X Y");
        call.kind = word == "spawn" ? Call::Kind::spawn : Call::Kind::start;
        call.name = name_of(word, fields[1]);
        call.x = coordinate(word, fields[2]);
        call.y = coordinate(word, fields[3]);
    } else if (word == "move") {
        expect_fields(4, "move ID X Y");
        call.kind = Call::Kind::move;
        call.instance = start_number(word, fields[1]);
        call.x = coordinate(word, fields[2]);
        call.y = coordinate(word, fields[3]);
    } else if (word == "stop" || word == "remove") {
        expect_fields(2, word == "stop" ? "stop ID" : "remove ID");
        call.kind = word == "stop" ? Call::Kind::stop : Call::Kind::remove;
        call.instance = start_number(word, fields[1]);
    } else if (word == "reset") {
        expect_fields(1, "reset alone");
        call.kind = Call::Kind::reset;
    } else if (word == "update") {
        expect_fields(2, "update DT");
        call.kind = Call::Kind::update;
        const FloatRead read = read_float(fields[1]);
        if (read.kind == FloatText::malformed) {
            throw FormatError("update: not a number: " + text::quoted(fields[1]));
        }
        // Also catches numbers too large for a float, since is_time_step accepts no kind but
        // number.
        if (!is_time_step(read)) {
            throw FormatError("update: DT must be from 0 to 1 seconds, not " + text::quoted(fields[1]));
        }
        call.dt = read.value;
    } else {
        throw FormatError("unknown call " + text::quoted(word) +
                          " (the calls are spawn, reset, update, start, move, stop and remove)");
    }
    return call;
}

}  // namespace session
