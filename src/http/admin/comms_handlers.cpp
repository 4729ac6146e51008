// The communication operations of the admin API: communications to an audience of the marina's
// customers, their preview, sending, scheduling and cancelling, the recipients (as JSON pages or
// as one CSV file) and the messages one customer was sent. The handlers convert the records and
// leave every check to the communication service.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "csvimport/writer.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/middleware/middleware.h"
#include "http/view/comms.h"

namespace vorlo::http::admin {
namespace {

// Converts the list one to one and in order. A missing document or file id becomes an empty
// string; an attachment with both missing is still passed on, since nothing is checked here.
std::vector<comms::Attachment> AttachmentsIn(const std::vector<api::CommAttachment>& list) {
  std::vector<comms::Attachment> out;
  out.reserve(list.size());
  for (const api::CommAttachment& a : list) {
    out.push_back(comms::Attachment{.document_id = a.document_id.value_or(""),
                                    .file_id = a.file_id.value_or("")});
  }
  return out;
}

// RFC 3339 in UTC, whole seconds; empty for the zero instant.
std::string CSVTime(Time t) {
  // The zero instant stands for "no time", so a recipient that was sent nothing gets an empty
  // column instead of a date in 1970.
  if (t == Time{}) return "";
  // The floor drops the fraction, which %S would otherwise print for a finer clock: 10:15:30.900
  // is written as 10:15:30. The Z is literal text and is right because the instant is formatted as
  // UTC.
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(t));
}

// The number of recipients asked of the service per call for the CSV file; the JSON answer uses
// the client's own limit instead.
constexpr int64_t kCSVPage = 200;
// The size given to the CSV writer for its buffer. What is still held there at the end goes out
// with the final Flush.
constexpr size_t kCSVBuffer = 4096;

}  // namespace

// The answer of every operation that returns one communication.
void Handler::CommReply(const Context& ctx, ResponseWriter& w, Request& req, int status,
                        const std::function<comms::Communication()>& step) const {
  // The callers settle If-Match and the body first and put just the service call in `step`, which
  // runs inside Answer. The ETag and the body come from the same returned record, so they cannot
  // disagree. Both closures refer to the callers' locals and must run before this method returns.
  Answer(ctx, w, req, [&] {
    comms::Communication c = step();
    WriteVersioned(w, status, c.row.version, view::Communication(c));
  });
}

void Handler::ListCommunications(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id,
                                 const api::ListCommunicationsParams& params) const {
  Answer(ctx, w, req, [&] {
    // A missing limit is passed as 0 and a missing cursor as an empty string, so the page size for
    // 0 and the starting point are the service's to decide.
    comms::CommunicationPage page =
        communications->List(ctx, Caller(ctx), marina_id, EnumText(params.status),
                             params.limit.value_or(0), params.cursor.value_or(""));
    WriteRecord(w, 200, view::Communications(page.items, page.next_cursor));
  });
}

void Handler::CreateCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id) const {
  api::CommunicationInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  comms::Input in;
  // Name and category are taken without a default, unlike the optional fields that follow.
  in.name = body.name;
  in.category = std::string(body.category.value());
  // The audience, channels and attachments are set only when sent; otherwise they stay as
  // comms::Input initialises them.
  if (body.audience) in.audience = view::AudienceIn(*body.audience);
  if (body.channels) in.channels = *body.channels;
  in.template_id = body.template_id.value_or("");
  in.subject = body.subject.value_or("");
  in.body_md = body.body_md.value_or("");
  if (body.attachments) in.attachments = AttachmentsIn(*body.attachments);
  // An omitted time becomes the zero instant, the same value that CSVTime treats as no time at
  // all.
  in.scheduled_at = body.scheduled_at.value_or(Time{});
  CommReply(ctx, w, req, 201,
            [&] { return communications->Create(ctx, Caller(ctx), marina_id, in); });
}

void Handler::GetCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                               std::string_view marina_id, std::string_view id) const {
  CommReply(ctx, w, req, 200,
            [&] { return communications->Get(ctx, Caller(ctx), marina_id, id); });
}

void Handler::UpdateCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view id,
                                  const api::UpdateCommunicationParams& params) const {
  // The version is required before the body is looked at; without it the method ends and nothing
  // is updated.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::CommunicationPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  comms::Patch patch;
  // The patch keeps "not sent" apart from "sent empty", so the fields are copied without the
  // value_or defaults used in the creation. With them, a request that changes only the name would
  // also carry an empty subject and body.
  patch.name = body.name;
  patch.category = OptionalEnumText(body.category);
  if (body.audience) patch.audience = view::AudienceIn(*body.audience);
  patch.channels = body.channels;
  patch.template_id = body.template_id;
  patch.subject = body.subject;
  patch.body_md = body.body_md;
  // A body without attachments leaves this member of the patch untouched; a list that is sent is
  // converted whole, not merged with anything here.
  if (body.attachments) patch.attachments = AttachmentsIn(*body.attachments);
  CommReply(ctx, w, req, 200, [&] {
    return communications->Update(ctx, Caller(ctx), marina_id, id, *version, patch);
  });
}

