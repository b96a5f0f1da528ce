/*
 * Checks the functions that create new files: blank ones by kind, copies of a template, names
 * typed by the user, and the createUniqueFile and createExactFile calls for a numbered or a fixed
 * name. Each works on temporary folders and returns either the path created or a NewFileError,
 * whose text is also checked in English and Chinese. Two rules run through the tests: an existing
 * file keeps its content, and a refused request leaves nothing behind. The last tests look at
 * writeAllAndClose under failing and interrupted writes and at the search for the bundled
 * templates.
 */
#include "Quorvane/filetools/new_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/filetools/source_templates.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::sourceTemplates;
using testing::TempDir;

// A description as a Chinese interface shows it.
std::string chinese(const NewFileError& error) {
  // The language is set after the environment has been isolated, and both guards last until the
  // text has been built.
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language("LANGUAGE", "zh_CN");
  return localizedDescription(error);
}

// Lists files and folders at every depth by relative path, so an empty set also proves that no
// subfolder was left behind.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(entry.path(), dir).string());
  }
  return names;
}

// The files in existing are created first. expected is the name that base and ext must then lead
// to.
struct NumberingCase {
  std::vector<std::string> existing;
  std::string base, ext, expected;
};

// Numbering starts at 2 and takes the first gap: with "a.md" and "a 3.md" present the next file is
// "a 2.md". The number counts up as a number, so 10 follows 9, and a file with another extension
// does not take the name.
TEST(CreateUniqueFile, TakesTheFirstFreeNumberedName) {
  const std::vector<NumberingCase> cases = {
      {{}, "a", "md", "a.md"},
      {{"a.md"}, "a", "md", "a 2.md"},
      {{"a.md", "a 2.md"}, "a", "md", "a 3.md"},
      {{"a 2.md"}, "a", "md", "a.md"},
      {{"a.md", "a 3.md"}, "a", "md", "a 2.md"},
      {{"a.md", "a 2.md", "a 3.md", "a 4.md", "a 5.md", "a 6.md", "a 7.md", "a 8.md", "a 9.md"},
       "a", "md", "a 10.md"},
      {{}, "Makefile", "", "Makefile"},
      {{"Makefile"}, "Makefile", "", "Makefile 2"},
      {{"a.txt"}, "a", "md", "a.md"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.existing) dir.write(name, "old " + name);
    auto created = createUniqueFile(c.base, c.ext, "new", dir.path());
    ASSERT_TRUE(created.has_value()) << c.expected;
    EXPECT_EQ(*created, dir.path() / c.expected);
    EXPECT_EQ(readFile(*created), "new");
    // The old files still hold their own text, so no name was taken by overwriting.
    for (const auto& name : c.existing) EXPECT_EQ(readFile(dir / name), "old " + name);
  }
}

TEST(CreateUniqueFile, AFolderOrDanglingLinkTakesTheName) {
  TempDir dir;
  fs::create_directory(dir / "a.md");
  // A check that follows links would call this name free, and opening it for creation could then
  // make the file missing instead.
  fs::create_symlink(dir / "missing", dir / "a 2.md");
  auto created = createUniqueFile("a", "md", "x", dir.path());
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->filename(), "a 3.md");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(CreateUniqueFile, TwoCreatorsGetTwoNames) {
  TempDir dir;
  auto first = createUniqueFile("same", "txt", "1", dir.path());
  auto second = createUniqueFile("same", "txt", "2", dir.path());
  ASSERT_TRUE(first && second);
  // Both calls ask for the same name, and the second must move on to another without touching the
  // first file.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(readFile(*first), "1");
  EXPECT_EQ(readFile(*second), "2");
}

