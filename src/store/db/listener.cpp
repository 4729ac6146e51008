/*
 * Holds one libpq connection open for LISTEN and turns the notifications arriving on it into
 * payload strings. The constructor connects, silences notices, checks the channel name and
 * subscribes. Wait then drains what libpq has queued, or polls the socket once and drains again.
 * Notify is the sending side and uses the caller's runner, not this connection.
 */
#include "store/db/listener.h"

#include <libpq-fe.h>
#include <poll.h>

#include "base/error.h"

namespace vorlo::store {
namespace {

Error ListenError(PGconn* conn) {
  std::string text = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return Error("store: listen: " + text);
}

}  // namespace

Listener::Listener(const std::string& url, std::string_view channel) {
  conn_ = PQconnectdb(url.c_str());
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
    // The message is copied out first because PQfinish frees the text it lives in.
    Error err = ListenError(conn_);
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    throw err;
  }
  // The server's notices (the reason it ends a session among them) carry nothing to act on
  // here; libpq would print them on standard error.
  PQsetNoticeReceiver(conn_, [](void*, const PGresult*) {}, nullptr);
  // LISTEN takes no bound parameters, so the name is spliced into the SQL and must be checked
  // first. Each failure path closes the connection itself: the destructor doesn't run when a
  // constructor throws.
  for (char c : channel) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      PQfinish(conn_);
      conn_ = nullptr;
      throw Error("store: listen: the channel is not a plain identifier");
    }
  }
  PGresult* res = PQexec(conn_, ("LISTEN " + std::string(channel)).c_str());
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  PQclear(res);
  if (!ok) {
    Error err = ListenError(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw err;
  }
}

Listener::~Listener() {
  if (conn_ != nullptr) PQfinish(conn_);
}

std::vector<std::string> Listener::Take() {
  std::vector<std::string> out;
  while (PGnotify* n = PQnotifies(conn_)) {
    out.emplace_back(n->extra != nullptr ? n->extra : "");
    PQfreemem(n);
  }
  return out;
}

std::vector<std::string> Listener::Wait(std::chrono::milliseconds timeout) {
  if (PQstatus(conn_) != CONNECTION_OK) throw Error("store: listen: connection lost");
  // libpq may have queued notifications during an earlier read; the socket wouldn't signal those
  // again.
  std::vector<std::string> out = Take();
  if (!out.empty()) return out;
  pollfd pfd{PQsocket(conn_), POLLIN, 0};
  if (pfd.fd < 0) throw Error("store: listen: connection lost");
  int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  if (ready > 0) {
    if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) {
      throw Error("store: listen: connection lost");
    }
    out = Take();
  }
  return out;
}

int Listener::BackendPID() const { return PQbackendPID(conn_); }

void Notify(const Context& ctx, Runner& runner, std::string_view channel,
            std::string_view payload) {
  // pg_notify is an ordinary function, so channel and payload can be bound; its single result row
  // is dropped.
  runner.QueryEach(ctx,
                   Statement("SELECT pg_notify(?, ?)", {std::string(channel), std::string(payload)}),
                   [](const Row&) {});
}

}  // namespace vorlo::store
