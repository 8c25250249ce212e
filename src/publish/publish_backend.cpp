#include "publish/publish_backend.h"

#include "util/log.h"

namespace orv {

void PublishBackend::request(std::string_view path, std::string_view method, std::optional<Json> body,
                          ReplyHandler done) {
  requestVia(link, path, method, std::move(body), std::move(done));
}

void PublishBackend::startRunner() { notBuiltYet("PublishBackend::startRunner"); }
void PublishBackend::show(std::optional<std::string>) { notBuiltYet("PublishBackend::show"); }

}  // namespace orv