TEST(CreateUniqueFile, FolderErrors) {
  // An empty path and a relative one are refused alike, before any file system error can arise.
  for (const fs::path& folder : {fs::path(), fs::path("relative/folder")}) {
    auto created = createUniqueFile("a", "md", "", folder);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), NewFileError::notFileURL());
    EXPECT_EQ(chinese(created.error()), "请选择本机或已挂载磁盘上的文件夹。");
  }
  TempDir dir;
  auto missing = createUniqueFile("a", "md", "", dir / "gone");
  ASSERT_FALSE(missing.has_value());
  // The error carries the folder that is missing, not the file that was to go into it, and the
  // text shown to the user contains that path.
  EXPECT_EQ(missing.error(), posixError(ENOENT, dir / "gone"));
  EXPECT_NE(localizedDescription(missing.error()).find((dir / "gone").string()), std::string::npos);
}

TEST(NewFileErrorText, EnglishInterfaceReadsEnglish) {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language("LANGUAGE", "en");
  const std::vector<std::pair<NewFileError, std::string>> cases = {
      {NewFileError::fileAlreadyExists("notes.md"),
       "\u201cnotes.md\u201d already exists; the existing file was not overwritten."},
      {NewFileError::notFileURL(), "Choose a folder on this computer or on a mounted disk."},
      {NewFileError::invalidFilename(),
       "The file name is not valid: it cannot contain \"..\" or an empty path component, or "
       "start with a slash."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(localizedDescription(error), text);
}

TEST(NewFileErrorText, AFolderNamedOnItsOwnLineIsNotRepeated) {
  const fs::path folder = "/home/u/Projects/Report";
  // Taken from the system's own message table, so the comparison does not depend on how the C
  // library words it.
  const std::string denied = std::generic_category().message(EACCES);
  // With the folder given as context, its own path is left out, a path below it is shortened to
  // the relative part, and a path elsewhere stays complete. Without that context the folder is
  // named in full.
  EXPECT_EQ(localizedDescription(posixError(EACCES, folder), folder), denied);
  EXPECT_EQ(localizedDescription(posixError(EACCES, folder / "a.md"), folder), denied + ": a.md");
  EXPECT_EQ(localizedDescription(posixError(EACCES, "/elsewhere/b"), folder),
            denied + ": /elsewhere/b");
  EXPECT_EQ(localizedDescription(posixError(EACCES, folder)), denied + ": " + folder.string());
}

// The mode starts from 0644 and loses the bits in the mask: 027 takes away everything for others
// and leaves 0640, while 022 removes nothing that was set.
TEST(CreateUniqueFile, ModeIsTheDefaultLessTheUmask) {
  const std::vector<std::pair<mode_t, mode_t>> cases = {{0, 0644}, {022, 0644}, {027, 0640},
                                                        {077, 0600}};
  for (auto [mask, expected] : cases) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before the first assertion can
    // leave the test.
    const mode_t previous = ::umask(mask);
    auto created = createUniqueFile("empty", "txt", "", dir.path());
    ::umask(previous);
    ASSERT_TRUE(created.has_value());
    struct stat st {};
    ASSERT_EQ(::stat(created->c_str(), &st), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, expected) << std::oct << mask;
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST(CreateExactFile, TakenNameIsReportedAndLeftAlone) {
  TempDir dir;
  dir.write("notes.md", "mine");
  // This call does not look for a numbered name: a taken one is an error that carries the file
  // name.
  auto created = createExactFile("notes.md", "other", dir.path());
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), NewFileError::fileAlreadyExists("notes.md"));
  EXPECT_EQ(chinese(created.error()), "文件“notes.md”已存在，未覆盖原有文件。");
  EXPECT_EQ(readFile(dir / "notes.md"), "mine");
}

TEST(CreateBlankFile, EveryKindGetsItsNameAndTemplateBytes) {
  const std::vector<std::pair<NewFileKind, std::string>> cases = {
      {NewFileKind::markdown, "未命名文档.md"},     {NewFileKind::text, "未命名文本.txt"},
      {NewFileKind::word, "未命名文档.docx"},       {NewFileKind::excel, "未命名表格.xlsx"},
      {NewFileKind::powerpoint, "未命名演示文稿.pptx"}, {NewFileKind::json, "未命名数据.json"},
      {NewFileKind::csv, "未命名表格.csv"},
  };
  TempDir dir;
  for (const auto& [kind, name] : cases) {
    auto created = createBlankFile(kind, dir.path(), sourceTemplates());
    ASSERT_TRUE(created.has_value()) << name;
    EXPECT_EQ(*created, dir.path() / name);
    // The source templates serve as reference, so the new file must match its blank byte for byte.
    EXPECT_EQ(readFile(*created), readFile(sourceTemplates() / blankTemplateName(kind)));
  }
  // Several kinds share a base name and differ only in extension, so none of them should have been
  // numbered and each has its own entry.
  EXPECT_EQ(entries(dir.path()).size(), cases.size());
}

TEST(CreateBlankFile, NumbersAfterExistingFiles) {
  TempDir dir;
  dir.write("未命名文档.md", "1");
  dir.write("未命名文档 2.md", "2");
  auto created = createBlankFile(NewFileKind::markdown, dir.path(), sourceTemplates());
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->filename(), "未命名文档 3.md");
}

