/*
 * Describes a block of pixels and works out the figures a caller leaves at zero. The full
 * constructor runs fillDefaults, which settles the alignment, then the row bytes from width and
 * getBitsPerPixel, then pixel aspect and matrix from the frame size and format. Copies and the
 * default constructor skip that step. The matrix later decides in addTagsToImageDescription
 * whether an image description gets a colour tag. All objects share one flag, which keeps the
 * toolkit registration to a single run.
 */
#include "tessik/media/CRenderBufferInfo.h"

#include "platform/movies/FourCharCode.h"
#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/CHandle.h"
#include "tessik/base/CSharedObjectRef.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cstring>

namespace tessik {

// Set up before any run-time initialisation, so an info built as a global in another source file
// already finds the flag at false.
std::atomic<bool> CRenderBufferInfo::m_registeredFormatsWithKesto{false};

namespace {

constexpr int32_t kFloatRGBA = int32_t(FourCC("r4fl"));
constexpr int32_t kDefaultAlignment = 32;

struct FrameAspect {
    int32_t width;
    int32_t height;
    float pixelAspect;
};

// Both width and height must match. Dividing the width by the figure gives the width in square
// pixels: 960 / 0.75 = 1280, and 720 / 1.125 = 640.
constexpr FrameAspect kFrameAspects[] = {
    {720, 480, 1.125f}, {720, 486, 1.125f},        {720, 576, 0.9375f},
    {960, 720, 0.75f},  {1280, 1080, 2.0f / 3.0f}, {1440, 1080, 0.75f},
};

float defaultPixelAspect(int32_t width, int32_t height) {
    for (const FrameAspect &frame : kFrameAspects) {
        if (frame.width == width && frame.height == height) {
            return frame.pixelAspect;
        }
    }
    return 1.0f;
}

bool isYCbCr(int32_t pixelFormat) {
    // A format left out here, such as 'yuvs', keeps matrix 0 unless the caller gives one.
    constexpr OSType kYCbCrFormats[] = {FourCC("2vuy"), FourCC("r408"), FourCC("r4fl"), FourCC("v408"), FourCC("y420")};
    for (const OSType format : kYCbCrFormats) {
        if (OSType(pixelFormat) == format) {
            return true;
        }
    }
    return false;
}

// The width's bytes, rounded up to the alignment by masking, computed wide
// and kept to 32 bits as the row-bytes field holds them.
int32_t defaultRowBytes(int32_t width, int32_t pixelFormat, int32_t alignment) {
    const int64_t bytes = int64_t(int32_t(int64_t(width) * CRenderBufferInfo::getBitsPerPixel(pixelFormat))) / 8;
    // For 101 pixels of 24 bits and alignment 32, 303 bytes become 303 + 31 = 334, and clearing
    // the low five bits leaves 320. The mask rounds properly only when the alignment is a power of
    // two.
    const int64_t rounded = (bytes + alignment - 1) & ~(int64_t(alignment) - 1);
    return int32_t(uint32_t(uint64_t(rounded)));
}

} // namespace

CRenderBufferInfo::CRenderBufferInfo()
    : m_pixelFormat(0), m_height(0), m_width(0), m_rowBytes(0), m_alignment(0), m_pixelAspect(0.0f),
      m_extraFactor(1.0f), m_ycbcrMatrix(0) {
    RegisterFormatsWithKesto();
}

CRenderBufferInfo::CRenderBufferInfo(int32_t pixelFormat, int32_t height, int32_t width, int32_t rowBytes,
                                     int32_t alignment, float pixelAspect, float extraFactor, int32_t ycbcrMatrix)
    : m_pixelFormat(pixelFormat), m_height(height), m_width(width), m_rowBytes(rowBytes), m_alignment(alignment),
      m_pixelAspect(pixelAspect), m_extraFactor(extraFactor), m_ycbcrMatrix(ycbcrMatrix) {
    RegisterFormatsWithKesto();
    fillDefaults();
}

// A copy takes the fields as they stand and does not run fillDefaults, so zeros left by the
// default constructor stay zero.
CRenderBufferInfo::CRenderBufferInfo(const CRenderBufferInfo &other)
    : m_pixelFormat(other.m_pixelFormat), m_height(other.m_height), m_width(other.m_width),
      m_rowBytes(other.m_rowBytes), m_alignment(other.m_alignment), m_pixelAspect(other.m_pixelAspect),
      m_extraFactor(other.m_extraFactor), m_ycbcrMatrix(other.m_ycbcrMatrix) {
    RegisterFormatsWithKesto();
}

CRenderBufferInfo &CRenderBufferInfo::operator=(const CRenderBufferInfo &other) {
    RegisterFormatsWithKesto();
    m_pixelFormat = other.m_pixelFormat;
    m_height = other.m_height;
    m_width = other.m_width;
    m_rowBytes = other.m_rowBytes;
    m_alignment = other.m_alignment;
    m_pixelAspect = other.m_pixelAspect;
    m_extraFactor = other.m_extraFactor;
    m_ycbcrMatrix = other.m_ycbcrMatrix;
    return *this;
}

CRenderBufferInfo::~CRenderBufferInfo() = default;

void CRenderBufferInfo::fillDefaults() {
    // Must come before the row bytes: with alignment 0 the rounding mask in defaultRowBytes would
    // be 0, and so would the row bytes.
    if (m_alignment == 0) {
        m_alignment = kDefaultAlignment;
    }
    if (m_rowBytes == 0) {
        m_rowBytes = defaultRowBytes(m_width, m_pixelFormat, m_alignment);
    }
    if (m_pixelAspect == 0.0f) {
        m_pixelAspect = defaultPixelAspect(m_width, m_height);
    }
    // A 720 x 576 '2vuy' frame gets 1 and a 1280 x 720 one gets 2; a frame of classic depth 32
    // stays at 0.
    if (m_ycbcrMatrix == 0 && isYCbCr(m_pixelFormat)) {
        m_ycbcrMatrix = isHD() ? 2 : 1;
    }
}

bool CRenderBufferInfo::isHD() const { return m_height == 1080 || m_height == 720; }

bool CRenderBufferInfo::operator==(const CRenderBufferInfo &other) const {
    // Alignment and the carried-along factor count too, so two infos of the same shape can differ,
    // and CRenderBuffer::copyFrom then copies nothing.
    return m_pixelFormat == other.m_pixelFormat && m_height == other.m_height && m_width == other.m_width &&
           m_rowBytes == other.m_rowBytes && m_alignment == other.m_alignment && m_pixelAspect == other.m_pixelAspect &&
           m_extraFactor == other.m_extraFactor && m_ycbcrMatrix == other.m_ycbcrMatrix;
}

int CRenderBufferInfo::getBitsPerPixel(int32_t pixelFormat) {
    switch (pixelFormat) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return pixelFormat;
    case 33:
    case 34:
    case 36:
    case 40:
        // The low four bits hold the depth: 33 gives 1 and 40 gives 8.
        return pixelFormat & 0xF;
    case int32_t(FourCC("24BG")):
        return 24;
    case int32_t(FourCC("2vuy")):
    case int32_t(FourCC("5551")):
    case int32_t(FourCC("B565")):
    case int32_t(FourCC("L555")):
    case int32_t(FourCC("L565")):
    case int32_t(FourCC("UYVY")):
    case int32_t(FourCC("YVYU")):
    case int32_t(FourCC("Y411")):
    case int32_t(FourCC("yuvs")):
    case int32_t(FourCC("yuvu")):
        return 16;
    case int32_t(FourCC("Y211")):
        return 8;
    case int32_t(FourCC("YVU9")):
        return 9;
    case kFloatRGBA:
        return 128;
    default:
        return 32;
    }
}

