// tessik::CIOStreamMode: how a stream is opened.
//
// The open mode is a set of bits: 1 read, 2 write, 8 append, 16 truncate,
// 32 create; other bits are ignored. Reading and writing together open for
// both, writing alone for writing only, anything else (neither included) for
// reading only. The protection mode is the permission bits of a file the
// open creates (0644, 0777 octal), passed through unchanged. A mode is a
// plain value, copied into every stream made with it.
#pragma once

#include <cstdint>

namespace tessik {

class CIOStreamMode {
  public:
    enum OpenModeBits : int32_t {
        kRead = 1,
        kWrite = 2,
        kAppend = 8,
        kTruncate = 16,
        kCreate = 32,
    };

    CIOStreamMode() = default;
    CIOStreamMode(const CIOStreamMode &) = default;
    CIOStreamMode &operator=(const CIOStreamMode &) = default;
    virtual ~CIOStreamMode();

    void SetOpenMode(int openMode) { m_openMode = openMode; }
    int GetOpenMode() const { return m_openMode; }
    void SetProtMode(int protMode) { m_protMode = protMode; }
    int GetProtMode() const { return m_protMode; }

    // The POSIX open flags: O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND,
    // O_TRUNC and O_CREAT as the bits say.
    int GetPosixOpenMode() const;
    int GetPosixProtMode() const { return m_protMode; }

  private:
    int32_t m_openMode = 0;
    int32_t m_protMode = 0;
};

} // namespace tessik
