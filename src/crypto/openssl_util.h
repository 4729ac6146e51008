// Helpers shared by the OpenSSL-backed units of this directory; not for other packages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlo::crypto::internal {

// The text of the oldest queued OpenSSL error, clearing the queue.
std::string OpenSSLError();

inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace vorlo::crypto::internal
