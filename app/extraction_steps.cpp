/*
 * Holds the steps that extract or test one member. A file is decoded into a temporary file in its
 * target's own directory, checked against its CRC-32 and only then renamed into place, so a
 * failure before the rename leaves an existing target as it was. A directory is made at once and
 * noted in a list, from which finishDirectory later sets its times and mode again. Failures are
 * raised as errors, and the two report functions turn a caught one into a message that names the
 * member.
 */
#include "app/extraction_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/extract_operation.h"
#include "app/member_errors.h"
#include "app/overwrite_question.h"
#include "app/settings.h"
#include "archive/archive_file.h"
#include "base/crc32.h"
#include "base/error.h"
#include "base/temp_file_registry.h"
#include "fs/native_names.h"
#include "fs/path_names.h"
#include "platform/console.h"
#include "platform/path_ops.h"

namespace {

[[noreturn]] void raiseFileError(const char* what, const std::string& name, int reason) {
    raiseError(std::string(what) + ": " + toDisplayName(name) + ": " + platform::reasonText(reason));
}

// The member's directory part below the extraction root, and its own file name.
void splitName(const std::string& name, std::string& directory, std::string& leaf) {
    // "docs\sub\a.txt" gives "docs\sub" and "a.txt"; a name without a separator gives an empty
    // directory, which stands for the extraction root.
    size_t slash = name.rfind('\\');
    directory = slash == std::string::npos ? std::string() : name.substr(0, slash);
    leaf = slash == std::string::npos ? name : name.substr(slash + 1);
}

// Opens the directory a member goes into, never through a symbolic link.
int openMemberDirectory(const platform::ExtractionTree& tree, const std::string& directory,
                        const std::string& name) {
    // A root that could not be opened is reported here, at the first member that needs it, under
    // the extraction path instead of the member's name.
    if (!tree.usable()) raiseFileError("Cannot open the extraction directory", settings.extractPath, tree.rootError());
    int reason = 0;
    int fd = tree.openDirectory(directory, true, reason);
    if (fd >= 0) return fd;
    if (reason == ELOOP) raiseError("Not extracted through a symbolic link: " + toDisplayName(name));
    raiseFileError("Cannot open file for writing", name, reason);
}

platform::FileTimes timesOf(const ArchiveEntry& entry) {
    return platform::FileTimes{entry.creationTime, entry.lastAccessTime, entry.lastWriteTime};
}

}  // namespace

// Does not raise when the file cannot be made: the cause is kept in reason_, and makePartial
// raises it with the target's name.
PartialFile::PartialFile(int dirFd, std::string nativeDirectory)
    : dirFd_(dirFd), nativeDirectory_(std::move(nativeDirectory)) {
    // Spans both creation and registration, so that an interrupt does not fall between them and
    // leave a temporary file the registry does not know.
    platform::InterruptBlock block;
    int reason = 0;
    int fd = platform::ExtractionTree::createTempAt(dirFd, tempName_, reason);
    if (fd < 0) {
        reason_ = reason;
        return;
    }
    file.handle = fd;
    file.registry = &tempFileRegistry;
    std::string path = nativeDirectory_ + tempName_;
    if (!tempFileRegistry.registerFile(file, path.c_str())) {
        ::unlinkat(dirFd_, tempName_, 0);
        // Cleared before close because this file never got into the registry.
        file.registry = nullptr;
        file.close();
        reason_ = EMFILE;
    }
}

// An entry without a recorded CRC-32 matches whatever was decoded.
bool crcMatches(const ArchiveEntry& entry, uint32_t crc) {
    return entry.crc32 == crc32NotRecorded || crc == entry.crc32;
}

// A directory keeps its owner's write right while members are extracted into it; at the
// end it gets its stored permissions whole, when the entry carries a directory's mode.
void finishDirectory(const platform::ExtractionTree& tree, const MadeDirectory& directory) {
    int reason = 0;
    int fd = tree.openDirectory(directory.name, false, reason);
    // A directory that can no longer be opened is passed over without a message; its members are
    // already extracted.
    if (fd < 0) return;
    platform::ExtractionTree::applyTimes(fd, directory.times);
    // The upper 16 bits hold a Unix mode: attributes 0x41ED0000 give octal 040755, a directory,
    // and 0755 is applied. Without the directory type in those bits the permissions stay as they
    // are.
    mode_t mode = mode_t(directory.attributes >> 16);
    if ((mode & S_IFMT) == S_IFDIR) ::fchmod(fd, mode & 0777);
    ::close(fd);
}

