/*
 * Draws the selected files and folders as a text tree. One TreeWalk serves all items, so the entry
 * budget and the cut flag carry over from item to item, while its lines start afresh for each
 * folder. The walk goes depth first, writing an entry's line before entering it. Reaching the
 * depth limit leaves no trace in the text; running out of budget adds a closing note.
 */
#include "Quorvane/filetools/directory_tree.h"

#include <sys/stat.h>

#include <algorithm>

#include "Quorvane/filetools/file_walk.h"
#include "shared/natural_order.h"

namespace quorvane {
namespace {

struct TreeWalk {
  int budget = kTreeEntryLimit;
  bool cut = false;  // an entry was left out because the budget ran out
  std::vector<std::string> lines;

  void walk(const std::filesystem::path& folder, const std::string& prefix, int depth,
            bool followLink) {
    if (depth > kTreeMaxDepth) return;
    std::vector<DirectoryEntry> entries = listVisibleEntries(folder, followLink);
    std::erase_if(entries, [](const DirectoryEntry& e) { return isIgnoredDirectoryName(e.name); });
    // Checked after listing, so cut is set only when something is really left out: a folder with
    // no entries to show, reached at zero budget, brings no note.
    if (budget <= 0) {
      if (!entries.empty()) cut = true;
      return;
    }
    // Every entry costs at least one unit of budget, so only the first `budget` need ordering.
    const auto shown = entries.begin() + std::min<std::ptrdiff_t>(budget, entries.size());
    std::partial_sort(entries.begin(), shown, entries.end(),
                      [](const DirectoryEntry& a, const DirectoryEntry& b) {
                        if (a.isDirectory != b.isDirectory) return a.isDirectory;
                        return naturalLess(a.name, b.name);
                      });
    const std::size_t n = entries.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (budget <= 0) {
        cut = true;
        return;
      }
      --budget;
      const DirectoryEntry& entry = entries[i];
      // n includes entries the budget may still drop, so a list cut short ends in "├── ".
      const bool last = i + 1 == n;
      // Not entering links also keeps one that points to a parent folder from sending the walk in
      // circles.
      const bool expandable = entry.typeKnown && entry.isDirectory && !entry.isSymlink;
      lines.push_back(prefix + (last ? "└── " : "├── ") + entry.name + (expandable ? "/" : ""));
      if (expandable) {
        walk(folder / entry.name, prefix + (last ? "    " : "│   "), depth + 1, false);
      }
    }
  }
};

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string directoryTreeText(const std::vector<std::filesystem::path>& items) {
  TreeWalk tree;
  std::vector<std::string> blocks;
  for (const auto& item : items) {
    struct stat st;
    // stat follows links, so a selected link to a folder counts as a folder and a dangling link is
    // skipped.
    if (::stat(item.c_str(), &st) != 0) continue;  // vanished items contribute nothing
    if (!S_ISDIR(st.st_mode)) {
      blocks.push_back(lastPathComponent(item));
      continue;
    }
    std::string name = lastPathComponent(item);
    if (!name.ends_with('/')) name += '/';
    tree.lines.assign(1, std::move(name));
    // A selected link to a folder is shown as that folder.
    tree.walk(item, "", 0, true);
    blocks.push_back(joined(tree.lines, "\n"));
  }
  if (tree.cut) {
    blocks.push_back("... (truncated at " + std::to_string(kTreeEntryLimit) + " entries)");
  }
  return joined(blocks, "\n\n");
}

}  // namespace quorvane
