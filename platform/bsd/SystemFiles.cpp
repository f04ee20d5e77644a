#include "platform/bsd/SystemFiles.h"

#include "platform/internal/Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace platform::bsd {

struct ProcessFilesHold::Files {
    std::map<std::string, std::pair<int, std::string>> files;
    std::map<std::string, std::pair<int, std::vector<std::string>>> folders;
};

namespace {

std::string s_root;

// Never destroyed, so that holds that end while the process exits find them.
std::mutex &s_holdsLock = *new std::mutex;
auto &s_holds = *new std::unordered_map<pid_t, std::weak_ptr<ProcessFilesHold::Files>>;

std::string processPath(pid_t pid, const std::string &name) { return "/proc/" + std::to_string(pid) + "/" + name; }

std::shared_ptr<ProcessFilesHold::Files> heldFilesOf(pid_t pid) {
    std::lock_guard<std::mutex> guard(s_holdsLock);
    const auto found = s_holds.find(pid);
    return found == s_holds.end() ? nullptr : found->second.lock();
}

// Answers from the hold's cache of pid, or reads and keeps what read gives.
template <typename Value, typename Cache>
int readThroughHold(pid_t pid, const std::string &name, Value &value, Cache ProcessFilesHold::Files::*cache,
                    int (*read)(const std::string &, Value &)) {
    const std::shared_ptr<ProcessFilesHold::Files> files = heldFilesOf(pid);
    if (files == nullptr) {
        return read(processPath(pid, name), value);
    }
    {
        std::lock_guard<std::mutex> guard(s_holdsLock);
        const auto found = ((*files).*cache).find(name);
        if (found != ((*files).*cache).end()) {
            value = found->second.second;
            return found->second.first;
        }
    }
    const int error = read(processPath(pid, name), value);
    std::lock_guard<std::mutex> guard(s_holdsLock);
    const auto kept = ((*files).*cache).emplace(name, std::make_pair(error, value)).first;
    value = kept->second.second;
    return kept->second.first;
}

// Field n of a stat line (1 is the pid, 2 the name), of the text after the
// name's closing parenthesis.
class StatFields {
  public:
    explicit StatFields(std::string_view rest) {
        size_t at = 0;
        while (at < rest.size()) {
            const size_t start = rest.find_first_not_of(" \n", at);
            if (start == std::string_view::npos) {
                break;
            }
            const size_t end = std::min(rest.find_first_of(" \n", start), rest.size());
            m_fields.push_back(rest.substr(start, end - start));
            at = end;
        }
    }
    template <typename Number> bool get(size_t n, Number &value) const {
        if (n < 3 || n - 3 >= m_fields.size()) {
            return false;
        }
        const std::string_view field = m_fields[n - 3];
        const auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
        return parsed.ec == std::errc() && parsed.ptr == field.data() + field.size();
    }
    bool state(char &value) const {
        if (m_fields.empty() || m_fields[0].size() != 1) {
            return false;
        }
        value = m_fields[0][0];
        return true;
    }

  private:
    std::vector<std::string_view> m_fields;
};

} // namespace

std::string systemPath(const std::string &path) { return s_root + path; }

int openSystemFile(const std::string &path) { return ::open(systemPath(path).c_str(), O_RDONLY | O_CLOEXEC); }

int readSystemDescriptor(int descriptor, std::string &contents) {
    contents.clear();
    char block[16384];
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(descriptor, block, sizeof block, offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count < 0 ? errno : 0;
        }
        contents.append(block, size_t(count));
        offset += count;
    }
}

int readSystemFile(const std::string &path, std::string &contents) {
    contents.clear();
    const platform::ScopedDescriptor file(openSystemFile(path));
    return file.get() < 0 ? errno : readSystemDescriptor(file.get(), contents);
}

int listSystemFolder(const std::string &path, std::vector<std::string> &names) {
    names.clear();
    DIR *folder = ::opendir(systemPath(path).c_str());
    if (folder == nullptr) {
        return errno;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    return 0;
}

int readSystemLink(const std::string &path, std::string &target) {
    target.clear();
    char buffer[4096];
    const ssize_t length = ::readlink(systemPath(path).c_str(), buffer, sizeof buffer);
    if (length < 0) {
        return errno;
    }
    if (size_t(length) == sizeof buffer) {
        return ENAMETOOLONG;
    }
    target.assign(buffer, size_t(length));
    return 0;
}

int readProcessFile(pid_t pid, const std::string &name, std::string &contents) {
    return readThroughHold(pid, name, contents, &ProcessFilesHold::Files::files, readSystemFile);
}

int listProcessFolder(pid_t pid, const std::string &name, std::vector<std::string> &names) {
    return readThroughHold(pid, name, names, &ProcessFilesHold::Files::folders, listSystemFolder);
}

int readProcessLink(pid_t pid, const std::string &name, std::string &target) {
    return readSystemLink(processPath(pid, name), target);
}

ProcessFilesHold::ProcessFilesHold(pid_t pid) : m_pid(pid) {
    std::lock_guard<std::mutex> guard(s_holdsLock);
    std::weak_ptr<Files> &held = s_holds[pid];
    m_files = held.lock();
    if (m_files == nullptr) {
        m_files = std::make_shared<Files>();
        held = m_files;
    }
}

ProcessFilesHold::~ProcessFilesHold() {
    std::lock_guard<std::mutex> guard(s_holdsLock);
    m_files.reset();
    const auto found = s_holds.find(m_pid);
    if (found != s_holds.end() && found->second.expired()) {
        s_holds.erase(found);
    }
}

int readProcessStat(pid_t pid, const std::string &name, ProcessStat &stat) {
    std::string line;
    if (const int error = readProcessFile(pid, name, line); error != 0) {
        return error;
    }
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return EIO;
    }
    stat.name = line.substr(open + 1, close - open - 1);
    const StatFields fields(std::string_view(line).substr(close + 1));
    const bool parsed = fields.state(stat.state) && fields.get(4, stat.parent) && fields.get(5, stat.group) &&
                        fields.get(9, stat.flags) && fields.get(10, stat.minorFaults) &&
                        fields.get(12, stat.majorFaults) && fields.get(14, stat.userTicks) &&
                        fields.get(15, stat.systemTicks) && fields.get(20, stat.threads) &&
                        fields.get(23, stat.virtualBytes) && fields.get(24, stat.residentPages);
    return parsed ? 0 : EIO;
}

std::vector<uint64_t> numbersAfterKey(std::string_view text, std::string_view key) {
    std::vector<uint64_t> numbers;
    size_t at = 0;
    while (at < text.size() && text.compare(at, key.size(), key) != 0) {
        const size_t next = text.find('\n', at);
        at = next == std::string_view::npos ? text.size() : next + 1;
    }
    if (at >= text.size()) {
        return numbers;
    }
    const char *cursor = text.data() + at + key.size();
    const char *end = text.data() + std::min(text.find('\n', at), text.size());
    while (cursor < end) {
        while (cursor < end && (*cursor == ' ' || *cursor == '\t' || *cursor == ':')) {
            ++cursor;
        }
        uint64_t number = 0;
        const auto parsed = std::from_chars(cursor, end, number);
        if (parsed.ec != std::errc()) {
            break;
        }
        numbers.push_back(number);
        cursor = parsed.ptr;
    }
    return numbers;
}

namespace testing {

void setSystemRoot(const std::string &root) { s_root = root == "/" ? "" : root; }

} // namespace testing

} // namespace platform::bsd