TEST(CreateBlankFile, MissingTemplateCreatesNothing) {
  TempDir dir, templates;
  // Only the markdown blank exists here, so the request for a presentation finds a template folder
  // without its file.
  templates.write("blank.md", "");
  auto created = createBlankFile(NewFileKind::powerpoint, dir.path(), templates.path());
  ASSERT_FALSE(created.has_value());
  // The error names the template that was not found, not the file that was to be created.
  EXPECT_EQ(created.error(), posixError(ENOENT, templates / "blank.pptx"));
  EXPECT_TRUE(entries(dir.path()).empty());

  auto relative = createBlankFile(NewFileKind::markdown, dir.path(), "Templates");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), NewFileError::notFileURL());
}

TEST(CreateFileFromTemplate, NumbersFromTheTemplateName) {
  TempDir dir, templates;
  // Each template is used twice. The number goes before the last extension only, so "a.tar.gz"
  // becomes "a.tar 2.gz", and the leading dot of ".gitignore" does not begin an extension. Case
  // and spaces are kept, which gives " spaced  2.txt" two spaces in a row.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Report.docx", {"Report.docx", "Report 2.docx"}},
      {"Makefile", {"Makefile", "Makefile 2"}},
      {".gitignore", {".gitignore", ".gitignore 2"}},
      {"a.tar.gz", {"a.tar.gz", "a.tar 2.gz"}},
      {"Notes.MD", {"Notes.MD", "Notes 2.MD"}},
      {" spaced .txt", {" spaced .txt", " spaced  2.txt"}},
  };
  for (const auto& [name, expected] : cases) {
    templates.write(name, "content of " + name);
    for (const auto& want : expected) {
      auto created = createFileFromTemplate(name, dir.path(), templates.path());
      ASSERT_TRUE(created.has_value()) << name;
      EXPECT_EQ(*created, dir.path() / want);
      EXPECT_EQ(readFile(*created), "content of " + name);
    }
  }
}

