/*
 * Converts communications between the API and the service. A request's audience goes in through
 * AudienceIn, where absent members become empty values, and comes back out through Audience, where
 * empty values become absent members again. Communications, recipients and customer messages go
 * outwards only; their pages keep the order of the input list and turn an empty cursor into null.
 */
#include "http/view/comms.h"

#include "http/view/view.h"

namespace vorlo::http::view {
namespace {

// An empty list becomes an absent member, so that an unused filter has no key in the answer.
std::optional<std::vector<std::string>> OptionalList(const std::vector<std::string>& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// Turns an optional list of API enums into plain texts. An absent list and an empty one both give
// an empty vector, so the service can't tell them apart. Enums goes the other way.
template <class E>
std::vector<std::string> Texts(const std::optional<std::vector<E>>& v) {
  std::vector<std::string> out;
  if (!v) return out;
  out.reserve(v->size());
  for (const E& e : *v) out.emplace_back(e.value());
  return out;
}

// Wraps stored texts in the API enum type, giving no list at all when there are none.
template <class E>
std::optional<std::vector<E>> Enums(const std::vector<std::string>& v) {
  if (v.empty()) return std::nullopt;
  std::vector<E> out;
  out.reserve(v.size());
  for (const std::string& s : v) out.emplace_back(s);
  return out;
}

}  // namespace

// Nothing is checked here: a date such as "2025-13-40" is passed on as text, so judging the values
// is left to the code that receives the rule. A new filter must be added both here and in
// Audience, or it is lost in one direction.
comms::Audience AudienceIn(const api::CommAudience& a) {
  comms::Audience out;
  out.groups = a.groups.value_or(std::vector<std::string>{});
  out.structures = a.structures.value_or(std::vector<std::string>{});
  out.contract_kinds = Texts(a.contract_kinds);
  out.terms = Texts(a.terms);
  out.holders = a.holders.value_or(false);
  out.present_from = a.present_from.value_or("");
  out.present_to = a.present_to.value_or("");
  out.with_deadlines_within_days = a.with_deadlines_within_days.value_or(0);
  out.customer_ids = a.customer_ids.value_or(std::vector<std::string>{});
  out.map_id = a.map_id.value_or("");
  out.resource_ids = a.resource_ids.value_or(std::vector<std::string>{});
  return out;
}

// Going in and back out brings a rule to one form: {"groups":[],"holders":false} becomes the
// default rule and is answered as {}.
api::CommAudience Audience(const comms::Audience& a) {
  api::CommAudience out;
  out.contract_kinds = Enums<api::ContractKind>(a.contract_kinds);
  out.customer_ids = OptionalList(a.customer_ids);
  out.groups = OptionalList(a.groups);
  // False means the filter is unused, so it is left absent and never written as false.
  if (a.holders) out.holders = true;
  out.map_id = OptionalText(a.map_id);
  out.present_from = OptionalText(a.present_from);
  out.present_to = OptionalText(a.present_to);
  out.resource_ids = OptionalList(a.resource_ids);
  out.structures = OptionalList(a.structures);
  out.terms = Enums<api::ContractTerm>(a.terms);
  // Zero stands for an absent value in AudienceIn, so it has to be left out here; a negative
  // number such as -3 is left out as well.
  if (a.with_deadlines_within_days > 0) {
    out.with_deadlines_within_days = a.with_deadlines_within_days;
  }
  return out;
}

api::Communication Communication(const comms::Communication& c) {
  const store::CommCampaign& r = c.row;
  api::Communication out;
  out.attachments.reserve(c.attachments.size());
  for (const comms::Attachment& a : c.attachments) {
    // Each id is optional by itself, so an attachment with just a document is answered with
    // document_id and no file_id key.
    out.attachments.push_back(api::CommAttachment{.document_id = OptionalText(a.document_id),
                                                  .file_id = OptionalText(a.file_id)});
  }
  // The audience comes already decoded beside the row, and so do the attachments and the counts;
  // the other members are read from the row.
  out.audience = Audience(c.audience);
  out.body_md = r.body_md;
  out.category = api::CommCategory(r.category);
  // The vector is built from the range of the row's channels, so no channels gives an empty list
  // and not an absent one.
  out.channels = std::vector<std::string>(r.channels.begin(), r.channels.end());
  out.counts = c.counts;
  out.created_at = r.created_at;
  out.id = r.id;
  out.name = r.name;
  out.scheduled_at = OptionalTime(r.scheduled_at);
  out.sent_at = OptionalTime(r.sent_at);
  out.status = api::CommStatus(r.status);
  out.subject = r.subject;
  out.template_id = OptionalText(r.template_id);
  out.version = r.version;
  return out;
}

api::CommunicationPage Communications(const std::vector<comms::Communication>& list,
                                      const std::string& next_cursor) {
  api::CommunicationPage out;
  out.items.reserve(list.size());
  for (const comms::Communication& c : list) out.items.push_back(Communication(c));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

api::CommRecipientPage CommRecipients(const std::vector<comms::Recipient>& list,
                                      const std::string& next_cursor) {
  api::CommRecipientPage out;
  out.items.reserve(list.size());
  for (const comms::Recipient& r : list) {
    api::CommRecipient item;
    // The name is absent when the recipient has none; the id is always given.
    item.customer = api::CustomerBrief{.display_name = OptionalText(r.display_name),
                                       .id = r.row.recipient.customer_id};
    // A recipient who was skipped has no delivery, and the enum must not be built from an empty
    // text. The member then stays unset and its key is left out, while the recipient's own status
    // is still given.
    if (!r.row.delivery.empty()) {
      item.delivery_status = api::CommRecipientDeliveryStatus(r.row.delivery);
    }
    item.sent_at = OptionalTime(r.row.sent_at);
    item.status = api::CommRecipientStatus(r.row.recipient.status);
    out.items.push_back(std::move(item));
  }
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

api::CustomerMessagePage CustomerMessages(const std::vector<store::CustomerMessageRow>& list,
                                          const std::string& next_cursor) {
  api::CustomerMessagePage out;
  out.items.reserve(list.size());
  for (const store::CustomerMessageRow& m : list) {
    api::CustomerMessage item;
    item.category = api::CustomerMessageCategory(m.message.category);
    item.created_at = m.message.created_at;
    item.id = m.message.id;
    item.sent_at = OptionalTime(m.sent_at);
    item.source_id = OptionalText(m.message.source_id);
    item.source_type = OptionalText(m.message.source_type);
    item.status = api::CustomerMessageStatus(m.status);
    // The member has a trailing underscore because template is a C++ keyword; the JSON key is
    // "template".
    item.template_ = m.message.template_name;
    out.items.push_back(std::move(item));
  }
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

}  // namespace vorlo::http::view
