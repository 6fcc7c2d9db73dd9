#pragma once
// Finding and loading the keyword list for a run.

#include <string>

class KeywordSet;
class RunFiles;

// Loads into `keywords` the list at `asked`, or when that is empty the first
// of preset.txt here, beside the program, and in its installed share folder,
// and notes it in `runFiles`, so that no page replaces it. On success `used`
// names the file loaded; on failure the reason is on standard error.
bool LoadKeywords(const std::string& asked, std::string& used, RunFiles& runFiles, KeywordSet& keywords);
