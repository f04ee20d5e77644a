// The test peer application: answers message-pipe requests of type 'Peer'
// with "echo:" and the request, and runs its run loop until it is killed.
#include "tessik/base/CSTR.h"
#include "tessik/ipc/CMessagePipeString.h"

#include "peers/PeerProtocol.h"

namespace {

class CEchoHandler : public CMessagePipeStringHandler {
  public:
    tessik::CStringRef sendMessage(const tessik::CStringRef &request) override {
        tessik::CStringRef reply(new tessik::CString(peers::kEchoPrefix, kCFStringEncodingUTF8));
        if (!request.isNull()) {
            reply->append(*request);
        }
        return reply;
    }
};

} // namespace

int main() {
    const tessik::CSharedObjectRef<CMessagePipeString> receiver(
        new CMessagePipeString(peers::kPeerMessageType, new CEchoHandler));
    CFRunLoopRun();
    return 0;
}
