// Helpers shared by the stream tests: a fresh temporary folder, URLs, modes
// and file contents.
#pragma once

#include "tessik/base/CSTR.h"
#include "tessik/io/CIOStreamMode.h"
#include "tessik/io/CInputOutputStream.h"
#include "tessik/url/CURL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace stream_test {

inline CURLRef urlOf(const std::string &text) { return new CURL(tessik::CSTR(text.c_str())); }

inline CURLRef fileURL(const std::string &path) { return urlOf("file://" + path); }

inline tessik::CIOStreamMode modeOf(int openMode, int protMode = 0644) {
    tessik::CIOStreamMode mode;
    mode.SetOpenMode(openMode);
    mode.SetProtMode(protMode);
    return mode;
}

inline void writeFile(const std::string &path, const std::string &contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

inline bool exists(const std::string &path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

inline tessik::CInputOutputStreamRef openStream(const std::string &url, int openMode, bool deferred = false) {
    return tessik::CInputOutputStream::NewInputOutput(urlOf(url), modeOf(openMode), deferred);
}

} // namespace stream_test
