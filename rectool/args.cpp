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

bool refuse(std::string_view command, const std::string &text) {
  report_note(std::string(command), text);
  return false;
}

} // namespace

bool parse_args(std::string_view command, std::span<char *const> words,
                std::span<const OptionRule> accepted, Args &out) {
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (options_ended || word.size() < 2 || word[0] != '-') {
      out.files.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::size_t equals = word.find('=');
    std::string name(word.substr(0, equals));
    const OptionRule *rule = find_option(accepted, name);
    if (!rule)
      return refuse(command, "unknown option \"" + std::string(word) + "\"");
    std::string value;
    if (equals != std::string_view::npos) {
      if (!rule->takes_value)
        return refuse(command, name + " takes no value");
      value = word.substr(equals + 1);
    } else if (rule->takes_value) {
      if (i + 1 == words.size())
        return refuse(command, name + " needs a value");
      value = words[++i];
    }
    out.values[name] = value;
  }
  return true;
}

bool parse_decimal(std::string_view text, long long max, long long &out) {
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
    fail(std::string(name), "takes a whole number from %d to %d, not \"%s\"", lo, hi,
         text->c_str());
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

} // namespace rectool
