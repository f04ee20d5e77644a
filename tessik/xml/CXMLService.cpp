/*
 * Parses XML from several kinds of input into a platform tree, holds one counted position in it
 * and serialises that position again. The string, buffer and byte constructors end in init, which
 * drops whitespace-only text; the data, URL and copy constructors call the parser directly and
 * keep it. Buffer and string output and the copy constructor build on copyToCFData. A constructor
 * either finishes with a tree reference, which the destructor releases, or throws.
 */
#include "tessik/xml/CXMLService.h"

#include "platform/cf/CFURLAccess.h"
#include "platform/cf/CFXMLTree.h"
#include "platform/internal/ScopedRef.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/Guards.h"
#include "tessik/xml/IXMLObject.h"

#include <cstring>

namespace tessik {

using platform::ScopedRef;

const CStringRef CXMLService::kXMLInitialElementStringRef = CSTR("<?xml");
const CStringRef CXMLService::kXMLDocumentHeaderStringRef = CSTR(IXMLObject::kXMLHeader);

namespace {

CFXMLTreeRef parse(CFDataRef data, CFOptionFlags options) {
    return CFXMLTreeCreateFromData(nullptr, data, nullptr, options, kCFXMLNodeCurrentVersion);
}

} // namespace

CXMLService::CXMLService(CFTreeRef const &tree) : m_xmlTree(tree) {
    // This comes before the retain, which needs a real object; a throw here skips the destructor,
    // so nothing is released that was not retained.
    throwIfNull(m_xmlTree, "m_xmlTree");
    CFRetain(m_xmlTree);
}

CXMLService::CXMLService(CFDataRef const &data) : m_xmlTree(nullptr) {
    throwIfNull(data, "dataRef");
    // The parser's result already belongs to the caller, so it is not retained again as a view's
    // tree is.
    m_xmlTree = parse(data, kCFXMLParserNoOptions);
    throwIfNull(m_xmlTree, "m_xmlTree");
}

CXMLService::CXMLService(CFURLRef const &url) : m_xmlTree(nullptr) {
    throwIfNull(url, "urlRef");
    CFDataRef resource = nullptr;
    // The member stays null when loading fails, so the one check at the end covers both an
    // unreadable resource and text that does not parse.
    if (CFURLCreateDataAndPropertiesFromResource(nullptr, url, &resource, nullptr, nullptr, nullptr) &&
        resource != nullptr) {
        ScopedRef<CFDataRef> data(resource);
        m_xmlTree = parse(data.get(), kCFXMLParserNoOptions);
    }
    throwIfNull(m_xmlTree, "m_xmlTree");
}

CXMLService::CXMLService(const CStringRef &text) : m_xmlTree(nullptr) {
    throwIfNull(text.get(), "strRef");
    const char *bytes = text->getCharPtr();
    // The text counts up to its first zero byte, and that length must fit the int that init takes.
    const size_t length = std::strlen(bytes);
    if (length > INT32_MAX) {
        CParamException(CException::kParamError, "text too long for XML (%zu bytes)", length).Throw();
    }
    init(bytes, static_cast<int>(length));
}

CXMLService::CXMLService(const CBufferRef &buffer, int length) : m_xmlTree(nullptr) {
    throwIfNull(buffer.get(), "bufferRef");
    const int capacity = buffer->getCapacity();
    if (length < 0 || length > capacity) {
        CParamException(CException::kParamError, "length outside the buffer (length = %d, capacity = %d)", length,
                        capacity)
            .Throw();
    }
    // For length 0 the buffer's pointer is not used at all; a literal is never null, so init's
    // null check passes.
    init(length == 0 ? "" : buffer->getBufferPtr(), length);
}

CXMLService::CXMLService(const char *bytes, int length) : m_xmlTree(nullptr) { init(bytes, length); }

CXMLService::CXMLService(const CXMLService &other) : CSharedObject(other), m_xmlTree(nullptr) {
    ScopedRef<CFDataRef> data(other.copyToCFData());
    // The skipping option that init uses would lose whitespace nodes that other still holds.
    m_xmlTree = parse(data.get(), kCFXMLParserNoOptions);
    throwIfNull(m_xmlTree, "m_xmlTree");
}

CXMLService::~CXMLService() {
    if (m_xmlTree != nullptr) {
        CFRelease(m_xmlTree);
    }
}

void CXMLService::init(const char *bytes, int length) {
    throwIfNull(bytes, "str");
    if (length < 0) {
        CParamException(CException::kParamError, "length is negative (%d)", length).Throw();
    }
    // The parse reads the caller's bytes where they are: the data lives only
    // until it is done.
    ScopedRef<CFDataRef> data(
        CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8 *>(bytes), length, kCFAllocatorNull));
    throwIfNull(data.get(), "dataRef");
    CFXMLTreeRef tree = parse(data.get(), kCFXMLParserSkipWhitespace);
    if (m_xmlTree != nullptr) {
        CFRelease(m_xmlTree);
    }
    // Stored before the check, so that after a failed parse the member is null and not the pointer
    // just released.
    m_xmlTree = tree;
    if (m_xmlTree == nullptr) {
        // The input need not end in a zero: exactly its length bytes are shown.
        CParamException(CException::kParamError, "failed to convert:\n%.*s\n to XML\n", length, bytes).Throw();
    }
}