void CRenderBufferInfo::RegisterFormatsWithKesto() {
    // Registered once per process: the first caller to set the flag
    // registers; the toolkit's answer is not looked at.
    if (m_registeredFormatsWithKesto.exchange(true)) {
        return;
    }
    ICMPixelFormatInfo info;
    // Fields not set below reach the toolkit as zero.
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.formatFlags = kICMPixelFormatHasAlphaChannel;
    info.bitsPerPixel[0] = 128;
    info.defaultGammaLevel = 0x00023333; // 2.2 in 16.16 fixed point
    ICMSetPixelFormatInfo(OSType(kFloatRGBA), &info);
}

void CRenderBufferInfo::addTagsToImageDescription(ImageDescription **description) const {
    throwIfNull(description, "description");
    // The whole header must be there before cType is read or vendor written through the handle.
    const Size size = GetHandleSize(reinterpret_cast<Handle>(description));
    if (size < Size(sizeof(ImageDescription))) {
        internal::throwFailure<CParamException>(kinds::kParam, "image description too short: %ld bytes", size);
    }
    if ((*description)->cType == OSType(kFloatRGBA)) {
        (*description)->vendor = SInt32(FourCC("Zovk"));
    }
    if (m_ycbcrMatrix != 2) {
        return;
    }
    // "nclc", then colour primaries, transfer function and matrix, each 1
    // (ITU-R BT.709) as a big-endian 16-bit value.
    static constexpr unsigned char kNclc709[10] = {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1};
    // The reference lets the handle go on every way out, including the throw below.
    const CSharedObjectRef<CHandle> colour = new CHandle(sizeof kNclc709);
    std::memcpy(*colour->getHandle(), kNclc709, sizeof kNclc709);
    // A refusal leaves the vendor already written; CRenderBuffer::getImageDescription disposes of
    // the whole description in that case.
    const OSErr status = AddImageDescriptionExtension(description, colour->getHandle(), long(FourCC("colr")));
    if (status != noErr) {
        internal::throwStatus<CParamException>(kinds::kParam, status,
                                               "Failed to set 709 image description extension: %d", int(status));
    }
}

} // namespace tessik
