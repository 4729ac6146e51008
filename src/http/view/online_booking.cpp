/*
 * Turns the online booking settings into API records: two-language texts, arrival information,
 * stay rules and required fields. Texts that may be missing pass through NonEmptyText, which makes
 * an empty one absent, while the rules and flags are copied as they are.
 */
#include "http/view/online_booking.h"

#include <string>
#include <utility>

namespace vorlo::http::view {

namespace {

std::optional<std::string> NonEmptyText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

api::BookingI18nText BookingI18nTextOf(const onlineconf::LongText& t) {
  api::BookingI18nText out;
  out.it = t.it;
  out.en = NonEmptyText(t.en);
  return out;
}

std::optional<api::ArrivalInfo> ArrivalInfoOf(const onlineconf::ArrivalInfo& a) {
  // Without this return, settings with nothing filled in would give a record with no members
  // instead of no record. One filled text is enough to go on: with just a phone, the answer holds
  // the phone alone.
  if (a.vhf_channel.empty() && a.phone.empty() && a.rules_url.empty() && a.text.IsZero()) {
    return std::nullopt;
  }
  api::ArrivalInfo info;
  info.vhf_channel = NonEmptyText(a.vhf_channel);
  info.phone = NonEmptyText(a.phone);
  info.rules_url = NonEmptyText(a.rules_url);
  if (!a.text.IsZero()) info.text = BookingI18nTextOf(a.text);
  return info;
}

api::BookingRules BookingRulesOf(const onlineconf::Settings& s) {
  api::BookingRules out;
  out.min_nights = s.min_nights;
  out.max_nights = s.max_nights;
  out.min_advance_hours = s.min_advance_hours;
  out.max_advance_days = s.max_advance_days;
  out.arrival_from = s.arrival_from;
  out.arrival_to = s.arrival_to;
  out.closed_weekdays = s.closed_weekdays;
  return out;
}

api::BookingRequiredFields RequiredFieldsOf(const onlineconf::RequiredFields& f) {
  api::BookingRequiredFields out;
  out.documents = f.documents;
  out.people_on_board = f.people_on_board;
  out.phone = f.phone;
  out.documents_later = f.documents_later;
  return out;
}

}  // namespace vorlo::http::view
