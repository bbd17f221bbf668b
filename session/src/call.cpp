#include <session/call.h>
#include <text/non_ascii.h>
#include <text/quote.h>

#include <cmath>
#include <vector>

namespace session {

void append_spawn(std::string& line, std::string_view name, float x, float y) {
    line += "spawn ";
    // A byte that is not a visible ASCII character, and the backslash, as
    // \xHH: the name stays one field of plain ASCII whatever it holds.
    text::append_escaped(line, name, " ");
    line += ' ';
    append_float(line, x);
    line += ' ';
    append_float(line, y);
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
    }
}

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

// The name a spawn's field writes: \xHH is the byte HH.
std::string name_of(std::string_view field) {
    std::string name;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            name += field[i];
            continue;
        }
        const int high = i + 3 < field.size() && field[i + 1] == 'x' ? hex_digit(field[i + 2]) : -1;
        const int low = high >= 0 ? hex_digit(field[i + 3]) : -1;
        if (low < 0) {
            throw FormatError("spawn: a backslash in a name starts \\xHH, a byte in hexadecimal: " +
                              text::quoted(field));
        }
        name += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return name;
}

float coordinate(std::string_view text) {
    const FloatRead read = read_float(text);
    if (read.kind == FloatText::malformed) {
        throw FormatError("spawn: not a number: " + text::quoted(text));
    }
    if (read.kind == FloatText::out_of_range) {
        throw FormatError("spawn: out of the range of a float: " + text::quoted(text));
    }
    if (!std::isfinite(read.value)) {
        throw FormatError("spawn: X and Y must be finite, not " + text::quoted(text));
    }
    return read.value;
}

}  // namespace

std::optional<Call> read_line(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    // Effect names and numbers are ASCII: anything else is named, so that an
    // invisible character is not mistaken for the word it sticks to.
    if (const std::optional<text::NonAscii> found = text::first_non_ascii(line)) {
        throw FormatError(found->what + " at byte " + std::to_string(found->at + 1) + " of " + text::quoted(line) +
                          ": calls are plain ASCII");
    }
    if (blank(line.front())) {
        throw FormatError("the line starts with a blank");
    }
    if (blank(line.back())) {
        throw FormatError("the line ends with a blank");
    }
    const std::vector<std::string_view> fields = fields_of(line);
    const std::string_view word = fields[0];
    const auto expect_fields = [&](std::size_t count, std::string_view form) {
        if (fields.size() != count) {
            throw FormatError("expected " + std::string(form) + ", not " + text::quoted(line));
        }
    };

    Call call;
    if (word == "spawn") {
        expect_fields(4, "spawn NAME X Y");
        call.kind = Call::Kind::spawn;
        call.name = name_of(fields[1]);
        call.x = coordinate(fields[2]);
        call.y = coordinate(fields[3]);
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
        if (!is_time_step(read)) {
            throw FormatError("update: DT must be from 0 to 1 seconds, not " + text::quoted(fields[1]));
        }
        call.dt = read.value;
    } else {
        throw FormatError("unknown call " + text::quoted(word) + " (the calls are spawn, reset and update)");
    }
    return call;
}

}  // namespace session
