/*
 * Gives pairing codes their shown, comparable and hashed forms, builds the two links that carry
 * them, and works out which rights a pairing would pass on. Creating and redeeming a code must
 * both go through NormalizeCode and then HashCode, or the two hashes never meet. TargetGrants
 * collects a user's grants for one marina, and Covers measures them against the permissions of the
 * code's creator.
 */
#include "domain/device/pairing.h"

#include "base/url.h"
#include "crypto/secret.h"
#include "store/db/errors.h"
#include "store/users.h"

namespace vorlo::device {
namespace {

std::string_view WithoutTrailingSlash(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string NormalizeCode(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (char c : typed) {
    // Upper-casing comes first so that the replacements below catch small letters too: "abcd-ol1i"
    // becomes "ABCD0111".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ' ' || c == '-') continue;
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    out += c;
  }
  return out;
}

std::string HashCode(std::string_view normalized) {
  return crypto::SHA256Hex("pairing:" + std::string(normalized));
}

std::string NewCode() {
  std::string raw = crypto::RandomBase32(kCodeChars);
  return raw.substr(0, 4) + "-" + raw.substr(4);
}

std::string QRPayload(const PairTarget& target, std::string_view base_url, std::string_view code) {
  std::string_view origin = WithoutTrailingSlash(target.origin);
  std::string_view url = target.reachable && !origin.empty() ? origin : base_url;
  std::string out = "vorlo://pair?v=1&url=" + QueryEscape(url) + "&code=" + std::string(code);
  if (!target.fingerprint.empty()) out += "&fp=" + target.fingerprint;
  return out;
}

std::string PairURL(const PairTarget& target, std::string_view code) {
  std::string out =
      std::string(WithoutTrailingSlash(target.origin)) + "/admin/pair#c=" + QueryEscape(code);
  if (!target.fingerprint.empty()) out += "&fp=" + QueryEscape(target.fingerprint);
  return out;
}

std::vector<auth::Grant> TargetGrants(const Context& ctx, store::Runner& runner,
                                      std::string_view user_id, const store::MarinaScope& scope) {
  store::User user;
  try {
    user = store::GetUser(ctx, runner, user_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return {};
    throw;
  }
  if (!user.active) return {};
  std::vector<auth::Grant> grants;
  for (const store::Membership& m : store::MembershipsOfUser(ctx, runner, user.id)) {
    if (m.organization_id != scope.OrgID()) continue;
    // An empty marina_id marks an organisation-wide membership, which counts here; one for a
    // sister marina does not.
    if (!m.marina_id.empty() && m.marina_id != scope.ID()) continue;
    grants.push_back({m.organization_id, m.marina_id, auth::ParseRole(m.role).value_or(auth::Role::kNone)});
  }
  return grants;
}

bool Covers(const auth::Principal& creator, const store::MarinaScope& scope,
            const std::vector<auth::Grant>& grants) {
  // A temporary principal turns the grants into permissions by the rules that apply to a real
  // user. The first permission the creator lacks settles the answer.
  auth::Principal target{.kind = std::string(auth::kKindUser), .grants = grants};
  for (auth::Permission p : target.PermissionsOn(scope.OrgID(), scope.ID())) {
    if (!creator.Can(scope.OrgID(), scope.ID(), p)) return false;
  }
  return true;
}

}  // namespace vorlo::device