TEST(CreateFileFromTemplate, RejectsNamesThatLeaveTheFolder) {
  TempDir dir, templates;
  templates.write("ok.md", "");
  // The last name has a NUL after "ok.md". Passed on as a C string it would end there and match
  // the existing template, so the whole string has to be checked.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../ok.md", std::string("ok.md\0x", 7)}) {
    auto created = createFileFromTemplate(name, dir.path(), templates.path());
    ASSERT_FALSE(created.has_value()) << name;
    EXPECT_EQ(created.error(), NewFileError::invalidFilename());
  }
  EXPECT_EQ(chinese(NewFileError::invalidFilename()),
            "文件名不合法，不能包含 \"..\"、空路径段或以斜杠开头。");
  // Both names are valid, but neither is a regular file. Opening the FIFO for reading could also
  // block, so it needs an answer of its own.
  ASSERT_EQ(::mkfifo((templates / "pipe").c_str(), 0644), 0);
  fs::create_directory(templates / "folder");
  auto fifo = createFileFromTemplate("pipe", dir.path(), templates.path());
  auto folder = createFileFromTemplate("folder", dir.path(), templates.path());
  ASSERT_FALSE(fifo.has_value() || folder.has_value());
  EXPECT_EQ(fifo.error(), posixError(EINVAL, templates / "pipe"));
  EXPECT_EQ(folder.error(), posixError(EISDIR, templates / "folder"));
  auto missing = createFileFromTemplate("gone.md", dir.path(), templates.path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), posixError(ENOENT, templates / "gone.md"));
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(CreateCustomFile, TypedNamesAndPaths) {
  TempDir dir;
  const fs::path templates = sourceTemplates();
  // Whitespace around the typed text is trimmed, and folders in the path are created or reused, as
  // docs is by the second entry that names it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  notes.md \n", "notes.md"},
      {"docs/2024/notes.md", "docs/2024/notes.md"},
      {"docs/other.txt", "docs/other.txt"},
      {"Plan.DOCX", "Plan.DOCX"},
      {"README", "README"},
      {"notes.rtf", "notes.rtf"},
      {"报告/季度.xlsx", "报告/季度.xlsx"},
  };
  for (const auto& [typed, relative] : cases) {
    auto created = createCustomFile(typed, dir.path(), templates);
    ASSERT_TRUE(created.has_value()) << typed;
    EXPECT_EQ(*created, dir.path() / relative);
    EXPECT_TRUE(fs::is_regular_file(dir / relative));
  }
  // The kind is found without regard to case, while the file keeps the spelling that was typed.
  EXPECT_EQ(readFile(dir / "Plan.DOCX"), readFile(templates / "blank.docx"));
  EXPECT_EQ(readFile(dir / "报告/季度.xlsx"), readFile(templates / "blank.xlsx"));
  EXPECT_EQ(readFile(dir / "README"), "");
  // No kind belongs to this extension, so the file is created empty instead of being refused.
  EXPECT_EQ(readFile(dir / "notes.rtf"), "");
}

TEST(CreateCustomFile, InvalidNames) {
  TempDir dir;
  // Refused are empty parts, including the one after a trailing slash, "." and ".." anywhere in
  // the path, absolute paths, backslashes and NUL bytes. The last string is given its length, as
  // it would otherwise end after "a".
  for (const std::string& typed : std::vector<std::string>{
           "", "   \n\t", "/", "/abs.md", "dir/", "a//b.md", "./a.md", "a/./b.md", "..",
        "../a.md", "a/../b.md", "a\\b.md", std::string("a\0b.md", 6)}) {
    auto created = createCustomFile(typed, dir.path(), sourceTemplates());
    ASSERT_FALSE(created.has_value()) << typed;
    EXPECT_EQ(created.error(), NewFileError::invalidFilename()) << typed;
  }
  // Paths such as "a//b.md" begin with a valid folder name, so this also shows that the folder a
  // was not created before the refusal.
  EXPECT_TRUE(entries(dir.path()).empty());
  auto relative = createCustomFile("a.md", "relative", sourceTemplates());
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), NewFileError::notFileURL());
}

TEST(CreateCustomFile, ExistingFileIsNeverOverwritten) {
  TempDir dir;
  dir.write("docs/notes.md", "keep me");
  auto created = createCustomFile("docs/notes.md", dir.path(), sourceTemplates());
  ASSERT_FALSE(created.has_value());
  // The error holds only the last part of the typed path.
  EXPECT_EQ(created.error(), NewFileError::fileAlreadyExists("notes.md"));
  EXPECT_EQ(readFile(dir / "docs/notes.md"), "keep me");
}

