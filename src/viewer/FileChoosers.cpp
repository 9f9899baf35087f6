// The choosers over the toolkit's fl_file_chooser, which returns names relative to the working
// directory when asked: the names the command box would be given.
#include "viewer/FileChoosers.h"

#include <FL/Fl_File_Chooser.H>

#include <sys/stat.h>

#include "viewer/Question.h"

namespace {

const char* const c_pattern = "*";

// The folder a name lies in, with its slash ("" for the working directory).
std::string Folder_Of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool Exists(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

}  // namespace

std::string Choose_File_To_Open(const std::string& picture_name) {
    const std::string folder = Folder_Of(picture_name);
    const char* chosen = fl_file_chooser("Open a picture", c_pattern, folder.empty() ? "./" : folder.c_str(), 1);
    return chosen != nullptr ? chosen : "";
}

std::string Choose_File_To_Save(Fl_Window* owner, const std::string& picture_name) {
    std::string offered = picture_name.empty() ? "./" : picture_name;
    for (;;) {
        const char* chosen = fl_file_chooser("Save the picture as", c_pattern, offered.c_str(), 1);
        if (chosen == nullptr) return "";
        const std::string name = chosen;
        if (name.empty() || name.back() == '/') return "";
        if (!Exists(name)) return name;
        const int answer = Ask_Question(owner, "Replace the file?", "The file " + name + " exists already.\nReplace it?",
                                        {"&Replace", "&Cancel"}, 1, 1);
        if (answer == 0) return name;
        offered = name;
    }
}
