// Account self-service, reset and invitation tokens, and the owner bootstrap.
#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/account_rules.h"
#include "domain/auth/errors.h"
#include "domain/auth/service.h"
#include "domain/auth/totp.h"
#include "domain/slug/slug.h"
#include "qrsvg/qrsvg.h"
#include "reqctx/reqctx.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/organizations.h"

namespace vorlo::auth {
namespace {

// 256 random bits, counted before RandomToken turns them into text.
constexpr int kResetTokenBytes = 32;

// Exact match only: "IT" or "it-IT" is refused.
bool ValidLocale(std::string_view l) { return l == "it" || l == "en"; }

// Makes the user both actor and subject of the entry, and leaves organisation and marina empty.
// Callers that act without a signed-in user replace the actor with SystemActor afterwards.
audit::Entry UserEntry(std::string_view user_id, std::string action, std::string diff = "") {
  return audit::Entry{.actor = {audit::kActorUser, std::string(user_id)},
                      .action = std::move(action),
                      .entity_type = "user",
                      .entity_id = std::string(user_id),
                      .diff = std::move(diff)};
}

// The roles that may not switch TOTP off while require_totp_for_owners is set. Accounting is
// included, although the option speaks of owners only.
bool HasPolicyRoleOf(const Principal& p) {
  return p.HasRole(Role::kOwner) || p.HasRole(Role::kAccounting);
}

// Tests the store's general not-found error, so it also serves for missing TOTP rows and reset
// tokens.
bool AccountNotFound(const Error& e) { return errors::Is(e, store::kErrNotFound); }

// The TOTP enrolment of the user, or nullopt; other read errors pass.
std::optional<store::UserTOTP> FindTOTP(const Context& ctx, store::Runner& r,
                                        std::string_view user_id) {
  try {
    return store::GetTOTP(ctx, r, user_id);
  } catch (const Error& e) {
    if (AccountNotFound(e)) return std::nullopt;
    throw;
  }
}

}  // namespace

// Loads the account behind a signed-in user. A principal of another kind is forbidden, while any
// failed read, whether the row is missing or the query broke, ends as unauthenticated. The read
// happens outside the transactions that callers open later.
store::User Service::OwnUser(const Context& ctx, const Principal* p) {
  if (p == nullptr || p->kind != kKindUser || p->user_id.empty()) throw Error(kErrForbidden);
  try {
    return store::GetUser(ctx, db_, p->user_id);
  } catch (const Error&) {
    throw Error(kErrUnauthenticated);
  }
}

// A field passed as nullopt keeps its stored value. Both fields are checked before throwing, so
// the caller gets all errors at once.
void Service::UpdateProfile(const Context& ctx, const Principal* p,
                            const std::optional<std::string>& name,
                            const std::optional<std::string>& locale) {
  store::User user = OwnUser(ctx, p);
  ValidationError v;
  if (name && !ValidName(*name)) v.Add("name", "invalid");
  if (locale && !ValidLocale(*locale)) v.Add("locale", "invalid");
  v.ThrowIfAny();
  std::string new_name = name ? std::string(TrimSpace(*name)) : user.name;
  std::string new_locale = locale ? *locale : user.locale;
  // Compares the trimmed name, so sending " Anna " for a stored "Anna" does not count as a change.
  bool name_changed = name && new_name != user.name;
  // Records that the name changed but not the name itself, so it never enters the audit log from
  // here.
  json::Writer diff;
  diff.BeginObject().Key("locale").String(new_locale).Key("name_changed").Bool(name_changed)
      .EndObject();
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    store::UpdateUserProfile(c, tx, user.id, new_name, new_locale, Now());
    audit_.Write(c, tx, UserEntry(user.id, "user.profile_updated", diff.str()));
  });
}

