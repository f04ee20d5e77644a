/*
 * Asks the system afresh on each call whether one process still runs.
 */
#include "tessik/process/CProcessStatus.h"

#include "platform/bsd/ProcFS.h"

#include <csignal>

namespace tessik {

CProcessStatus::CProcessStatus(int pid) : m_pid(pid) {}

CProcessStatus::~CProcessStatus() = default;

bool CProcessStatus::isGone() const {
    // The id is tested first because kill takes 0 or a negative id for a group of processes.
    return m_pid <= 0 || kill(m_pid, 0) != 0 ||
           platform::bsd::processState(m_pid) == platform::bsd::ProcessState::kEnded;
}

} // namespace tessik