TEST(CreateCustomFile, OfficeKindWithoutItsTemplateIsAnError) {
  TempDir dir, templates;
  templates.write("blank.md", "# from template\n");
  // Two ways to lack a template: a folder that does not contain it, and no template folder at all.
  // Both must give the same error.
  for (const std::optional<fs::path>& folder : {std::optional(templates.path()),
                                                std::optional<fs::path>()}) {
    // An empty file is no valid Office document, so these kinds cannot fall back to one. The first
    // name also has a subfolder, which must not be left behind.
    for (const std::string typed : {"sub/Plan.docx", "Sheet.XLSX", "Deck.pptx"}) {
      auto created = createCustomFile(typed, dir.path(), folder);
      ASSERT_FALSE(created.has_value()) << typed;
      EXPECT_EQ(created.error().code, NewFileError::Code::posix);
      EXPECT_EQ(created.error().errorNumber, ENOENT);
    }
  }
  EXPECT_TRUE(entries(dir.path()).empty());

  // Kinds whose empty file is still usable are created empty.
  auto withTemplate = createCustomFile("a.md", dir.path(), templates.path());
  // The template folder has no blank.json, and the next call has no folder at all. Either way the
  // result is an empty file.
  auto withoutBlank = createCustomFile("b.json", dir.path(), templates.path());
  auto withoutFolder = createCustomFile("c.md", dir.path(), std::nullopt);
  ASSERT_TRUE(withTemplate && withoutBlank && withoutFolder);
  EXPECT_EQ(readFile(*withTemplate), "# from template\n");
  EXPECT_EQ(readFile(*withoutBlank), "");
  EXPECT_EQ(readFile(*withoutFolder), "");
}

TEST(CreateCustomFile, SubfoldersNeverFollowLinks) {
  TempDir dir, outside;
  fs::create_directory_symlink(outside.path(), dir / "link");
  dir.write("file", "plain");
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(outside.path(), dir / "real" / "inner");
  // In turn: a link as the folder, a folder to be created behind a link, a plain file used as a
  // folder, and a link below a real folder. Checking only the first part of the path would miss
  // the last.
  for (const std::string typed : {"link/x.md", "link/new/x.md", "file/x.md", "real/inner/x.md"}) {
    auto created = createCustomFile(typed, dir.path(), sourceTemplates());
    ASSERT_FALSE(created.has_value()) << typed;
    EXPECT_EQ(created.error().code, NewFileError::Code::posix) << typed;
    EXPECT_EQ(created.error().errorNumber, ENOTDIR) << typed;
  }
  // Covers folders too, so "link/new/x.md" did not create new on the far side of the link.
  EXPECT_TRUE(entries(outside.path()).empty());
  EXPECT_EQ(readFile(dir / "file"), "plain");
}

TEST(PathExtension, FollowsTheNameRules) {
  // Only a dot in the last part of the path counts, and not one at its start, so "docs.v2/readme"
  // and "dir/.env" have no extension. A final dot gives an empty extension and is still removed
  // from the stem.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"a.md", "md", "a"},          {"Makefile", "", "Makefile"},  {".gitignore", "", ".gitignore"},
      {"a.tar.gz", "gz", "a.tar"},  {"docs/plan.json", "json", "docs/plan"},
      {"docs.v2/readme", "", "docs.v2/readme"}, {"a.", "", "a"},  {"dir/.env", "", "dir/.env"},
  };
  for (const auto& [name, ext, stem] : cases) {
    EXPECT_EQ(pathExtension(name), ext) << name;
    EXPECT_EQ(deletingPathExtension(name), stem) << name;
  }
}

