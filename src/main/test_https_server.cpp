/*
 * Implements a loopback test server and a throw-away certificate authority on top of OpenSSL.
 * TestAuthority keeps its certificate and key only as PEM text and parses them again whenever
 * issue signs a new server certificate. The server binds an ephemeral port, and one background
 * thread accepts, serves and closes one connection at a time, recording each parsed request under
 * mutex_ before calling the handler. The destructor signals stop_event_, which both the accept
 * loop and any streaming response poll, then joins the thread. A handler answers either with a
 * fixed response or by writing raw bytes through a ResponseStream.
 */
#include "main/test_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace app::testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  // The message carries the text of the oldest queued OpenSSL error, which is why every caller
  // invokes fail right after an OpenSSL call reports failure.
  throw std::runtime_error(what + ": " + ERR_error_string(ERR_get_error(), nullptr));
}

// Wraps an OpenSSL free function as a stateless deleter, so each handle is freed on every exit
// path, including the exceptions thrown by fail.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("EVP_EC_gen");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  // The value is parsed in OpenSSL's extension config syntax, such as "critical,CA:TRUE" or
  // "keyid:always". X509_add_ext stores a copy, so the local extension must be freed afterwards.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail(std::string("extension ") + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`; self-signed when `issuer` is null.
CertPtr new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
  CertPtr cert(X509_new());
  if (!cert) fail("X509_new");
  // Version value 2 means an X.509 v3 certificate, which is required for extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // The validity runs from 3,600 seconds in the past to 86,400 seconds ahead, so a small clock
  // difference cannot make a fresh certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // The signer supplies only the issuer name here. Signing is left to the caller, because
  // extensions added after X509_sign would not be covered by the signature.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) == 0) fail("X509_sign");
}

std::string to_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("PEM_write_bio_X509");
  char* data = nullptr;
  // BIO_get_mem_data points into the BIO's buffer, which is not NUL-terminated. The text is
  // therefore copied with its explicit length before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

std::string to_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("PEM_write_bio_PrivateKey");
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

BioPtr memory_bio(const std::string& text) {
  // A memory BIO created this way reads text in place, so text must outlive it. read_certificate
  // and read_key use the temporary BIO only within one full expression.
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) fail("BIO_new_mem_buf");
  return bio;
}

CertPtr read_certificate(const std::string& pem) {
  CertPtr cert(PEM_read_bio_X509(memory_bio(pem).get(), nullptr, nullptr, nullptr));
  if (!cert) fail("PEM_read_bio_X509");
  return cert;
}

KeyPtr read_key(const std::string& pem) {
  KeyPtr key(PEM_read_bio_PrivateKey(memory_bio(pem).get(), nullptr, nullptr, nullptr));
  if (!key) fail("PEM_read_bio_PrivateKey");
  return key;
}

// Reads the request head (a GET has no body); nothing when the peer went away first.
std::optional<HttpRequest> parse_request(std::string_view head) {
  // For example, "GET /m.json HTTP/1.1\r\nHost: x\r\n\r\n" gives method GET, target /m.json and
  // the single header (Host, x). A request line with fewer than two spaces is rejected.
  const auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  const auto request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return std::nullopt;
  }
  HttpRequest request;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  auto rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const auto line = rest.substr(0, end);
    if (line.empty()) break;
    const auto colon = line.find(':');
    // A line without a colon becomes a header whose name is the whole line and whose value is
    // empty. Leading spaces of a value are dropped, but trailing ones are kept.
    auto value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(line.substr(0, colon), value);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return request;
}

std::string render_response(const HttpResponse& response) {
  // The reason phrase is always "Test". Each response announces Connection: close because run
  // closes the socket after one exchange.
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += response.body;
  return text;
}

}  // namespace

TestAuthority::TestAuthority() {
  const KeyPtr key = new_key();
  const CertPtr cert = new_certificate(key.get(), "Quarrow Test Authority", nullptr, 1);
  // CA:TRUE and keyCertSign let a client accept this self-signed certificate, serial 1, as an
  // issuer. Both are added before sign, so the signature covers them.
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  sign(cert.get(), key.get());
  cert_pem_ = to_pem(cert.get());
  key_pem_ = to_pem(key.get());
}

ServerCertificate TestAuthority::issue(const std::string& subject_alt_name) const {
  // Only PEM texts are stored, so the authority is parsed again on each call. Every issued
  // certificate gets a new key, serial 2 and the common name localhost, which leaves
  // subject_alt_name to decide what a client verifies.
  const CertPtr ca = read_certificate(cert_pem_);
  const KeyPtr ca_key = read_key(key_pem_);
  const KeyPtr key = new_key();
  const CertPtr cert = new_certificate(key.get(), "localhost", ca.get(), 2);
  // keyid:always copies the authority's subject key identifier, which is why the issuer
  // certificate is passed in the context.
  add_extension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  add_extension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca.get(), NID_subject_alt_name, subject_alt_name.c_str());
  sign(cert.get(), ca_key.get());
  return {to_pem(cert.get()), to_pem(key.get())};
}

// tls_ stays null for a plain HTTP server, and both url and serve branch on that.
struct TestHttpsServer::Tls {
  CtxPtr context;
};

