// The transports that deliver a prepared e-mail: SMTP (smtp with STARTTLS when offered, or
// smtps), a directory of .eml files, or the log only. Transports do not change after
// construction and Send may run on several threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/log.h"
#include "domain/notify/mime.h"

namespace vorlo::notify {

class Transport {
 public:
  virtual ~Transport() = default;
  // Delivers the message; returns the provider message id recorded on the queue row.
  virtual std::string Send(const Context& ctx, const Message& m) = 0;
  // Whether Send hands the message on. One that does not says so in the log itself, and the
  // service then writes no "email sent" line for it.
  virtual bool Delivers() const { return true; }
};

// Writes "<UTC date>-<template>-<id>.eml" (mode 0600) into the directory (created 0700).
class FileTransport final : public Transport {
 public:
  FileTransport(std::string dir, std::string from) : dir_(std::move(dir)), from_(std::move(from)) {}
  std::string Send(const Context& ctx, const Message& m) override;

 private:
  std::string dir_;
  std::string from_;
};

// Sends nothing: logs that no transport is configured and reports the message delivered.
class LogTransport final : public Transport {
 public:
  explicit LogTransport(log::Logger log) : log_(std::move(log)) {}
  std::string Send(const Context& ctx, const Message& m) override;
  bool Delivers() const override { return false; }

 private:
  log::Logger log_;
};

// The SMTP client. Credentials of the URL go out as AUTH PLAIN, and only over TLS: a server
// that offers no STARTTLS on "smtp" gets no credentials and no mail.
class SMTPTransport final : public Transport {
 public:
  std::string Send(const Context& ctx, const Message& m) override;

  // For tests: where the client connects and how.
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  bool implicit_tls() const { return implicit_; }
  // Trust this PEM certificate instead of the system's (tests with their own server).
  void TrustForTests(std::string pem) { ca_pem_ = std::move(pem); }

 private:
  friend std::shared_ptr<SMTPTransport> NewSMTPTransport(std::string_view url, std::string_view from,
                                                         std::chrono::milliseconds timeout);
  SMTPTransport() = default;

  std::string host_;
  std::string port_;
  bool implicit_ = false;
  bool auth_ = false;
  std::string user_;
  std::string password_;
  std::string from_;
  std::string from_addr_;
  std::chrono::milliseconds timeout_{30000};
  std::string ca_pem_;
};

// Builds the SMTP transport from "smtp://[user:pass@]host[:port]" or "smtps://…". Throws
// "notify: invalid SMTP URL", "notify: SMTP URL scheme must be smtp or smtps", "notify: SMTP
// URL has no host", "notify: invalid From address". A time limit of zero or less is 30 s.
std::shared_ptr<SMTPTransport> NewSMTPTransport(std::string_view url, std::string_view from,
                                                std::chrono::milliseconds timeout);

}  // namespace vorlo::notify
