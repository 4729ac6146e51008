#include "cmd/flag.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace vorlo::cmd {

bool ParseBool(std::string_view text, bool* out) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return *out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return *out = false, true;
  }
  return false;
}

void FlagSet::Bool(bool* target, std::string_view name, bool value, std::string_view) {
  *target = value;
  flags_[std::string(name)] = Flag{target, nullptr};
}

void FlagSet::String(std::string* target, std::string_view name, std::string value,
                     std::string_view) {
  *target = std::move(value);
  flags_[std::string(name)] = Flag{nullptr, target};
}

void FlagSet::Parse(std::span<const std::string> args) {
  size_t i = 0;
  while (i < args.size() && ParseOne(args, i)) {
  }
  args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

bool FlagSet::ParseOne(std::span<const std::string> args, size_t& i) {
  const std::string& arg = args[i];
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
  ++i;
  std::optional<std::string_view> value;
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