TestHttpsServer::TestHttpsServer(const std::optional<ServerCertificate>& certificate,
                                 Handler handler)
    : handler_(std::move(handler)) {
  // A client that hangs up early must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (certificate) {
    tls_ = std::make_unique<Tls>();
    tls_->context.reset(SSL_CTX_new(TLS_server_method()));
    if (!tls_->context) fail("SSL_CTX_new");
    const CertPtr cert = read_certificate(certificate->cert_pem);
    const KeyPtr key = read_key(certificate->key_pem);
    // The context takes its own references to the certificate and key, so the local handles may be
    // freed when this block ends.
    if (SSL_CTX_use_certificate(tls_->context.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_->context.get(), key.get()) != 1) {
      fail("server certificate");
    }
  }

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port. getsockname then writes the chosen port back into
  // address, which port_ reads below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  // The eventfd stays at zero until the destructor writes to it. Once written, it remains
  // readable, so every later poll on it returns at once.
  stop_event_ = eventfd(0, EFD_CLOEXEC);
  if (stop_event_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  // The thread starts last, after every member it reads has been set, so a throw earlier in the
  // constructor leaves no thread running.
  thread_ = std::thread([this] { run(); });
}

TestHttpsServer::~TestHttpsServer() {
  const std::uint64_t one = 1;
  // Writing 1 makes the eventfd readable, which wakes run's poll and any Stream::wait. The join
  // must come before closing descriptors the thread still polls.
  [[maybe_unused]] const auto written = write(stop_event_, &one, sizeof one);
  thread_.join();
  close(stop_event_);
  close(listener_);
}

std::string TestHttpsServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> TestHttpsServer::requests() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, because the server thread appends to requests_
  // concurrently.
  return requests_;
}

void TestHttpsServer::run() {
  std::vector<int> held;  // connections of a server that never answers
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {stop_event_, POLLIN, 0}};
    // There is no timeout, so the thread sleeps until a connection arrives or stop is signalled.
    // Stop is checked first, so a pending connection cannot delay shutdown.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped instead of ending the loop.
    if (connection < 0) continue;
    if (!handler_) {
      // Held connections stay open and unread until stop, so the client sees its connection
      // accepted and then silence.
      held.push_back(connection);
      continue;
    }
    // A stuck client must not keep the server from stopping for long.
    const timeval limit{10, 0};
    // After 10 seconds a blocking read or write fails. receive and send_all treat that failure as
    // the peer being gone.
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Connections are served one at a time on this thread, so a second client waits in the backlog
    // of 16 until the first is closed.
    serve(connection);
    close(connection);
  }
  for (const int connection : held) close(connection);
}

void TestHttpsServer::serve(int connection) {
  SslPtr ssl;
  if (tls_) {
    ssl.reset(SSL_new(tls_->context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), connection) != 1 || SSL_accept(ssl.get()) != 1) {
      // A failed handshake returns without recording a request. Clearing the error queue keeps its
      // entry out of a later fail message on this thread.
      ERR_clear_error();  // e.g. the client refused the certificate
      return;
    }
  }
  // Both branches return a byte count, or zero or less on close or error, so the read loop treats
  // any non-positive result as the end.
  const auto receive = [&](char* buffer, int size) {
    return ssl ? SSL_read(ssl.get(), buffer, size)
               : static_cast<int>(recv(connection, buffer, static_cast<std::size_t>(size), 0));
  };
  const auto send_all = [&](std::string_view data) {
    while (!data.empty()) {
      // Data is sent in chunks of at most 1 << 16 = 65,536 bytes to fit SSL_write's int length. A
      // partial send advances data only by the bytes accepted.
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 16));
      const int sent = ssl ? SSL_write(ssl.get(), data.data(), chunk)
                           : static_cast<int>(send(connection, data.data(),
                                                   static_cast<std::size_t>(chunk), MSG_NOSIGNAL));
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  };

  std::string head;
  char buffer[4096];
  // Bytes after the blank line stay in head and are ignored. A client that closes before sending
  // "\r\n\r\n" never reaches the handler.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int got = receive(buffer, sizeof buffer);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const auto request = parse_request(head);
  if (!request) return;
  {
    // The request is recorded before the handler runs, so requests() also lists requests whose
    // response was never completed.
    const std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  const HttpResponse response = handler_(*request);
  if (!response.stream) {
    send_all(render_response(response));
  } else {
    // The client sends nothing after its request: the connection turns readable only when
    // the client closes it.
    class Stream final : public ResponseStream {
     public:
      // send_ refers to the send_all lambda on serve's stack, which outlives the stream because
      // response.stream returns before serve does.
      Stream(int connection, int stop_event, decltype(send_all)& send)
          : connection_(connection), stop_event_(stop_event), send_(send) {}
      // A zero-length wait first checks that the client has not closed and stop has not been
      // signalled, so no bytes go out after either.
      bool send(std::string_view bytes) override { return wait({}) && send_(bytes); }
      bool wait(std::chrono::milliseconds time) override {
        pollfd fds[] = {{connection_, POLLIN, 0}, {stop_event_, POLLIN, 0}};
        // poll returns 0 only when neither descriptor became readable within time. A client close
        // (end of file) or a stop signal both make it return false, and so does a poll error. For
        // example, wait(100ms) returns true after 100 quiet milliseconds.
        return poll(fds, 2, static_cast<int>(time.count())) == 0;
      }

     private:
      int connection_;
      int stop_event_;
      decltype(send_all)& send_;
    } stream(connection, stop_event_, send_all);
    response.stream(stream);
  }
  // SSL_shutdown sends close_notify without waiting for the client's reply. run closes the socket
  // after serve returns.
  if (ssl) SSL_shutdown(ssl.get());
  // Errors left by reads, writes or shutdown are cleared so they cannot show up in a later fail
  // message on this thread.
  ERR_clear_error();
}

std::uint16_t unused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  }
  // The kernel chose this port as free. Once the socket is closed nothing listens on it, so a
  // connection attempt is refused unless another socket takes the port in the meantime.
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace app::testing
