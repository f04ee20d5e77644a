// CIOStreamDataHandler: the data handler ('dhlr' 'cios' 'qorv') through which
// the movie toolkit reads and writes the framework's streams ("file://",
// "tcp://", "dummy://" URLs). Global scope.
//
// Its data reference holds only the URL's text (CDataHandler.h); setDataRef
// takes it as Mac Roman text up to the NUL. Streams open with CIOStreamMode
// bits and protection 0664: openForRead and openForWrite share a stream the
// handler already holds for the other direction, else open one for reading
// and writing (neither creates nor truncates); when that fails with EACCES
// or EROFS and no write stream is held, openForRead opens for reading only.
// createFile opens with truncation when asked to delete the existing file,
// and creates the file when that open fails. Every request answers 0 unless
// an exception passes out of it, which the component entry turns into the
// answer: a stream out of space -34, else the exception's error number or
// -50. Using a stream that is not open raises the null-reference error
// (-50); so do requests that need the URL before setDataRef gave one.
// Socket streams refuse positioning, so writes to "tcp://" answer -50.
//
// A process-wide table counts the handlers that hold each URL open and says
// whether the 16-byte movie-data header is still to be written before the
// next appended data: the first append after the URL's first open writes it
// (appendData64 then hands back the data's offset, 16 bytes further on);
// setMovieUsageFlags with bit 0 asks for it again. An entry keeps its own
// copy of the text, and a handler counts each close, append and usage flag
// against the text it counted the open under (the latest one still open),
// so changing the handler's URL (setDataRef, renameFile,
// useTemporaryDataRef) never strands or miscounts an entry. A close the
// handler counted no open for counts nothing. The header flag is cleared
// only once the header is written.
//
// scheduleData64 reads until the asked bytes are in or the stream ends, and
// calls the completion routine with 0 at once (every read is complete when
// the request returns). deleteFile with no stream held never fails.
//
// The table and the handlers have no lock: the toolkit's requests to every
// stream data handler of a process come from one thread at a time.
#pragma once

#include "tessik/base/CString.h"
#include "tessik/components/CDataHandler.h"
#include "tessik/io/CInputOutputStream.h"

#include <cstdint>
#include <string>
#include <vector>

class CIOStreamDataHandler : public tessik::CDataHandler {
  public:
    class CFactory : public tessik::CComponentObject::CComponentObjectFactory {
      public:
        using CComponentObjectFactory::CComponentObjectFactory;
        tessik::CComponentObject *makeInstance(ComponentInstance instance) override;
    };

    struct globalURLInfo {
        std::string url;
        int32_t openCount;
        int32_t writeMovieData;
    };

    explicit CIOStreamDataHandler(ComponentInstance self);
    ~CIOStreamDataHandler() override;

    ComponentResult canDo(short selector) override;

    ComponentResult getInfoFlags(uint32_t *flags) override;
    ComponentResult canUseDataRef(Handle dataRef, int32_t *useFlags) override;
    ComponentResult setDataRef(Handle dataRef) override;
    ComponentResult getDataRef(Handle *dataRef) override;
    ComponentResult compareDataRef(Handle dataRef, Boolean *equal) override;
    ComponentResult createFile(uint32_t creator, Boolean deleteExisting) override;
    ComponentResult openForWrite() override;
    ComponentResult closeForWrite() override;
    ComponentResult writeData64(char *data, const wide *fileOffset, int32_t size, DataHCompletionUPP completion,
                                int32_t refCon) override;
    ComponentResult setFileSize64(wide *fileSize) override;
    ComponentResult getFileSize64(wide *fileSize) override;
    ComponentResult appendData64(void *data, wide *fileOffset, uint32_t size) override;
    ComponentResult openForRead() override;
    ComponentResult closeForRead() override;
    ComponentResult getScheduleAheadTime(int32_t *milliseconds) override;
    ComponentResult scheduleData64(char *placeToPut, const wide *fileOffset, int32_t dataSize, int32_t refCon,
                                   DataHScheduleRecord *scheduleRec, DataHCompletionUPP completion) override;
    ComponentResult deleteFile() override;
    ComponentResult useTemporaryDataRef(int32_t flags) override;
    ComponentResult getTemporaryDataRefCapabilities(int32_t *capabilities) override;
    ComponentResult renameFile(Handle newDataRef) override;
    ComponentResult setMovieUsageFlags(int32_t flags) override;

    static const ComponentDescription s_Desc;
    static CFactory s_factory;
    static int32_t sDidRegister;
    static const int32_t s_permissions;
    static std::vector<globalURLInfo> s_openDataRefs;

    static void s_openURL(const std::string &url);
    static void s_closeURL(const std::string &url);
    static bool s_shouldWriteMData(const std::string &url);
    static void s_setWriteMDAT(const std::string &url, bool flag);

  private:
    tessik::CInputOutputStreamRef openStream(int openMode) const;
    const tessik::CStringRef &urlText() const;
    void countOpen();
    void countClose();
    // The text of the latest open this handler counted; null when none.
    const std::string *countedURL() const;

    tessik::CInputOutputStreamRef m_writeStream;
    tessik::CInputOutputStreamRef m_readStream;
    tessik::CStringRef m_url;
    // The texts this handler counted opens under, oldest first.
    std::vector<std::string> m_countedOpens;
    // Set while appendMDAT's append of the header runs.
    bool m_writingHeader = false;
};
