// The process's own memory figures, for tests that bound what a request may cost.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace vorlo::http::server::testutil {

// The resident size of this process, or with `peak` its high-water mark, in bytes; -1 when
// /proc does not tell.
inline int64_t ResidentBytes(bool peak = false) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string_view key = peak ? "VmHWM:" : "VmRSS:";
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::stoll(line.substr(key.size())) * 1024;
  }
  return -1;
}

}  // namespace vorlo::http::server::testutil