void Service::ChangePassword(const Context& ctx, const Principal* p, std::string_view current,
                             std::string_view next) {
  store::User user = OwnUser(ctx, p);
  // An account without a password gets the same answer as a wrong one, and Verify never sees an
  // empty hash. The new password is judged only after this check.
  if (user.password_hash.empty() || !hasher_.Verify(current, user.password_hash)) {
    throw Error(kErrInvalidCredentials);
  }
  ValidatePassword(next);
  // Hashed before the transaction opens, so the transaction does not stay open for that work.
  std::string hash = hasher_.Hash(next);
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    store::SetUserPassword(c, tx, user.id, hash, now);
    // Passes the caller's own session id, unlike ConfirmPasswordReset and SetPassword, which have
    // no current session to name.
    store::DeleteUserSessions(c, tx, user.id, p->session_id);
    // Otherwise a reset mail sent earlier could still replace the password just chosen.
    store::InvalidateResetTokens(c, tx, user.id, now);
    audit_.Write(c, tx, UserEntry(user.id, "auth.password_changed"));
  });
}

// First half of the enrolment: stores a pending secret, which counts for nothing until ConfirmTOTP
// accepts a code made from it. The row holds only the encrypted secret; the readable one leaves in
// the return value, as text, as a URL and as a QR image.
TOTPEnrolment Service::BeginTOTPEnrolment(const Context& ctx, const Principal* p) {
  store::User user = OwnUser(ctx, p);
  std::string secret = NewTOTPSecret();
  std::string sealed = keys_.EncryptString(secret, "totp:" + user.id);
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    // confirmed_at is left unset, and that is what marks the enrolment as pending: ConfirmTOTP,
    // DisableTOTP, RegenerateRecoveryCodes and Me all test it with IsZero.
    store::UserTOTP t{.id = store::NewID(),
                      .user_id = user.id,
                      .secret_enc = sealed,
                      .last_step = 0,
                      .created_at = now,
                      .updated_at = now};
    try {
      store::ReplacePendingTOTP(c, tx, t);
    } catch (const Error& e) {
      // A conflict here means that the user already has a confirmed enrolment, which must not be
      // overwritten by a pending one.
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrTOTPAlreadyEnabled);
      throw;
    }
  });
  TOTPEnrolment out;
  out.secret = secret;
  out.otpauth_url = OTPAuthURL(secret, user.email);
  out.qr_svg = qrsvg::Render(out.otpauth_url);
  return out;
}

// Second half of the enrolment. Returns the plain recovery codes and the token of a new session,
// which the caller must hand on because the old sessions are deleted.
std::pair<std::vector<std::string>, std::string> Service::ConfirmTOTP(const Context& ctx,
                                                                      const Principal* p,
                                                                      std::string_view code) {
  store::User user = OwnUser(ctx, p);
  std::optional<store::UserTOTP> totp = FindTOTP(ctx, db_, user.id);
  if (!totp) throw Error(kErrTOTPNotEnrolled);
  if (!IsZero(totp->confirmed_at)) throw Error(kErrTOTPAlreadyEnabled);
  // Only the hashes are stored below, so the return value is the one place where the plain codes
  // appear.
  RecoveryCodes codes = NewRecoveryCodes();
  std::string token = db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    // Works on the same transaction as the changes that follow, so if one of them throws, anything
    // recorded while checking the code is rolled back too.
    if (!VerifyTOTPCode(c, tx, *totp, code, now)) throw Error(kErrInvalidTOTP);
    try {
      store::ConfirmTOTP(c, tx, user.id, now);
    } catch (const Error& e) {
      // The earlier confirmed_at check ran outside this transaction. If another request confirmed
      // in between, no pending row is left and the user hears that TOTP is already enabled.
      if (AccountNotFound(e)) throw Error(kErrTOTPAlreadyEnabled);
      throw;
    }
    store::ReplaceRecoveryCodes(c, tx, user.id, codes.hashes, now);
    // Has to come before NewSession; in the reverse order the new session could be deleted with
    // the old ones.
    store::DeleteUserSessions(c, tx, user.id, "");
    Issued s = NewSession(c, tx, user.id, true, now);
    audit_.Write(c, tx, UserEntry(user.id, "auth.totp_enabled"));
    return s.token;
  });
  return {std::move(codes.codes), std::move(token)};
}

