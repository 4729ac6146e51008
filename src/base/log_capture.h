// A logger whose lines are kept in memory, for tests that check what was logged. Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace vorlo::log {

class Capture {
 public:
  // JSON lines at every level, with the zero time so lines compare exactly.
  Logger logger() {
    return Logger(NewHandler(
        Format::kJSON, Level::kDebug,
        [this](std::string_view line) {
          std::lock_guard lock(mu_);
          lines_.emplace_back(line);
        },
        [] { return std::chrono::system_clock::time_point{}; }));
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // The lines that contain `needle`.
  std::vector<std::string> With(std::string_view needle) {
    std::vector<std::string> out;
    for (const auto& l : Lines()) {
      if (l.find(needle) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  int Count(std::string_view needle) { return static_cast<int>(With(needle).size()); }

  std::string All() {
    std::string out;
    for (const auto& l : Lines()) out += l;
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace vorlo::log
