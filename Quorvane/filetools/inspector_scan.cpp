#include "Quorvane/filetools/inspector_scan.h"

#include "Quorvane/filetools/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace quorvane {
namespace {

// Magic numbers of file systems the kernel fills on the fly (linux/magic.h lacks a few).
constexpr long kVirtualMagics[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC, DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    SECURITYFS_MAGIC, DEBUGFS_MAGIC, TRACEFS_MAGIC, PSTOREFS_MAGIC, BPF_FS_MAGIC,
    0x62656570 /* configfs */, 0x65735543 /* fusectl */, 0x19800202 /* mqueue */,
    HUGETLBFS_MAGIC, BINFMTFS_MAGIC, EFIVARFS_MAGIC, SELINUX_MAGIC, NSFS_MAGIC,
    0x67596969 /* rpc_pipefs */,
};

constexpr std::string_view kVirtualTypes[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs",
    "tracefs", "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "binfmt_misc",
    "efivarfs", "selinuxfs", "nsfs", "rpc_pipefs",
};

// devtmpfs reports the tmpfs magic, so /dev is told apart by its mount entry.
std::optional<std::string> mountTypeOfDevice(dev_t dev) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor;
    if (!(fields >> id >> parent >> majorMinor)) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2) continue;
    if (makedev(major, minor) != dev) continue;
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    if (rest >> type) return type;
  }
  return std::nullopt;
}

bool isVirtualFolder(int fd, dev_t dev) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) == 0) {
    const long magic = static_cast<long>(fs.f_type);
    if (std::find(std::begin(kVirtualMagics), std::end(kVirtualMagics), magic) !=
        std::end(kVirtualMagics)) {
      return true;
    }
    if (magic != TMPFS_MAGIC && magic != RAMFS_MAGIC) return false;
  }
  const auto type = mountTypeOfDevice(dev);
  return type && std::find(std::begin(kVirtualTypes), std::end(kVirtualTypes), *type) !=
                     std::end(kVirtualTypes);
}

// Only consulted when a walk crosses onto another device, so a lock is cheap enough.
class VirtualFolderCache {
 public:
  bool isVirtual(int fd, dev_t dev) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = known_.find(dev); it != known_.end()) return it->second;
    }
    const bool answer = isVirtualFolder(fd, dev);
    std::lock_guard lock(mutex_);
    known_.emplace(dev, answer);
    return answer;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<dev_t, bool> known_;
};

constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// An open folder that queued subfolders are opened relative to; closed with its last user.
struct DirHandle {
  DirHandle(int f, dev_t d, std::atomic<int>* counter) : fd(f), dev(d), open(counter) {
    if (open) open->fetch_add(1, std::memory_order_relaxed);
  }
  ~DirHandle() {
    ::close(fd);
    if (open) open->fetch_sub(1, std::memory_order_relaxed);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  int fd;
  dev_t dev;
  std::atomic<int>* open;
};

// One directory listing read straight from the kernel in large batches.
class DirectoryReader {
 public:
  // Calls visit(name, d_type) for every entry except "." and ".."; false when reading failed.
  template <typename Visit>
  bool forEach(int fd, const std::stop_token& stop, Visit&& visit) {
    for (;;) {
      const ssize_t n = ::getdents64(fd, buffer_.get(), kBufferSize);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      for (ssize_t offset = 0; offset < n;) {
        auto* entry = reinterpret_cast<struct dirent64*>(buffer_.get() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (stop.stop_requested()) return true;
        visit(name, entry->d_type);
      }
    }
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
};

enum class EntryKind { directory, symlink, other };

struct EntryInfo {
  EntryKind kind = EntryKind::other;
  std::int64_t size = 0;  // 0 when the entry cannot be read
};

// Classifies one entry without following it; stats only what the listing left open.
EntryInfo inspectEntry(int dirfd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return {EntryKind::directory, 0};
    case DT_LNK:
      return {EntryKind::symlink, 0};
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      return {EntryKind::other, 0};
    default:
      break;
  }
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {EntryKind::directory, 0};
  if (S_ISLNK(st.st_mode)) return {EntryKind::symlink, 0};
  return {EntryKind::other, S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0};
}

// Walks several folder trees at once on a pool of threads. Subfolders are opened relative to
// their parent's descriptor, so no path is resolved twice. Each worker keeps the subfolders it
// finds in a queue of its own and takes the newest first (depth first, warm caches); a worker
// without work takes the oldest from another's queue, the largest piece left there. Threads
// start only while queued work waits for them, up to one per core, so a narrow tree stays on
// few threads and a wide one spreads over the machine.
class ParallelWalker {
 public:
  struct Root {
    std::shared_ptr<DirHandle> parent;  // null: `name` is a path of its own
    std::string name;
  };