TEST(NewFileKindForExtension, IgnoresCase) {
  EXPECT_EQ(newFileKindForExtension("DOCX"), NewFileKind::word);
  EXPECT_EQ(newFileKindForExtension("Md"), NewFileKind::markdown);
  EXPECT_EQ(newFileKindForExtension("csv"), NewFileKind::csv);
  EXPECT_EQ(newFileKindForExtension("rtf"), std::nullopt);
  EXPECT_EQ(newFileKindForExtension(""), std::nullopt);
}

TEST(WriteAllAndClose, FailedWriteRemovesTheNewFile) {
  TempDir dir;
  // The descriptor below belongs to another file, so this one stands in for the new file that has
  // to be removed by name within the folder.
  dir.write("new.txt", "");
  int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On Linux, writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_GE(full, 0);
  auto written = writeAllAndClose(full, "some bytes", "new.txt", folder, dir / "new.txt");
  ::close(folder);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), posixError(ENOSPC, dir / "new.txt"));
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
}

TEST(WriteAllAndClose, InterruptedAndShortWritesStillDeliverEverything) {
  struct sigaction quiet {}, previous {};
  // The handler has nothing to do, but it has to exist: the default action of SIGUSR1 ends the
  // process.
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &previous), 0);

  int pipeFDs[2];
  ASSERT_EQ(::pipe2(pipeFDs, O_CLOEXEC), 0);
  // 2 MiB is far more than a pipe holds by default, so the writer blocks again and again and the
  // signals find it waiting.
  std::string data(2 * 1024 * 1024, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 64 KiB buffer or a memory page,
  // so a lost or doubled block shifts what follows and shows up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);

  // Signals sent to the process could be handled by either thread. Aiming at this one makes sure
  // that the write is what gets interrupted.
  const pthread_t writer = ::pthread_self();
  std::string received;
  std::thread reader([&] {
    char buffer[64 * 1024];
    for (;;) {
      // The pipe is full, so the writer is blocked: the first signal cuts a write short, the
      // second interrupts the next one before it has written anything.
      for (int i = 0; i < 2; ++i) {
        ::usleep(1000);
        ::pthread_kill(writer, SIGUSR1);
      }
      ssize_t n = ::read(pipeFDs[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero means that the last write end was closed, which is how the reader learns that
      // everything has arrived.
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  TempDir dir;
  // The name, the folder and the path matter only when a write fails, and here nothing should be
  // removed.
  auto written = writeAllAndClose(pipeFDs[1], data, "unused", AT_FDCWD, dir / "unused");
  // The reader ends only if writeAllAndClose has closed its descriptor. After the join received
  // can be read without a race, and the old handler comes back only then, as a late signal under
  // the default action would end the process.
  reader.join();
  ::close(pipeFDs[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(received.size(), data.size());
  // Compared as a plain bool, since EXPECT_EQ would print both long strings on a mismatch.
  EXPECT_TRUE(received == data);
}

TEST(BundledTemplatesFolder, FoundFromTheExecutable) {
  TempDir prefix;
  prefix.write("bin/quorvane", "");
  fs::create_directories(prefix / "share/quorvane/Templates");
  // The templates are found relative to the program: from bin the way leads to share beside it,
  // under the same prefix.
  EXPECT_EQ(bundledTemplatesFolder(prefix / "bin/quorvane"), prefix / "share/quorvane/Templates");
  // This path lies under the same prefix but four folders down, too far for the search to reach
  // share.
  EXPECT_EQ(bundledTemplatesFolder(prefix / "elsewhere/deeper/still/more/quorvane"), std::nullopt);

  // This test program lives in the build tree, which carries a copy of every blank.
  auto own = bundledTemplatesFolder();
  ASSERT_TRUE(own.has_value());
  // Goes through every value of the enum, so a kind added later needs its blank in the build tree
  // as well.
  for (NewFileKind kind : allCases<NewFileKind>()) {
    EXPECT_EQ(readFile(*own / blankTemplateName(kind)),
              readFile(sourceTemplates() / blankTemplateName(kind)));
  }
}

}  // namespace
}  // namespace quorvane
