#pragma once
// Finding and loading the keyword list for a run.

#include <cstddef>
#include <string>

#include "cli/content_hash.h"

class KeywordSet;
class RunFiles;

// Loads into `keywords` the list at `asked`, or when that is empty the first
// of preset.txt here, beside the program, and in its installed share folder,
// and notes it in `runFiles`, so that no page replaces it. On success `used`
// names the file loaded and `hash` is the hash of its bytes; on failure the
// reason is on standard error. A list larger than kLargestKeywordList is
// refused: no list of keywords is near it, and a device such as /dev/zero
// has no end.
bool LoadKeywords(const std::string& asked, std::string& used, ContentHash& hash, RunFiles& runFiles,
                  KeywordSet& keywords);

inline constexpr std::size_t kLargestKeywordList = 1 << 20;
