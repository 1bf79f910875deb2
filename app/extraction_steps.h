#pragma once
// The steps that recreate one member below the extraction tree, shared by the serial run
// and the parallel one: the target's directory, the question before a replacement, the
// partial file beside the target and its rename into place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/disk_file.h"
#include "platform/extraction_tree.h"
#include "platform/temp_names.h"

class ArchiveFile;
class MemberDecoder;
class OrvikError;
struct ArchiveEntry;

// Directories made by this command, with the times they get once nothing more is
// written into them.
struct MadeDirectory {
    std::string name;
    uint32_t attributes;
    platform::FileTimes times;
};

// Gives a made directory its times and, when the entry carries a directory's mode, its
// stored permissions whole.
void finishDirectory(const platform::ExtractionTree& tree, const MadeDirectory& directory);

// "Creating NAME" and, unless paths are dropped, the directory with its attributes.
void extractDirectory(const platform::ExtractionTree& tree, const ArchiveEntry& entry, const std::string& name,
                      std::vector<MadeDirectory>* made);

// The file member's target name below the root: the reduced name, or with switch e only
// its last component.
std::string fileTargetName(const std::string& reducedName);

// Archives of older writers record no CRC; their members pass on their decoding alone.
bool crcMatches(const ArchiveEntry& entry, uint32_t crc);

// The file being extracted, under its temporary name beside the target until it is
// complete; the registry removes it if the run is broken off or the member fails.
class PartialFile {
public:
    PartialFile(int dirFd, std::string nativeDirectory);
    // Whatever has not been renamed into place goes with the close.
    ~PartialFile() { file.close(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool made() const { return file.isOpen(); }
    int reason() const { return reason_; }
    const char* tempName() const { return tempName_; }

    DiskFile file;

private:
    int dirFd_;
    std::string nativeDirectory_;
    char tempName_[platform::tempNameSize] = {};
    int reason_ = 0;
};

// The place of one file member: its directory, open (made when missing) for the whole
// step, and its last name component in it.
class FileTarget {
public:
    // Raises what the serial step raises when the directory cannot be opened or made.
    FileTarget(const platform::ExtractionTree& tree, const std::string& name);
    ~FileTarget();
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    // What is in the target's place now is replaced only as the answer allows: false to
    // leave it. A directory there raises.
    bool admit();
    // What is in the target's place now, without asking.
    platform::EntryKind existing() const;
    // The partial file beside the target; raises when it cannot be made.
    std::unique_ptr<PartialFile> makePartial() const;
    // Attributes and times on the complete file, then its rename over the target.
    void place(PartialFile& output, const ArchiveEntry& entry) const;

    const std::string name;

private:
    std::string directory_, leaf_;
    int fd_ = -1;
    bool replace_ = false;
};

// The serial step of a file member: announce, check, ask, decode into the partial file,
// check the CRC-32 and place it.
void extractFileMember(const platform::ExtractionTree& tree, ArchiveFile& archive, const ArchiveEntry& entry,
                       const std::string& reducedName, MemberDecoder& decoder);

// "Extracting NAME".
void announceExtracting(const std::string& name);
// Stores and segments are 32-bit: no writer makes a larger member.
void checkMemberSize(const ArchiveEntry& entry, const std::string& name);
// Raises the CRC failure of a member whose bytes do not match.
void checkMemberCrc(const ArchiveEntry& entry, uint32_t crc, const std::string& name);

// Reports a failure of one member, naming it, as an error that does not stop the others.
void reportExtractFailure(const ArchiveEntry& entry, const OrvikError& error);

// Test: the result line of one member, and the error of a failed one on standard error.
void reportTestOutcome(const std::string& shown, const OrvikError* error);
// Test: raises what extraction would for a member whose bytes gave crc.
void checkTestedMember(const ArchiveEntry& entry, uint32_t crc, const std::string& shown);
// Test: the serial check of one file member, decoded without writing it anywhere; raises
// what extraction would, the CRC failure included.
void testFileMember(ArchiveFile& archive, const ArchiveEntry& entry, const std::string& shown,
                    MemberDecoder& decoder);
