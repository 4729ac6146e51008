// The customer's statement of account: every movement of the customer's account (charges,
// payments, credits, applied deposit money, refunds) with the opening, running and closing
// balance of a period, and its CSV layout. Pure parts here; the reads are Service operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"

namespace vorlo::payment {

// One movement: a positive amount is a debit (the customer owes more), a negative a credit.
struct Entry {
  calendar::Date Date;
  std::string Kind;  // "charge", "payment", "credit", "refund"
  std::string ID;
  std::string Number;
  std::string Description;
  calendar::Date DueOn;  // charges only
  int64_t Amount = 0;
};

struct StatementRow {
  payment::Entry Entry;
  int64_t Debit = 0;
  int64_t Credit = 0;
  int64_t Balance = 0;
};

struct Statement {
  std::string CustomerID;
  std::string CustomerName;  // empty without customers.read
  calendar::Date From;
  calendar::Date To;
  int64_t Opening = 0;
  int64_t Closing = 0;
  int64_t CreditCents = 0;
  std::vector<StatementRow> Rows;
};

// The entries within from..to (a zero `to` bounds nothing) sorted by date, kind (charge,
// payment, credit, refund) and number, with the balances; the entries before `from` make the
// opening. Sums leaving the 64-bit range are "money: overflow".
Statement BuildStatement(std::vector<Entry> entries, calendar::Date from, calendar::Date to);

// The office file: ";" separated, LF, Italian headers, amounts with a decimal comma, the
// opening and closing rows around the movements; no byte-order mark. Free texts are guarded
// against spreadsheet formulas.
std::string StatementCSV(const Statement& s);

// What the printed statement shows of an entry: its kind and, for payments and credits, a
// payment method or source named in `locale` (the codes stay in the data and the CSV).
struct PrintedEntry {
  std::string Kind;
  std::string Description;
};
PrintedEntry PrintedOf(const Entry& e, std::string_view locale);

// a + b, or "money: overflow" when the sum leaves the 64-bit range.
int64_t AddChecked(int64_t a, int64_t b);

// Cents as units, a comma and two digits: -5 is "-0,05".
std::string Euros(int64_t cents);

}  // namespace vorlo::payment
