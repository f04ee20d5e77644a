/*
 * Opens a path one component at a time, each relative to the descriptor before it, and checks
 * owner and mode on what was opened. walk splits the path and calls openStep for each name;
 * openStep passes an opened object through checked and hands a link's target back to walk. The two
 * recurse into each other, sharing one Walk so that the link budget covers the whole journey.
 * Failure travels up as a closed COpenFile with the reason in errno, which openTrustedBundleCode
 * reads to tell missing code from refused code.
 */
#include "platform/internal/TrustedFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The budget also ends link loops: a link pointing at itself uses one per round until openStep
// refuses it.
constexpr int kMostLinks = 16;

struct Walk {
    bool allowSticky;
    bool followLinks;
    int linksLeft;
};

// Mode 0755 passes for root or the effective user, and 0775 fails. A root-owned folder of mode
// 01777 passes only with allowSticky.
bool isTrusted(const struct stat &status, bool allowSticky) {
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
        return false;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    return allowSticky && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && status.st_uid == 0;
}

// The descriptor when it is an object of the kind asked for that passes the
// check; else closed, errno EPERM.
COpenFile checked(COpenFile file, bool directory, bool allowSticky) {
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        return COpenFile();
    }
    const bool rightKind = directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (!rightKind || !isTrusted(status, allowSticky)) {
        errno = EPERM;
        return COpenFile();
    }
    return file;
}

// Empty and "." parts are dropped, so "/a//./b/" gives "a" and "b", and "/" gives nothing. ".." is
// kept and opened like any other name, which makes the parent folder pass the check too.
std::vector<std::string> stepsOf(const std::string &path) {
    std::vector<std::string> steps;
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, slash - start);
        if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = slash + 1;
    }
    return steps;
}

COpenFile walk(int at, const std::string &path, bool directory, Walk &how);

// One step: the entry name of the folder at, or the target of the link there.
COpenFile openStep(int at, const std::string &name, bool directory, Walk &how) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; checked then refuses it by
    // its kind.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (directory ? O_DIRECTORY : 0);
    COpenFile file(openat(at, name.c_str(), flags));
    if (file.isOpen()) {
        return checked(std::move(file), directory, how.allowSticky);
    }
    // fstatat below may overwrite errno, yet the caller needs the reason the open failed, for
    // example ENOENT.
    const int error = errno;
    struct stat link {};
    if (fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
        errno = error;
        return COpenFile();
    }
    // The count drops with each link followed: the sixteenth sees 1 and passes, the seventeenth
    // sees 0 and is refused.
    if (!how.followLinks || how.linksLeft-- <= 0) {
        errno = EPERM;
        return COpenFile();
    }
    // The spare byte exposes a target longer than lstat's size: readlinkat would then fill the
    // buffer, and a possibly cut target is refused.
    std::string target(size_t(link.st_size) + 1, '\0');
    const ssize_t length = readlinkat(at, name.c_str(), target.data(), target.size());
    if (length <= 0 || size_t(length) >= target.size()) {
        errno = EPERM;
        return COpenFile();
    }
    target.resize(size_t(length));
    if (target[0] != '/') {
        return walk(at, target, directory, how);
    }
    // The copy loosens allowSticky for the target's folders alone; its remaining link count is
    // written back so that the budget stays shared.
    Walk outside{true, how.followLinks, how.linksLeft};
    COpenFile opened = walk(at, target, directory, outside);
    how.linksLeft = outside.linksLeft;
    // The target itself is held to the rule of the walk that met the link.
    return opened.isOpen() ? checked(std::move(opened), directory, how.allowSticky) : COpenFile();
}

COpenFile walk(int at, const std::string &path, bool directory, Walk &how) {
    COpenFile current;
    if (!path.empty() && path[0] == '/') {
        current = checked(COpenFile(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), true, how.allowSticky);
        if (!current.isOpen()) {
            return COpenFile();
        }
        at = current.get();
    }
    const std::vector<std::string> steps = stepsOf(path);
    if (steps.empty()) {
        // No steps means the starting folder itself is wanted. It is duplicated because the result
        // closes its descriptor, while at belongs to the caller.
        return current.isOpen() && directory ? std::move(current) : checked(COpenFile(dup(at)), directory, false);
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        COpenFile next = openStep(at, steps[i], i + 1 < steps.size() || directory, how);
        if (!next.isOpen()) {
            return COpenFile();
        }
        // The assignment closes the previous folder, so it must come after openStep has used at.
        current = std::move(next);
        at = current.get();
    }
    return current;
}

} // namespace

COpenFile &COpenFile::operator=(COpenFile &&other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
        m_descriptor = other.release();
    }
    return *this;
}

COpenFile::~COpenFile() {
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
}

int COpenFile::release() {
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

COpenFile openTrusted(int at, const std::string &path, bool directory, bool allowSticky, bool followLinks) {
    Walk how{allowSticky, followLinks, kMostLinks};
    return walk(at, path, directory, how);
}

COpenFile openTrustedFolder(const std::string &path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        // Making the path absolute has walk start at "/", so the folders above the current one are
        // checked as well. getcwd allocates the buffer here, hence the free.
        char *current = getcwd(nullptr, 0);
        absolute = std::string(current == nullptr ? "" : current) + "/" + absolute;
        std::free(current);
    }
    return openTrusted(AT_FDCWD, absolute, true, true, true);
}

bool openTrustedBundleCode(const std::string &folderPath, const std::string &bundleName, const std::string &codeName,
                           bool linksInside, int &code) {
    code = -1;
    const COpenFile folder = openTrustedFolder(folderPath);
    if (!folder.isOpen()) {
        return false;
    }
    const COpenFile bundle = openTrusted(folder.get(), bundleName, true, false, false);
    const COpenFile contents =
        bundle.isOpen() ? openTrusted(bundle.get(), "Contents", true, false, linksInside) : COpenFile();
    if (!contents.isOpen() || !openTrusted(contents.get(), "Info.plist", false, false, linksInside).isOpen()) {
        return false;
    }
    COpenFile file = openTrusted(contents.get(), "Tervo/" + codeName, false, false, linksInside);
    if (!file.isOpen()) {
        // ENOENT means the bundle has no code, which is a success with code still -1; any other
        // error is a failure.
        return errno == ENOENT;
    }
    code = file.release();
    return true;
}

} // namespace platform
