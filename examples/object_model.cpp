// A client of the object model: objects held through references, the count
// they share, and a framework exception caught with its kind word, error
// number and message.
#include "tessik/Tessik.h"

#include <cerrno>
#include <cstdio>

namespace {

// Prints on creation and destruction, so the output shows exactly when the last reference lets go.
class CClip : public tessik::CSharedObject {
  public:
    explicit CClip(const char *name) : m_name(name) { std::printf("clip \"%s\" created\n", m_name); }
    ~CClip() override { std::printf("clip \"%s\" destroyed\n", m_name); }
    const char *name() const { return m_name; }

  private:
    // Borrowed, not copied: the text must outlive the clip, as the string literal passed in main
    // does.
    const char *m_name;
};

void printException(const tessik::CException &e) {
    std::printf("caught exception: kind 0x%08x, error %ld, message \"%s\"\n", e.getKind().word(), e.getError(),
                e.getMessage());
}

} // namespace

int main() {
    tessik::CSharedObjectRef<CClip> clip(new CClip("opening titles"));
    {
        // Copying the reference shares the clip rather than duplicating it. The count printed
        // inside the block is therefore one higher than after it, where timeline has released its
        // hold.
        tessik::CSharedObjectRef<CClip> timeline = clip;
        std::printf("\"%s\" is held by %ld references\n", timeline->name(), clip->CountReferences());
    }
    std::printf("\"%s\" is held by %ld reference\n", clip->name(), clip->CountReferences());

    try {
        tessik::CFileException failure(tessik::CException::ExceptionKind(0x03020100));
        failure.setSystemErrorAndMessage(ENOENT);
        // Appends to the message set by the call before, so the two must stay in this order.
        failure.concatMessage(", could not open %s", "/media/missing.mov");
        failure.Throw();
    } catch (const tessik::CException &e) {
        printException(e);
    }

    tessik::CSharedObjectRef<CClip> empty;
    try {
        // Relies on the arrow operator throwing a CException for an empty reference, before name()
        // is entered.
        std::printf("%s\n", empty->name());
    } catch (const tessik::CException &e) {
        printException(e);
    }
    // Drops the last reference, so the clip is destroyed here and not when main returns.
    clip = nullptr;
    return 0;
}