void CXMLService::checkTree() const {
    throwIfNull(this, "this");
    throwIfNull(m_xmlTree, "m_xmlTree");
}

CFXMLNodeRef CXMLService::checkedNode() const {
    checkTree();
    // The node belongs to the tree and is not retained here, so callers must not release it and
    // may use it only while the tree lives.
    CFXMLNodeRef node = CFXMLTreeGetNode(m_xmlTree);
    throwIfNull(node, "xmlNode");
    return node;
}

CStringRef CXMLService::NewDocumentHeaderStringRef() { return CSTR(kXMLDocumentHeaderStringRef); }

bool CXMLService::HasXMLHeader(const CStringRef &text) {
    // The null guard of the string's own search.
    throwIfNull(text.get(), "this");
    int position = -1;
    // Finding the marker is not enough: in a text with three blanks before it the position is 3
    // and the answer is false.
    return text->find(*kXMLInitialElementStringRef, 0, &position) && position == 0;
}

CStringRef CXMLService::AddHeaderIfMissing(const CStringRef &text) {
    if (HasXMLHeader(text)) {
        return text;
    }
    // A fresh string is needed because append changes it in place; appending to the shared
    // constant would spoil every later header.
    CStringRef withHeader = NewDocumentHeaderStringRef();
    withHeader->append(*text);
    return withHeader;
}

CFDataRef CXMLService::copyToCFData() const {
    checkTree();
    CFDataRef data = CFXMLTreeCreateXMLData(nullptr, m_xmlTree);
    throwIfNull(data, "dataRef");
    return data;
}

CBufferRef CXMLService::copyToCBuffer() const {
    ScopedRef<CFDataRef> data(copyToCFData());
    const CFIndex length = CFDataGetLength(data.get());
    // CFIndex can be wider than int, so the length is checked before it is narrowed.
    if (length > INT32_MAX) {
        CParamException(CException::kParamError, "XML text too long for a buffer (%ld bytes)", length).Throw();
    }
    return CBufferRef(
        new CBuffer(reinterpret_cast<const char *>(CFDataGetBytePtr(data.get())), static_cast<int>(length), true));
}

CStringRef CXMLService::copyToCString() const {
    ScopedRef<CFDataRef> data(copyToCFData());
    const UInt8 *bytes = CFDataGetBytePtr(data.get());
    CFIndex length = CFDataGetLength(data.get());
    // A leading UTF-8 byte order mark is skipped so that it does not become the string's first
    // character: 10 bytes with a mark become 7 bytes from offset 3. The length is tested first,
    // which keeps shorter data from being read past its end.
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        length -= 3;
    }
    ScopedRef<CFStringRef> cfStr(CFStringCreateWithBytes(nullptr, bytes, length, kCFStringEncodingUTF8, false));
    throwIfNull(cfStr.get(), "cfStr");
    return CStringRef(new CString(cfStr.get()));
}

CStringRef CXMLService::copyXMLNodeName() const {
    CFStringRef nodeStr = CFXMLNodeGetString(checkedNode());
    throwIfNull(nodeStr, "nodeStr");
    return CStringRef(new CString(nodeStr));
}

CFTreeRef CXMLService::getXMLTree() const {
    throwIfNull(this, "this");
    return m_xmlTree;
}

void CXMLService::setXMLTree(CFTreeRef &tree) {
    throwIfNull(this, "this");
    throwIfNull(tree, "m_xmlTree");
    if (tree == m_xmlTree) {
        return;
    }
    // The new tree is retained before the old one is released, because it may be a descendant that
    // only the old one keeps alive.
    CFRetain(tree);
    if (m_xmlTree != nullptr) {
        CFRelease(m_xmlTree);
    }
    m_xmlTree = tree;
}

} // namespace tessik
