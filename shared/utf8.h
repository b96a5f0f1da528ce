#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Text from outside the program (a selection, the clipboard, a file, a service's reply) is made
// valid UTF-8 here where it enters, so nothing further in has to guard against stray bytes.

// `bytes` as UTF-8 with every invalid sequence (each maximal ill-formed part) replaced by
// U+FFFD.
std::string decodeUTF8Replacing(std::string_view bytes);

// The text of every complete UTF-8 character in `pending` + `bytes`; an incomplete last
// character (at most 3 bytes) stays in `pending` for the next chunk. Invalid sequences become
// U+FFFD.
std::string decodeUTF8Chunk(std::string_view bytes, std::string& pending);

// The text of what `pending` still holds (an incomplete character becomes U+FFFD); empties it.
std::string flushUTF8Pending(std::string& pending);

}  // namespace quorvane
