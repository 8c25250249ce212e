#include "fakes/fake_http.h"

#include <strings.h>

#include "util/url.h"

namespace orv::test {

void FakeHttp::answer(std::size_t index, int status, std::optional<std::string> body) {
  Sent& s = sent.at(index);
  if (s.answered) return;
  s.answered = true;
  HttpResponse r;
  r.received = status != 0;
  r.status = status;
  if (r.received) r.body = body.value_or("");
  // As the real client: a body over the request's limit is never handed on.
  if (r.body && r.body->size() > s.request.maxBodyBytes) {
    r = HttpResponse{};
    r.tooLarge = true;
    r.error = "reply larger than " + std::to_string(s.request.maxBodyBytes) + " bytes";
  }
  auto done = s.done;  // the callback may send more requests and grow `sent`
  done(std::move(r));
}

void FakeHttp::answerAll(int status, std::optional<std::string> body) {
  for (std::size_t i = 0; i < sent.size(); ++i) answer(i, status, body);
}

std::vector<const FakeHttp::Sent*> FakeHttp::to(const std::string& pathPrefix) const {
  std::vector<const Sent*> out;
  for (const auto& s : sent) {
    auto u = Url::parse(s.request.url);
    if (!u) continue;
    std::string pq = u->path();
    if (!u->query().empty()) pq += "?" + u->query();
    if (pq.rfind(pathPrefix, 0) == 0) out.push_back(&s);
  }
  return out;
}

std::size_t FakeHttp::unanswered() const {
  std::size_t n = 0;
  for (const auto& s : sent) n += s.answered ? 0 : 1;
  return n;
}

std::optional<std::string> header(const HttpRequest& request, const std::string& name) {
  for (const auto& [k, v] : request.headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

}  // namespace orv::test
