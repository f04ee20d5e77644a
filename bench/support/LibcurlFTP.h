// libcurl's FTP upload behind a wall of its own: its header declares a global
// CURL type, which would clash with the framework's URL class.
#pragma once

#include <string>

namespace bench {

// Uploads the file at path (size bytes) to the "ftp" URL with libcurl's easy
// interface; an empty text, or libcurl's description of its failure.
std::string libcurlUpload(const std::string &url, const char *user, const char *password, const std::string &path,
                          long size);

} // namespace bench
