// Command-line flags in the style of Go's flag package, which the commands' syntax follows:
// "-name" or "--name", a value as "-name=value" or as the next argument, booleans without a
// separate argument ("-check", "-check=false"), flags before the positional arguments, "--"
// ending the flags. A FlagSet reports problems as errors and never prints or exits by itself.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::cmd {

// "-h" or "-help" was given and the set defines no such flag.
inline constexpr Sentinel kErrHelp{"flag: help requested"};

class FlagSet {
 public:
  // `name` is the set's name, for the caller's messages.
  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defines a flag that stores its value in `*target`, which starts at `value` and must
  // outlive Parse. `usage` is the flag's line in Defaults; in a text flag's usage a word in
  // back quotes names the value ("the output `FILE`" prints as "--out FILE").
  void Bool(bool* target, std::string_view name, bool value, std::string_view usage);
  void String(std::string* target, std::string_view name, std::string value,
              std::string_view usage);

  // Parses `args` (without the command words). Throws an Error whose text is the parser's
  // diagnostic: "flag provided but not defined: -x", "flag needs an argument: -x",
  // "invalid boolean value \"x\" for -x: parse error", "bad flag syntax: ---x", or kErrHelp.
  // Flags given before the error keep their values.
  void Parse(std::span<const std::string> args);

  // One line per flag in name order, "  --name VALUE" padded to a column, then the usage
  // (back quotes dropped) and a text flag's non-empty default as "(default x)". Empty without
  // flags.
  std::string Defaults() const;

  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return args_; }
  const std::string& name() const { return name_; }

 private:
  struct Flag {
    bool* boolean = nullptr;
    std::string* text = nullptr;
    std::string usage;
    std::string initial;  // a text flag's default
  };
  // Parses one flag at args[i]; returns false at the first positional argument or after
  // "--". Advances i past the flag and its value.
  bool ParseOne(std::span<const std::string> args, size_t& i);

  std::string name_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> args_;
};

// Go's strconv.ParseBool: "1", "t", "T", "TRUE", "true", "True" and their false forms.
bool ParseBool(std::string_view text, bool* out);

}  // namespace vorlo::cmd
