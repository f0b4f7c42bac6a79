// A small HTTPS (or plain HTTP) server on 127.0.0.1 for tests of the update check: it answers
// each request from a handler on its own thread, or accepts connections and never answers.
// Also makes throw-away certificate authorities and server certificates. Not for production.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace app::testing {

// A server certificate and its private key, as PEM texts.
struct ServerCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// A throw-away certificate authority with a fresh key.
class TestAuthority {
 public:
  TestAuthority();
  // The authority's own certificate, to be trusted by a client.
  [[nodiscard]] const std::string& pem() const { return cert_pem_; }
  // A server certificate signed by this authority for `subject_alt_name` ("IP:127.0.0.1").
  [[nodiscard]] ServerCertificate issue(const std::string& subject_alt_name) const;

 private:
  std::string cert_pem_;
  std::string key_pem_;
};

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

// The connection of a response that a handler writes itself, for servers that misbehave on
// purpose: flood, trickle or fall silent.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // Sends bytes as they are; false once the client is gone or the server stops.
  virtual bool send(std::string_view bytes) = 0;
  // Waits for `time`; false when the client went away or the server stops meanwhile.
  virtual bool wait(std::chrono::milliseconds time) = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
  std::string body;
  // When set, the server sends nothing of its own: this writes the whole response, head
  // included, and the connection is closed when it returns.
  std::function<void(ResponseStream&)> stream;
};

class TestHttpsServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Serves HTTPS with `certificate`, or plain HTTP when it is absent; starts at once on an
  // ephemeral port. An empty handler makes a server that accepts and never answers.
  TestHttpsServer(const std::optional<ServerCertificate>& certificate, Handler handler);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port><path>" (or "http://…" for a plain server).
  [[nodiscard]] std::string url(const std::string& path) const;
  // The requests answered so far.
  [[nodiscard]] std::vector<HttpRequest> requests() const;

 private:
  struct Tls;
  void run();
  void serve(int connection);

  std::unique_ptr<Tls> tls_;
  Handler handler_;
  int listener_ = -1;
  int stop_event_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens (it was just bound and released).
[[nodiscard]] std::uint16_t unused_port();

}  // namespace app::testing