void Service::DisableTOTP(const Context& ctx, const Principal* p, std::string_view password,
                          std::string_view code) {
  // OwnUser repeats this test, but the policy check on the next line dereferences p before OwnUser
  // runs.
  if (p == nullptr || p->kind != kKindUser || p->user_id.empty()) throw Error(kErrForbidden);
  if (opts_.require_totp_for_owners && HasPolicyRoleOf(*p)) throw Error(kErrTOTPRequiredByPolicy);
  store::User user = OwnUser(ctx, p);
  bool has_password = !user.password_hash.empty();
  // Without a stored password the decoy hash is verified instead, so both cases do the same work.
  // Its result never counts, because has_password is tested again below.
  bool match = hasher_.Verify(password, has_password ? user.password_hash : decoy_hash_);
  if (!match || !has_password) throw Error(kErrInvalidCredentials);
  std::optional<store::UserTOTP> totp = FindTOTP(ctx, db_, user.id);
  // Reached only after the password was right, so a wrong guess does not reveal whether TOTP is
  // on.
  if (!totp || IsZero(totp->confirmed_at)) throw Error(kErrTOTPNotEnrolled);
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    if (!VerifyTOTPCode(c, tx, *totp, code, now)) throw Error(kErrInvalidTOTP);
    store::DeleteTOTP(c, tx, user.id);
    audit_.Write(c, tx, UserEntry(user.id, "auth.totp_disabled"));
  });
}

// Needs a confirmed enrolment and a valid code. The sessions are left alone, unlike in
// ConfirmTOTP.
std::vector<std::string> Service::RegenerateRecoveryCodes(const Context& ctx, const Principal* p,
                                                          std::string_view code) {
  store::User user = OwnUser(ctx, p);
  std::optional<store::UserTOTP> totp = FindTOTP(ctx, db_, user.id);
  if (!totp || IsZero(totp->confirmed_at)) throw Error(kErrTOTPNotEnrolled);
  RecoveryCodes codes = NewRecoveryCodes();
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    if (!VerifyTOTPCode(c, tx, *totp, code, now)) throw Error(kErrInvalidTOTP);
    // Shares the transaction with the code check and the audit entry, so if any of them fails the
    // old codes stay valid.
    store::ReplaceRecoveryCodes(c, tx, user.id, codes.hashes, now);
    audit_.Write(c, tx, UserEntry(user.id, "auth.recovery_codes_regenerated"));
  });
  // The move is needed: a member of a local object is not moved implicitly on return.
  return std::move(codes.codes);
}

// Returns normally for an unknown address and for an inactive account, so the reply does not tell
// whether the address is registered. Only throttling, a malformed address or an internal failure
// is reported.
void Service::RequestPasswordReset(const Context& ctx, std::string_view email) {
  // Taken before the address is normalised or looked up, so malformed and unknown addresses use up
  // the allowance too.
  ThrottleDecision d = resets_.Take(reqctx::From(ctx)->client_ip, email);
  if (!d.allowed) throw MakeRateLimitError(d.retry_after);
  std::string normalized;
  try {
    normalized = NormalizeEmail(email);
  } catch (const Error&) {
    throw MakeValidationError("email", "invalid");
  }
  store::User user;
  try {
    user = store::UserByEmail(ctx, db_, normalized);
  } catch (const Error& e) {
    if (AccountNotFound(e)) return;
    throw;
  }
  if (!user.active) return;
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    IssuePasswordReset(c, tx, user);
    audit::Entry e = UserEntry(user.id, "auth.password_reset_requested");
    // Nobody is signed in at this point, so the user is the subject of the entry but not its
    // actor.
    e.actor = audit::SystemActor();
    audit_.Write(c, tx, e);
  });
}

