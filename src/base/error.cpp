/*
 * Implements errors as handles to shared nodes that are not changed once an Error holds them.
 * Copying an Error therefore shares its message, causes, sentinel and payload, and the With
 * methods build a new node instead of editing the old one. Wrap, Detail and Join create parents
 * over existing errors, and Is walks the resulting tree downwards.
 */
#include "base/error.h"

#include <utility>

namespace vorlo {

struct Error::Node {
  std::string message;
  std::vector<Error> causes;
  // Not owned: the sentinel must outlive every error that refers to it, which constants at
  // namespace scope do.
  const Sentinel* sentinel = nullptr;
  std::shared_ptr<const ErrorPayload> payload;
};

Error::Error(const Sentinel& sentinel)
    : node_(std::make_shared<Node>(Node{std::string(sentinel.text()), {}, &sentinel, nullptr})) {}

Error::Error(std::string message, std::vector<Error> causes)
    : node_(std::make_shared<Node>(Node{std::move(message), std::move(causes), nullptr, nullptr})) {}

Error::Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

Error Error::WithSentinel(const Sentinel& sentinel) const {
  // Copies the node because other Errors may share it. Causes and payload are kept, while an
  // earlier sentinel is replaced.
  auto node = std::make_shared<Node>(*node_);
  node->sentinel = &sentinel;
  return Error(std::move(node));
}

Error Error::WithPayload(std::shared_ptr<const ErrorPayload> payload) const {
  auto node = std::make_shared<Node>(*node_);
  node->payload = std::move(payload);
  return Error(std::move(node));
}

const char* Error::what() const noexcept { return node_->message.c_str(); }
const std::string& Error::message() const { return node_->message; }
const Sentinel* Error::sentinel() const { return node_->sentinel; }
const std::vector<Error>& Error::causes() const { return node_->causes; }
const ErrorPayload* Error::payload() const { return node_->payload.get(); }

Panic::Panic(std::string message) : message_(std::move(message)) {}
// Keeps a copy of the error, so its cause tree stays available after the original is gone.
Panic::Panic(const Error& cause)
    : message_(cause.message()), cause_(std::make_shared<const Error>(cause)) {}

namespace errors {

bool Is(const Error& err, const Sentinel& target) {
  // Compares addresses, so two sentinels with equal text remain different.
  if (err.sentinel() == &target) return true;
  for (const Error& cause : err.causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

bool Is(const std::exception& err, const Sentinel& target) {
  // The cast gives null for other exception types, which then count as no match.
  const auto* e = dynamic_cast<const Error*>(&err);
  return e != nullptr && Is(*e, target);
}

Error Wrap(std::string_view prefix, const Error& cause) {
  std::string message(prefix);
  message += ": ";
  message += cause.message();
  // The cause is kept as a child besides its text, so its sentinel and payload can still be found.
  return Error(std::move(message), {cause});
}

Error Detail(const Error& cause, std::string_view detail) {
  std::string message = cause.message();
  message += ": ";
  message += detail;
  return Error(std::move(message), {cause});
}

Error Join(std::string message, std::vector<Error> causes) {
  return Error(std::move(message), std::move(causes));
}

}  // namespace errors
}  // namespace vorlo
