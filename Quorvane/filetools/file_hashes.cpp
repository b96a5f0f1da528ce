/*
 * Computes two digests of a file while reading it once. computeFileHashes opens the file, starts
 * two DigestWorker threads on a shared ChunkRing, then acts as the only writer: it waits for a
 * free slot, reads into it and publishes it. Each worker takes the chunks in order and releases
 * each slot after use, so the slower one sets the pace. Once the workers run, the calling thread
 * must end the ring with finish or abort, because joining a worker waits for one of those states.
 */
#include "Quorvane/filetools/file_hashes.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "shared/localization.h"
#include "platform/process/unique_fd.h"

namespace quorvane {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Writes the high half of each byte first, so the byte 0xaf becomes "af" and 32 bytes give 64
// characters.
std::string hexString(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(length * 2, '0');
  for (unsigned i = 0; i < length; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return text;
}

HashError openError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return HashError::notFound;
    case EACCES:
    case EPERM:
      return HashError::permissionDenied;
    default:
      return HashError::openFailed;
  }
}

// Chunks read once and handed to both digests, each running on its own thread. A slot is
// reused only when both have released it, so memory stays at kSlots chunks.
class ChunkRing {
 public:
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kConsumers = 2;

  unsigned char* slot(std::uint64_t seq) { return buffer_.get() + (seq % kSlots) * kHashChunkSize; }

  // Reader side: blocks until chunk `seq` may be written.
  void waitForSlot(std::uint64_t seq) {
    for (auto& released : released_) {
      std::uint64_t seen = released.load(std::memory_order_acquire);
      // Chunk 8 shares slot 0 with chunk 0, so it waits until each consumer has released at least
      // one chunk: 8 - 0 >= 8 blocks, 8 - 1 does not. A released count cannot pass seq, so the
      // unsigned subtraction does not wrap.
      while (seq - seen >= kSlots) {
        released.wait(seen, std::memory_order_acquire);
        seen = released.load(std::memory_order_acquire);
      }
    }
  }
  void publish(std::uint64_t seq, std::size_t size) {
    // The size is stored before post, whose release store makes it and the chunk's bytes visible
    // to a consumer that loads the new count.
    sizes_[seq % kSlots] = size;
    post(seq + 1);
  }
  void finish(std::uint64_t count) { post(count | kEnd); }
  void abort() { post(kAbort); }

  // Consumer side: feeds every chunk to `update` in order; false when the reader gave up.
  template <typename Update>
  bool consume(std::size_t consumer, Update&& update) {
    for (std::uint64_t seq = 0;; ++seq) {
      for (;;) {
        const std::uint64_t state = published_.load(std::memory_order_acquire);
        // Abort comes first and drops chunks still waiting. The end mark is tested only after the
        // count, so chunks published before finish are still fed.
        if (state & kAbort) return false;
        if (seq < (state & kCountMask)) break;
        if (state & kEnd) return true;
        published_.wait(state, std::memory_order_acquire);
      }
      update(slot(seq), sizes_[seq % kSlots]);
      // From here the reader may overwrite the slot, so update must not keep the data pointer.
      released_[consumer].store(seq + 1, std::memory_order_release);
      released_[consumer].notify_one();
    }
  }

 private:
  // The top two bits of published_ are flags and the rest is the number of chunks published: after
  // three chunks and the end, the state is kEnd | 3.
  static constexpr std::uint64_t kEnd = 1ull << 63;
  static constexpr std::uint64_t kAbort = 1ull << 62;
  static constexpr std::uint64_t kCountMask = kAbort - 1;

  void post(std::uint64_t state) {
    published_.store(state, std::memory_order_release);
    published_.notify_all();
  }

  std::unique_ptr<unsigned char[]> buffer_ =
      std::make_unique<unsigned char[]>(kSlots * kHashChunkSize);
  std::array<std::size_t, kSlots> sizes_{};
  std::atomic<std::uint64_t> published_{0};
  std::array<std::atomic<std::uint64_t>, kConsumers> released_{};
};

