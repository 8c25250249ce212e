#pragma once
// An HTTP client whose requests wait until the test answers them.
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace orv::test {

class FakeHttp : public HttpClient {
public:
  struct Sent {
    HttpRequest request;
    Completion done;
    bool answered = false;
  };

  void send(HttpRequest request, Completion done) override {
    sent.push_back(Sent{std::move(request), std::move(done)});
  }

  // Answers request `index` with a response (or a transport failure when status is 0). A body
  // over the request's maxBodyBytes arrives as the real client reports it: a refused reply.
  void answer(std::size_t index, int status, std::optional<std::string> body);
  void fail(std::size_t index) { answer(index, 0, std::nullopt); }
  // Answers every request not answered yet in the same way.
  void answerAll(int status, std::optional<std::string> body);

  std::vector<const Sent*> to(const std::string& pathPrefix) const;
  std::size_t unanswered() const;

  std::vector<Sent> sent;
};

// The value of a header in a request, none when absent.
std::optional<std::string> header(const HttpRequest& request, const std::string& name);

}  // namespace orv::test