  explicit ParallelWalker(std::stop_token stop) : stop_(std::move(stop)) {
    for (unsigned i = 0; i < maxThreads(); ++i) queues_.push_back(std::make_unique<Queue>());
  }

  std::vector<DirectoryTotals> run(const std::vector<Root>& roots) {
    sums_ = std::make_unique<Sums[]>(roots.size());
    {
      std::lock_guard lock(queues_[0]->mutex);
      for (std::size_t i = 0; i < roots.size(); ++i) {
        queues_[0]->tasks.push_back({roots[i].parent, roots[i].name, static_cast<std::uint32_t>(i)});
      }
    }
    pending_ = roots.size();
    queued_ = roots.size();
    while (started_ + 1 < std::min<std::size_t>(maxThreads(), roots.size()) && startWorker()) {
    }
    workerLoop(0);
    for (auto& t : threads_) t.join();

    std::vector<DirectoryTotals> totals(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
      totals[i] = {sums_[i].bytes.load(), sums_[i].files.load(), sums_[i].directories.load()};
    }
    return totals;
  }

 private:
  struct Task {
    std::shared_ptr<DirHandle> parent;
    std::string name;
    std::uint32_t root = 0;
  };
  struct Sums {
    std::atomic<std::int64_t> bytes{0}, files{0}, directories{0};
  };
  struct Queue {
    std::mutex mutex;
    std::deque<Task> tasks;
  };

  static unsigned maxThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, kThreadLimit);
  }

  // Without another thread the walk goes on with those it has.
  bool startWorker() {
    std::lock_guard lock(startMutex_);
    if (started_ + 1 >= maxThreads()) return false;
    try {
      const unsigned index = ++started_;
      threads_.emplace_back([this, index] { workerLoop(index); });
      return true;
    } catch (const std::system_error&) {
      --started_;
      return false;
    }
  }

  bool takeOwn(unsigned self, Task& task) {
    Queue& q = *queues_[self];
    std::lock_guard lock(q.mutex);
    if (q.tasks.empty()) return false;
    task = std::move(q.tasks.back());
    q.tasks.pop_back();
    return true;
  }

  bool steal(unsigned self, Task& task) {
    const unsigned n = unsigned(queues_.size());
    for (unsigned k = 1; k < n; ++k) {
      Queue& q = *queues_[(self + k) % n];
      std::lock_guard lock(q.mutex);
      if (q.tasks.empty()) continue;
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
      return true;
    }
    return false;
  }

  void workerLoop(unsigned self) {
    DirectoryReader reader;
    for (;;) {
      Task task;
      if (takeOwn(self, task) || steal(self, task)) {
        queued_.fetch_sub(1, std::memory_order_relaxed);
        if (!stop_.stop_requested()) process(task, reader, self);
        task.parent.reset();
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          std::lock_guard lock(idleMutex_);
          wake_.notify_all();
        }
        continue;
      }
      std::unique_lock lock(idleMutex_);
      if (pending_.load(std::memory_order_acquire) == 0) return;
      wake_.wait(lock, [&] {
        return queued_.load(std::memory_order_acquire) > 0 ||
               pending_.load(std::memory_order_acquire) == 0;
      });
      if (pending_.load(std::memory_order_acquire) == 0) return;
    }
  }

  void process(const Task& task, DirectoryReader& reader, unsigned self) {
    const int at = task.parent ? task.parent->fd : AT_FDCWD;
    const int fd = ::openat(at, task.name.c_str(), kOpenDirectoryFlags);
    if (fd < 0) return;  // unreadable: counted by its parent, not entered
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        ((!task.parent || st.st_dev != task.parent->dev) && virtualFolders_.isVirtual(fd, st.st_dev))) {
      ::close(fd);
      return;
    }

    std::int64_t bytes = 0, files = 0, directories = 0;
    std::vector<std::string> subfolders;
    reader.forEach(fd, stop_, [&](const char* name, unsigned char type) {
      const EntryInfo info = inspectEntry(fd, name, type);
      switch (info.kind) {
        case EntryKind::symlink:
          break;
        case EntryKind::directory:
          ++directories;
          subfolders.emplace_back(name);
          break;
        case EntryKind::other:
          ++files;
          bytes += info.size;
          break;
      }
    });
    Sums& sums = sums_[task.root];
    sums.bytes.fetch_add(bytes, std::memory_order_relaxed);
    sums.files.fetch_add(files, std::memory_order_relaxed);
    sums.directories.fetch_add(directories, std::memory_order_relaxed);

    if (subfolders.empty() || stop_.stop_requested()) {
      ::close(fd);
      return;
    }
    auto handle = std::make_shared<DirHandle>(fd, st.st_dev, &openHandles_);
    if (openHandles_.load(std::memory_order_relaxed) > kHandleLimit) {
      // Too many folders held open: finish this one here, depth first.
      for (auto& name : subfolders) process({handle, std::move(name), task.root}, reader, self);
      return;
    }
    const std::size_t count = subfolders.size();
    pending_.fetch_add(count, std::memory_order_relaxed);
    {
      Queue& q = *queues_[self];
      std::lock_guard lock(q.mutex);
      for (auto& name : subfolders) q.tasks.push_back({handle, std::move(name), task.root});
    }
    const std::size_t waiting = queued_.fetch_add(count, std::memory_order_acq_rel) + count;
    // Another thread only once there is work beyond this one's next folder.
    if (waiting > 1 && started_ + 1 < maxThreads()) startWorker();
    std::lock_guard lock(idleMutex_);
    if (count > 1) {
      wake_.notify_all();
    } else {
      wake_.notify_one();
    }
  }

  static constexpr unsigned kThreadLimit = 32;
  static constexpr int kHandleLimit = 512;

  std::stop_token stop_;
  std::unique_ptr<Sums[]> sums_;
  VirtualFolderCache virtualFolders_;
  std::atomic<int> openHandles_{0};

  std::vector<std::unique_ptr<Queue>> queues_;
  std::atomic<std::size_t> pending_{0};  // queued or being processed
  std::atomic<std::size_t> queued_{0};
  std::mutex idleMutex_;
  std::condition_variable wake_;
  std::mutex startMutex_;
  std::atomic<unsigned> started_{0};
  std::vector<std::thread> threads_;
};

