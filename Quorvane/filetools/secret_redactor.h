#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Whether a file is a credential store (environment files, private keys, keystores, credential
// files), judged by its last path component alone; never touches the file. Such files are never
// read for AI use.
bool isSensitiveSecretFile(const std::filesystem::path& file);

// The sensitive-file rule applied to the name the path resolves to as well, so that a
// harmless-looking link to a key file counts as the key file. Touches the file system only to
// resolve links.
bool refersToSensitiveSecretFile(const std::filesystem::path& file);

struct RedactionResult {
  std::string text;
  int count = 0;  // replacements made
  // The matching budget of this text (one for all rules) ran out, so it may still hold a
  // secret. Callers that pass text on to an AI engine must drop it.
  bool incomplete = false;
};

// Rewrites secrets inside a UTF-8 text (private-key blocks, well-known API-key and token forms,
// credential assignments, passwords in URLs) to "[REDACTED]". Thread-safe; keeps no state.
class SecretRedactor final {
 public:
  SecretRedactor() = delete;

  static RedactionResult redact(std::string_view text);
  // The same results with every rule scanning the whole text, as a yardstick for checks and
  // benchmarks.
  static RedactionResult redactScanningEverywhere(std::string_view text);

 private:
  static RedactionResult redact(std::string_view text, bool everywhere);
};

}  // namespace quorvane
