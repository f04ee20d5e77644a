// The files of the network preferences, shared by the preferences and the
// dynamic store, and their test hooks.
#pragma once

#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::sysconfig::internal {

constexpr const char *kPreferencesFile = "preferences.plist";
constexpr const char *kAppliedFile = "applied.plist";
constexpr const char *kLockFile = "preferences.lock";

// Test hooks: the folder in place of /etc/tessik/SystemConfiguration (empty
// goes back to it), and commits that fail after the temporary file was
// written, before it replaces the file.
void setPreferencesRoot(const std::string &folder);
void setCommitFails(bool fails);
bool commitFails();

// The root, ending in "/".
std::string preferencesRoot();
// The dictionary a property-list file of the root holds (a new reference):
// an empty one when the file does not exist, nothing when it cannot be read,
// is larger than 16 MiB or holds no dictionary.
std::optional<CFMutableDictionaryRef> readDictionaryFile(const std::string &name);
// The file's bytes; nothing when it cannot be read.
std::optional<std::string> readRootFile(const std::string &name);
// Replaces the root's file with bytes: a temporary file beside it (0644),
// flushed to disk, renamed over it. On failure the old file stays.
bool replaceRootFile(const std::string &name, const std::string &bytes, bool failBeforeRename = false);
// The keys of a path of nested dictionaries ("/a/b"); nothing unless it
// begins with "/" and every key is non-empty.
std::optional<std::vector<std::string>> pathKeys(CFStringRef path);
// The dictionary at a path of nested dictionaries, or null.
CFDictionaryRef dictionaryAtPath(CFDictionaryRef root, CFStringRef path);

} // namespace platform::sysconfig::internal
