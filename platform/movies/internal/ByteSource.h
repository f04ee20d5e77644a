// Where a movie's bytes come from. The atom reader and the sample reads go
// through this one interface, so a data handler can stand behind a data
// reference as well as a local file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::movies::internal {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The number of bytes the source holds.
    virtual uint64_t size() const = 0;
    // Reads exactly count bytes at offset: false when they are not all there.
    virtual bool read(uint64_t offset, void *into, size_t count) const = 0;
};

// A regular file's descriptor, owned and closed by the source.
class FileByteSource final : public ByteSource {
  public:
    FileByteSource(int descriptor, uint64_t size) : m_descriptor(descriptor), m_size(size) {}
    FileByteSource(const FileByteSource &) = delete;
    FileByteSource &operator=(const FileByteSource &) = delete;
    ~FileByteSource() override;

    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void *into, size_t count) const override;
    int descriptor() const { return m_descriptor; }

  private:
    int m_descriptor;
    uint64_t m_size;
};

// Bytes held in memory (the fuzz target and movies made in memory).
class MemoryByteSource final : public ByteSource {
  public:
    MemoryByteSource(const void *bytes, size_t size)
        : m_bytes(static_cast<const unsigned char *>(bytes)), m_size(size) {}

    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void *into, size_t count) const override;

  private:
    const unsigned char *m_bytes;
    size_t m_size;
};

// Opens path for reading as a regular file only: the open does not block
// (a FIFO or device answers at once) and fstat on the opened descriptor
// decides. Null, with errno set, for anything else.
std::shared_ptr<FileByteSource> openRegularFile(const char *path);
// The source over an open descriptor when fstat shows a regular file; else
// null, with the descriptor closed and errno set.
std::shared_ptr<FileByteSource> regularFileOf(int descriptor);

} // namespace platform::movies::internal
