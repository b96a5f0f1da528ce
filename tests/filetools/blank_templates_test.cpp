/*
 * Checks the blank documents that ship as templates. The office files are opened as zip packages,
 * and their content types and relationships are followed from part to part to see that each target
 * exists. Two further tests run external programs, one regenerating the files and comparing the
 * bytes, the other converting them to PDF; each is skipped when its program isn't on PATH.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QXmlStreamReader>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/filetools/source_templates.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reader.h"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::sourceTemplates;
using testing::TempDir;

// Runs a program found on PATH with an argument list; its exit status, or -1.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the call. posix_spawnp takes non-const pointers
  // but doesn't change the strings, and the list must end with a null.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A program ended by a signal has no exit status and also counts as -1.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string rest = path;
  // Walks the entries between colons. For "/bin:/usr/bin" the start goes from 0 to 5 to 14, which
  // is past the size of 13 and ends the loop.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    if (::access((fs::path(rest.substr(start, end - start)) / program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Attribute values of every element named `element` in an XML text.
std::vector<std::map<std::string, std::string>> elements(const std::string& xml,
                                                         const std::string& element) {
  std::vector<std::map<std::string, std::string>> found;
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  // atEnd also becomes true after a parse error, so broken XML yields the elements found up to
  // that point. wellFormed is what reports the error.
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement &&
        reader.name().toString().toStdString() == element) {
      std::map<std::string, std::string> attributes;
      for (const auto& a : reader.attributes()) {
        attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
      }
      found.push_back(std::move(attributes));
    }
  }
  return found;
}

bool wellFormed(const std::string& xml) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) reader.readNext();
  return !reader.hasError();
}

// "ppt/slides/_rels/slide1.xml.rels" + "../slideLayouts/x.xml" -> "ppt/slideLayouts/x.xml"
std::string resolveTarget(const std::string& relsPart, const std::string& target) {
  // The first parent_path removes the file name and the second the _rels folder, leaving the
  // folder of the part that owns the relationships, here "ppt/slides".
  fs::path source = fs::path(relsPart).parent_path().parent_path();
  return (source / target).lexically_normal().string();
}

struct Package {
  std::string file;
  std::string mainPart;
  std::string mainType;
};

// Main parts are written with a leading slash, as in the content type list; zip entry names have
// none.
const std::vector<Package> kPackages = {
    {"blank.docx", "/word/document.xml",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
    {"blank.xlsx", "/xl/workbook.xml",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    {"blank.pptx", "/ppt/presentation.xml",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
};

TEST(BlankTemplates, EveryKindHasItsFile) {
  for (const char* name : {"blank.md", "blank.txt", "blank.docx", "blank.xlsx", "blank.pptx",
                           "blank.json", "blank.csv"}) {
    EXPECT_TRUE(fs::is_regular_file(sourceTemplates() / name)) << name;
  }
  // With exceptions turned off, a parse error comes back as a discarded value and fails the
  // expectation instead of throwing.
  EXPECT_FALSE(nlohmann::json::parse(readFile(sourceTemplates() / "blank.json"), nullptr, false)
                   .is_discarded());
}

TEST(BlankTemplates, OfficeBlanksAreCompletePackages) {
  for (const auto& package : kPackages) {
    SCOPED_TRACE(package.file);
    auto zip = testing::readZip(readFile(sourceTemplates() / package.file));
    ASSERT_TRUE(zip.has_value());
    EXPECT_EQ(zip->firstName, "[Content_Types].xml");
    for (const auto& [name, content] : zip->files) EXPECT_TRUE(wellFormed(content)) << name;

    const std::string& types = zip->files["[Content_Types].xml"];
    std::map<std::string, std::string> overrides;
    // An Override gives the type of one named part, while a Default below applies to a file
    // extension.
    for (auto& o : elements(types, "Override")) overrides[o["PartName"]] = o["ContentType"];
    std::map<std::string, std::string> defaults;
    for (auto& d : elements(types, "Default")) defaults[d["Extension"]] = d["ContentType"];
    EXPECT_EQ(defaults["rels"], "application/vnd.openxmlformats-package.relationships+xml");
    EXPECT_EQ(overrides[package.mainPart], package.mainType);
    for (const auto& [part, type] : overrides) {
      // Dropping the leading slash turns a part name such as "/word/document.xml" into its zip
      // entry name.
      EXPECT_TRUE(zip->files.contains(part.substr(1))) << part;
    }

    auto root = elements(zip->files["_rels/.rels"], "Relationship");
    // Must stop the test when it fails, because the lines below index the first element.
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ("/" + root[0]["Target"], package.mainPart);
    EXPECT_EQ(root[0]["Type"],
              "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");

    // Every relationship points at a part that is there and has a content type of its own.
    for (const auto& [name, content] : zip->files) {
      // The package's own relationships were checked above, and their target has no _rels folder
      // to resolve against.
      if (!name.ends_with(".rels") || name == "_rels/.rels") continue;
      for (auto& rel : elements(content, "Relationship")) {
        const std::string target = resolveTarget(name, rel["Target"]);
        EXPECT_TRUE(zip->files.contains(target)) << name << " -> " << target;
        EXPECT_TRUE(overrides.contains("/" + target)) << target;
      }
    }
  }
}

TEST(BlankTemplates, GeneratorReproducesTheCommittedFiles) {
  if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir out;
  ASSERT_EQ(run({"python3", (sourceTemplates() / "generate_office_blanks.py").string(),
                 out.path().string()}),
            0);
  for (const auto& package : kPackages) {
    // Compares with == inside EXPECT_TRUE so that a mismatch prints the file name and not the
    // binary content of both files.
    EXPECT_TRUE(readFile(out / package.file) == readFile(sourceTemplates() / package.file))
        << package.file << " differs from its generator's output";
  }
}

TEST(BlankTemplates, LibreOfficeOpensTheOfficeBlanks) {
  if (!onPath("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir work;
  for (const auto& package : kPackages) {
    SCOPED_TRACE(package.file);
    fs::copy_file(sourceTemplates() / package.file, work / package.file);
    // A profile inside the temporary folder keeps the run apart from the user's own settings and
    // from an instance that is already open.
    ASSERT_EQ(run({"soffice", "--headless", "--norestore",
                   "-env:UserInstallation=file://" + (work / "profile").string(), "--convert-to",
                   "pdf", "--outdir", (work / "out").string(), (work / package.file).string()}),
              0);
    // The converted file keeps the base name, so "blank.docx" becomes "out/blank.pdf". Its
    // presence is checked as well as the exit status.
    const fs::path pdf = work / "out" / fs::path(package.file).replace_extension(".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_TRUE(readFile(pdf).starts_with("%PDF"));
  }
}

}  // namespace
}  // namespace quorvane
