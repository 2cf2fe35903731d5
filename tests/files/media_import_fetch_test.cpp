// The URL import against an HTTPS server on loopback: storing, redirects,
// statuses, the size cap, lookups and the time limit.
#include <cstdlib>

#include "common/http.h"
#include "media_import_fixture.h"

namespace corvane::files::media_import {
namespace {

using namespace std::chrono_literals;

// Imports images over real HTTPS connections from a server on this machine, while name lookups are
// answered by a scripted table. The certificate authority, server and routes are built once for
// the suite; the lookup table is new for each test. import() joins the table, the authority and a
// time limit into the network it hands to the import, and error_of() turns either outcome into
// text to compare. Lookups of the hanging host block until they are released, which the fixture's
// destructor does at the latest.
constexpr std::size_t kCap = 20'971'520;
// 31,457,280 bytes, well above the cap, for responses whose bodies are too long to accept.
constexpr std::size_t kThirtyMiB = std::size_t{30} * 1024 * 1024;
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + "jfif";

// The signature stays in front and the rest is filled with x, so the result still counts as a PNG.
// A size below eight would cut the signature.
std::string png_of_size(std::size_t size) {
  std::string bytes = testing::kPngBytes;
  bytes.resize(size, 'x');
  return bytes;
}

// One CA, server and routes for the whole suite: making keys costs time.
class ImportFetch : public testing::ImportWorkspace {
 protected:
  // The server is built from the authority, so that comes first, and the routes are registered
  // before the server starts.
  static void SetUpTestSuite() {
    ca_ = new testing::TestCa({"img.example.com", "cdn.example.com"});
    server_ = new testing::ImageServer(*ca_);
    auto& r = server_->routes();
    r.Get("/img.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(testing::kPngBytes, "image/png");
    });
    // The header says PNG while the bytes are JPEG, so the stored extension shows which of the two
    // was believed.
    r.Get("/photo.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(kJpeg, "image/png"); });
    r.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      // A wrong agent gets plain text, which is not an image, so the import itself fails and no
      // separate check of the header is needed.
      res.set_content(req.get_header_value("User-Agent") == kUserAgent ? testing::kPngBytes : "wrong agent",
                      "image/png");
    });
    // Counts down by redirecting to itself: /r/3 answers three redirects and then the image, /r/4
    // needs a fourth and so passes the limit of three.
    r.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(testing::kPngBytes, "image/png");
        return;
      }
      res.status = 302;
      res.set_header("Location", fmt::format("/r/{}", left - 1));
      res.set_content("moved", "text/plain");
    });
    r.Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", fmt::format("http://img.example.com:{}/img.png", server_->port()));
    });
    r.Get("/to-cdn", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", fmt::format("https://cdn.example.com:{}/img.png", server_->port()));
    });
    r.Get("/to-private", [](const httplib::Request&, httplib::Response& res) {
      res.status = 308;
      // Leaves out the server's port, because the lookup has to refuse this host before any
      // connection is made.
      res.set_header("Location", "https://mixed.example.com/img.png");
    });
    r.Get("/big-redirect", [](const httplib::Request&, httplib::Response& res) {
      // A redirect's body is never read, however long it says it is.
      res.status = 302;
      res.set_header("Location", "/img.png");
      res.set_content_provider(kThirtyMiB, "text/plain", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
        // The provider is asked again with the remaining length, so the long body is produced in
        // pieces of at most 64 KiB instead of being held in memory.
        const std::string piece(std::min<std::size_t>(length, 65536), 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    r.Get("/no-location", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    r.Get("/bad-location", [](const httplib::Request&, httplib::Response& res) {
      res.status = 303;
      // The value holds raw non-ASCII bytes. The import treats such a header as if it were
      // missing.
      res.set_header("Location", "/caf\xc3\xa9");
    });
    r.Get("/304", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    r.Get("/404", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      // The body is a valid image, so only the status can make this import fail.
      res.set_content(testing::kPngBytes, "image/png");
    });
    r.Get("/big-404", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      // The body is over the cap as well as the status being an error; the size is expected to be
      // what gets reported.
      res.set_content_provider(kThirtyMiB, "image/png", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
        const std::string piece(std::min<std::size_t>(length, 65536), 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    r.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(png_of_size(kCap), "image/png");
    });
    r.Get("/over", [](const httplib::Request&, httplib::Response& res) {
      // Chunked, so no length announces the surplus byte.
      auto sent = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider("image/png", [sent](std::size_t, httplib::DataSink& sink) {
        constexpr std::size_t kPiece = 1024 * 1024;
        // Twenty pieces of 1 MiB reach the cap exactly; the twenty-first is the single surplus
        // byte.
        const std::size_t n = std::min(kPiece, kCap + 1 - *sent);
        // Only the first piece carries the PNG signature; later ones are filler.
        const std::string piece = *sent == 0 ? png_of_size(n) : std::string(n, 'x');
        // Writing fails once the client has hung up, and false ends the response.
        if (!sink.write(piece.data(), piece.size())) {
          return false;
        }
        *sent += n;
        if (*sent == kCap + 1) {
          sink.done();
        }
        return true;
      });
    });
    r.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Remembers whether the first byte is out: that one is sent at once, the later ones after
      // the pause.
      auto started = std::make_shared<bool>(false);
      res.set_chunked_content_provider("image/png", [started](std::size_t, httplib::DataSink& sink) {
        // One byte a tenth of a second: never a stall, never finished.
        std::this_thread::sleep_for(*started ? 100ms : 0ms);
        *started = true;
        return sink.write("x", 1);
      });
    });
    server_->start();
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, as the server was built from the authority.
    delete server_;
    delete ca_;
  }

  ImportFetch() {
    // The mixed host has one address the test network accepts and one private address; the private
    // one must be enough to refuse the name. The empty host resolves to nothing, and hosts missing
    // here make the lookup fail or hang.
    names_.addresses = {{"img.example.com", {"127.0.0.1"}},
                        {"cdn.example.com", {"127.0.0.1"}},
                        {"mixed.example.com", {"127.0.0.1", "10.1.2.3"}},
                        {"empty.example.com", {}}};
    add_importer();
  }
  // Frees lookups that are still blocked, even when an assertion ended the test early, so their
  // threads can finish.
  ~ImportFetch() override { names_.hang->release(); }

  std::string url(std::string_view path, std::string_view host = "img.example.com") const {
    return fmt::format("https://{}:{}{}", host, server_->port(), path);
  }
  std::expected<std::string, std::string> import(const std::string& u, std::chrono::milliseconds limit = 2s) {
    return import_image_from_url(*handle, *state, kPlugin, u, testing::test_network(names_, ca_->ca(), limit));
  }
  std::string error_of(const std::string& u, std::chrono::milliseconds limit = 2s) {
    auto r = import(u, limit);
    // A success also becomes text, so an import that should have failed shows up in the comparison
    // with its reference.
    return r ? "stored " + *r : r.error();
  }
  // The stored bytes of a media reference.
  std::string stored(const std::string& reference) const {
    return read(media() / reference.substr(std::string_view("media/").size()));
  }

  static testing::TestCa* ca_;
  static testing::ImageServer* server_;
  testing::TestNames names_;
};

testing::TestCa* ImportFetch::ca_ = nullptr;
testing::ImageServer* ImportFetch::server_ = nullptr;

TEST_F(ImportFetch, CommandStoresTheImageWithItsOwner) {
  // The command takes its network from the handle, so the test network is registered there first;
  // the other tests pass it to the import directly.
  handle->manage(std::make_shared<ImportNetwork>(testing::test_network(names_, ca_->ca())));
  const auto answer = call("plugin_media_import_url",
                           json::write(json::Object{{"pluginId", kPlugin}, {"url", "  " + url("/img.png") + " "}}));
  auto parsed = json::parse(answer);
  ASSERT_TRUE(parsed && parsed->is_string()) << answer;
  const std::string reference = parsed->as_string();
  ASSERT_TRUE(reference.starts_with("media/")) << reference;
  ASSERT_TRUE(reference.ends_with(".png")) << reference;
  EXPECT_EQ(stored(reference), testing::kPngBytes);
  const std::string name = reference.substr(std::string_view("media/").size());
  // The record lists the bare name, without the "media/" prefix.
  EXPECT_EQ(owner_record(std::string(kPlugin)), json::write(json::Array{name}));
}

TEST_F(ImportFetch, TypeComesFromTheBytesAndTheAgentIsSent) {
  auto jpeg = import(url("/photo.png"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_TRUE(jpeg->ends_with(".jpg")) << *jpeg;
  EXPECT_EQ(stored(*jpeg), kJpeg);
  // Success here proves that the expected User-Agent was sent.
  auto agent = import(url("/agent"));
  EXPECT_TRUE(agent) << agent.error();
}

TEST_F(ImportFetch, RedirectsAreFollowedByTheRules) {
  auto three = import(url("/r/3"));
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(stored(*three), testing::kPngBytes);
  auto other_host = import(url("/to-cdn"));
  EXPECT_TRUE(other_host) << other_host.error();
  auto long_redirect = import(url("/big-redirect"));
  EXPECT_TRUE(long_redirect) << long_redirect.error();

  struct Case {
    std::string path;
    std::string error;
  };
  // Both unusable Location headers share one error. A 304 is reported as a status, not followed as
  // a redirect.
  for (const auto& [path, error] : std::vector<Case>{
           {"/r/4", "too many redirects (max 3)"},
           {"/to-http", "only https:// images can be imported, not http"},
           {"/to-private", "mixed.example.com resolves to a non-public address (10.1.2.3)"},
           {"/no-location", "redirect without a Location header"},
           {"/bad-location", "redirect without a Location header"},
           {"/304", "image server answered HTTP 304"},
           {"/404", "image server answered HTTP 404"},
           {"/big-404", "image too large (max 20 MB)"},
       }) {
    EXPECT_EQ(error_of(url(path)), error) << path;
  }
  // Only the three successful imports above left a file; none of the failures did.
  EXPECT_EQ(media_names().size(), 3U);
}

TEST_F(ImportFetch, SizeCapIsExact) {
  // 20 MB through the sanitizer build on a busy machine can take longer than the usual limit;
  // this test is about the cap, not the time.
  auto exact = import(url("/exact"), 30s);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(std::filesystem::file_size(media() / exact->substr(6)), kCap);
  // The response announces no length, so the surplus byte can be noticed only while the body is
  // being read.
  EXPECT_EQ(error_of(url("/over"), 30s), "image too large (max 20 MB)");
  // The refused download leaves no partial file behind.
  EXPECT_EQ(media_names().size(), 1U);
}

TEST_F(ImportFetch, LookupsAndAddresses) {
  EXPECT_EQ(error_of(url("/img.png", "mixed.example.com")),
            "mixed.example.com resolves to a non-public address (10.1.2.3)");
  // A lookup that answers with no address and one that fails are told apart by their texts.
  EXPECT_EQ(error_of(url("/img.png", "empty.example.com")), "empty.example.com did not resolve");
  EXPECT_EQ(error_of(url("/img.png", "gone.example.com")),
            "could not resolve gone.example.com: Name or service not known");
  // Upper case and a trailing dot: still the declared host at the pinned
  // address.
  auto dotted = import(url("/img.png", "IMG.Example.com."));
  EXPECT_TRUE(dotted) << dotted.error();
}

TEST_F(ImportFetch, ProxySettingsChangeNothing) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  // A client that obeyed these variables would go to the proxy address and not reach the image
  // server. They apply to the whole process, so they are removed before the result is checked.
  auto r = import(url("/img.png"));
  ::unsetenv("https_proxy");
  ::unsetenv("ALL_PROXY");
  EXPECT_TRUE(r) << r.error();
}

TEST_F(ImportFetch, UntrustedCertificateFails) {
  testing::TestCa other;
  // Calls the import directly because import() trusts the suite's authority, while this test needs
  // a client that trusts a different one.
  auto r = import_image_from_url(*handle, *state, kPlugin, url("/img.png"), testing::test_network(names_, other.ca()));
  ASSERT_FALSE(r);
  // Only the prefix is compared; the detail after it comes from the failed connection.
  EXPECT_TRUE(r.error().starts_with("image download failed: ")) << r.error();
}

TEST_F(ImportFetch, HungLookupAndSlowBodyEndWithinTheLimit) {
  constexpr auto kLimit = 600ms;
  constexpr auto kSlack = 1500ms;
  const auto start = std::chrono::steady_clock::now();
  // The two waits end in different places: a hung lookup gives the timeout text, a body that is
  // too slow gives a download error.
  EXPECT_EQ(error_of(url("/img.png", "hang.example.com"), kLimit), kTimedOutText);
  const auto slow = error_of(url("/slow"), kLimit);
  EXPECT_TRUE(slow.starts_with("image download failed: ")) << slow;
  // Two limits of 600 ms and 1500 ms of slack allow 2.7 seconds. The slow body keeps sending, so a
  // check for silence alone would not end it; the limit has to cover the whole transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kLimit + kSlack);
}

TEST_F(ImportFetch, HungLookupsHoldAtMostSixteenThreads) {
  // Sixteen imports whose lookups hang leave their threads behind.
  std::vector<std::thread> imports;
  // The imports overlap, so their blocked lookups occupy the permitted threads together.
  for (int i = 0; i < kMaxLookupThreads; ++i) {
    imports.emplace_back([this] { EXPECT_EQ(error_of(url("/img.png", "hang.example.com"), 300ms), kTimedOutText); });
  }
  // Joining waits for the imports, not for their lookups, which stay blocked after the imports
  // have given up.
  for (auto& t : imports) {
    t.join();
  }
  // No thread is free, so even a name that would resolve at once waits out
  // its limit.
  EXPECT_EQ(error_of(url("/img.png"), 300ms), kTimedOutText);
  // Once released, the blocked lookups can end and give their places back, so the same import that
  // just timed out succeeds.
  names_.hang->release();
  auto after = import(url("/img.png"));
  EXPECT_TRUE(after) << after.error();
}

TEST_F(ImportFetch, ClientConnectsOnlyToAddressesTheFilterAdmits) {
  // The same pin to the server, once admitted and once not: a refused
  // address is never connected to, and the client makes no lookup instead.
  auto fetch = [this](std::string_view admitted) {
    auto client = common::HttpClient::make({
        .connect_timeout = 2s,
        .total_timeout = 2s,
        .extra_ca_file = ca_->ca(),
        .resolve = {fmt::format("img.example.com:{}:127.0.0.1", server_->port())},
        .only_addresses = [admitted](std::string_view a) { return a == admitted; },
    });
    EXPECT_TRUE(client);
    return client->send({.url = url("/img.png")});
  };
  auto admitted = fetch("127.0.0.1");
  ASSERT_TRUE(admitted) << admitted.error().message;
  EXPECT_EQ(admitted->status, 200);
  auto refused = fetch("127.0.0.2");
  ASSERT_FALSE(refused);
  // The client was built without trouble, so the refusal has to appear at the request stage.
  EXPECT_EQ(refused.error().stage, common::HttpError::Stage::Request);
}

}  // namespace
}  // namespace corvane::files::media_import
