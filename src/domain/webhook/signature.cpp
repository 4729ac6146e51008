/*
 * Builds the signature header: SignAll turns the time into text once and hands that text to Mac
 * for each secret, so t and the v1 values agree.
 */
#include "domain/webhook/signature.h"

#include <chrono>

#include "base/hex.h"
#include "crypto/secret.h"

namespace vorlo::webhook {

std::string Mac(std::string_view secret, std::string_view seconds, std::string_view body) {
  std::string message;
  message.reserve(seconds.size() + 1 + body.size());
  message.append(seconds).append(".").append(body);
  auto sum = crypto::HmacSHA256(secret, message);
  return HexEncode(sum);
}

std::string SignAll(const std::vector<std::string>& secrets, std::string_view body, Time at) {
  // Fractions are rounded down. With no secrets the result is just "t=1700000000".
  std::string seconds = std::to_string(
      std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count());
  std::string out = "t=" + seconds;
  for (const std::string& s : secrets) out += ",v1=" + Mac(s, seconds, body);
  return out;
}

}  // namespace vorlo::webhook
