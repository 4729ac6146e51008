// The request information record that travels in the request context. The request-id
// middleware creates it; later middleware fill it in place (route, authentication method), and
// the access log and the problem writer read it.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/time.h"

namespace vorlo::reqctx {

struct Info {
  std::string request_id;
  std::string client_ip;  // empty when unknown
  std::string scheme;
  std::string method;
  std::string route;
  std::string user_agent;
  std::string auth_method = "none";
  Time offline_queued_at{};  // zero unless the request replays an offline operation
};

// A context that carries `info`; later changes to the record are visible through it.
Context With(const Context& ctx, std::shared_ptr<Info> info);

// The record stored by With, or a fresh one (auth method "none") that is not stored.
std::shared_ptr<Info> From(const Context& ctx);

}  // namespace vorlo::reqctx
