#include "evkmap/command_line.h"

#include <algorithm>
#include <sstream>

namespace evkmap {
namespace {

// Help in lines of at most kHelpWidth columns: CLI11 puts a description
// beside the names of what it describes, from column_width on, and goes on
// at that column after each line feed of it.
class Wrapping final : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    const std::string description = app->get_description();
    return description.empty() ? "" : Wrapped(description, kHelpWidth) + "\n\n";
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             Wrapped(sub->get_description(), DescriptionWidth()),
                             get_column_width());
    return out.str();
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(CLI::Formatter::make_option_desc(option), DescriptionWidth());
  }

 private:
  std::size_t DescriptionWidth() const { return kHelpWidth - get_column_width(); }
};

// The edits (insertions, deletions, replacements) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Every name that `command` takes on its command line: its options' long and
// short names with their dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

std::string WithSuggestion(std::string text, const std::string& nearest) {
  if (!nearest.empty()) text += "; did you mean " + Quoted(nearest) + "?";
  return text;
}

// The words after the command (or all of them, without one), as typed.
std::vector<std::string> WordsOf(const CLI::App* command, const std::vector<std::string>& words) {
  if (command == nullptr) return words;
  const auto at = std::find(words.begin(), words.end(), command->get_name());
  return at == words.end() ? words : std::vector<std::string>(at + 1, words.end());
}

// The name of an option word ("--scale=2" names "--scale"); empty for what is
// no option: a value, "-" (the standard stream) and everything after "--".
std::vector<std::string> OptionWords(const std::vector<std::string>& words) {
  std::vector<std::string> options;
  for (const std::string& word : words) {
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;
    options.push_back(word.substr(0, word.find('=')));
  }
  return options;
}

// The nearest option: for a letter of its own ("-v"), the one long option
// that begins with it, as many programs have it, and else none (every
// other letter is as near, so "-q" is not taken for "-h"); else the nearest
// name.
std::string NearestOption(const std::string& option, const std::vector<std::string>& known) {
  if (option.size() == 2 && option[1] != '-') {
    std::vector<std::string> long_ones;
    for (const std::string& name : known) {
      if (name.size() > 3 && name.starts_with("--") && name[2] == option[1])
        long_ones.push_back(name);
    }
    return long_ones.size() == 1 ? long_ones.front() : std::string();
  }
  return Nearest(option, known);
}

}  // namespace

std::shared_ptr<CLI::Formatter> WrappingFormatter() { return std::make_shared<Wrapping>(); }

std::string Wrapped(std::string_view text, std::size_t width) {
  std::string wrapped;
  std::size_t line = 0;  // characters on the current line
  std::size_t start = 0;
  while (start < text.size()) {
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    if (text[start] == '\n') {
      wrapped += '\n';
      line = 0;
      ++start;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (line > 0 && line + 1 + word.size() > width) {
      wrapped += '\n';
      line = 0;
    } else if (line > 0) {
      wrapped += ' ';
      ++line;
    }
    wrapped += word;
    line += word.size();
    start = end;
  }
  return wrapped;
}

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  std::string begun;
  int begun_count = 0;
  for (const std::string& candidate : candidates) {
    if (word.size() >= 2 && candidate.starts_with(word)) {
      begun = candidate;
      ++begun_count;
    }
  }
  if (begun_count == 1) return begun;
  std::string nearest;
  std::size_t best = 3;  // at most two edits
  for (const std::string& candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    if (distance < best && distance < candidate.size()) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

const CLI::App* NamedCommand(const CLI::App& app, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") return nullptr;
    if (!word.empty() && word[0] == '-') continue;
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == word) return sub;
    }
    return nullptr;  // the first plain word names no command
  }
  return nullptr;
}

std::string UsageProblem(const CLI::App& app, const std::vector<std::string>& words,
                         const CLI::ParseError& error) {
  const CLI::App* command = NamedCommand(app, words);
  const std::vector<std::string> own = WordsOf(command, words);
  // An option the command does not have (the program's own count for every
  // command: --help, --version).
  std::vector<std::string> known = OptionNames(app);
  if (command != nullptr) {
    const std::vector<std::string> its = OptionNames(*command);
    known.insert(known.end(), its.begin(), its.end());
  }
  for (const std::string& option : OptionWords(own)) {
    if (std::find(known.begin(), known.end(), option) == known.end()) {
      return WithSuggestion("unknown option " + Quoted(option), NearestOption(option, known));
    }
  }
  if (command == nullptr) {
    const auto plain = std::find_if(words.begin(), words.end(), [](const std::string& word) {
      return word.empty() || word[0] != '-';
    });
    if (plain == words.end()) return "a command is required";
    return WithSuggestion("unknown command " + Quoted(*plain), Nearest(*plain, CommandNames(app)));
  }
  // An option that takes one value, given more than once.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::vector<std::string> given = OptionWords(own);
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_type_size() == 0) continue;  // a flag
      const auto times = std::count_if(given.begin(), given.end(), [option](const std::string& w) {
        return option->check_name(w);
      });
      if (times > 1) {
        return "option " + Quoted(option->get_name()) + " given more than once; it takes one value";
      }
    }
  }
  // Words beyond what the command takes, as typed (CLI11 names them in the
  // order it took them, last first).
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::string what = error.what();
    std::vector<std::string> extras;
    std::istringstream listed(what.substr(what.find(':') + 1));
    for (std::string word; listed >> word;) extras.insert(extras.begin(), word);
    std::string named;
    for (const std::string& extra : extras) named += (named.empty() ? "" : " ") + Quoted(extra);
    return (extras.size() == 1 ? "unexpected argument " : "unexpected arguments ") + named;
  }
  return error.what();
}

}  // namespace evkmap
