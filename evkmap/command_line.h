#ifndef EVKMAP_COMMAND_LINE_H_
#define EVKMAP_COMMAND_LINE_H_

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What evkmap says of its own command line, beyond what CLI11 parses: help
// wrapped to the width of a terminal, and usage errors that name the word at
// fault with the nearest valid one.
namespace evkmap {

inline constexpr std::size_t kHelpWidth = 80;

// A formatter for CLI11 whose help lines are at most kHelpWidth columns.
[[nodiscard]] std::shared_ptr<CLI::Formatter> WrappingFormatter();

// `text` broken at spaces into lines of at most `width` characters, joined by
// line feeds; a word longer than that stands on a line of its own.
[[nodiscard]] std::string Wrapped(std::string_view text, std::size_t width);

// The candidate nearest to `word`: one it begins (unique), else one at most
// two edits away (the first of the nearest); empty when there is none.
[[nodiscard]] std::string Nearest(std::string_view word,
                                  const std::vector<std::string>& candidates);

// The subcommand that `words` (the program's arguments) name first, or
// nullptr.
[[nodiscard]] const CLI::App* NamedCommand(const CLI::App& app,
                                           const std::vector<std::string>& words);

// What is wrong with `words`, in a line without its line end: an unknown
// command or option named with the nearest valid one, an option given twice,
// a missing command; else CLI11's own account.
[[nodiscard]] std::string UsageProblem(const CLI::App& app, const std::vector<std::string>& words,
                                       const CLI::ParseError& error);

}  // namespace evkmap

#endif  // EVKMAP_COMMAND_LINE_H_
