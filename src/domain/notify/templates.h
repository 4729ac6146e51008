// The mail templates: 34 names, each in every supported locale as a subject, a plain-text body
// and an HTML body, read from the embedded tree "templates/<locale>/<name>.<part>.tmpl" and
// compiled once. The first use compiles the set; the application does that at start, so a
// missing required file or a malformed one stops the process before it serves anything.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace vorlo::notify {

// The supported locales, the default first.
inline constexpr std::string_view kLocales[] = {"it", "en"};
inline constexpr std::string_view kDefaultLocale = "it";

// Present in every locale; a missing file stops start-up.
inline constexpr std::string_view kRequiredTemplates[] = {
    "password_reset", "invitation", "quote", "signature_request", "signature_otp",
    "signature_reminder", "contract_activated", "renewal_proposal", "renewal_tacit_notice",
    "installment_payment_request", "installment_reminder", "deadline_notice_customer",
    "deadline_notice_office", "mandate_statement", "communication", "maintenance_due",
    "yard_quote", "rental_confirmed"};
// Left out of a locale whose subject file is missing.
inline constexpr std::string_view kOptionalTemplates[] = {
    "payment_request", "payment_receipt", "reminder_pre_due", "reminder_due",
    "reminder_courteous", "reminder_formal", "reminder_final_notice", "sepa_mandate_request",
    "late_payment_office", "booking_received", "booking_confirmed", "booking_approved_pay",
    "booking_rejected", "booking_cancelled", "booking_late_refund", "portal_login"};

struct AttachmentRef {
  std::string document_id;  // JSON "document_id", left out when empty
  std::string file_id;      // JSON "file_id", left out when empty
  bool operator==(const AttachmentRef&) const = default;
};

// What a template receives; its JSON form is the stored payload of a queued mail.
struct RenderData {
  std::string name;
  std::string link;
  std::string expires_at;
  std::string marina_name;
  std::string inviter_name;
  std::map<std::string, std::string> values;
  std::string body_html;  // trusted markup: inserted unescaped
  std::string body_text;
  std::vector<AttachmentRef> attachments;
  std::map<std::string, std::string> headers;
};

struct Rendered {
  std::string subject;  // one line
  std::string text;
  std::string html;
};

// Renders the template for the locale (normalised first, no fallback to another locale).
// Throws "notify: unknown template %q" and "notify: render <name> <part>: <cause>".
Rendered Render(std::string_view name, std::string_view locale, const RenderData& data);

// Whether the set holds `name` for the (already normalised) locale.
bool HasTemplate(std::string_view locale, std::string_view name);

// Compiles the set if that has not happened yet; throws the first loading error. The
// application calls it at start.
void LoadTemplates();

// The template names of a locale, sorted.
std::vector<std::string> TemplateNames(std::string_view locale);

// A supported locale for `locale`: trimmed and lower-cased, cut at the first "-" or "_" after
// the first character; anything unsupported is the default.
std::string NormalizeLocale(std::string_view locale);

// The expiry of a link as shown in account mails, in UTC: "2026-03-07 14:05 UTC" in English,
// "07/03/2026 14:05 UTC" otherwise.
std::string FormatInstant(Time t, std::string_view locale);

}  // namespace vorlo::notify