// Common path of resets and invitations. Expects the caller's transaction as `runner`, so that the
// token row and the queued mail are committed or dropped together. A null `invitation` selects the
// reset mail.
void Service::IssueToken(const Context& ctx, store::Runner& runner, const store::User& user,
                         std::string_view purpose, Duration lifetime,
                         const InvitationInput* invitation) {
  // Never pretend a mail went out: without a mailer the caller's transaction fails.
  if (mailer_ == nullptr) throw Error(kErrNoMailer);
  Time now = Now();
  // The plain token goes into the mail only. The row keeps its SHA-256, and ConfirmPasswordReset
  // hashes what it receives in the same way to find it.
  std::string token = crypto::RandomToken(kResetTokenBytes);
  store::PasswordResetToken row{
      .id = store::NewID(),
      .user_id = user.id,
      .token_hash = crypto::SHA256Hex(token),
      .purpose = std::string(purpose),
      .expires_at = now + std::chrono::duration_cast<std::chrono::microseconds>(lifetime),
      .created_at = now,
      .updated_at = now};
  store::InsertResetToken(ctx, runner, row);
  if (invitation == nullptr) {
    mailer_->EnqueuePasswordReset(ctx, runner,
                                  PasswordResetMail{user.id, user.email, user.name, user.locale,
                                                    token, row.expires_at});
    return;
  }
  mailer_->EnqueueInvitation(
      ctx, runner,
      InvitationMail{user.id, user.email, user.name, user.locale, token, invitation->marina_id,
                     invitation->marina_name, invitation->inviter_name, row.expires_at});
}

void Service::IssuePasswordReset(const Context& ctx, store::Runner& runner,
                                 const store::User& user) {
  IssueToken(ctx, runner, user, "reset", kResetLifetime, nullptr);
}

// The purpose "invite" is read back in ConfirmPasswordReset, where it selects the audit action.
void Service::IssueInvitation(const Context& ctx, store::Runner& runner,
                              const InvitationInput& in) {
  IssueToken(ctx, runner, in.user, "invite", kInvitationLifetime, &in);
}

// Redeems both kinds of token. The password is validated first, so one that is too weak does not
// cost the user the link.
void Service::ConfirmPasswordReset(const Context& ctx, std::string_view token,
                                   std::string_view password) {
  ValidatePassword(password);
  if (token.empty()) throw Error(kErrInvalidResetToken);
  std::string hash = hasher_.Hash(password);
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    store::PasswordResetToken t;
    try {
      // Consumed inside the transaction: if a later step throws, for instance because the user is
      // inactive, the token's use is undone as well.
      t = store::ConsumeResetToken(c, tx, crypto::SHA256Hex(token), now);
    } catch (const Error& e) {
      if (AccountNotFound(e)) throw Error(kErrInvalidResetToken);
      throw;
    }
    store::User user;
    try {
      // A missing user, an inactive one and an unknown token all give the same error, so the
      // caller cannot tell them apart.
      user = store::GetUser(c, tx, t.user_id);
    } catch (const Error&) {
      throw Error(kErrInvalidResetToken);
    }
    if (!user.active) throw Error(kErrInvalidResetToken);
    store::SetUserPassword(c, tx, user.id, hash, now);
    store::DeleteUserSessions(c, tx, user.id, "");
    // Ends the user's other open links too, such as an invitation still waiting when a reset is
    // completed.
    store::InvalidateResetTokens(c, tx, user.id, now);
    audit_.Write(c, tx,
                 UserEntry(user.id, t.purpose == "invite" ? "auth.invitation_accepted"
                                                          : "auth.password_reset"));
  });
}

