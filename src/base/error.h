// The error model: errors are values with an identity, carried by exceptions of one type.
//
// A Sentinel is a named error kind compared by address. An Error has a message, zero or more
// causes (a tree: a message made from two wrapped errors has two), an optional sentinel identity
// and an optional typed payload. errors::Is searches the whole tree for a sentinel,
// errors::As for a payload type. A broken invariant is a Panic, which is deliberately not an
// Error so that `catch (const Error&)` never swallows it.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo {

class Sentinel {
 public:
  explicit constexpr Sentinel(std::string_view text) : text_(text) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Base of typed error payloads (field errors of a validation, a retry delay, database error
// details, ...). Payloads are immutable once attached.
class ErrorPayload {
 public:
  virtual ~ErrorPayload() = default;
};

class Error : public std::exception {
 public:
  // The error that is `sentinel` itself; its message is the sentinel's text.
  Error(const Sentinel& sentinel);  // NOLINT(google-explicit-constructor): throw Error(kErrX)

  // A plain error with a message and the causes it wraps.
  explicit Error(std::string message, std::vector<Error> causes = {});

  // Returns a copy that also is `sentinel` (for errors::Is) besides its causes.
  Error WithSentinel(const Sentinel& sentinel) const;

  // Returns a copy that carries `payload`, found by errors::As.
  Error WithPayload(std::shared_ptr<const ErrorPayload> payload) const;

  const char* what() const noexcept override;
  const std::string& message() const;
  const Sentinel* sentinel() const;
  const std::vector<Error>& causes() const;
  const ErrorPayload* payload() const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node);
  std::shared_ptr<const Node> node_;
};

// A programming error. Carries the Error that caused it when there is one (for example
// "money: overflow" from MulRat) so that the recovery layers can log it.
class Panic : public std::exception {
 public:
  explicit Panic(std::string message);
  explicit Panic(const Error& cause);

  const char* what() const noexcept override { return message_.c_str(); }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

namespace errors {

// True when `err` or any error in its cause tree is `target`.
bool Is(const Error& err, const Sentinel& target);
// The same for an arbitrary exception: false for anything that is not an Error.
bool Is(const std::exception& err, const Sentinel& target);

// The first payload of type P found in a depth-first walk of the tree, or nullptr.
template <class P>
const P* As(const Error& err) {
  if (auto* p = dynamic_cast<const P*>(err.payload())) return p;
  for (const Error& cause : err.causes()) {
    if (const P* p = As<P>(cause)) return p;
  }
  return nullptr;
}

// "prefix: <cause>", keeping the cause: the form of "app: migrate: %w".
Error Wrap(std::string_view prefix, const Error& cause);

// "<cause>: detail", keeping the cause: the form of "%w: more than two decimals".
Error Detail(const Error& cause, std::string_view detail);

// An error with its own message that wraps several causes: the form of "%w: %w".
Error Join(std::string message, std::vector<Error> causes);

}  // namespace errors
}  // namespace vorlo