std::chrono::system_clock::time_point modificationTime(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::vector<InspectorTopItem> largestItems(std::vector<InspectorTopItem> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  if (candidates.size() > kInspectorTopItemLimit) candidates.resize(kInspectorTopItemLimit);
  return candidates;
}

// Collects the item rule's results: folders are walked together at the end.
class ItemTally {
 public:
  explicit ItemTally(std::stop_token stop) : stop_(std::move(stop)) {}

  void addFolder(InspectorTopItem item, ParallelWalker::Root root, bool counted) {
    item.isDirectory = true;
    folders_.push_back({candidates_.size(), counted});
    roots_.push_back(std::move(root));
    candidates_.push_back(std::move(item));
    if (counted) ++directories_;
  }

  void addFile(InspectorTopItem item, std::int64_t size, bool counted) {
    item.isDirectory = false;
    item.bytes = size;
    candidates_.push_back(std::move(item));
    if (counted) {
      ++files_;
      bytes_ += size;
    }
  }

  void finish(FileInspectionSummary& summary) {
    if (!roots_.empty()) {
      const auto totals = ParallelWalker(stop_).run(roots_);
      for (std::size_t i = 0; i < folders_.size(); ++i) {
        candidates_[folders_[i].candidate].bytes = totals[i].bytes;
        if (!folders_[i].counted) continue;
        bytes_ += totals[i].bytes;
        files_ += totals[i].files;
        directories_ += totals[i].directories;
      }
    }
    summary.totalBytes += bytes_;
    summary.fileCount += files_;
    summary.directoryCount += directories_;
    summary.topItems = largestItems(std::move(candidates_));
  }

 private:
  struct Folder {
    std::size_t candidate;
    bool counted;
  };
  std::stop_token stop_;
  std::vector<InspectorTopItem> candidates_;
  std::vector<Folder> folders_;
  std::vector<ParallelWalker::Root> roots_;
  std::int64_t bytes_ = 0, files_ = 0, directories_ = 0;
};

InspectorTopItem candidateFor(const std::filesystem::path& path) {
  InspectorTopItem item;
  item.id = path.string();
  item.name = lastPathComponent(path);
  item.url = path;
  return item;
}

void summarizeFolder(const std::filesystem::path& folder, const struct stat& folderStat,
                     std::stop_token stop, FileInspectionSummary& summary) {
  summary.directoryCount = 1;
  const int fd = ::open(folder.c_str(), kOpenDirectoryFlags);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) opened = folderStat;
  auto handle = std::make_shared<DirHandle>(fd, opened.st_dev, nullptr);
  if (isVirtualFolder(fd, opened.st_dev)) return;

  ItemTally tally(stop);
  DirectoryReader reader;
  // Direct children are stat'ed even when they are links: a link counts with its own size.
  reader.forEach(fd, stop, [&](const char* name, unsigned char) {
    InspectorTopItem item = candidateFor(folder / name);
    struct stat st {};
    const bool readable = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (readable && S_ISDIR(st.st_mode)) {
      tally.addFolder(std::move(item), {handle, name}, true);
    } else {
      tally.addFile(std::move(item), readable ? static_cast<std::int64_t>(st.st_size) : 0, true);
    }
  });
  tally.finish(summary);
}

