/*
 * Turns the plain arguments into a request, and the request into a selection of names.
 * readCommandLine checks the letter and the argument count against a rule table, then separates
 * the archive name, the masks and, for x and e, an extraction path. fillSelection works on that
 * request, expands list files and decides for each name whether it covers a whole tree.
 */
#include "app/command_line.h"

#include <cctype>

#include "fs/mask_list.h"
#include "fs/native_names.h"
#include "fs/path_names.h"
#include "platform/file_metadata.h"

namespace {

struct CommandRule {
    char letter;
    int leastArguments;  // plain arguments, program name included
    bool takesDefaultMask;
};

// d needs a fourth argument and has no default mask, so leaving the mask out makes readCommandLine
// return false instead of selecting every member.
constexpr CommandRule commandRules[] = {
    {'a', 3, true}, {'m', 3, true}, {'x', 3, true}, {'e', 3, true},
    {'l', 3, true}, {'v', 3, true}, {'d', 4, false}, {'t', 3, true},
};

const CommandRule* findRule(char letter) {
    for (const CommandRule& rule : commandRules)
        if (rule.letter == letter) return &rule;
    return nullptr;
}

bool endsWithSeparator(const std::string& text) {
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

}  // namespace

bool readCommandLine(int plainCount, char* const* plain, CommandRequest& request) {
    request = CommandRequest{};
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    if (plainCount >= 2) request.command = char(std::tolower(static_cast<unsigned char>(plain[1][0])));
    const CommandRule* rule = findRule(request.command);
    // Must come before plain[2] is read: each rule asks for at least 3 arguments, so that one then
    // exists.
    if (rule == nullptr || plainCount < rule->leastArguments) return false;

    request.archiveName = withDefaultExtension(plain[2]);
    for (int i = 3; i < plainCount; ++i) request.maskArguments.emplace_back(plain[i]);

    bool extracting = request.command == 'x' || request.command == 'e';
    // "x arc *.txt out/" keeps the mask *.txt and takes out as the path. The path has to leave the
    // list before defaultMask is set, so that "x arc out/" still gets the default mask.
    if (extracting && !request.maskArguments.empty() && endsWithSeparator(request.maskArguments.back())) {
        std::string path = request.maskArguments.back();
        request.maskArguments.pop_back();
        // One separator marks the argument as the path; a bare "/" still means the root.
        if (path.size() > 1) path.pop_back();
        request.extractPath = toStoredName(path);
    }
    request.defaultMask = request.maskArguments.empty() && rule->takesDefaultMask;
    return true;
}

// ".\docs\" becomes "docs". ".\" is too short for the first loop, loses its separator in the
// second and so ends as "*".
std::string normalizedName(const std::string& stored) {
    std::string name = stored;
    while (name.size() > 2 && name.compare(0, 2, ".\\") == 0) name.erase(0, 2);
    while (name.size() > 1 && name.back() == '\\') name.pop_back();
    if (name == ".") return "*";
    return name;
}

void fillSelection(const CommandRequest& request, NameSelection& selection) {
    const bool fromDisk = request.command == 'a' || request.command == 'm';
    auto addTyped = [&](const std::string& stored) {
        std::string name = normalizedName(stored);
        // "." names the whole current tree.
        bool tree = fromDisk && name == "*" && stored != "*";
        if (isPlainName(name)) {
            // Names in an archive: any member below it. Names on disk: an existing directory.
            if (!fromDisk)
                tree = true;
            else {
                uint32_t attributes = platform::getFileAttributes(name.c_str());
                tree = attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeDirectory) != 0;
            }
        }
        // The display text is made from the name before normalizing, so a report shows what was
        // typed.
        selection.add(name, toDisplayName(stored), tree);
    };
    for (const std::string& argument : request.maskArguments) {
        if (argument[0] == '@') {
            StringList listed;
            appendListFile(listed, argument.c_str() + 1);
            for (int i = 0; i < listed.count; ++i) addTyped(listed.at(i));
        } else {
            addTyped(toStoredName(argument));
        }
    }
    if (request.defaultMask) selection.add("*", "", false);
}
