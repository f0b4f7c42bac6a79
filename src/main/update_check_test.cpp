#include "main/update_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "main/maker_host.h"
#include "main/test_https_server.h"
#include "shell/standin_shell.h"

namespace app {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::ServerCertificate;
using testing::TestAuthority;
using testing::TestHttpsServer;

// The table's stand-in for the default download page, which lies on the build's maker host.
constexpr std::string_view kPagePlaceholder = "{page}";

// Replaces the first "{page}" in an expected answer with default_download_url(), so the table need
// not spell out that address; a text without "{page}" is returned unchanged.
std::string with_default_page(std::string text) {
  if (const auto at = text.find(kPagePlaceholder); at != std::string::npos) {
    text.replace(at, kPagePlaceholder.size(), default_download_url());
  }
  return text;
}

// One authority trusted by the checks of this file (its PEM file in a temporary folder) and
// its server certificate for 127.0.0.1.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Runs once before the fixture's tests. The objects are made with new and held by static
  // pointers, so they live across every test. The folder name carries the process id, so
  // concurrent runs of the binary do not share one ca.pem.
  static void SetUpTestSuite() {
    authority_ = new TestAuthority();
    certificate_ = new ServerCertificate(authority_->issue("IP:127.0.0.1"));
    folder_ = new std::filesystem::path(std::filesystem::path(::testing::TempDir()) /
                                        ("update_check_test_" + std::to_string(getpid())));
    std::filesystem::create_directories(*folder_);
    std::ofstream(*folder_ / "ca.pem") << authority_->pem();
  }
  // Removes the folder first, while folder_ still points at its path, then frees the objects.
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete folder_;
    delete certificate_;
    delete authority_;
  }

  // Every check in this fixture trusts only ca.pem, so a server certificate must come from
  // authority_ or the check is refused.
  static UpdateSettings settings_for(std::string url) {
    return {std::move(url), (*folder_ / "ca.pem").string()};
  }
  static std::string check(std::string url) {
    return update_info_json(check_for_update(settings_for(std::move(url))));
  }

  static TestAuthority* authority_;
  static ServerCertificate* certificate_;
  static std::filesystem::path* folder_;
};

TestAuthority* UpdateCheckTest::authority_ = nullptr;
ServerCertificate* UpdateCheckTest::certificate_ = nullptr;
std::filesystem::path* UpdateCheckTest::folder_ = nullptr;

// A 200 answer with the given body and no headers; the last member stays empty, while the hostile
// cases below fill it to stream their answer instead.
HttpResponse ok(std::string body) { return {200, {}, std::move(body), {}}; }

// `json` followed by blanks up to `size` bytes: still one JSON text.
std::string padded(std::string json, std::size_t size) {
  // Trailing blanks are JSON whitespace, so only the size changes: padded(newer, 65536) is exactly
  // 64 KiB and must still give 200, while 65537 bytes must fail.
  json.resize(size, ' ');
  return json;
}

