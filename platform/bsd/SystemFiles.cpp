/*
 * Reads files, folders and links below a root that can be changed, and lets a ProcessFilesHold
 * make repeated reads of one process agree. Process reads go through readThroughHold: with no hold
 * on the id they go straight to the file, otherwise the first result, value or error, is kept and
 * given again until the last hold ends. s_holds maps ids to the shared caches, and one lock guards
 * both the map and the caches' contents. Functions that return int give 0 or an errno value
 * instead of setting a state the caller has to ask for.
 */
#include "platform/bsd/SystemFiles.h"

#include "platform/internal/Descriptors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

namespace platform::bsd {

// The cache shared by the holds on one process. It owns the folder descriptor, so it cannot be
// copied; a copy would close the same descriptor twice.
struct ProcessFilesHold::Files {
    Files() = default;
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
    ~Files() {
        if (folder >= 0) {
            ::close(folder);
        }
    }

    // /proc/<pid>, opened at the first read, so later ones need not find it again.
    int folder = -1;
    // Kept apart from folder, so an open that failed is not tried again at each read.
    bool opened = false;
    // Each entry pairs the error with the value, so a failed read is remembered as well and later
    // calls give the same error.
    std::map<std::string, std::pair<int, std::string>> files;
    std::map<std::string, std::pair<int, std::vector<std::string>>> folders;
    std::map<std::string, std::pair<int, ProcessStat>> stats;
};

namespace {

// Put in front of the paths by systemPath; empty for the real system.
std::string s_root;
// Whether /proc below the root is the kernel's: -1 not known yet, 0 or 1.
std::atomic<int> s_kernelProc{-1};

// Never destroyed, so that holds that end while the process exits find them.
std::mutex &s_holdsLock = *new std::mutex;
// Weak references, so the map does not keep a cache alive; only the holds and reads in progress
// do.
auto &s_holds = *new std::unordered_map<pid_t, std::weak_ptr<ProcessFilesHold::Files>>;

// Where a read starts: a folder's descriptor (AT_FDCWD for a path below
// the root) and a path from it.
struct Place {
    int folder;
    std::string path;
    bool oneRecord = false; // see isOneRecord
};

bool isOneRecord(std::string_view name);

Place processPlace(pid_t pid, const std::string &name) {
    return Place{AT_FDCWD, systemPath("/proc/" + std::to_string(pid) + "/" + name), isOneRecord(name)};
}

// Reads from offset 0 until the end, or, with oneRecord, until the first
// read that leaves room in the block.
int readAll(int descriptor, std::string &contents, bool oneRecord) {
    contents.clear();
    char block[16384];
    for (off_t offset = 0;;) {
        // An explicit offset leaves the descriptor's own position alone and lets an interrupted
        // read be repeated at the same place.
        const ssize_t count = ::pread(descriptor, block, sizeof block, offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // On an error, contents keeps the blocks read before it.
            return count < 0 ? errno : 0;
        }
        contents.append(block, size_t(count));
        offset += count;
        // Saves the extra read that would only return 0. A full block of 16384 bytes may have more
        // behind it, so the loop goes on.
        if (oneRecord && size_t(count) < sizeof block) {
            return 0;
        }
    }
}

// A process's stat, status and io files are written by the kernel in one
// piece, so a read with room for them returns them whole; other files (smaps)
// come a piece at a time.
bool isOneRecord(std::string_view name) {
    return name == "stat" || name == "status" || name == "io" || (name.starts_with("task/") && name.ends_with("/stat"));
}

int readFileAt(const Place &place, std::string &contents) {
    contents.clear();
    const platform::ScopedDescriptor file(::openat(place.folder, place.path.c_str(), O_RDONLY | O_CLOEXEC));
    // The error is taken while file still exists, before its destructor can run and change errno.
    return file.get() < 0 ? errno : readAll(file.get(), contents, place.oneRecord);
}

int listFolderAt(const Place &place, std::vector<std::string> &names) {
    names.clear();
    const int fd = ::openat(place.folder, place.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream takes over fd, and closedir closes it. On failure fd still belongs to
    // this function, and errno is saved before close can change it.
    DIR *folder = fd < 0 ? nullptr : ::fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return error;
    }
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    return 0;
}

int parseStatLine(const std::string &line, ProcessStat &stat);

int readStatAt(const Place &place, ProcessStat &stat) {
    std::string line;
    const int error = readFileAt(place, line);
    // A file that was read but does not parse gives EIO, which is cached like a read error.
    return error != 0 ? error : parseStatLine(line, stat);
}

// The kernel's own /proc gives a descriptor folder the number of its entries
// as its size; a fixture's folders do not.
bool isKernelProc() {
    // Asked once per root. Threads that arrive together may each call statfs and store what they
    // get.
    if (s_kernelProc.load() < 0) {
        struct statfs system {};
        s_kernelProc = ::statfs(systemPath("/proc").c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
    }
    return s_kernelProc.load() == 1;
}

std::shared_ptr<ProcessFilesHold::Files> heldFilesOf(pid_t pid) {
    std::lock_guard<std::mutex> guard(s_holdsLock);
    const auto found = s_holds.find(pid);
    // lock() gives null when the last hold has just ended, which callers treat like no hold.
    return found == s_holds.end() ? nullptr : found->second.lock();
}

// The place of a held process's file: from its folder once that is open.
Place heldPlace(ProcessFilesHold::Files &files, pid_t pid, const std::string &name) {
    std::lock_guard<std::mutex> guard(s_holdsLock);
    if (!files.opened) {
        // Set before the open is tried, so the outcome is final for this cache either way.
        files.opened = true;
        const Place folder = processPlace(pid, "");
        files.folder = ::openat(AT_FDCWD, folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Relative to the open folder, the name still refers to the same process even if its id is
    // used again. If the folder could not be opened, the full path is used.
    return files.folder >= 0 ? Place{files.folder, name, isOneRecord(name)} : processPlace(pid, name);
}

// Answers from the hold's cache of pid, or reads and keeps what read gives.
template <typename Value, typename Cache>
int readThroughHold(pid_t pid, const std::string &name, Value &value, Cache ProcessFilesHold::Files::*cache,
                    int (*read)(const Place &, Value &)) {
    // This shared reference keeps the cache and its descriptor alive during the read, even if the
    // hold ends on another thread meanwhile.
    const std::shared_ptr<ProcessFilesHold::Files> files = heldFilesOf(pid);
    if (files == nullptr) {
        return read(processPlace(pid, name), value);
    }
    {
        std::lock_guard<std::mutex> guard(s_holdsLock);
        const auto found = ((*files).*cache).find(name);
        if (found != ((*files).*cache).end()) {
            value = found->second.second;
            return found->second.first;
        }
    }
    // The lock is not held while reading, so a slow file does not stop reads of other processes.
    // heldPlace takes the lock itself, which is why the block above must have released it.
    const int error = read(heldPlace(*files, pid, name), value);
    std::lock_guard<std::mutex> guard(s_holdsLock);
    // Two threads may both have read the file. emplace keeps the first result, and the value is
    // then replaced with the kept one, so both callers see the same answer.
    const auto kept = ((*files).*cache).emplace(name, std::make_pair(error, value)).first;
    value = kept->second.second;
    return kept->second.first;
}

// Fields 3 to 24 of a stat line (1 is the pid, 2 the name), of the text
// after the name's closing parenthesis.
class StatFields {
  public:
    // Splits at blanks and new lines and stops after 22 fields or at the end of the text. The
    // views point into the caller's text, which has to outlive this object.
    explicit StatFields(std::string_view rest) {
        size_t at = 0;
        while (m_count < kLast - 2) {
            while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\n')) {
                ++at;
            }
            const size_t start = at;
            while (at < rest.size() && rest[at] != ' ' && rest[at] != '\n') {
                ++at;
            }
            if (start == at) {
                break;
            }
            m_fields[m_count++] = rest.substr(start, at - start);
        }
    }
    template <typename Number> bool get(size_t n, Number &value) const {
        // The test for n < 3 has to come first, because n - 3 would wrap around for a smaller n.
        if (n < 3 || n - 3 >= m_count) {
            return false;
        }
        const std::string_view field = m_fields[n - 3];
        const auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
        // The whole field must be consumed: "12x" is refused, and so is a number too large for the
        // type.
        return parsed.ec == std::errc() && parsed.ptr == field.data() + field.size();
    }
    bool state(char &value) const {
        // The state is a single letter; a longer field means the line is not in the expected form.
        if (m_count == 0 || m_fields[0].size() != 1) {
            return false;
        }
        value = m_fields[0][0];
        return true;
    }

  private:
    // The number of the last field needed. The array leaves out fields 1 and 2, so field n sits at
    // index n - 3.
    static constexpr size_t kLast = 24;
    std::string_view m_fields[kLast - 2];
    size_t m_count = 0;
};

int parseStatLine(const std::string &line, ProcessStat &stat) {
    const size_t open = line.find('(');
    // Searched from the end, since a name may contain parentheses itself: "7 (a) b) S 1" has the
    // name "a) b".
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return EIO;
    }
    stat.name = line.substr(open + 1, close - open - 1);
    const StatFields fields(std::string_view(line).substr(close + 1));
    // The checks stop at the first field that is missing or malformed, so with EIO stat may be
    // partly filled.
    const bool parsed = fields.state(stat.state) && fields.get(4, stat.parent) && fields.get(5, stat.group) &&
                        fields.get(9, stat.flags) && fields.get(10, stat.minorFaults) &&
                        fields.get(12, stat.majorFaults) && fields.get(14, stat.userTicks) &&
                        fields.get(15, stat.systemTicks) && fields.get(20, stat.threads) &&
                        fields.get(23, stat.virtualBytes) && fields.get(24, stat.residentPages);
    return parsed ? 0 : EIO;
}

} // namespace

std::string systemPath(const std::string &path) { return s_root + path; }

// The caller owns the descriptor and has to close it; -1 means failure, with errno from open.
int openSystemFile(const std::string &path) { return ::open(systemPath(path).c_str(), O_RDONLY | O_CLOEXEC); }

// Reads from the start of the file wherever the descriptor stands, and leaves it open.
int readSystemDescriptor(int descriptor, std::string &contents) { return readAll(descriptor, contents, false); }

int readSystemFile(const std::string &path, std::string &contents) {
    return readFileAt(Place{AT_FDCWD, systemPath(path)}, contents);
}

int listSystemFolder(const std::string &path, std::vector<std::string> &names) {
    return listFolderAt(Place{AT_FDCWD, systemPath(path)}, names);
}

int readSystemLink(const std::string &path, std::string &target) {
    target.clear();
    char buffer[4096];
    const ssize_t length = ::readlink(systemPath(path).c_str(), buffer, sizeof buffer);
    if (length < 0) {
        return errno;
    }
    // readlink cuts a long target without saying so, so a full buffer is taken as cut. The longest
    // target accepted is 4095 bytes.
    if (size_t(length) == sizeof buffer) {
        return ENAMETOOLONG;
    }
    target.assign(buffer, size_t(length));
    return 0;
}

int readProcessFile(pid_t pid, const std::string &name, std::string &contents) {
    return readThroughHold(pid, name, contents, &ProcessFilesHold::Files::files, readFileAt);
}

int listProcessFolder(pid_t pid, const std::string &name, std::vector<std::string> &names) {
    return readThroughHold(pid, name, names, &ProcessFilesHold::Files::folders, listFolderAt);
}

// The count is taken afresh even under a hold; only the hold's open folder is used.
int countProcessDescriptors(pid_t pid, size_t &count) {
    count = 0;
    const std::shared_ptr<ProcessFilesHold::Files> files = heldFilesOf(pid);
    const Place place = files != nullptr ? heldPlace(*files, pid, "fd") : processPlace(pid, "fd");
    struct stat status {};
    if (::fstatat(place.folder, place.path.c_str(), &status, 0) != 0) {
        return errno;
    }
    // A size of 0 proves nothing, since kernels that do not report the count show 0 too, so the
    // entries are listed then.
    if (status.st_size > 0 && isKernelProc()) {
        count = size_t(status.st_size);
        return 0;
    }
    std::vector<std::string> names;
    const int error = listFolderAt(place, names);
    count = names.size();
    return error;
}

// Links bypass the hold's cache, so two calls under one hold can give different targets.
int readProcessLink(pid_t pid, const std::string &name, std::string &target) {
    return readSystemLink("/proc/" + std::to_string(pid) + "/" + name, target);
}

// Joins the cache of a hold that already exists for this id, so nested holds see the same
// contents; otherwise it starts an empty one. Nothing is read yet.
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
    // Released before expired() is asked, as this hold's own reference would otherwise keep the
    // entry in the map.
    m_files.reset();
    const auto found = s_holds.find(m_pid);
    // The entry stays while another hold or a read in progress still uses the cache.
    if (found != s_holds.end() && found->second.expired()) {
        s_holds.erase(found);
    }
}

int readProcessStat(pid_t pid, const std::string &name, ProcessStat &stat) {
    return readThroughHold(pid, name, stat, &ProcessFilesHold::Files::stats, readStatAt);
}

std::vector<uint64_t> numbersAfterKey(std::string_view text, std::string_view key) {
    std::vector<uint64_t> numbers;
    size_t at = 0;
    // Goes from line start to line start until one begins with key. An empty key matches at once
    // and so reads the first line.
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
        // The first thing that is not a number ends the list: with the key "VmRSS", the line
        // "VmRSS: 512 kB" gives {512}.
        if (parsed.ec != std::errc()) {
            break;
        }
        numbers.push_back(number);
        cursor = parsed.ptr;
    }
    return numbers;
}

namespace testing {

void setSystemRoot(const std::string &root) {
    // Paths bring their own leading slash, so "/" becomes an empty prefix; otherwise "/proc" would
    // turn into "//proc".
    s_root = root == "/" ? "" : root;
    // The earlier answer was for the old root, so isKernelProc has to ask again.
    s_kernelProc = -1;
}

} // namespace testing

} // namespace platform::bsd
