// The HTTP types that extension interfaces name, declared without their headers.
#pragma once

namespace vorlo::http {
class Router;
}  // namespace vorlo::http

namespace vorlo::http::server {
class Request;
}  // namespace vorlo::http::server