// Sets a password without a principal or the current password, so checking who may do this is up
// to the caller. The change is logged under the system actor.
void Service::SetPassword(const Context& ctx, std::string_view user_id,
                          std::string_view password) {
  ValidatePassword(password);
  std::string hash = hasher_.Hash(password);
  db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    try {
      // The user is not read beforehand, so an unknown id first shows up here.
      store::SetUserPassword(c, tx, user_id, hash, Now());
    } catch (const Error& e) {
      if (AccountNotFound(e)) throw Error(kErrNotFound);
      throw;
    }
    store::DeleteUserSessions(c, tx, user_id, "");
    audit::Entry e = UserEntry(user_id, "auth.password_set");
    e.actor = audit::SystemActor();
    audit_.Write(c, tx, e);
  });
}

// Collects what the signed-in user may see. Skips OwnUser, so the principal's kind is not checked
// and a null principal is unauthenticated here, not forbidden.
MeInfo Service::Me(const Context& ctx, const Principal* p) {
  if (p == nullptr || p->user_id.empty()) throw Error(kErrUnauthenticated);
  MeInfo me;
  try {
    me.user = store::GetUser(ctx, db_, p->user_id);
  } catch (const Error&) {
    throw Error(kErrUnauthenticated);
  }
  try {
    // A failed read shows TOTP as off and does not fail the whole reply.
    std::optional<store::UserTOTP> t = FindTOTP(ctx, db_, me.user.id);
    me.totp_enabled = t && !IsZero(t->confirmed_at);
  } catch (const Error&) {
    me.totp_enabled = false;
  }
  me.totp_enrolment_required = p->totp_enrolment_required;
  // Splits the grants in two: one without a marina id opens all active marinas of its
  // organisation, one with an id opens that marina alone. The organisation is listed in both
  // cases.
  std::vector<std::string> orgs, wide_orgs, marina_ids;
  for (const Grant& g : p->grants) {
    if (std::find(orgs.begin(), orgs.end(), g.organization_id) == orgs.end()) {
      orgs.push_back(g.organization_id);
    }
    if (g.marina_id.empty()) {
      if (std::find(wide_orgs.begin(), wide_orgs.end(), g.organization_id) == wide_orgs.end()) {
        wide_orgs.push_back(g.organization_id);
      }
    } else {
      marina_ids.push_back(g.marina_id);
    }
  }
  for (const store::Organization& o : store::OrganizationsByIDs(ctx, db_, orgs)) {
    MeOrganization mo{o.id, o.name, ""};
    for (const Grant& g : p->grants) {
      // Only organisation-wide grants set the role, and with several the last one wins. A user
      // with marina grants alone sees the organisation with an empty role.
      if (g.organization_id == o.id && g.marina_id.empty()) mo.role = std::string(Name(g.role));
    }
    me.organizations.push_back(std::move(mo));
  }
  std::vector<store::Marina> marinas;
  if (!wide_orgs.empty()) marinas = store::ActiveMarinasOfOrganizations(ctx, db_, wide_orgs);
  if (!marina_ids.empty()) {
    std::vector<store::Marina> named = store::ActiveMarinasByIDs(ctx, db_, marina_ids);
    marinas.insert(marinas.end(), named.begin(), named.end());
  }
  std::set<std::string> seen;
  for (const store::Marina& m : marinas) {
    // A marina can arrive twice, through its organisation and by its own id. Dropping the second
    // copy loses nothing, since roles and permissions are worked out from the principal and not
    // from the path that found it.
    if (!seen.insert(m.id).second) continue;
    me.marinas.push_back(MeMarina{m.id, m.organization_id, m.slug, m.name,
                                  p->RolesOn(m.organization_id, m.id),
                                  p->PermissionsOn(m.organization_id, m.id)});
  }
  return me;
}

