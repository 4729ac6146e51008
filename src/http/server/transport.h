// Socket I/O with deadlines over a non-blocking descriptor, plain or through OpenSSL. Private
// to the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

typedef struct ssl_st SSL;

namespace vorlo::http::server::internal {

using SteadyTime = std::chrono::steady_clock::time_point;
inline constexpr SteadyTime kNoDeadline = SteadyTime::max();

// kBlocked: a TLS handshake whose client hello callback must wait, which it may only do off
// the event loops (server::OnEventLoop).
enum class IoStatus { kOk, kEof, kTimeout, kError, kBlocked };

struct IoResult {
  IoStatus status;
  size_t n = 0;
};

class Transport {
 public:
  // Takes ownership of neither: the connection closes the descriptor and frees the SSL.
  Transport(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  // Completes the TLS handshake; false (with `error` set) on failure or timeout.
  bool Handshake(SteadyTime deadline, std::string& error);
  // One step of the handshake without waiting: kOk when it is complete, kTimeout when the
  // socket must first become ready for `want` (POLLIN or POLLOUT), kBlocked when the client
  // hello callback asked to be called again on a thread that may wait, kError (with `error`
  // set) when it failed.
  IoStatus HandshakeStep(short& want, std::string& error);
  // Reads up to n bytes, waiting until the deadline.
  IoResult Read(char* buf, size_t n, SteadyTime deadline);
  // Waits until there is something to read, the peer hung up, or the deadline passed (false).
  // Between requests a client is nearly always still reading the last answer: waiting first
  // saves the read that would find nothing.
  bool AwaitInput(SteadyTime deadline);
  // Writes all of `data`; false when the deadline passed or the connection failed.
  bool WriteAll(const char* data, size_t n, SteadyTime deadline);
  // Writes what the socket takes now, without waiting: kOk with the bytes written (0 when the
  // socket is full), kError when the connection failed. Bytes not taken must be offered again,
  // first, on the next call (TLS may hold part of them in a record already begun).
  IoResult WriteSome(const char* data, size_t n);
  // Sends the TLS close alert when it can do so without waiting.
  void Goodbye();

  int fd() const { return fd_; }

 private:
  int fd_;
  SSL* ssl_;
};

// Waits until `fd` is ready for `events` (poll flags) or the deadline passes (false).
bool WaitFd(int fd, short events, SteadyTime deadline);

}  // namespace vorlo::http::server::internal
