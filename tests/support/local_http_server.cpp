/*
 * Listens for a test's routes on a loopback port in a background thread. The destructor wakes
 * stalled handlers before it stops the server and joins that thread.
 */
#include "tests/support/local_http_server.h"

#include <stdexcept>

namespace quorvane::testing {

LocalHttpServer::LocalHttpServer(const Routes& routes) {
  // port_ is set only after this call, so handlers may use url() but the registration itself must
  // not.
  routes(server_, *this);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

LocalHttpServer::~LocalHttpServer() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  shutdown_.notify_all();
  server_.stop();
  thread_.join();
}

std::string LocalHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LocalHttpServer::streamChunks(httplib::Response& response, std::vector<std::string> chunks,
                                   std::chrono::milliseconds gap, const char* contentType) {
  response.set_chunked_content_provider(
      contentType, [chunks = std::move(chunks), gap](std::size_t, httplib::DataSink& sink) {
        for (std::size_t i = 0; i < chunks.size(); ++i) {
          // The first chunk goes out without a pause: three chunks 50 ms apart take at least 100
          // ms.
          if (i > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
          if (!sink.write(chunks[i].data(), chunks[i].size())) return false;
        }
        sink.done();
        return true;
      });
}

void LocalHttpServer::stallUntilShutdown(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  // stopping_ changes under the same lock, so the wake-up cannot slip between this check and the
  // wait.
  shutdown_.wait_for(guard, limit, [this] { return stopping_; });
}

}  // namespace quorvane::testing