// Creates the first user, the organisation, the owner membership and, if asked for, a marina in
// one transaction, so a failure at any step leaves none of them behind.
CreateOwnerResult Service::CreateOwner(const Context& ctx, const CreateOwnerInput& in) {
  std::string locale = in.locale.empty() ? "it" : in.locale;
  std::string timezone = in.timezone.empty() ? "Europe/Rome" : in.timezone;
  // Either field is enough to ask for a marina, and then both are checked: a slug without a name
  // is reported as an invalid marina_name, not ignored.
  bool with_marina = !in.marina_name.empty() || !in.marina_slug.empty();
  ValidationError v;
  std::string email;
  try {
    email = NormalizeEmail(in.email);
  } catch (const Error&) {
    v.Add("email", "invalid");
  }
  if (!ValidName(in.name)) v.Add("name", "invalid");
  if (!ValidName(in.organization)) v.Add("organization", "invalid");
  if (!ValidLocale(locale)) v.Add("locale", "invalid");
  // The time zone is used only for the marina row, so a bad one goes unreported when no marina is
  // wanted.
  if (with_marina) {
    if (!ValidName(in.marina_name)) v.Add("marina_name", "invalid");
    try {
      slug::Validate(in.marina_slug);
    } catch (const Error&) {
      v.Add("marina_slug", "invalid");
    }
    try {
      calendar::LoadLocation(timezone);
    } catch (const Error&) {
      v.Add("timezone", "invalid");
    }
  }
  v.ThrowIfAny();
  // Runs after ThrowIfAny, so password problems are reported only once the other fields are in
  // order.
  ValidatePassword(in.password);
  std::string hash = hasher_.Hash(in.password);

  return db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
    Time now = Now();
    CreateOwnerResult r;
    r.user_id = store::NewID();
    r.organization_id = store::NewID();
    store::User user{.id = r.user_id,
                     .email = email,
                     .password_hash = hash,
                     .name = std::string(TrimSpace(in.name)),
                     .locale = locale,
                     .active = true,
                     .password_changed_at = now,
                     .created_at = now,
                     .updated_at = now};
    try {
      store::InsertUser(c, tx, user);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrConflict)) throw Error(kErrUserExists);
      throw;
    }
    store::Organization org;
    org.id = r.organization_id;
    org.name = std::string(TrimSpace(in.organization));
    org.billing_address = store::JSON("{}");
    org.version = 1;
    org.created_at = org.updated_at = now;
    store::InsertOrganization(c, tx, org);
    // No marina id is set, which makes the ownership organisation-wide, as Me reads such grants.
    store::InsertMembership(c, tx,
                            store::Membership{.id = store::NewID(),
                                              .user_id = r.user_id,
                                              .organization_id = r.organization_id,
                                              .role = "owner",
                                              .created_at = now,
                                              .updated_at = now});
    if (with_marina) {
      store::Marina m = NewMarinaRow(r.organization_id, TrimSpace(in.marina_name), in.marina_slug,
                                     timezone, locale, now);
      try {
        store::InsertMarina(c, tx, m);
      } catch (const Error& e) {
        // Reported as a field error so that the caller can pick another slug. The user and
        // organisation inserted above are rolled back, so the same input can be sent again with a
        // new slug.
        if (errors::Is(e, store::kErrConflict)) throw MakeValidationError("marina_slug", "taken");
        throw;
      }
      r.marina_id = m.id;
    }
    json::Writer diff;
    // Without a marina, marina_id is written as an empty string and not left out.
    diff.BeginObject().Key("owner_user_id").String(r.user_id).Key("marina_id").String(r.marina_id)
        .EndObject();
    audit_.Write(c, tx,
                 audit::Entry{.organization_id = r.organization_id,
                              .marina_id = r.marina_id,
                              .actor = audit::SystemActor(),
                              .action = "organization.bootstrap",
                              .entity_type = "organization",
                              .entity_id = r.organization_id,
                              .diff = diff.str()});
    return r;
  });
}

}  // namespace vorlo::auth
