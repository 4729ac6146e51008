// Pairing codes: the short single-use codes that pair a device to one marina for one user, the
// two forms in which they travel (the native clients' QR payload and the pair URL for phone
// cameras and browsers), and the grant rules that decide what the future device may do.
//
// Code form: 8 characters of Crockford's base 32 ("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), shown as
// "XXXX-XXXX". Only the SHA-256 of "pairing:" and the normalised code is stored.
//
// Pure functions, apart from TargetGrants, which reads the store; all safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/auth/principal.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::device {

inline constexpr int kCodeChars = 8;

// Where phones reach this server. The desktop edition's runtime supplies it; the server
// edition uses its base URL, without fingerprint, reachable.
struct PairTarget {
  std::string origin;       // scheme, host and port
  std::string fingerprint;  // of the local-network certificate; empty when there is none
  bool reachable = true;    // false when phones cannot reach `origin`
};

// What a user typed, made comparable: upper case, blanks and "-" dropped, "I" and "L" read as
// "1", "O" as "0". A code is well formed when the result has exactly kCodeChars bytes.
std::string NormalizeCode(std::string_view typed);

// The stored hash of a normalised code: SHA-256 hexadecimal of "pairing:" + code.
std::string HashCode(std::string_view normalized);

// A fresh code in its shown form "XXXX-XXXX". A failing random source throws its error.
std::string NewCode();

// "vorlo://pair?v=1&url=<origin>&code=<code>[&fp=<fingerprint>]": the origin (escaped as a
// query component) is the target's, trailing "/" removed, when it is reachable and not empty,
// else `base_url`; code and fingerprint go unescaped.
std::string QRPayload(const PairTarget& target, std::string_view base_url, std::string_view code);

// The target's origin (trailing "/" removed, reachable or not) + "/admin/pair#c=" + the code
// and, with a fingerprint, "&fp=" + the fingerprint, both escaped as query components. The
// code travels in the fragment, which browsers never send to a server.
std::string PairURL(const PairTarget& target, std::string_view code);

// The grants that a device of `user_id` would hold on the scope's marina: each membership of
// the marina's organisation that is organisation-wide or on this marina, as stored (in the
// order of store::MembershipsOfUser). Empty when the user does not exist, is inactive or holds
// no such membership. Other store errors pass unchanged.
std::vector<auth::Grant> TargetGrants(const Context& ctx, store::Runner& runner,
                                      std::string_view user_id, const store::MarinaScope& scope);

// Whether `creator` holds on the scope's marina every permission that a user holding exactly
// `grants` would have there: nobody issues a code that gives a device more than he may do.
bool Covers(const auth::Principal& creator, const store::MarinaScope& scope,
            const std::vector<auth::Grant>& grants);

}  // namespace vorlo::device
