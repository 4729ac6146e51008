// The conversions between the yard-quote API records and the yard-quote service, shared by the
// quote handlers and the work-order handlers (variation quotes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/yardquote/quotes.h"
#include "http/admin/operations.h"
#include "http/api/records.h"
#include "http/server/response.h"

namespace vorlo::http::admin {

struct Handler;

// Absent or empty text: no date; otherwise a real YYYY-MM-DD day (throws otherwise).
std::optional<calendar::Date> YardDate(const std::optional<std::string>& text);
// The zero date: none; otherwise YYYY-MM-DD.
std::optional<std::string> YardIsoDate(calendar::Date d);
std::optional<std::vector<yardquote::price::Override>> YardOverrides(
    const std::optional<std::vector<api::YardLineOverride>>& in);
std::optional<std::vector<yardquote::ManualLine>> YardManualLines(
    const std::optional<std::vector<api::YardManualLine>>& in);
// The service input of a decoded body; none when a formula value or a date is refused.
std::optional<yardquote::QuoteInput> YardQuoteInputOf(const api::YardQuoteInput& b);

std::vector<api::YardQuoteLine> ApiYardLines(const std::vector<yardquote::LineView>& lines);
std::vector<api::YardVariableInput> ApiYardAsks(const std::vector<yardquote::VariableAsk>& asks);
api::YardQuotePreview ApiYardPreview(const yardquote::Preview& p);
api::YardQuote ApiYardQuote(const yardquote::QuoteView& v);
// The quote with its version as ETag.
void WriteYardQuote(server::ResponseWriter& w, const yardquote::QuoteView& v, int status);

// The yard-quote operations, when the yard-quote service is set.
void AddYardQuoteOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::admin