// Returns a descriptor that the caller must close. Symbolic links are followed, so a link to a
// regular file is accepted.
std::expected<int, HashError> openRegularFile(const std::filesystem::path& file) {
  // Refused before opening where possible: opening some devices has effects of its own.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(openError(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(HashError::notRegularFile);
  // Non-blocking, so a FIFO swapped in meanwhile cannot hang the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(openError(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(HashError::notRegularFile);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// One digest fed from the ring on a thread of its own.
class DigestWorker {
 public:
  DigestWorker(const EVP_MD* md, ChunkRing& ring, std::size_t consumer)
      : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), md, nullptr) == 1;
    try {
      thread_ = std::thread([this, &ring, consumer] {
        ring.consume(consumer, [this](const unsigned char* data, std::size_t size) {
          // A failed digest still consumes its chunks, because a worker that stopped releasing
          // slots would leave the reader blocked in waitForSlot.
          if (ok_) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
        });
      });
    } catch (const std::system_error&) {
      ok_ = false;
    }
  }

  bool running() const { return thread_.joinable(); }
  ~DigestWorker() { join(); }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

  std::optional<std::string> digest() {
    // The join comes first because the thread writes ok_ and the context until the ring ends.
    // Finalising uses the context up, so digest is called once per worker.
    join();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), out, &length) != 1) return std::nullopt;
    return hexString(out, length);
  }

 private:
  DigestContext context_;
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace

std::string localizedDescription(HashError error) {
  switch (error) {
    case HashError::cancelled:
      return localized("操作已取消。", "The operation was cancelled.");
    case HashError::notFound:
      return localized("无法打开文件，因为它不存在。",
                       "The file couldn’t be opened because there is no such file.");
    case HashError::permissionDenied:
      return localized("无法打开文件，因为你没有查看它的权限。",
                       "The file couldn’t be opened because you don’t have permission to view it.");
    case HashError::notRegularFile:
      return localized("只能为普通文件计算校验值。", "Checksums can only be computed for regular files.");
    case HashError::openFailed:
      return localized("无法打开文件。", "The file couldn’t be opened.");
    case HashError::readFailed:
      return localized("无法读取文件。", "The file couldn’t be read.");
  }
  return {};
}

std::expected<FileHashes, HashError> computeFileHashes(const std::filesystem::path& file,
                                                       std::stop_token stop) {
  auto opened = openRegularFile(file);
  if (!opened) return std::unexpected(opened.error());
  UniqueFD fd(*opened);

  // Declared before the workers, so it is destroyed after their destructors have joined the
  // threads that use it.
  ChunkRing ring;
  DigestWorker sha256(EVP_sha256(), ring, 0);
  DigestWorker md5(EVP_md5(), ring, 1);
  if (!sha256.running() || !md5.running()) {
    // If only one thread started, it waits for a chunk; without the abort its destructor would
    // join forever.
    ring.abort();
    return std::unexpected(HashError::readFailed);
  }

  for (std::uint64_t seq = 0;; ++seq) {
    if (stop.stop_requested()) {
      ring.abort();
      return std::unexpected(HashError::cancelled);
    }
    ring.waitForSlot(seq);
    ssize_t n;
    do {
      n = ::read(fd.get(), ring.slot(seq), kHashChunkSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      ring.abort();
      return std::unexpected(HashError::readFailed);
    }
    // With full reads, 150000 bytes give chunks of 65536, 65536 and 18928, then finish(3). An
    // empty file gives finish(0) and the digests of no input.
    if (n == 0) {
      ring.finish(seq);
      break;
    }
    ring.publish(seq, static_cast<std::size_t>(n));
  }

  auto shaText = sha256.digest();
  auto md5Text = md5.digest();
  if (stop.stop_requested()) return std::unexpected(HashError::cancelled);
  if (!shaText || !md5Text) return std::unexpected(HashError::readFailed);
  return FileHashes{std::move(*shaText), std::move(*md5Text)};
}

}  // namespace quorvane
