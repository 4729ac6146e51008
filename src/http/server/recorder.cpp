/*
 * Keeps a handler's answer in memory: the first status wins and fixes a copy of the headers, and a
 * write or flush before it implies 200.
 */
#include "http/server/recorder.h"

namespace vorlo::http::server {

void ResponseRecorder::WriteHeader(int status) {
  if (status_ != 0) return;
  status_ = status;
  sent_headers_ = headers_;
}

bool ResponseRecorder::Write(std::string_view data) {
  if (status_ == 0) WriteHeader(200);
  if (broken_) return false;
  body_.append(data);
  return true;
}

bool ResponseRecorder::Flush() {
  if (status_ == 0) WriteHeader(200);
  ++flushes_;
  return !broken_;
}

}  // namespace vorlo::http::server
