// The public marina profile: the JSON operations under /api/public/v1/{slug} (the profile, its
// simplified map, the transit prices, tonight's free berths, the photos and the marina's public
// information) and the server-rendered page under "/p/".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/public/handler.h"
#include "http/router/router.h"

namespace vorlo::profile {
class Service;
}  // namespace vorlo::profile

namespace vorlo::http::publicapi {

// Whether the If-None-Match value names the tag (weak forms, lists and "*" included).
bool etagMatch(std::string_view if_none_match, std::string_view tag);

// The index document with the head put in: titles removed, the head before the first
// "</head>", and for "en" the first `<html lang="it"` switched to "en".
std::string injectHead(std::string_view doc, std::string_view head, std::string_view lang);

// The page under "/p/{slug}": the booking application's index with the profile's head.
class ProfilePage final : public router::ProfilePage {
 public:
  explicit ProfilePage(profile::Service* profiles) : profiles_(profiles) {}
  void Serve(const Context& ctx, server::Request& req, server::ResponseWriter& w) override;

 private:
  profile::Service* profiles_;
};

// The index document used when the application gives none (127 bytes).
std::string_view FallbackIndex();

}  // namespace vorlo::http::publicapi
