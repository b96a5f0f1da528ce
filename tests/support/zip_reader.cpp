/*
 * Unpacks a ZIP archive held in memory so tests can check its contents. It finds the end record,
 * walks the central directory from there, and follows each record to its data, which is stored or
 * inflated and then checked against its CRC. One bad entry rejects the whole archive.
 */
#include "tests/support/zip_reader.h"

#include <zlib.h>

#include <cstdint>

namespace quorvane::testing {
namespace {

// Goes from the last byte down, so the bytes 50 4b 05 06 give 0x06054b50. Callers make sure the
// range lies inside the data.
std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::optional<std::string> inflateRaw(std::string_view compressed, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate, as ZIP entries carry no zlib header or trailer.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // The stream must both end and fill the declared size exactly; a shorter or longer result is
  // refused.
  const bool complete = result == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ZipEntries> readZip(std::string_view zip) {
  constexpr std::size_t endRecordSize = 22;
  if (zip.size() < endRecordSize) return std::nullopt;
  std::size_t end = zip.size() - endRecordSize;
  // An archive comment may follow the end record, so the search moves backwards from the last
  // place where it fits.
  while (le(zip, end, 4) != 0x06054b50) {
    if (end == 0) return std::nullopt;
    --end;
  }
  const std::size_t count = le(zip, end + 10, 2);
  std::size_t at = le(zip, end + 16, 4);

  ZipEntries entries;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50) return std::nullopt;
    const auto method = le(zip, at + 10, 2);
    const auto crc = le(zip, at + 16, 4);
    const std::size_t compressedSize = le(zip, at + 20, 4);
    const std::size_t size = le(zip, at + 24, 4);
    const std::size_t nameLength = le(zip, at + 28, 2);
    const std::size_t extraLength = le(zip, at + 30, 2);
    const std::size_t commentLength = le(zip, at + 32, 2);
    const std::size_t local = le(zip, at + 42, 4);
    if (at + 46 + nameLength > zip.size()) return std::nullopt;
    std::string name(zip.substr(at + 46, nameLength));
    at += 46 + nameLength + extraLength + commentLength;

    if (local + 30 > zip.size() || le(zip, local, 4) != 0x04034b50) return std::nullopt;
    // The local header has its own name and extra lengths, and its extra field can differ from the
    // directory's, so the data offset is worked out from these.
    const std::size_t dataStart = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
    if (dataStart + compressedSize > zip.size()) return std::nullopt;
    const std::string_view data = zip.substr(dataStart, compressedSize);

    std::optional<std::string> content;
    if (method == 0 && compressedSize == size) content = std::string(data);
    if (method == 8) content = inflateRaw(data, size);
    // Methods other than 0 and 8 leave content empty and end here too.
    if (!content) return std::nullopt;
    const auto actual = crc32(0L, reinterpret_cast<const Bytef*>(content->data()),
                              static_cast<uInt>(content->size()));
    if (actual != crc) return std::nullopt;
    // Copied before the next line moves the name away.
    if (entries.files.empty()) entries.firstName = name;
    entries.files.emplace(std::move(name), std::move(*content));
  }
  return entries;
}

}  // namespace quorvane::testing
