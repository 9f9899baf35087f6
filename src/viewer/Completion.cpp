// Completion over the command table's keywords and a folder's entries.
#include "viewer/Completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/Commands.h"

namespace {

const char* const c_blanks = " \t\r\n";

// '\0' is excluded because strchr also finds the string's terminator, which would make the null
// character count as a blank.
bool Is_Blank(char ch) { return ch != '\0' && std::strchr(c_blanks, ch) != nullptr; }

// The longest start every choice shares, cut back to a whole UTF-8 character so that a
// completed name never ends inside one.
std::string Common_Start(const std::vector<std::string>& choices) {
    // Needs at least one choice, since it starts from front(). Each choice shortens `common` to
    // the part both share.
    std::string common = choices.front();
    for (const std::string& choice : choices) {
        size_t same = 0;
        while (same < common.size() && same < choice.size() && common[same] == choice[same]) ++same;
        common.resize(same);
    }
    size_t end = common.size();
    size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(common[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0 && static_cast<unsigned char>(common[start - 1]) >= 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(common[start - 1]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // When the lead byte announces more bytes than are left, the last character is cut whole.
        // With choices "ab\xC3\xA9" and "ab\xC3\xA8", `common` is "ab\xC3"; lead 0xC3 needs 2
        // bytes and only 1 is left, so "ab" is returned.
        if (end - (start - 1) < length) common.resize(start - 1);
    }
    return common;
}

// A name as the command line reads it back: plain, or in quotes when a blank would end it or
// a leading quote would open a quoted name.
bool Needs_Quotes(const std::string& name) {
    return (!name.empty() && name[0] == '"') ||
           std::find_if(name.begin(), name.end(), Is_Blank) != name.end();
}

std::string Quoted_Inside(const std::string& name) {
    std::string text;
    for (const char ch : name) {
        // Only the quote and the backslash are escaped; callers add the opening and closing
        // quotes.
        if (ch == '"' || ch == '\\') text += '\\';
        text += ch;
    }
    return text;
}

// The file name being typed: `partial` decoded so far, whether it opened with a quote, and
// false when the name is already finished (closed, or followed by another word).
bool Read_Partial_Name(const std::string& text, std::string& partial, bool& quoted) {
    partial.clear();
    quoted = !text.empty() && text[0] == '"';
    if (!quoted) {
        // An unquoted word followed by a blank is finished, since another word has begun.
        if (std::find_if(text.begin(), text.end(), Is_Blank) != text.end()) return false;
        partial = text;
        return true;
    }
    for (size_t i = 1; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"') return false;
        // A backslash escapes only a quote or a backslash; any other backslash is kept. For
        // example `"a\"b` reads as a"b, still open.
        if (ch == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        partial += text[i];
    }
    return true;
}

// The entries of `folder` whose names start with `start`, folders marked, sorted.
std::vector<std::string> Matching_Entries(const std::string& folder, const std::string& start) {
    std::vector<std::string> names;
    // The closedir deleter closes the folder on every return; an empty folder means the working
    // directory.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (dir == nullptr) return names;
    const bool hidden = !start.empty() && start[0] == '.';
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (name[0] == '.' && !hidden)) continue;
        if (name.compare(0, start.size(), start) != 0) continue;
        struct stat info;
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
        // stat follows links, so a link to a folder is marked with '/'; an entry stat cannot read
        // counts as a file.
        const bool isFolder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        names.push_back(isFolder ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Completion Complete_Keyword(const std::string& typed, size_t start,
                            const std::vector<Completion_Keyword>& keywords) {
    Completion result{typed, {}};
    const std::string prefix = typed.substr(start);
    for (const Completion_Keyword& row : keywords)
        if (row.keyword.compare(0, prefix.size(), prefix) == 0) result.choices.push_back(row.keyword);
    std::sort(result.choices.begin(), result.choices.end());
    // Duplicates go after the sort, so a keyword found in two rows counts as one choice and can
    // still be finished.
    result.choices.erase(std::unique(result.choices.begin(), result.choices.end()), result.choices.end());
    if (result.choices.empty()) return result;
    // For keywords "save" and "scale", typed "s" stays "s" with both offered, while "sa" becomes
    // "save " with its ending blank.
    result.text = typed.substr(0, start) + Common_Start(result.choices);
    if (result.choices.size() == 1) result.text += ' ';
    return result;
}

Completion Complete_File_Name(const std::string& typed, size_t start, const std::string& directory) {
    Completion result{typed, {}};
    std::string partial;
    bool quoted;
    if (!Read_Partial_Name(typed.substr(start), partial, quoted)) return result;
    const size_t slash = partial.rfind('/');
    // "pics/ca" splits into folder part "pics/" and name part "ca"; only the name part is matched.
    const std::string folderPart = slash == std::string::npos ? "" : partial.substr(0, slash + 1);
    const std::string namePart = partial.substr(folderPart.size());
    std::string folder;
    if (!folderPart.empty() && folderPart[0] == '/')
        folder = folderPart;
    else
        folder = directory + (directory.empty() || directory.back() == '/' ? "" : "/") + folderPart;
    result.choices = Matching_Entries(folder, namePart);
    if (result.choices.empty()) return result;

    const std::string name = folderPart + Common_Start(result.choices);
    const bool finished = result.choices.size() == 1 && name.back() != '/';
    bool quotes = quoted;
    // The name is quoted when it opened with a quote or when any choice needs quotes. For choices
    // "my file" and "my_pic", the text becomes "\"my", so the one with a blank can be reached and
    // read back.
    for (const std::string& choice : result.choices) quotes = quotes || Needs_Quotes(folderPart + choice);
    std::string written = quotes ? "\"" + Quoted_Inside(name) : name;
    // The closing quote is written only for a single finished file, never for a folder left open.
    if (finished) written += quotes ? "\" " : " ";
    result.text = typed.substr(0, start) + written;
    return result;
}

}  // namespace

Completion Complete_Command(const std::string& typed, const std::vector<Completion_Keyword>& keywords,
                            const std::string& directory) {
    size_t start = 0;
    while (start < typed.size() && Is_Blank(typed[start])) ++start;
    size_t end = start;
    while (end < typed.size() && !Is_Blank(typed[end])) ++end;
    // With "  sav" the first word runs to the end of the text, so the keyword is still being
    // typed.
    if (end == typed.size()) return Complete_Keyword(typed, start, keywords);

    const std::string keyword = typed.substr(start, end - start);
    const auto row = std::find_if(keywords.begin(), keywords.end(),
                                  [&](const Completion_Keyword& k) { return k.keyword == keyword; });
    if (row == keywords.end() || !row->takes_file) return Completion{typed, {}};
    while (end < typed.size() && Is_Blank(typed[end])) ++end;
    return Complete_File_Name(typed, end, directory);
}

std::string Name_As_Typed(const std::string& name) {
    return Needs_Quotes(name) ? "\"" + Quoted_Inside(name) + "\"" : name;
}

const std::vector<Completion_Keyword>& Window_Keywords() {
    // Built once, on the first call, from the command table in its order.
    static const std::vector<Completion_Keyword> keywords = [] {
        std::vector<Completion_Keyword> rows;
        for (size_t i = 0; i < Command_Count(); ++i) {
            const Command& command = Command_At(i);
            rows.push_back({command.keyword, command.Takes_File()});
        }
        return rows;
    }();
    return keywords;
}