// Resolves the folders the targets sit in, each once: a large selection shares a handful.
class FolderResolver {
 public:
  // Where an item really is: its folder with links resolved, then its own name unresolved,
  // since the item rule never follows a selected link.
  std::string locationForComparison(const std::filesystem::path& path) {
    std::error_code ec;
    auto normal = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) normal = path.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    if (!normal.has_relative_path()) return normal.native();
    return (resolved(normal.parent_path()) / normal.filename()).native();
  }

 private:
  const std::filesystem::path& resolved(const std::filesystem::path& folder) {
    auto [it, added] = folders_.try_emplace(folder.native());
    if (added) {
      std::error_code ec;
      it->second = std::filesystem::weakly_canonical(folder, ec);
      if (ec) it->second = folder;
    }
    return it->second;
  }

  std::unordered_map<std::string, std::filesystem::path> folders_;
};

// The folders a location lies inside, nearest first ("/a/b/c": "/a/b", "/a", "/"). Locations
// are absolute and normal, so every one of them is a real folder a walk passes through.
template <typename Visit>
bool anyEnclosingFolder(std::string_view location, Visit&& visit) {
  while (location.size() > 1) {
    const auto slash = location.rfind('/');
    if (slash == std::string_view::npos) return false;
    location = location.substr(0, slash == 0 ? 1 : slash);
    if (visit(location)) return true;
  }
  return false;
}

void summarizeSeveral(const std::vector<std::filesystem::path>& targets, std::stop_token stop,
                      FileInspectionSummary& summary) {
  struct Target {
    std::string location;
    struct stat st {};
    bool readable = false;
    bool repeated = false;
  };
  auto isFolder = [](const Target& t) { return t.readable && S_ISDIR(t.st.st_mode); };

  // Near-linear in the number of targets: each location is hashed once, and a target is
  // inside another when one of its few enclosing folders is a selected folder.
  FolderResolver resolver;
  std::vector<Target> items(targets.size());
  std::unordered_set<std::string_view> seen;
  std::unordered_set<std::string_view> selectedFolders;
  seen.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (stop.stop_requested()) break;
    items[i].location = resolver.locationForComparison(targets[i]);
    items[i].readable = ::lstat(targets[i].c_str(), &items[i].st) == 0;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    items[i].repeated = !seen.insert(items[i].location).second;
    if (!items[i].repeated && isFolder(items[i])) selectedFolders.insert(items[i].location);
  }
  auto insideAnother = [&](const Target& t) {
    return !selectedFolders.empty() && anyEnclosingFolder(t.location, [&](std::string_view folder) {
      return selectedFolders.contains(folder);
    });
  };

  ItemTally tally(stop);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (stop.stop_requested()) break;
    if (items[i].repeated) continue;
    const bool counted = !insideAnother(items[i]);
    InspectorTopItem item = candidateFor(targets[i]);
    if (isFolder(items[i])) {
      tally.addFolder(std::move(item), {nullptr, targets[i].string()}, counted);
    } else {
      tally.addFile(std::move(item),
                    items[i].readable ? static_cast<std::int64_t>(items[i].st.st_size) : 0, counted);
    }
  }
  tally.finish(summary);
}

}  // namespace

bool isOnVirtualFileSystem(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool answer = ::fstat(fd, &st) == 0 && isVirtualFolder(fd, st.st_dev);
  ::close(fd);
  return answer;
}

DirectoryTotals scanDirectory(const std::filesystem::path& folder, std::stop_token stop) {
  return ParallelWalker(std::move(stop)).run({{nullptr, folder.string()}}).front();
}

FileInspectionSummary summarizeInspection(const std::vector<std::filesystem::path>& targets,
                                          std::stop_token stop) {
  FileInspectionSummary summary;
  summary.targets = targets;
  if (targets.empty()) return summary;
  if (targets.size() >= 2) {
    summarizeSeveral(targets, std::move(stop), summary);
    return summary;
  }

  const auto& target = targets.front();
  struct stat st {};
  const bool readable = ::lstat(target.c_str(), &st) == 0;
  if (readable) summary.modificationDate = modificationTime(st);
  if (readable && S_ISDIR(st.st_mode)) {
    summarizeFolder(target, st, std::move(stop), summary);
    return summary;
  }
  summary.totalBytes = readable ? static_cast<std::int64_t>(st.st_size) : 0;
  summary.fileCount = 1;
  summary.imagePixelSize = imagePixelSize(target);
  summary.isSingleFile = true;
  return summary;
}

}  // namespace quorvane
