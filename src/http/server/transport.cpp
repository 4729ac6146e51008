/*
 * Moves bytes over a non-blocking socket, with recv and send when there is no SSL object and
 * through OpenSSL otherwise. The waiting calls try the I/O first, poll only when it would block,
 * for the direction it asked for, and try again until an absolute deadline. HandshakeStep and
 * WriteSome never wait: they return, so that an event loop can do the polling. OpenSSL keeps its
 * errors in a queue per thread and SSL_get_error looks at it, so the queue is emptied before each
 * call whose result is examined.
 */
#include "http/server/transport.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vorlo::http::server::internal {
namespace {

// Reports the earliest queued error, nearest to the cause, and drops the rest so that they are not
// blamed on a later call on this thread.
std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "connection closed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

bool WaitFd(int fd, short events, SteadyTime deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline != kNoDeadline) {
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return false;
      // Rounded up: 0.4 ms left becomes 1, where 0 would make poll return at once and the loop
      // spin until the deadline.
      timeout_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd p{fd, events, 0};
    // A timeout or an interrupting signal goes round again, and the time left is computed afresh,
    // so signals cannot stretch the wait.
    int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return true;  // also on hang-up or error: the next I/O call tells which
    if (r < 0 && errno != EINTR) return true;
  }
}

bool Transport::Handshake(SteadyTime deadline, std::string& error) {
  for (;;) {
    ERR_clear_error();
    int r = SSL_accept(ssl_);
    if (r == 1) return true;
    int e = SSL_get_error(ssl_, r);
    // The handshake both reads and writes, so OpenSSL names the direction to wait for; SSL_accept
    // then resumes where it stopped. Any other code, a suspended client hello callback included,
    // ends the handshake here.
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      error = SslErrorText();
      return false;
    }
    if (!WaitFd(fd_, events, deadline)) {
      error = "handshake timeout";
      return false;
    }
  }
}

IoStatus Transport::HandshakeStep(short& want, std::string& error) {
  ERR_clear_error();
  int r = SSL_accept(ssl_);
  if (r == 1) return IoStatus::kOk;
  int e = SSL_get_error(ssl_, r);
  // Tested before `want` is assigned: no socket event would end this wait, and `want` keeps the
  // caller's value.
  if (e == SSL_ERROR_WANT_CLIENT_HELLO_CB) return IoStatus::kBlocked;
  want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
  if (want != 0) return IoStatus::kTimeout;
  error = SslErrorText();
  return IoStatus::kError;
}

// n must be positive: a plain recv of 0 bytes returns 0, which would be taken for the end of the
// stream. The first attempt is made even after the deadline, so input already there is still
// delivered.
IoResult Transport::Read(char* buf, size_t n, SteadyTime deadline) {
  for (;;) {
    if (ssl_ == nullptr) {
      ssize_t r = ::recv(fd_, buf, n, 0);
      if (r > 0) return {IoStatus::kOk, static_cast<size_t>(r)};
      if (r == 0) return {IoStatus::kEof};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::kError};
      if (!WaitFd(fd_, POLLIN, deadline)) return {IoStatus::kTimeout};
      continue;
    }
    ERR_clear_error();
    int r = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(n, 1 << 30)));
    if (r > 0) return {IoStatus::kOk, static_cast<size_t>(r)};
    int e = SSL_get_error(ssl_, r);
    // This is the peer's close alert, the orderly end of a TLS stream; a connection cut without it
    // normally comes out as kError.
    if (e == SSL_ERROR_ZERO_RETURN) return {IoStatus::kEof};
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      ERR_clear_error();
      return {IoStatus::kError};
    }
    if (!WaitFd(fd_, events, deadline)) return {IoStatus::kTimeout};
  }
}

bool Transport::AwaitInput(SteadyTime deadline) {
  // Bytes OpenSSL has already taken off the socket are invisible to poll, which could then wait
  // for input that has arrived.
  if (ssl_ != nullptr && SSL_has_pending(ssl_) == 1) return true;
  return WaitFd(fd_, POLLIN, deadline);
}

bool Transport::WriteAll(const char* data, size_t n, SteadyTime deadline) {
  while (n > 0) {
    // Checked on each round, not just when blocked, so a socket that keeps taking small pieces
    // cannot carry the call past its deadline.
    if (deadline != kNoDeadline && std::chrono::steady_clock::now() >= deadline) return false;
    if (ssl_ == nullptr) {
      ssize_t r = ::send(fd_, data, n, MSG_NOSIGNAL);
      if (r > 0) {
        data += r;
        n -= static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFd(fd_, POLLOUT, deadline)) return false;
        continue;
      }
      return false;
    }
    ERR_clear_error();
    // The length is capped to fit OpenSSL's int. After a wait `data` and `n` are unchanged, as
    // SSL_write requires when it resumes an unfinished record.
    int r = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(n, 1 << 30)));
    if (r > 0) {
      data += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      ERR_clear_error();
      return false;
    }
    if (!WaitFd(fd_, events, deadline)) return false;
  }
  return true;
}

// Of 40000 bytes over TLS, two full records of 16384 may go out and the third block: the result is
// kOk with 32768, and the caller offers the rest from there. On kError the count still tells what
// was accepted before the failure.
IoResult Transport::WriteSome(const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (ssl_ == nullptr) {
      ssize_t r = ::send(fd_, data + done, n - done, MSG_NOSIGNAL);
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return {IoStatus::kError, done};
    }
    // One record at a time, so that what went out is known; a record begun and not finished
    // is finished by the next call, which offers the same bytes again (or more of them).
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE);
    ERR_clear_error();
    int r = SSL_write(ssl_, data + done, static_cast<int>(std::min<size_t>(n - done, 1 << 30)));
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) break;
    ERR_clear_error();
    return {IoStatus::kError, done};
  }
  return {IoStatus::kOk, done};
}

void Transport::Goodbye() {
  if (ssl_ == nullptr) return;
  ERR_clear_error();
  // Called once, so the peer's own close alert is not awaited, and the result is ignored because
  // the connection is ending either way.
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

}  // namespace vorlo::http::server::internal
