// The sensor ingest endpoint: the thin edge of the ingest protocol. It gathers the request
// material (method, path, body, the two protocol headers, Authorization and whether the
// transport is secure), hands it to the sensor service in one call and answers the outcome.
#pragma once

#include <memory>

#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::sensor {
class Service;
}  // namespace vorlo::sensor

namespace vorlo::http::ingest {

struct Handler {
  sensor::Service* sensors = nullptr;

  void IngestSensorReadings(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const;
};

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::ingest
