#pragma once
// A program's command line as one table: each option's name, the name of
// its value, what the usage text says of it and what taking it does. The
// parser and the usage's list of options are both made from the table, so
// that each option is named once, and a limit that its description states
// is the one its check uses.
//
// The grammar: an argument that starts with '-' (but "-" itself) is an
// option; an option with a value takes it after '=' or as the next
// argument, whatever that is; any other argument is an operand.

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// A command line that the program refuses. The message is one line that
// says what is wrong.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What an option given again does.
enum class Repeat {
    last,     // taken again: the last one wins
    added,    // taken again: each adds its value (the synopsis shows "...")
    refused,  // refused: "NAME is given twice"
};

template <class Args>
struct Option {
    std::string_view name;   // "--record"
    std::string_view value;  // what the usage calls its value ("FILE"); empty: it takes none
    std::string help;        // its description in the usage, one paragraph
    // Takes the option into `args`; `value` is empty for an option without
    // one. Throws UsageError for a value it refuses, naming the option by
    // `name`.
    void (*take)(Args& args, std::string_view name, std::string_view value) = nullptr;
    Repeat repeat = Repeat::last;
    // Given with any other argument: "NAME takes no other argument".
    bool alone = false;
};

template <class Args>
struct Table {
    std::vector<Option<Args>> options;
    // Takes an operand; without one an operand is refused, "unexpected
    // argument 'ARG'".
    void (*operand)(Args& args, std::string_view arg) = nullptr;
    // What an option given without its value is said to need: "a value"
    // gives "--frames needs a value"; empty, the value's name with "a":
    // "--record needs a FILE".
    std::string_view needs = {};
};

// `text` as a whole number, or nothing: decimal digits with an optional
// '-', within the range of int.
std::optional<int> whole_number(std::string_view text);

// The inclusive range of a whole-number value.
struct Range {
    int min;
    int max;
};

// The value `text` of the option `name` as a whole number in `range`.
// Throws UsageError "NAME: not a whole number: 'TEXT'" or "NAME must be
// from MIN to MAX, not VALUE".
int whole_number(std::string_view name, std::string_view text, Range range);

namespace detail {

// An option's name and what the usage shows of it.
struct Entry {
    std::string_view name;
    std::string_view value;
    std::string_view help;
    Repeat repeat;
    bool alone;
};

// The argument, split at its first '=' when it is an option.
struct Argument {
    bool option = false;
    std::string_view name;
    std::optional<std::string_view> value;
};

Argument split(std::string_view arg);

// Throws std::logic_error when the table names an option twice or names
// one that the grammar would not take for an option.
void check_entries(std::span<const Entry> entries);

std::string unknown_option(std::string_view name);
std::string unexpected_argument(std::string_view arg);

std::string list(std::span<const Entry> entries);
std::string synopsis(std::span<const Entry> entries);

template <class Args>
std::vector<Entry> entries(const Table<Args>& table) {
    std::vector<Entry> result;
    result.reserve(table.options.size());
    for (const Option<Args>& option : table.options) {
        result.push_back({option.name, option.value, option.help, option.repeat, option.alone});
    }
    return result;
}

}  // namespace detail

// Parses `args` (the arguments after the program's name) into `into`,
// option by option in the order given. Throws UsageError.
template <class Args>
void parse(const Table<Args>& table, std::span<const std::string_view> args, Args& into) {
    detail::check_entries(detail::entries(table));
    std::vector<bool> given(table.options.size());
    const Option<Args>* alone = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const detail::Argument arg = detail::split(args[i]);
        if (!arg.option) {
            if (table.operand == nullptr) {
                throw UsageError(detail::unexpected_argument(args[i]));
            }
            table.operand(into, args[i]);
            continue;
        }
        std::size_t found = 0;
        while (found < table.options.size() && table.options[found].name != arg.name) {
            ++found;
        }
        if (found == table.options.size() || (table.options[found].value.empty() && arg.value)) {
            throw UsageError(detail::unknown_option(arg.name));
        }
        const Option<Args>& option = table.options[found];
        std::optional<std::string_view> value = arg.value;
        if (!option.value.empty() && !value) {
            if (i + 1 == args.size()) {
                throw UsageError(std::string(option.name) + " needs " +
                                 (table.needs.empty() ? "a " + std::string(option.value) : std::string(table.needs)));
            }
            value = args[++i];
        }
        if (given[found] && option.repeat == Repeat::refused) {
            throw UsageError(std::string(option.name) + " is given twice");
        }
        given[found] = true;
        if (option.alone) {
            alone = &option;
        }
        option.take(into, option.name, value.value_or(std::string_view()));
    }
    if (alone != nullptr && args.size() > 1) {
        throw UsageError(std::string(alone->name) + " takes no other argument");
    }
}

// The options of the usage text, one entry each: "  NAME VALUE" and its
// description beside it, wrapped to lines of at most 79 columns.
template <class Args>
std::string list(const Table<Args>& table) {
    return detail::list(detail::entries(table));
}

// The options as a synopsis: "[--help | [--record FILE] [--effects FILE]...]",
// the options that stand alone first.
template <class Args>
std::string synopsis(const Table<Args>& table) {
    return detail::synopsis(detail::entries(table));
}

}  // namespace cmdline
