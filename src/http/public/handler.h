// The public API (/api/public/v1): the operations a customer reaches without an account. One
// method per operation on Handler, which holds the domain services; each file of the package
// adds the operations of its services to the area's table (operations.h). A null service leaves
// its operations unbound, and they answer not_implemented.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/comms/service.h"
#include "domain/magiclink/magiclink.h"
#include "domain/signature/service.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::api {
struct PublicLink;
struct UploadPublicDocumentParams;
}  // namespace vorlo::http::api
namespace vorlo::contract {
class Service;
}  // namespace vorlo::contract
namespace vorlo::yardquote {
class Service;
}  // namespace vorlo::yardquote
namespace vorlo::marina {
class Service;
}  // namespace vorlo::marina
namespace vorlo::profile {
class Service;
}  // namespace vorlo::profile
namespace vorlo::collect {
class Service;
}  // namespace vorlo::collect
namespace vorlo::portal {
class Service;
}  // namespace vorlo::portal
namespace vorlo::booking {
class Service;
}  // namespace vorlo::booking

namespace vorlo::http::publicapi {

using server::Request;
using server::ResponseWriter;

// Set once by the application wiring, then only read by any number of serving threads. Every
// pointer is borrowed and outlives the handler.
struct Handler {
  // The customer links (links.cpp): the link page, its document, signing and unsubscribing.
  const magiclink::Service* links = nullptr;
  const signature::Service* signatures = nullptr;
  const comms::Service* communications = nullptr;
  // Quote and renewal links (links_contracts.cpp), and yard-quote links (yard_quote_links.cpp);
  // without the contract service only signature and unsubscribe links open, and without the
  // yard-quote service no link is taken for a yard quote.
  const contract::Service* contracts = nullptr;
  const yardquote::Service* yard_quotes = nullptr;
  // The public marina profile and the marina's public information (profile_handlers.cpp).
  profile::Service* profiles = nullptr;
  const marina::Service* marinas = nullptr;
  // The pay page of payment requests (pay_handlers.cpp).
  const collect::Service* collect = nullptr;
  const portal::Service* portal = nullptr;  // the customer account (account.cpp)
  // The public booking flow (booking.cpp).
  const booking::Service* booking = nullptr;

  void ResolvePublicLink(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view slug, std::string_view token) const;
  // The link of `token` under the marina `slug`, resolved and its use recorded; kErrInvalidLink
  // without the link service.
  magiclink::Link ResolveOnce(const Context& ctx, std::string_view slug,
                              std::string_view token) const;
  void GetPublicLinkDocument(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view slug, std::string_view token) const;
  void RequestPublicSignatureOtp(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view slug, std::string_view token) const;
  void VerifyPublicSignature(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view slug, std::string_view token) const;
  void DeclinePublicSignature(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view slug, std::string_view token) const;
  void PublicUnsubscribe(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view slug, std::string_view token) const;
  void AcceptPublicQuote(const Context& ctx, ResponseWriter& w, Request& req,
                         std::string_view slug, std::string_view token) const;
  void UploadPublicDocument(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view slug, std::string_view token,
                            const api::UploadPublicDocumentParams& params) const;
  void AcceptPublicRenewal(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view slug, std::string_view token) const;
  void DeclinePublicRenewal(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view slug, std::string_view token) const;
  // The link page of a resolved yard-quote link: the quote's public picture and its marina.
  void WriteYardQuoteLink(const Context& ctx, ResponseWriter& w, std::string_view slug,
                          const magiclink::Link& link) const;
  void AcceptPublicYardQuote(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view slug, std::string_view token) const;

  // The public profile, its map, prices, occupancy and photos, and the marina's public
  // information (profile_handlers.cpp).
  void GetPublicProfile(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view slug) const;
  void GetPublicProfileMap(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view slug) const;
  void GetPublicProfilePrices(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view slug) const;
  void GetPublicOccupancy(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view slug) const;
  void GetPublicProfilePhoto(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view slug, std::string_view file_id) const;
  void GetPublicMarina(const Context& ctx, ResponseWriter& w, Request& req,
                       std::string_view slug) const;

  // The pay page of a payment request's link (pay_handlers.cpp).
  void GetPayPage(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                  std::string_view token) const;
  void StartPayCheckout(const Context& ctx, ResponseWriter& w, Request& req,
                        std::string_view slug, std::string_view token) const;
  void GetPayStatus(const Context& ctx, ResponseWriter& w, Request& req, std::string_view slug,
                    std::string_view token) const;
};

// The headers of every answer about a link, errors included: its token is in the path, so the
// page must be neither kept, nor named to a third party, nor indexed.
void LinkHeaders(ResponseWriter& w);

// Adds the section of one link purpose to the link page's record, for the link that the page
// resolved (once: each resolve records a use).
using ViewFiller = std::function<void(const Handler& h, const Context& ctx, Request& req,
                                      const magiclink::Link& link, api::PublicLink& out)>;
// The fillers by purpose ("signature", "unsubscribe"); built once, then only read.
const std::map<std::string, ViewFiller, std::less<>>& ViewFillers();

// What the signature service records of the caller: the address the HTTP core resolved and the
// User-Agent header as sent.
signature::ClientMeta ClientMetaOf(const Context& ctx, const Request& req);

std::shared_ptr<const router::AreaHandler> NewArea(Handler h);

}  // namespace vorlo::http::publicapi
