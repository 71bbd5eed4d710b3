/*
 * Sorts a subcommand's words into file names and option values in one left-to-right pass, then
 * reads whole numbers back out of those values. parse_args refuses an option that no rule accepts,
 * so the map holds only names the command knows. int_option goes through Args::value and
 * parse_decimal and leaves its output alone when the option is absent, so callers set the default
 * first.
 */
#include "args.hpp"

#include "failure.hpp"

namespace rectool {

const std::string *Args::value(std::string_view name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

namespace {

const OptionRule *find_option(std::span<const OptionRule> accepted, std::string_view name) {
  for (const OptionRule &rule : accepted)
    if (rule.name == name)
      return &rule;
  return nullptr;
}

} // namespace

bool parse_args(std::string_view command, std::span<char *const> words,
                std::span<const OptionRule> accepted, Args &out) {
  std::string what = "rectool " + std::string(command);
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    // An empty word and a lone "-" are shorter than two characters and so count as files.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      out.files.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = word;
    std::string_view inline_value;
    bool has_inline = false;
    // Only a "--" word is split, at its first "=": "--name=a=b" gives the value "a=b".
    if (std::size_t eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
      name = word.substr(0, eq);
      inline_value = word.substr(eq + 1);
      has_inline = true;
    }
    const OptionRule *rule = find_option(accepted, name);
    if (!rule) {
      fail(what, "unknown option %.*s", static_cast<int>(name.size()), name.data());
      return false;
    }
    if (!rule->takes_value) {
      if (has_inline) {
        fail(what, "option %.*s takes no value", static_cast<int>(name.size()), name.data());
        return false;
      }
      out.values[std::string(name)] = "";
      continue;
    }
    if (!has_inline) {
      if (i + 1 == words.size()) {
        fail(what, "option %.*s needs a value", static_cast<int>(name.size()), name.data());
        return false;
      }
      // The next word is taken whatever it looks like, even "--" or another option.
      inline_value = words[++i];
    }
    // An option given twice keeps its last value.
    out.values[std::string(name)] = std::string(inline_value);
  }
  return true;
}

bool parse_decimal(std::string_view text, long long max, long long &out) {
  // Eighteen digits at most, leading zeros included, keep value below 10^18, so the sum cannot
  // overflow a long long.
  if (text.empty() || text.size() > 18)
    return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  if (value > max)
    return false;
  out = value;
  return true;
}

bool int_option(const Args &args, std::string_view name, int lo, int hi, int &out) {
  const std::string *text = args.value(name);
  if (!text)
    return true;
  long long value = 0;
  if (!parse_decimal(*text, hi, value) || value < lo) {
    fail("rectool", "option %.*s takes a whole number from %d to %d, not \"%s\"",
         static_cast<int>(name.size()), name.data(), lo, hi, text->c_str());
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

} // namespace rectool
