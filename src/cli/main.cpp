// orbplayer-cli: the player's card and file functions without a window.
#include "AVICtx/KVCardAVICodec.h"
#include "AVICtx/KVRecords.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "orbplayer-cli - ORBPlayer's card functions on the command line\n"
    "\n"
    "Usage:\n"
    "  orbplayer-cli list CARD     list the recordings on a card (a card image\n"
    "                              file or the card reader's block device)\n"
    "  orbplayer-cli --help        show this text\n"
    "\n"
    "Exit codes: 0 success, 1 the card could not be opened or read,\n"
    "2 wrong arguments.\n";

const char* InitFailure(int code) {
    switch (code) {
        case -1: return "it is not a card image or a card reader's device";
        case -2: return "its device cannot be opened";
        case -8: return "access was denied (run with the rights to read the device)";
        case -3: return "its first sector cannot be read";
        case -4: return "its boot sectors are not recognised";
        case -5: return "it is not a recorder card";
        case -6: return "its recording table cannot be read";
        default: return "unknown failure";
    }
}

int ListCard(const std::string& path) {
    DeviceCatalogue& catalogue = DeviceCatalogue::Process();
    std::string key = path;
    std::string error;
    if (int number = catalogue.RegisterImage(path, &error); number >= 0) {
        key = catalogue.Entry(number)->driveKey;
    } else if (!catalogue.ResolveDrive(path)) {
        std::fprintf(stderr, "orbplayer-cli: cannot open %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    QDiskSystem& card = QDiskSystem::Process();
    if (int code = card.Init(key); code != 0) {
        std::fprintf(stderr, "orbplayer-cli: cannot open %s (%d): %s\n", path.c_str(), code,
                     InitFailure(code));
        return 1;
    }
    std::printf("%-9s %-19s %6s %4s %6s %5s %s\n", "name", "start", "frames", "fps", "group",
                "MiB", "marks");
    for (const DirFileEntry& entry : card.FileEntries()) {
        KVCardAVICodec codec(card);
        std::string name = entry.Name();
        if (codec.Open(name, 0) != 0) continue;
        auto header = VendorHeader::Decode(codec.GetHeader());
        codec.Close();
        if (!header || header->startTime.year == 0) continue;
        const RecordTime& t = header->startTime;
        std::string marks;
        if (entry.IsLocked()) marks += "locked ";
        if (header->damage) marks += "damaged";
        std::printf("%-9s %04d-%02d-%02d %02d:%02d:%02d %6u %4u %6u %5u %s\n", name.c_str(),
                    2000 + t.year, t.month, t.day, t.hour, t.minute, t.second,
                    header->totalFrames, header->framesPerSecond, header->group,
                    header->sizeMiB, marks.c_str());
    }
    card.Reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "list" && args.size() == 2) return ListCard(args[1]);
    std::fprintf(stderr, "orbplayer-cli: unknown command or wrong arguments: %s\n%s",
                 args[0].c_str(), kUsage);
    return 2;
}
