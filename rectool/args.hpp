// Command-line words of one subcommand: file names and options, in any order. An option is
// "--name VALUE", "--name=VALUE", a flag "--name", or the one-letter "-o VALUE"; "--" ends the
// options.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rectool {

struct OptionRule {
  std::string_view name; // as typed, "-o" or "--scale"
  bool takes_value;
};

struct Args {
  std::vector<std::string> files;
  std::map<std::string, std::string, std::less<>> values; // options given, flags with ""

  bool has(std::string_view name) const { return values.find(name) != values.end(); }
  const std::string *value(std::string_view name) const;
};

// Sorts the words into files and the options that the command accepts; false after one line
// that names the word it cannot take.
bool parse_args(std::string_view command, std::span<char *const> words,
                std::span<const OptionRule> accepted, Args &out);

// A whole decimal number from lo to hi; false after one line naming the option.
bool int_option(const Args &args, std::string_view name, int lo, int hi, int &out);

// A decimal number with no sign, spaces or other characters.
bool parse_decimal(std::string_view text, long long max, long long &out);

} // namespace rectool
