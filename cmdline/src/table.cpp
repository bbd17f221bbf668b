/*
 * Splits arguments, checks the option table and lays out the usage text for the templates in the
 * header, which flatten a table into entries first. The parser has the entries checked before it
 * splits its first argument, and the check runs each name through the same split, so table and
 * command line obey one rule. The usage functions share one label per option. No state is kept
 * between calls; entries only view the table's strings, so the table must outlive them.
 */
#include <cmdline/table.h>

#include <text/quote.h>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace cmdline {

namespace {

// The widest line of the usage text, in columns.
constexpr std::size_t line_width = 79;

std::string label(const detail::Entry& entry) {
    return entry.value.empty() ? std::string(entry.name) : std::string(entry.name) + " " + std::string(entry.value);
}

}  // namespace

std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "12x" leaves `end` short and is
    // refused; a number beyond int sets `error`, and a leading '+' is not accepted.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int whole_number(std::string_view name, std::string_view text, Range range) {
    const std::optional<int> value = whole_number(text);
    if (!value) {
        throw UsageError(std::string(name) + ": not a whole number: " + text::quoted(text));
    }
    if (*value < range.min || *value > range.max) {
        throw UsageError(std::string(name) + " must be from " + std::to_string(range.min) + " to " +
                         std::to_string(range.max) + ", not " + std::to_string(*value));
    }
    return *value;
}

namespace detail {

Argument split(std::string_view arg) {
    Argument result;
    result.option = arg.starts_with('-') && arg != "-";
    result.name = arg;
    // Only the first '=' counts: "--record=a=b" gives the value "a=b". "--record=" gives a value
    // that is present but empty, so the parser does not take the next argument instead. An operand
    // such as "a=b" stays whole.
    if (const std::size_t equals = arg.find('='); result.option && equals != arg.npos) {
        result.name = arg.substr(0, equals);
        result.value = arg.substr(equals + 1);
    }
    return result;
}

void check_entries(std::span<const Entry> entries) {
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        const Argument as_given = split(entry->name);
        // A name containing '=' could never match, since splitting would cut it there.
        if (!as_given.option || as_given.value) {
            throw std::logic_error("the option " + std::string(entry->name) + " would not be taken for one");
        }
        if (std::any_of(entries.begin(), entry, [&](const Entry& before) { return before.name == entry->name; })) {
            throw std::logic_error("the option " + std::string(entry->name) + " is in the table twice");
        }
    }
}

std::string unknown_option(std::string_view name) {
    return "unknown option " + text::quoted(name);
}

std::string unexpected_argument(std::string_view arg) {
    return "unexpected argument " + text::quoted(arg);
}

std::string list(std::span<const Entry> entries) {
    std::size_t widest = 0;
    for (const Entry& entry : entries) {
        widest = std::max(widest, label(entry).size());
    }
    // Two columns of indent and one of gap: with "--record FILE" (13) the widest label,
    // descriptions start after 16 columns.
    const std::size_t column = 2 + widest + 1;
    std::string text;
    for (const Entry& entry : entries) {
        std::string line = "  " + label(entry);
        std::string_view words = entry.help;
        while (!words.empty()) {
            const std::size_t space = words.find(' ');
            const std::string_view word = words.substr(0, space);
            words = space == words.npos ? std::string_view() : words.substr(space + 1);
            // Runs of spaces in a description count as one.
            if (word.empty()) {
                continue;
            }
            // A line longer than `column` already holds a word, so the first word is placed
            // whatever its length. The 1 is the space before the word.
            if (line.size() > column && line.size() + 1 + word.size() > line_width) {
                text += line + "\n";
                line.clear();
            }
            if (line.size() < column) {
                line.resize(column, ' ');
            } else {
                line += ' ';
            }
            line += word;
        }
        // Writes the last line, or the bare label when the description is empty.
        text += line + "\n";
    }
    return text;
}

std::string synopsis(std::span<const Entry> entries) {
    std::string alone;
    std::string others;
    for (const Entry& entry : entries) {
        if (entry.alone) {
            alone += (alone.empty() ? "" : " | ") + label(entry);
        } else {
            others += (others.empty() ? "[" : " [") + label(entry) + "]" + (entry.repeat == Repeat::added ? "..." : "");
        }
    }
    // The outer brackets only group alternatives, so they are dropped when no option stands alone.
    if (alone.empty()) {
        return others;
    }
    return "[" + alone + (others.empty() ? "" : " | " + others) + "]";
}

}  // namespace detail

}  // namespace cmdline
