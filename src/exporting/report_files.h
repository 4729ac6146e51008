// The CSV and XLSX files of an export table. The CSV file is for spreadsheets set to Italian
// conventions: a byte-order mark, ";" between fields, CR LF line ends, decimal commas, dates as
// dd/mm/yyyy, text guarded against formulas; it carries the main table and its total row. The
// workbook has the main sheet "Dati" (the total row last) and one sheet per summary.
#pragma once

#include <string>

#include "exporting/report_table.h"
#include "xlsx/writer.h"

namespace vorlo::exporting {

// The CSV file of the table.
std::string WriteCSV(const Table& t);
// The workbook of the table; a failure of the workbook writer (a bad or repeated sheet name)
// is wrapped as "writing workbook: <cause>".
std::string WriteXLSX(const Table& t);

// One CSV field of a cell in a column of `type`.
std::string CSVCell(const Value& v, int type);
xlsx::Sheet XLSXSheet(const std::string& name, const std::vector<Column>& columns,
                      const std::vector<Row>& rows);
xlsx::Cell XLSXNumber(int64_t v, int type);

}  // namespace vorlo::exporting
