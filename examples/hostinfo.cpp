// A client of host information: a snapshot of the host (processor, loads,
// memory, disks and volumes, networks, processes) taken twice, a second
// apart, with the rates between the two samples. The first sample of a
// process needs root.
#include "tessik/Tessik.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Prints one column per entry of loads, so the row is as wide as the vector; an empty vector
// leaves only the label and the mean. The mean is the caller's total, printed as given and not
// worked out from the columns. Padding the label to seven characters keeps the four rows aligned.
void printLoads(const char *label, const std::vector<double> &loads, double total) {
    std::printf("  %-7s", label);
    for (const double load : loads) {
        std::printf(" %5.1f", load);
    }
    std::printf("   (mean %.1f %%)\n", total);
}

void printProcessor(tessik::CCPUInfo &cpu) {
    std::printf("processor: %s, %.2f GHz, %d running\n", cpu.cpuType()->getCharPtr(), cpu.cpuSpeed(), cpu.cpuCount());
    std::printf("processes: %u, threads: %u\n", cpu.processes(), cpu.threads());
    std::printf("loads in %% per processor:\n");
    printLoads("user", cpu.userLoads(), cpu.totalUserLoad());
    printLoads("system", cpu.systemLoads(), cpu.totalSystemLoad());
    printLoads("nice", cpu.niceLoads(), cpu.totalNiceLoad());
    printLoads("busy", cpu.cpuLoads(), cpu.totalCPULoad());
}

void printMemory(tessik::CMemoryInfo &memory) {
    std::printf("memory: %.0f MB installed, %.0f MB used (%.0f wired, %.0f active, %.0f inactive), %.0f MB free\n",
                memory.installedSize(), memory.used(), memory.wired(), memory.active(), memory.inactive(),
                memory.available());
    std::printf("        %.0f MB virtual in all processes, %u page-ins, %u page-outs\n", memory.vmSize(),
                memory.pageIns(), memory.pageOuts());
}

void printDisks(tessik::CDiskInfo &disk) {
    // The counts and megabytes come first, then the per-second rates, which say something only
    // once the host has been sampled twice.
    std::printf("disks: %u reads (%.1f MB), %u writes (%.1f MB); %.1f reads/s, %.1f writes/s, %.2f MB/s in, "
                "%.2f MB/s out\n",
                disk.readIns(), disk.dataIn(), disk.writeOuts(), disk.dataOut(), disk.readInRate(), disk.writeOutRate(),
                disk.dataInRate(), disk.dataOutRate());
    for (const tessik::CVolumeInfoRef &volume : disk.volumes()) {
        // The character pointer is used only within this call, so a temporary string returned by
        // name() would still be alive while printf reads it.
        std::printf("  volume \"%s\": %.2f GB, %.2f GB used, %.2f GB free\n", volume->name()->getCharPtr(),
                    volume->totalGB(), volume->usedGB(), volume->freeGB());
    }
}

void printNetworks(tessik::CNetworkInfo &network) {
    std::printf("networks: %u packets in (%.1f MB), %u out (%.1f MB); %.1f packets/s in, %.1f out, %.3f MB/s in, "
                "%.3f MB/s out\n",
                network.packetIns(), network.dataIn(), network.packetOuts(), network.dataOut(), network.packetInRate(),
                network.packetOutRate(), network.dataInRate(), network.dataOutRate());
}

void printHost(tessik::CHostInfo &host) {
    printProcessor(host.cpuInfo());
    printMemory(host.memoryInfo());
    printDisks(host.diskInfo());
    printNetworks(host.networkInfo());
}

} // namespace

// Both samples come from one host object, because the rates are differences between its successive
// samples; a new object for the second printing would have nothing to compare with.
int main() {
    try {
        // Built inside the try block, so that a failure to take the first sample is reported like
        // a failure of the later one.
        tessik::CHostInfo host(true);
        std::printf("-- first sample (loads and rates need a second one)\n");
        printHost(host);
        // This pause is the interval the loads and rates are measured over; without it the two
        // samples would nearly coincide.
        sleep(1);
        // Updates the same object in place, so the second printHost call reads the new figures
        // through the same accessors.
        host.resample();
        std::printf("-- a second later\n");
        printHost(host);
    } catch (const tessik::CException &e) {
        // Goes to stderr, apart from the figures on stdout; whatever was printed before the
        // failure stays there.
        std::fprintf(stderr, "host information failed: %s\n", e.getMessage());
        return 1;
    }
    return 0;
}