void Handler::PreviewCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view id) const {
  api::CommunicationPreviewInput body;
  // The body is optional here, unlike in the other operations: a request without one is accepted
  // and asks for a preview with an empty customer id.
  if (!DecodeBody(w, ctx, req, body, /*allow_empty=*/true)) return;
  Answer(ctx, w, req, [&] {
    comms::Preview p = communications->PreviewCommunication(ctx, Caller(ctx), marina_id, id,
                                                            body.customer_id.value_or(""));
    api::CommunicationPreview out;
    out.recipients = {.count = p.count,
                      .skipped_no_consent = p.skipped_no_consent,
                      .skipped_no_email = p.skipped_no_email};
    // The service may return counts without a sample, and the answer then leaves the sample unset
    // instead of showing an empty message.
    if (p.sample) {
      out.sample = api::CommunicationPreviewSample{
          .html = p.sample->html, .subject = p.sample->subject, .text = p.sample->text};
    }
    WriteRecord(w, 200, out);
  });
}

void Handler::SendCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                                std::string_view marina_id, std::string_view id,
                                const api::SendCommunicationParams& params) const {
  // Sending reads no body: the path and the If-Match version are its whole input. The version ties
  // the send to the state the client last saw.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  CommReply(ctx, w, req, 200,
            [&] { return communications->Send(ctx, Caller(ctx), marina_id, id, *version); });
}

void Handler::ScheduleCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id, std::string_view id,
                                    const api::ScheduleCommunicationParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::ScheduleInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  CommReply(ctx, w, req, 200, [&] {
    // A missing time is not refused here; it reaches the service as the zero instant, and the
    // decision is made there.
    return communications->Schedule(ctx, Caller(ctx), marina_id, id, *version,
                                    body.scheduled_at.value_or(Time{}));
  });
}

void Handler::CancelCommunication(const Context& ctx, ResponseWriter& w, Request& req,
                                  std::string_view marina_id, std::string_view id,
                                  const api::CancelCommunicationParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Cancelling returns the communication with its version as it stands afterwards, just as sending
  // and scheduling do.
  CommReply(ctx, w, req, 200,
            [&] { return communications->Cancel(ctx, Caller(ctx), marina_id, id, *version); });
}

void Handler::ListCommunicationRecipients(
    const Context& ctx, ResponseWriter& w, Request& req, std::string_view marina_id,
    std::string_view id, const api::ListCommunicationRecipientsParams& params) const {
  // Read once ahead of the branch, because the status filter applies to the JSON page and to the
  // file alike.
  std::string status = EnumText(params.status);
  // Only "csv" leads to the file; any other format gets one JSON page, with the client's limit and
  // cursor.
  if (EnumText(params.format) != "csv") {
    Answer(ctx, w, req, [&] {
      comms::RecipientPage page =
          communications->Recipients(ctx, Caller(ctx), marina_id, id, params.limit.value_or(0),
                                     status, params.cursor.value_or(""));
      WriteRecord(w, 200, view::CommRecipients(page.items, page.next_cursor));
    });
    return;
  }
  // The file: every recipient, 200 per page, streamed through one buffer.
  w.headers().Set("Content-Type", "text/csv; charset=utf-8");
  // The headers are set before anything is written, since they can no longer be changed once the
  // first bytes of the file are out.
  w.headers().Set("Content-Disposition", "attachment; filename=\"recipients.csv\"");
  // The file lists customers by name, so browsers and proxies are told to keep no copy.
  w.headers().Set("Cache-Control", "no-store");
  // Declared outside the try because the loop below starts from this page and then reuses the
  // variable for each later one.
  comms::RecipientPage page;
  try {
    // The first page is fetched before the writer exists, so an error such as an unknown
    // communication can still be answered with its own status. The client's limit and cursor are
    // not used, as the file holds all recipients that match the status.
    page = communications->Recipients(ctx, Caller(ctx), marina_id, id, kCSVPage, status, "");
  } catch (const Error& e) {
    // Without this the client would save the error answer as recipients.csv.
    w.headers().Del("Content-Disposition");
    respond::Error(w, ctx, req, e);
    return;
  }
  // The writer passes its bytes to `w` through a reference, so it must not outlive the response
  // writer.
  csvimport::CSVWriter out(
      csvimport::CSVFormat{}, [&w](std::string_view bytes) { return w.Write(bytes); },
      kCSVBuffer);
  // The header row is written before any recipient is looked at, so an empty result still gives a
  // file with its column names.
  out.Field("customer_id").Field("display_name").Field("status").Field("delivery_status")
      .Field("sent_at");
  out.EndRow();
  // Each turn writes the page in hand and then fetches the next. With full pages, 450 recipients
  // come as 200, 200 and 50: one fetch before the loop and two inside it.
  for (;;) {
    for (const comms::Recipient& r : page.items) {
      // The calls must keep the order of the header row. The display name is the one column
      // written with Text instead of Field.
      out.Field(r.row.recipient.customer_id)
          .Text(r.display_name)
          .Field(r.row.recipient.status)
          .Field(r.row.delivery)
          .Field(CSVTime(r.row.sent_at));
      out.EndRow();
    }
    // An empty cursor is the only normal end. A page without items but with a cursor does not stop
    // the export.
    if (page.next_cursor.empty()) break;
    try {
      // The call has finished with the old cursor before its result overwrites `page`, and no
      // reference to the old items is left, since the row loop is over.
      page = communications->Recipients(ctx, Caller(ctx), marina_id, id, kCSVPage, status,
                                        page.next_cursor);
    } catch (const Error& e) {
      // The status and part of the file are on their way: the transfer is cut off without its
      // end, so that the client cannot take the partial file for the whole.
      log.Error("communication recipients export cut off",
                {{"campaign_id", std::string(id)}, {"error", e.message()}});
      // Thrown from within the catch block, so the try above does not catch it again; it leaves
      // the method and the Flush below is not reached.
      throw Error(middleware::kErrAbortHandler);
    }
  }
  // Rows still in the buffer would be missing from the end of the file without this.
  out.Flush();
}

