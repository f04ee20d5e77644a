/*
 * Sends one local file to an FTP URL through a libcurl easy handle made for that single transfer,
 * and turns the outcome into text: empty on success, otherwise the reason it failed.
 */
#include "support/LibcurlFTP.h"

#include <cstdio>
#include <curl/curl.h>

namespace bench {

std::string libcurlUpload(const std::string &url, const char *user, const char *password, const std::string &path,
                          long size) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "cannot open " + path;
    }
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // No read callback is set, so libcurl reads from this FILE with fread; it has to stay open
    // until curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::fclose(file);
    return result == CURLE_OK ? std::string() : curl_easy_strerror(result);
}

} // namespace bench
