// libpq, opened when the first PostgreSQL connection is made.

#include <libpq-fe.h>

#include "base/lazylib/lazylib.h"

namespace vorlo::lazylib {
namespace {

// The order of names does not matter, but each needs a declaration in libpq-fe.h, which gives its
// pointer field the exact type. A signature that differs from the header's therefore fails to
// compile rather than at run time.
#define VORLO_LAZY_PQ(X)                                                                        \
  X(PQbackendPID) X(PQcancel) X(PQclear) X(PQcmdTuples) X(PQconnectdb) X(PQconsumeInput)        \
  X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQexecPrepared) X(PQfinish) X(PQfname)          \
  X(PQfreeCancel) X(PQfreemem) X(PQftype) X(PQgetCancel) X(PQgetResult) X(PQgetisnull)          \
  X(PQgetlength) X(PQgetvalue) X(PQisBusy) X(PQnfields) X(PQnotifies) X(PQntuples)              \
  X(PQprepare) X(PQresultErrorField) X(PQresultStatus) X(PQsendPrepare) X(PQsendQuery)          \
  X(PQsendQueryParams) X(PQsendQueryPrepared) X(PQsetNoticeReceiver) X(PQsocket) X(PQstatus)    \
  X(PQtransactionStatus)

// The pointers are filled in once, under the lock that C++ puts around a static local, so threads
// making their first calls together wait for a single load.
VORLO_LAZY_API(PqApi, Pq, kPostgresClient, VORLO_LAZY_PQ)

}  // namespace

void RequirePostgresClient() { Pq(); }

}  // namespace vorlo::lazylib

using vorlo::lazylib::Pq;

extern "C" {

// The cancel object comes from PQgetCancel and is released with PQfreeCancel. A failure leaves its
// reason in errbuf, cut to errbufsize.
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) {
  return Pq().PQcancel(cancel, errbuf, errbufsize);
}
// Even a null result passes through Pq(), so as a first call this would open the library and could
// throw.
void PQclear(PGresult* res) { Pq().PQclear(res); }
int PQbackendPID(const PGconn* conn) { return Pq().PQbackendPID(conn); }
// Releases memory that libpq allocated itself, such as the notification that PQnotifies returns.
void PQfreemem(void* ptr) { Pq().PQfreemem(ptr); }
PGnotify* PQnotifies(PGconn* conn) { return Pq().PQnotifies(conn); }
// The count comes back as text stored in the result, so it must be read before PQclear.
char* PQcmdTuples(PGresult* res) { return Pq().PQcmdTuples(res); }
// There are two kinds of failure: a library that cannot be loaded throws, while a failed
// connection comes back as an object whose status is CONNECTION_BAD. That object still has to go
// to PQfinish.
PGconn* PQconnectdb(const char* conninfo) { return Pq().PQconnectdb(conninfo); }
int PQconsumeInput(PGconn* conn) { return Pq().PQconsumeInput(conn); }
char* PQerrorMessage(const PGconn* conn) { return Pq().PQerrorMessage(conn); }
PGresult* PQexec(PGconn* conn, const char* query) { return Pq().PQexec(conn, query); }
// The parameter arrays are passed on as they are, and each one that is not null must hold nParams
// entries.
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
  return Pq().PQexecParams(conn, command, nParams, paramTypes, paramValues, paramLengths,
                           paramFormats, resultFormat);
}
// There is no type array here, since the parameter types were settled when the statement was
// prepared.
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams,
                         const char* const* paramValues, const int* paramLengths,
                         const int* paramFormats, int resultFormat) {
  return Pq().PQexecPrepared(conn, stmtName, nParams, paramValues, paramLengths, paramFormats,
                             resultFormat);
}
void PQfinish(PGconn* conn) { Pq().PQfinish(conn); }
char* PQfname(const PGresult* res, int field_num) { return Pq().PQfname(res, field_num); }
void PQfreeCancel(PGcancel* cancel) { Pq().PQfreeCancel(cancel); }
Oid PQftype(const PGresult* res, int field_num) { return Pq().PQftype(res, field_num); }
PGcancel* PQgetCancel(PGconn* conn) { return Pq().PQgetCancel(conn); }
// After a send call, this has to be repeated until it returns null before the connection takes
// another command.
PGresult* PQgetResult(PGconn* conn) { return Pq().PQgetResult(conn); }
// Needed beside PQgetvalue, which gives an empty string for an SQL NULL as well as for an empty
// text.
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  return Pq().PQgetisnull(res, tup_num, field_num);
}
// Binary values can contain zero bytes, so their size has to come from here and not from strlen.
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  return Pq().PQgetlength(res, tup_num, field_num);
}
// The pointer leads into the result and is dead after PQclear.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  return Pq().PQgetvalue(res, tup_num, field_num);
}
// Looks only at input already taken in, so a waiting loop must call PQconsumeInput before asking
// again.
int PQisBusy(PGconn* conn) { return Pq().PQisBusy(conn); }
int PQnfields(const PGresult* res) { return Pq().PQnfields(res); }
int PQntuples(const PGresult* res) { return Pq().PQntuples(res); }
// Returns null when the result lacks the requested field.
char* PQresultErrorField(const PGresult* res, int fieldcode) {
  return Pq().PQresultErrorField(res, fieldcode);
}
ExecStatusType PQresultStatus(const PGresult* res) { return Pq().PQresultStatus(res); }
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams,
                    const Oid* paramTypes) {
  return Pq().PQprepare(conn, stmtName, query, nParams, paramTypes);
}
int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams,
                  const Oid* paramTypes) {
  return Pq().PQsendPrepare(conn, stmtName, query, nParams, paramTypes);
}
// A return of 1 says only that the query was dispatched; errors from the server arrive later
// through PQgetResult.
int PQsendQuery(PGconn* conn, const char* query) { return Pq().PQsendQuery(conn, query); }
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths,
                      const int* paramFormats, int resultFormat) {
  return Pq().PQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths,
                                paramFormats, resultFormat);
}
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams,
                        const char* const* paramValues, const int* paramLengths,
                        const int* paramFormats, int resultFormat) {
  return Pq().PQsendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths,
                                  paramFormats, resultFormat);
}
// Returns the receiver that was set before, so that a caller can restore it.
PQnoticeReceiver PQsetNoticeReceiver(PGconn* conn, PQnoticeReceiver proc, void* arg) {
  return Pq().PQsetNoticeReceiver(conn, proc, arg);
}
// Gives -1 when no connection is open, so check it before polling.
int PQsocket(const PGconn* conn) { return Pq().PQsocket(conn); }
ConnStatusType PQstatus(const PGconn* conn) { return Pq().PQstatus(conn); }
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
  return Pq().PQtransactionStatus(conn);
}

}  // extern "C"
