// KeptProgram: the copy of the running program that a format leaves in the
// card's PC volume, so that the card carries its own player.
//
// Before the card is written, Keep() copies the program file (by default
// /proc/self/exe, the running program itself) into a private temporary
// folder under the program's own file name ("ORBPlayer" when the path has
// none). After the format, CopyToCard() puts that copy into the root of the
// FAT16 volume at byte 0 of the card with mtools:
//     mcopy -i CARD@@0 -D o KEPT ::NAME
// run with an argument vector, never through a shell. The step is left out,
// with a log line saying why, when nothing was kept, when mcopy is not
// installed, when the card path contains "@@" (mtools would read it as an
// offset), or when the file is larger than the volume holds. The temporary
// folder is removed when the object ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct KeptProgramSource {
    std::string program = "/proc/self/exe";
    std::string mcopy = "mcopy";  // a name searched in $PATH, or a path
};

class KeptProgram {
public:
    explicit KeptProgram(KeptProgramSource source = {});
    ~KeptProgram();
    KeptProgram(const KeptProgram&) = delete;
    KeptProgram& operator=(const KeptProgram&) = delete;

    // Copies the program into the temporary folder; false (logged) when it
    // cannot.
    bool Keep();
    // The name the program gets on the card.
    const std::string& Name() const { return name_; }

    // Copies the kept program into the card's PC volume, which holds at most
    // `capacityBytes` of file data. True when the copy landed.
    bool CopyToCard(const std::string& cardPath, uint64_t capacityBytes) const;

private:
    KeptProgramSource source_;
    std::string name_;
    std::filesystem::path folder_;
    std::filesystem::path kept_;
};