void extractDirectory(const platform::ExtractionTree& tree, const ArchiveEntry& entry, const std::string& name,
                      std::vector<MadeDirectory>* made) {
    std::printf("Creating %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
    // Without paths the directory is announced but not made, and nothing is noted for
    // finishDirectory.
    if (settings.noPaths) return;
    int fd = openMemberDirectory(tree, name, name);
    platform::ExtractionTree::applyAttributes(fd, entry.attributes, true);
    platform::ExtractionTree::applyTimes(fd, timesOf(entry));
    ::close(fd);
    if (made != nullptr) made->push_back({name, entry.attributes, timesOf(entry)});
}

// Without paths "docs\a.txt" becomes "a.txt", so members of different directories may meet at one
// target and raise the overwrite question.
std::string fileTargetName(const std::string& reducedName) {
    if (!settings.noPaths) return reducedName;
    size_t slash = reducedName.rfind('\\');
    return slash == std::string::npos ? reducedName : reducedName.substr(slash + 1);
}

// The descriptor opened here stays open for the object's life; the look at the existing target,
// the temporary file and the final rename all work relative to it.
FileTarget::FileTarget(const platform::ExtractionTree& tree, const std::string& name) : name(name) {
    splitName(name, directory_, leaf_);
    fd_ = openMemberDirectory(tree, directory_, name);
}

FileTarget::~FileTarget() {
    if (fd_ >= 0) ::close(fd_);
}

platform::EntryKind FileTarget::existing() const { return platform::ExtractionTree::kindAt(fd_, leaf_.c_str()); }

// Must run before place, which relies on replace_ to choose the kind of rename. False means the
// user declined, and the member is then skipped without an error.
bool FileTarget::admit() {
    platform::EntryKind existing = this->existing();
    if (existing == platform::EntryKind::Directory) raiseFileError("Cannot open file for writing", name, EISDIR);
    replace_ = existing != platform::EntryKind::Missing;
    return !replace_ || askOverwrite(settings.overwriteQuery);
}

std::unique_ptr<PartialFile> FileTarget::makePartial() const {
    // This path only serves to register the temporary file; the file itself is created through the
    // descriptor.
    std::string nativeDirectory = platform::toNativePath(joinPath(settings.extractPath, directory_).c_str());
    if (!nativeDirectory.empty()) nativeDirectory += '/';
    auto output = std::make_unique<PartialFile>(fd_, nativeDirectory);
    if (!output->made()) raiseFileError("Cannot open file for writing", name, output->reason());
    return output;
}

void FileTarget::place(PartialFile& output, const ArchiveEntry& entry) const {
    // Attributes and times are set through the open handle before the rename, so the target never
    // appears under its own name without them.
    platform::ExtractionTree::applyAttributes(output.file.handle, entry.attributes, false);
    platform::ExtractionTree::applyTimes(output.file.handle, timesOf(entry));
    int reason = 0;
    // When nothing was there at admit, the rename refuses to replace, so a file that has appeared
    // since is not overwritten unasked.
    bool placed = replace_ ? ::renameat(fd_, output.tempName(), fd_, leaf_.c_str()) == 0
                           : platform::ExtractionTree::renameNoReplace(fd_, output.tempName(), leaf_.c_str(), reason);
    // renameat leaves its cause in errno, while renameNoReplace has already filled in reason.
    if (replace_ && !placed) reason = errno;
    if (!placed) raiseFileError("Cannot open file for writing", name, reason);
}

void announceExtracting(const std::string& name) {
    std::printf("Extracting %s\n", toDisplayName(name).c_str());
    std::fflush(stdout);
}

// The largest size let through is 2147483647 bytes, one below 2 GiB.
void checkMemberSize(const ArchiveEntry& entry, const std::string& name) {
    if (entry.size > 0x7FFFFFFF) raiseError("damaged archive: member too large: " + toDisplayName(name));
}

void checkMemberCrc(const ArchiveEntry& entry, uint32_t crc, const std::string& name) {
    if (!crcMatches(entry, crc)) raiseError("CRC check failed: " + toDisplayName(name));
}

void extractFileMember(const platform::ExtractionTree& tree, ArchiveFile& archive, const ArchiveEntry& entry,
                       const std::string& reducedName, MemberDecoder& decoder) {
    const std::string name = fileTargetName(reducedName);
    announceExtracting(name);
    checkMemberSize(entry, name);
    // Comes before FileTarget, which may create directories and ask about overwriting, so a member
    // refused here has touched nothing.
    if (entry.size > 0) decoder.prepare(entry);
    FileTarget target(tree, name);
    // What is in the target's place now is replaced only by the complete file: until then
    // it stays as it was.
    if (!target.admit()) return;
    std::unique_ptr<PartialFile> output = target.makePartial();
    // An empty member is neither decoded nor checked; the empty temporary file is placed as it is.
    // A CRC mismatch raises before place is reached.
    if (entry.size > 0) checkMemberCrc(entry, decoder.decode(archive, entry, &output->file), name);
    target.place(*output, entry);
}

void reportExtractFailure(const ArchiveEntry& entry, const OrvikError& error) {
    // Each failure names the member it concerns, as the test command does.
    std::string message = error.what();
    std::string shown = toDisplayName(entry.name);
    // The name is added only when the message lacks it, so "CRC check failed: a.txt" is not given
    // a second "a.txt".
    if (message.find(shown) == std::string::npos) message += ": " + shown;
    reportMemberError(message.c_str());
}

void reportTestOutcome(const std::string& shown, const OrvikError* error) {
    if (error == nullptr) {
        std::printf("Testing %s ok\n", shown.c_str());
        std::fflush(stdout);
        return;
    }
    std::string message = error->what();
    // Here the name must end the message: "damaged archive: member too large" gains ": a.txt",
    // while a CRC failure already ends with it.
    if (!message.ends_with(": " + shown)) message += ": " + shown;
    std::printf("Testing %s failed\n", shown.c_str());
    // Flushed before the error is written, so that the two lines keep their order when both
    // streams go to one terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    std::fflush(stderr);
}

void checkTestedMember(const ArchiveEntry& entry, uint32_t crc, const std::string& shown) {
    if (!crcMatches(entry, crc)) raiseError("CRC check failed: " + shown);
}

void testFileMember(ArchiveFile& archive, const ArchiveEntry& entry, const std::string& shown,
                    MemberDecoder& decoder) {
    if (entry.size > 0x7FFFFFFF) raiseError("damaged archive: member too large");
    // An empty member passes without decoding, whatever CRC-32 is recorded.
    if (entry.size == 0) return;
    decoder.prepare(entry);
    checkTestedMember(entry, decoder.decode(archive, entry, nullptr), shown);
}