void Handler::ListCustomerMessages(const Context& ctx, ResponseWriter& w, Request& req,
                                   std::string_view marina_id, std::string_view customer_id,
                                   const api::ListCustomerMessagesParams& params) const {
  Answer(ctx, w, req, [&] {
    // As in the communication list, a missing limit becomes 0 and a missing cursor an empty
    // string.
    auto page = communications->CustomerMessages(ctx, Caller(ctx), marina_id, customer_id,
                                                 params.limit.value_or(0),
                                                 params.cursor.value_or(""));
    WriteRecord(w, 200, view::CustomerMessages(page.items, page.next_cursor));
  });
}

// Registers the operations only when there is a communication service, since the methods use
// `communications` without a null check. The lambdas merely unpack the path values and the typed
// parameters and call the matching method on the handler passed in.
void AddCommunicationOperations(const Handler& handler, OperationTable& ops) {
  if (handler.communications == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listCommunications"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListCommunications(ctx, w, req, p.Get("marinaId"),
                         api::ParamsOf<api::ListCommunicationsParams>(a));
  };
  ops["createCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateCommunication(ctx, w, req, p.Get("marinaId"));
  };
  ops["getCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    // The marina and communication ids are both plain string views, so swapping them would still
    // compile; the order is marina first in all these calls.
    h.GetCommunication(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"));
  };
  ops["updateCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    // The type given to ParamsOf has to be the parameter type of this very operation, because the
    // std::any hides it from the compiler.
    h.UpdateCommunication(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"),
                          api::ParamsOf<api::UpdateCommunicationParams>(a));
  };
  ops["previewCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.PreviewCommunication(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"));
  };
  ops["sendCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.SendCommunication(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"),
                        api::ParamsOf<api::SendCommunicationParams>(a));
  };
  ops["scheduleCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ScheduleCommunication(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"),
                            api::ParamsOf<api::ScheduleCommunicationParams>(a));
  };
  ops["cancelCommunication"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.CancelCommunication(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"),
                          api::ParamsOf<api::CancelCommunicationParams>(a));
  };
  ops["listCommunicationRecipients"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p,
                                          A a) {
    h.ListCommunicationRecipients(ctx, w, req, p.Get("marinaId"), p.Get("commCampaignId"),
                                  api::ParamsOf<api::ListCommunicationRecipientsParams>(a));
  };
  ops["listCustomerMessages"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    // This operation is addressed by customer, so the second path value is customerId and not
    // commCampaignId.
    h.ListCustomerMessages(ctx, w, req, p.Get("marinaId"), p.Get("customerId"),
                           api::ParamsOf<api::ListCustomerMessagesParams>(a));
  };
}

}  // namespace vorlo::http::admin