// The expectations treat 0.1.2 as the built-in version, since "equal" (0.1.2) is up to date while
// 0.1.3 is newer.
TEST_F(UpdateCheckTest, AnswersEachManifestByTheStatusTable) {
  struct Case {
    std::string_view name;
    HttpResponse response;
    std::string_view want;
  };
  const std::string newer = R"({"latest":"0.1.3","url":"https://dl.example/q.zip","notes":"n"})";
  // Read together, the cases give these rules. A readable string "latest" decides alone. A missing
  // or non-string url then becomes the default page, an empty url stays empty, and non-string
  // notes become empty. "data" is consulted only when "latest" is not a string, and then url and
  // notes are dropped. An unreadable version ("1.0", "next") gives 201, and no version string at
  // all gives 202. The body must be one UTF-8 JSON text without a BOM, served with status 200
  // exactly.
  const Case cases[] = {
      {"newer with url and notes", ok(newer),
       R"({"status":200,"url":"https://dl.example/q.zip","notes":"n"})"},
      {"newer, latest only", ok(R"({"latest":"0.1.3"})"),
       R"({"status":200,"url":"{page}","notes":""})"},
      {"url a number", ok(R"({"latest":"0.1.3","url":5,"notes":"n"})"),
       R"({"status":200,"url":"{page}","notes":"n"})"},
      {"url empty", ok(R"({"latest":"0.1.3","url":"","notes":"n"})"),
       R"({"status":200,"url":"","notes":"n"})"},
      {"notes not a string", ok(R"({"latest":"0.1.3","url":"u","notes":["n"]})"),
       R"({"status":200,"url":"u","notes":""})"},
      {"equal", ok(R"({"latest":"0.1.2","url":"u","notes":"n"})"),
       R"({"status":201,"url":"","notes":""})"},
      {"older patch", ok(R"({"latest":"0.1.1","url":"u","notes":"n"})"),
       R"({"status":201,"url":"","notes":""})"},
      {"older minor", ok(R"({"latest":"0.0.99"})"), R"({"status":201,"url":"","notes":""})"},
      {"numbers compare by value", ok(R"({"latest":"0.1.10"})"),
       R"({"status":200,"url":"{page}","notes":""})"},
      {"two components", ok(R"({"latest":"1.0","url":"u"})"),
       R"({"status":201,"url":"","notes":""})"},
      {"latest a number, data newer", ok(R"({"latest":1,"data":"0.2.0","url":"u","notes":"n"})"),
       R"({"status":200,"url":"{page}","notes":""})"},
      {"data only", ok(R"({"data":"v0.2.0"})"), R"({"status":200,"url":"{page}","notes":""})"},
      {"latest unparsable, data newer", ok(R"({"latest":"next","data":"9.9.9"})"),
       R"({"status":201,"url":"","notes":""})"},
      {"neither latest nor data a string", ok(R"({"latest":null,"data":{"v":"0.2.0"}})"),
       R"({"status":202,"url":"","notes":""})"},
      {"empty object", ok("{}"), R"({"status":202,"url":"","notes":""})"},
      {"empty body", ok(""), R"({"status":202,"url":"","notes":""})"},
      {"top-level array", ok(R"([{"latest":"0.1.3"}])"), R"({"status":202,"url":"","notes":""})"},
      {"top-level string", ok(R"("0.1.3")"), R"({"status":202,"url":"","notes":""})"},
      {"JSON whitespace around", ok(" \r\n\t" + newer + "\n "),
       R"({"status":200,"url":"https://dl.example/q.zip","notes":"n"})"},
      {"text after the JSON", ok(newer + " x"), R"({"status":202,"url":"","notes":""})"},
      {"two JSON texts", ok(newer + newer), R"({"status":202,"url":"","notes":""})"},
      {"status 404", {404, {}, newer, {}}, R"({"status":202,"url":"","notes":""})"},
      {"status 500", {500, {}, newer, {}}, R"({"status":202,"url":"","notes":""})"},
      {"status 204", {204, {}, "", {}}, R"({"status":202,"url":"","notes":""})"},
      {"status 201", {201, {}, newer, {}}, R"({"status":202,"url":"","notes":""})"},
      {"body of the largest size", ok(padded(newer, 64 * 1024)),
       R"({"status":200,"url":"https://dl.example/q.zip","notes":"n"})"},
      {"body one byte too long", ok(padded(newer, 64 * 1024 + 1)),
       R"({"status":202,"url":"","notes":""})"},
      {"byte-order mark", ok("\xEF\xBB\xBF" + newer), R"({"status":202,"url":"","notes":""})"},
      {"bytes that are not UTF-8", ok("{\"latest\":\"0.1.3\",\"notes\":\"\xC3\x28\"}"),
       R"({"status":202,"url":"","notes":""})"},
      {"encoded surrogate", ok("{\"latest\":\"0.1.3\",\"notes\":\"\xED\xA0\x80\"}"),
       R"({"status":202,"url":"","notes":""})"},
      {"notes with breaks, quotes and Chinese",
       ok(R"({"latest":"0.2.0","url":"https://a/b?c=1&d=\u4e2d","notes":"修复：\n1. \"引号\"\t\\ /\r\n\u0001\u001f\u007f"})"),
       R"({"status":200,"url":"https://a/b?c=1&d=中","notes":"修复：\n1. \"引号\"\t\\ /\r\n\u0001\u001f)"
       "\x7f"
       R"("})"},
  };

  // Picks the response by the number after the last '/' of the target, so one server serves every
  // case whatever order the requests come in.
  TestHttpsServer server(*certificate_, [&cases](const HttpRequest& request) {
    const auto index = std::stoul(request.target.substr(request.target.rfind('/') + 1));
    return cases[index].response;
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(check(server.url("/case/" + std::to_string(i))),
              with_default_page(std::string(cases[i].want)));
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));  // one request per check, no retry
}

// The body "{}" fails the check, but only the request matters here: the target must be sent as
// given, and Host must be the only header, so the check adds none of its own.
TEST_F(UpdateCheckTest, SendsOneGetWithNoHeaderOfItsOwn) {
  TestHttpsServer server(*certificate_, [](const HttpRequest&) { return ok("{}"); });
  (void)check_for_update(settings_for(server.url("/downloads/m.json")));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/downloads/m.json");
  std::string names;
  // Joining the names puts any extra header into the failure message, not just a count.
  for (const auto& [name, value] : requests[0].headers) names += name + ";";
  EXPECT_EQ(names, "Host;");
}

TEST_F(UpdateCheckTest, FollowsRedirectsOverHttpsOnly) {
  // Given no certificate, this server speaks plain HTTP. Its handler reports a newer version, so
  // reaching it would turn the expected 202 into 200.
  TestHttpsServer plain(std::nullopt,
                        [](const HttpRequest&) { return ok(R"({"latest":"0.2.0"})"); });
  TestHttpsServer server(*certificate_, [&plain](const HttpRequest& request) -> HttpResponse {
    if (request.target == "/moved") return {301, {{"Location", "/manifest"}}, "", {}};
    if (request.target == "/found") return {302, {{"Location", "/moved"}}, "see elsewhere", {}};
    // An absolute Location pointing at the plain server, unlike the relative ones above.
    if (request.target == "/to-plain") return {302, {{"Location", plain.url("/manifest")}}, "", {}};
    return ok(R"({"latest":"0.2.0","url":"u","notes":"n"})");
  });
  EXPECT_EQ(check(server.url("/moved")), R"({"status":200,"url":"u","notes":"n"})");
  // /found takes two hops, a 302 to /moved and then a 301 to /manifest; the 302's body is
  // discarded.
  EXPECT_EQ(check(server.url("/found")), R"({"status":200,"url":"u","notes":"n"})");
  // A redirect away from HTTPS is refused rather than followed.
  EXPECT_EQ(check(server.url("/to-plain")), R"({"status":202,"url":"","notes":""})");
  // The plain server recorded nothing, so the redirect was refused without a request being sent
  // there.
  EXPECT_TRUE(plain.requests().empty());
  // A plain HTTP manifest address is refused before anything is sent.
  EXPECT_EQ(check(plain.url("/manifest")), R"({"status":202,"url":"","notes":""})");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateCheckTest, RefusesCertificatesThatDoNotVerify) {
  struct Case {
    std::string_view name;
    ServerCertificate certificate;
  };
  const Case cases[] = {
      {"signed by an authority that is not trusted", TestAuthority().issue("IP:127.0.0.1")},
      {"issued by the trusted authority for another host",
       authority_->issue("DNS:elsewhere.example")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpsServer server(c.certificate,
                           [](const HttpRequest&) { return ok(R"({"latest":"0.2.0"})"); });
    EXPECT_EQ(check(server.url("/manifest")), R"({"status":202,"url":"","notes":""})");
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(UpdateCheckTest, ARefusedConnectionFails) {
  // Nothing listens on this port, so the connection is refused and the check must fold that into
  // 202.
  const auto url = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/manifest";
  EXPECT_EQ(check(url), R"({"status":202,"url":"","notes":""})");
}

TEST_F(UpdateCheckTest, AServerThatNeverAnswersFailsAfterTheTimeOut) {
  // A null handler leaves the connection unanswered, so only the time-out can end this check.
  TestHttpsServer silent(*certificate_, nullptr);
  EXPECT_EQ(check(silent.url("/manifest")), R"({"status":202,"url":"","notes":""})");
}

TEST_F(UpdateCheckTest, HostileServersAreCutOffWithinTheBound) {
  using namespace std::chrono_literals;
  // The head has no Content-Length, so the body can end only when the connection closes.
  constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  constexpr std::uint64_t kFloodBytes = 10'000'000'000;
  // Atomic because the server's thread adds to it while the test thread reads it at the end.
  std::atomic<std::uint64_t> flooded = 0;
  struct Case {
    std::string_view name;
    testing::TestHttpsServer::Handler handler;
  };
  const Case cases[] = {
      {"a body without end, as fast as it goes",
       [&flooded](const HttpRequest&) {
         return HttpResponse{200, {}, {}, [&flooded](testing::ResponseStream& out) {
                               const std::string chunk(64 * 1024, ' ');
                               // The notes string is opened and never closed, so no prefix of the
                               // flood is complete JSON; send returning false means the client has
                               // gone.
                               if (!out.send(kHead) || !out.send(R"({"latest":"0.2.0","notes":")"))
                                 return;
                               while (flooded < kFloodBytes && out.send(chunk)) {
                                 flooded += chunk.size();
                               }
                             }};
       }},
      {"one byte a second",
       [](const HttpRequest&) {
         return HttpResponse{200, {}, {}, [](testing::ResponseStream& out) {
                               if (!out.send(kHead)) return;
                               // A byte arrives every second, so an idle time-out on reads would
                               // never fire; only the 5 s bound on the whole check ends this case.
                               while (out.send(" ") && out.wait(1s)) {
                               }
                             }};
       }},
      {"silence after the handshake",
       [](const HttpRequest&) {
         // Not even the head is sent: after the handshake the client has nothing to read.
         return HttpResponse{200, {}, {}, [](testing::ResponseStream& out) { out.wait(60s); }};
       }},
      {"redirects without end",
       [](const HttpRequest& request) {
         // Each hop appends "x", so no target repeats; only a limit on hops or on time can end the
         // chain.
         return HttpResponse{302, {{"Location", request.target + "x"}}, "", {}};
       }},
  };
  // The cases run side by side, each against a server of its own.
  std::vector<std::unique_ptr<TestHttpsServer>> servers;
  // Through unique_ptr each server keeps a fixed address while the vector grows, and all servers
  // stay alive until every answer is read.
  std::vector<std::future<std::pair<std::string, std::chrono::milliseconds>>> answers;
  for (const Case& c : cases) {
    servers.push_back(std::make_unique<TestHttpsServer>(*certificate_, c.handler));
    // Each check runs on its own thread and captures only the URL, so the four cases together take
    // about one 5 s bound rather than the sum of four.
    answers.push_back(std::async(std::launch::async, [url = servers.back()->url("/m")] {
      const auto start = std::chrono::steady_clock::now();
      std::string answer = check(url);
      return std::pair(std::move(answer), std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start));
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto [answer, took] = answers[i].get();
    std::printf("%s: answered after %lld ms\n", std::string(cases[i].name).c_str(),
                static_cast<long long>(took.count()));
    EXPECT_EQ(answer, R"({"status":202,"url":"","notes":""})");
    // 5 s, and scheduling slack.
    EXPECT_LE(took, 5500ms);
  }
  // The flood was refused once the body passed the limit: the server could hand over little
  // more than what the sockets' buffers hold.
  std::printf("the flooding server sent %llu bytes\n",
              static_cast<unsigned long long>(flooded.load()));
  // 64 MiB is far below the 10 GB cap but far above the 64 KiB limit plus socket buffers, so this
  // passes only if the check stopped reading soon after the limit.
  EXPECT_LT(flooded, 64u * 1024 * 1024);
}

// Sends request_version from the stand-in shell's main webview with the given check; the
// future holds the one answer.
std::future<shell::Answer> start_request(shell::StandinApp& app,
                                         std::move_only_function<UpdateInfo()> check) {
  // The promise moves into the responder so the future outlives this call; the lambda is mutable
  // because set_value is not const.
  std::promise<shell::Answer> answer;
  auto answered = answer.get_future();
  request_version(
      shell::Invocation{"request_version", nlohmann::ordered_json::object(), app.main_webview(),
                        shell::Responder([answer = std::move(answer)](shell::Answer a) mutable {
                          answer.set_value(std::move(a));
                        })},
      std::move(check));
  return answered;
}

// The third case throws from the check, yet the call still resolves, with 202, so a failing task
// never becomes a rejection.
TEST(RequestVersion, ResolvesWithTheCheckAsJsonAndNeverRejects) {
  struct Case {
    std::string_view name;
    std::move_only_function<UpdateInfo()> check;
    std::string_view want;
  };
  // Not const: each check is moved out of its case when it is sent.
  Case cases[] = {
      {"newer",
       [] {
         return UpdateInfo{200, "https://a/b", "说明\n"};
       },
       R"({"status":200,"url":"https://a/b","notes":"说明\n"})"},
      {"up to date",
       [] {
         return UpdateInfo{201, "", ""};
       },
       R"({"status":201,"url":"","notes":""})"},
      {"the check task fails", []() -> UpdateInfo { throw std::runtime_error("broken"); },
       R"({"status":202,"url":"","notes":""})"},
  };
  shell::StandinApp app;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const shell::Answer answer = start_request(app, std::move(c.check)).get();
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, c.want);
  }
}

TEST(RequestVersion, RunsTheCheckOffTheCallingThread) {
  shell::StandinApp app;
  const auto caller = std::this_thread::get_id();
  std::promise<void> returned;
  auto request_returned = returned.get_future().share();
  bool released_in_time = false;
  bool ran_elsewhere = false;
  // The check waits until start_request has returned. Run on the calling thread, start_request
  // could not return first, so the wait would time out after 30 s and released_in_time would stay
  // false.
  auto answered = start_request(app, [&] {
    ran_elsewhere = std::this_thread::get_id() != caller;
    // Run inline, the check would wait here for a return that cannot come first; the bound
    // only keeps such a fault from hanging the test.
    released_in_time =
        request_returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    return UpdateInfo{201, "", ""};
  });
  // Only now, after request_version has returned, may the check finish.
  returned.set_value();
  // get() waits for the answer, which also makes the check's writes to the two flags visible here.
  EXPECT_EQ(answered.get().json, R"({"status":201,"url":"","notes":""})");
  EXPECT_TRUE(ran_elsewhere);
  EXPECT_TRUE(released_in_time);
}

// Both built-in addresses are built from kMakerHost over HTTPS, and no CA file is set, so checks
// use the system's store.
TEST(UpdateSettings, BuiltInAddressesLieOnTheMakersHost) {
  const auto settings = default_update_settings();
  EXPECT_EQ(settings.manifest_url,
            fmt::format("https://{}/downloads/quarrow/latest/update-manifest.json", kMakerHost));
  EXPECT_FALSE(settings.ca_file.has_value());
  EXPECT_EQ(default_download_url(), fmt::format("https://{}/tools/quarrow", kMakerHost));
}

}  // namespace
}  // namespace app
