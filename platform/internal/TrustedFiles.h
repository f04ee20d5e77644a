// Opening folders and files that nobody but root and the caller can have
// changed, checked on the very descriptors that are then used, so that what
// was checked is what gets read or loaded (no path is opened twice).
//
// An object is trusted when it is owned by root or the effective user and
// not writable by group or others; with allowSticky, a folder that others
// may write is trusted too when it has the sticky bit and belongs to root
// (nobody can then rename or remove what root or the caller put in it).
// Each step of a path is opened with O_NOFOLLOW relative to the folder
// before it and checked with fstat. A symbolic link met on the way is
// followed, when followLinks allows it, only by walking its target the same
// way, its folders included (an absolute target from "/", where allowSticky
// holds for the target's folders); at most 16 links are followed in one walk.
#pragma once

#include <string>

namespace platform {

// An open descriptor, closed when the object goes.
class COpenFile {
  public:
    explicit COpenFile(int descriptor = -1) : m_descriptor(descriptor) {}
    COpenFile(COpenFile &&other) noexcept : m_descriptor(other.release()) {}
    COpenFile &operator=(COpenFile &&other) noexcept;
    COpenFile(const COpenFile &) = delete;
    COpenFile &operator=(const COpenFile &) = delete;
    ~COpenFile();

    bool isOpen() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    // Hands the descriptor over to the caller.
    int release();

  private:
    int m_descriptor;
};

// The folder (directory true) or regular file at path, relative to the open
// folder `at` unless path is absolute, when every step passes the checks
// above. Otherwise closed, with errno ENOENT when a step does not exist and
// EPERM when one is refused (another error of the host passes on as it is).
COpenFile openTrusted(int at, const std::string &path, bool directory, bool allowSticky, bool followLinks);

// The folder at path (a relative one from the current folder) when it and
// every folder above it are trusted; a sticky folder of root's may hold it,
// and links on the way are walked as above.
COpenFile openTrustedFolder(const std::string &path);

// Opens the code of a bundle (a folder with Contents/Info.plist and its code
// in Contents/Tervo/codeName) called bundleName in the folder at folderPath
// (openTrustedFolder). The bundle folder itself is no link: its name in the
// folder is what was asked for. It, Contents, Info.plist and the code must
// all be trusted; links inside the bundle are walked as above when
// linksInside allows, else refused. False, with errno as openTrusted sets
// it, when anything on the way fails; else true, with code the open code
// file, or -1 for a bundle without code.
bool openTrustedBundleCode(const std::string &folderPath, const std::string &bundleName, const std::string &codeName,
                           bool linksInside, int &code);

} // namespace platform
