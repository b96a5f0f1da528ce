#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane::testing {

// A real HTTP server on 127.0.0.1 with a port from the OS, serving the routes the test sets up,
// for as long as the object lives.
class LocalHttpServer {
 public:
  using Routes = std::function<void(httplib::Server&, LocalHttpServer&)>;

  explicit LocalHttpServer(const Routes& routes);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(std::string_view path = "/") const;

  // Answers with `chunks` as separate chunked-encoding pieces, `gap` apart, so the client sees
  // them arrive one by one (lines and characters may be split between them).
  static void streamChunks(httplib::Response& response, std::vector<std::string> chunks,
                           std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                           const char* contentType = "text/event-stream");

  // For handlers that must stall: blocks until the server shuts down or `limit` passes.
  void stallUntilShutdown(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex lock_;
  std::condition_variable shutdown_;
  bool stopping_ = false;
};

}  // namespace quorvane::testing
