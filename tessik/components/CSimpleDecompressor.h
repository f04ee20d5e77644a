// tessik::CSimpleDecompressor: the base of a client's image decompressor
// ('imdc') that implements only the decompression requests. A client
// registers a factory whose description uses componentType and a codec
// type as subtype; the toolkit's decompression sequences then try it,
// newest registration first, before the built-in decompressors
// (ImageCodec.h says what each request carries).
//
// Requests, by selector taken as an unsigned 16-bit value: 0 getCodecInfo,
// 5 preDecompress and 6 bandDecompress, each with the request's one
// parameter, answer 0 whatever the operation answers; 7 answers 0 and calls
// nothing; 1 to 4 and 8 to 10 (the compression requests) answer -8962 (not
// implemented); anything above 10 answers -50, the target request (-6, seen
// as 0xFFFA) included. A request that carries no parameter for its
// operation answers -50 and calls nothing.
//
// Can-do: 1 for 0, 5, 6 and 0x50F; otherwise 1 when subComponentCanDo
// answers nonzero, else 0. The 1 for 0x50F is kept although the dispatch
// answers that selector -50: a subclass that claims 0x50F answers it by
// overriding subComponentMainEntry.
//
// A CException thrown by an operation answers its error number, or -50 when
// that is 0. This differs on purpose from the component entry, which
// answers -34 for an exception of the no-space kind: here that kind answers
// its error number as well. It differs from CDerivedMediaHandler too, which
// answers -50 for every CException. Any other exception passes out to the
// component entry.
#pragma once

#include "platform/movies/ImageCodec.h"
#include "platform/movies/ImageCompression.h"
#include "tessik/components/CComponentObject.h"

namespace tessik {

class CSimpleDecompressor : public CComponentObject {
  public:
    static constexpr OSType componentType = decompressorComponentType;

    explicit CSimpleDecompressor(ComponentInstance self) : CComponentObject(self) {}
    ~CSimpleDecompressor() override;

    ComponentResult subComponentMainEntry(ComponentParameters *params) override;
    ComponentResult canDo(short selector) override;

    // The subclass's own can-do for selectors the base does not claim; the
    // base answers 0.
    virtual ComponentResult subComponentCanDo(short selector);
    virtual ComponentResult preDecompress(CodecDecompressParams *params) = 0;
    virtual ComponentResult bandDecompress(CodecDecompressParams *params) = 0;
    virtual ComponentResult getCodecInfo(CodecInfo *info) = 0;

  private:
    ComponentResult dispatch(ComponentParameters *params);
};

} // namespace tessik
