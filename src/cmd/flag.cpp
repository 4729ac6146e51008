/*
 * Binds named flags to variables of the caller, fills them from an argument list and renders the
 * help's flag list. A definition writes the default into the variable and records a pointer to it
 * under the flag's name; parsing finds the name and writes through that pointer, so definitions
 * come first. Arguments are consumed from the left, and those remaining become the positional
 * ones.
 */
#include "cmd/flag.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"

namespace vorlo::cmd {

bool ParseBool(std::string_view text, bool* out) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The comma operator stores the value and then returns true; the return value reports success,
    // not the parsed boolean.
    if (text == t) return *out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return *out = false, true;
  }
  // The target is left untouched on failure.
  return false;
}

void FlagSet::Bool(bool* target, std::string_view name, bool value, std::string_view usage) {
  *target = value;
  // Exactly one of the two pointers is set, and parsing and help tell the flag's kind by it.
  // Defining a name again replaces the earlier entry.
  flags_[std::string(name)] = Flag{target, nullptr, std::string(usage), ""};
}

void FlagSet::String(std::string* target, std::string_view name, std::string value,
                     std::string_view usage) {
  flags_[std::string(name)] = Flag{nullptr, target, std::string(usage), value};
  *target = std::move(value);
}

std::string FlagSet::Defaults() const {
  struct Line {
    std::string head, text;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const auto& [name, flag] : flags_) {
    std::string head = "  --" + name;
    std::string text = flag.usage;
    if (flag.text != nullptr) {
      std::string value = "VALUE";
      size_t open = text.find('`');
      // Without a second back quote, close stays npos and the usage is printed unchanged with the
      // name VALUE.
      size_t close = open == std::string::npos ? open : text.find('`', open + 1);
      if (close != std::string::npos) {
        value = text.substr(open + 1, close - open - 1);
        // The closing quote goes first, since erasing the opening one would shift its index: in
        // "the `TZ`" they stand at 4 and 7.
        text.erase(close, 1);
        text.erase(open, 1);
      }
      head += " " + value;
      if (!flag.initial.empty()) text += fmt::format(" (default {})", flag.initial);
    }
    width = std::max(width, head.size());
    lines.push_back(Line{std::move(head), std::move(text)});
  }
  std::string out;
  for (const Line& l : lines) {
    out += fmt::format("{:<{}}  {}\n", l.head, width, l.text);
  }
  return out;
}

void FlagSet::Parse(std::span<const std::string> args) {
  size_t i = 0;
  while (i < args.size() && ParseOne(args, i)) {
  }
  // Not reached when parsing throws, so args_ then keeps its earlier content.
  args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

bool FlagSet::ParseOne(std::span<const std::string> args, size_t& i) {
  const std::string& arg = args[i];
  // An empty argument or a lone "-" is positional.
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the flags and is consumed
      ++i;
      return false;
    }
  }
  std::string_view name = std::string_view(arg).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    throw Error(fmt::format("bad flag syntax: {}", arg));
  }
  // From here i points at the following argument, which a text flag may take as its value.
  ++i;
  std::optional<std::string_view> value;
  // Only the first "=" splits, so "out=a=b" gives the value "a=b". The value is cut before name is
  // shortened.
  if (size_t eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "help" || name == "h") throw Error(kErrHelp);
    throw Error(fmt::format("flag provided but not defined: -{}", name));
  }
  const Flag& flag = it->second;
  if (flag.boolean != nullptr) {
    if (!value) {
      *flag.boolean = true;
    } else if (!ParseBool(*value, flag.boolean)) {
      throw Error(fmt::format("invalid boolean value {} for -{}: parse error", Quote(*value), name));
    }
    return true;
  }
  if (!value) {
    if (i >= args.size()) throw Error(fmt::format("flag needs an argument: -{}", name));
    value = args[i++];
  }
  *flag.text = std::string(*value);
  return true;
}

}  // namespace vorlo::cmd
