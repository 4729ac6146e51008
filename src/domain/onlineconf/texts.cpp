// The published booking texts: the hash of a text, publishing the next version of a kind under a
// lock on that kind, the listings and the version test of an acceptance.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/onlineconf/row.h"
#include "store/cash.h"
#include "store/db/errors.h"

namespace vorlo::onlineconf {

namespace {

// Counted in runes, not bytes, and applied to each language separately.
constexpr size_t kMaxTextRunes = 100000;

// An exact match against kTextKinds: neither case nor surrounding spaces are adjusted first.
bool ValidKind(std::string_view kind) {
  return std::find(std::begin(kTextKinds), std::end(kTextKinds), kind) != std::end(kTextKinds);
}

Text TextOf(const store::BookingText& row) {
  Text t;
  t.id = row.id;
  t.kind = row.kind;
  t.version = row.version;
  try {
    nlohmann::ordered_json doc = json::Parse(row.texts.bytes());
    // Stricter than the settings columns: null or a list is an error here, while a missing or null
    // language just leaves that string as it is.
    if (!doc.is_object()) throw Error("json: cannot unmarshal value into LongText");
    for (auto [key, target] : {std::pair{"it", &t.texts.it}, std::pair{"en", &t.texts.en}}) {
      auto it = doc.find(key);
      if (it == doc.end() || it->is_null()) continue;
      if (!it->is_string()) throw Error("json: cannot unmarshal " + std::string(key) + " into string");
      *target = it->get<std::string>();
    }
  } catch (const Error& e) {
    // The row id goes into the message because a listing decodes many rows and one bad row fails
    // the whole listing.
    throw errors::Wrap("onlineconf: decode booking text " + row.id, e);
  }
  t.sha256 = row.sha256;
  t.published_at = row.published_at;
  t.published_by = row.published_by_user_id;
  return t;
}

std::vector<Text> TextsOf(const std::vector<store::BookingText>& rows) {
  std::vector<Text> out;
  out.reserve(rows.size());
  for (const store::BookingText& r : rows) out.push_back(TextOf(r));
  return out;
}

}  // namespace

// Hashes the JSON form, not the bare strings. PublishText trims before hashing, so a caller
// comparing digests must pass trimmed text: " a " and "a" give different results.
std::string TextSHA256(std::string_view it, std::string_view en) {
  return crypto::SHA256Hex(LongTextJSON(LongText{std::string(it), std::string(en)}));
}

// Checks no permission; the scope is built unchecked, so the ids must already be authorised by the
// caller.
std::vector<Text> CurrentTexts(const Context& ctx, store::Runner& runner,
                               std::string_view marina_id, std::string_view org_id) {
  return TextsOf(store::CurrentBookingTexts(
      ctx, runner, store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id))));
}

Text CheckConsentVersion(const std::vector<Text>& current, std::string_view kind,
                         int64_t version) {
  for (const Text& t : current) {
    // The first entry of the kind decides. If it has version 3, only 3 is accepted; 2 and 4 both
    // end in kErrTextOutdated, and so does a kind that is not in the list.
    if (t.kind == kind) {
      if (t.version == version) return t;
      break;
    }
  }
  throw Error(kErrTextOutdated);
}

std::vector<Text> Service::ListTexts(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, std::string_view kind) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaConfigure);
  // An empty kind is not an error and goes to the store as it is. A non-empty one must be known.
  if (!kind.empty() && !ValidKind(kind)) throw auth::MakeValidationError("kind", "invalid");
  return TextsOf(store::ListBookingTexts(ctx, *d_.db, scope, kind));
}

Text Service::PublishText(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id, std::string_view kind,
                          std::string_view it_in, std::string_view en_in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaConfigure);
  // Trimmed before the checks, so a text of nothing but spaces counts as missing, and the stored
  // document and its hash cover the trimmed form.
  LongText texts{std::string(TrimSpace(it_in)), std::string(TrimSpace(en_in))};
  auth::ValidationError errs;
  if (!ValidKind(kind)) errs.Add("kind", "invalid");
  if (texts.it.empty()) errs.Add("texts.it", "required");
  if (CountRunes(texts.it) > kMaxTextRunes || CountRunes(texts.en) > kMaxTextRunes) {
    errs.Add("texts", "too_long");
  }
  errs.ThrowIfAny();

  // Built once, outside the retry loop, so every attempt stores the same bytes with the digest of
  // exactly those bytes.
  const std::string doc = LongTextJSON(texts);
  const std::string digest = crypto::SHA256Hex(doc);
  for (int attempt = 1;; ++attempt) {
    try {
      return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        // Must come before NextBookingTextVersion: two publishers of the same kind could otherwise
        // read the same next number and both try to insert it.
        store::LockBookingTextKind(cx, tx, scope, kind);
        store::BookingText row;
        row.id = store::NewID();
        row.marina_id = scope.ID();
        row.kind = std::string(kind);
        row.version = store::NextBookingTextVersion(cx, tx, scope, kind);
        row.texts = store::JSON(doc);
        row.sha256 = digest;
        row.published_at = row.created_at = Now();
        // Empty when there is no principal. UserNames drops such an empty id, so it can be passed
        // there unfiltered.
        row.published_by_user_id = p != nullptr ? p->user_id : "";
        store::InsertBookingText(cx, tx, row);
        // Written through the same transaction as the text, so the two belong to one commit. The
        // entry carries the hash rather than the text itself.
        if (d_.audit != nullptr) {
          json::Writer w;
          w.BeginObject();
          w.Key("kind").String(row.kind);
          w.Key("version").Int(row.version);
          w.Key("sha256").String(row.sha256);
          w.EndObject();
          d_.audit->Write(cx, tx,
                          audit::InMarina(scope, auth::ActorOf(p), "booking_text.publish",
                                          "booking_text", row.id, w.Take()));
        }
        return TextOf(row);
      });
    } catch (const Error& e) {
      // Only a conflict is tried again, with a new id and a freshly read version. The first and
      // second conflicts loop, the third is rethrown, and any other error leaves at once.
      if (!errors::Is(e, store::kErrConflict) || attempt >= 3) throw;
    }
  }
}

std::map<std::string, std::string> Service::UserNames(
    const Context& ctx, const auth::Principal* p, std::string_view marina_id,
    const std::vector<std::string>& user_ids) const {
  // Asks only for kMarinaRead, where publishing and listing texts need kMarinaConfigure.
  auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kMarinaRead);
  std::vector<std::string> ids;
  for (const std::string& id : user_ids) {
    // Anything not shaped like an id is dropped without an error, so callers must expect some of
    // the ids they passed to have no entry in the map.
    if (id.size() == 36 && store::ValidID(id)) ids.push_back(id);
  }
  return store::UserNames(ctx, *d_.db, ids);
}

}  // namespace vorlo::onlineconf
