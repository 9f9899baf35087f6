// The choosers over the toolkit's Fl_File_Chooser, a fresh one for each question (one kept
// from the last time keeps its name field, and what is typed then mixes with it); the name
// chosen comes back relative to the working directory, as the command box would be given it.
#include "viewer/FileChoosers.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Window.H>
#include <FL/filename.H>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "viewer/Question.h"

namespace {

const char* const c_pattern = "*";

// The folder a name lies in, with its slash ("" for the working directory).
std::string Folder_Of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The chooser is handed absolute names: with a relative one, typing into its name field
// mixes what is typed with the folder's name.
std::string Absolute(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    std::vector<char> directory(4096);
    if (getcwd(directory.data(), directory.size()) == nullptr) return name;
    return std::string(directory.data()) + "/" + name;
}

// The chooser's one file-name field, found in its window by the window's title.
Fl_File_Input* Field_In(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (Fl_File_Input* field = dynamic_cast<Fl_File_Input*>(child)) return field;
        if (Fl_Group* inner = child->as_group())
            if (Fl_File_Input* field = Field_In(inner)) return field;
    }
    return nullptr;
}

Fl_File_Input* Name_Field(const char* title) {
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window))
        if (window->label() != nullptr && std::strcmp(window->label(), title) == 0) return Field_In(window);
    return nullptr;
}

// Runs a chooser that starts at `start` (a folder ending with '/', or a file's name); "" when
// it was cancelled.
std::string Run_Chooser(const char* title, const std::string& start, int type) {
    Fl_Group* const outer = Fl_Group::current();
    Fl_Group::current(nullptr);
    Fl_File_Chooser chooser(start.c_str(), c_pattern, type, title);
    Fl_Group::current(outer);
    chooser.show();
    // The name field opens holding the whole path; a name typed over all of it would be read
    // against the working directory, not the folder shown, and one typed after it would join
    // the old name.  With the cursor at the end and only the last part selected, what is typed
    // replaces the file's name in that folder.
    if (Fl_Input* field = Name_Field(title)) {
        const std::string path = field->value();
        const size_t slash = path.rfind('/');
        field->take_focus();
        field->position(field->size(), slash == std::string::npos ? 0 : static_cast<int>(slash + 1));
    }
    while (chooser.shown()) Fl::wait();
    const char* chosen = chooser.count() > 0 ? chooser.value() : nullptr;
    if (chosen == nullptr || chosen[0] == '\0') return "";
    char relative[FL_PATH_MAX];
    fl_filename_relative(relative, sizeof relative, chosen);
    return relative;
}

bool Exists(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

}  // namespace

std::string Choose_File_To_Open(const std::string& picture_name) {
    const std::string folder = Absolute(Folder_Of(picture_name));
    return Run_Chooser("Open a picture", folder, Fl_File_Chooser::SINGLE);
}

std::string Choose_File_To_Save(Fl_Window* owner, const std::string& picture_name) {
    std::string offered = Absolute(picture_name);
    for (;;) {
        const std::string name = Run_Chooser("Save the picture as", offered, Fl_File_Chooser::CREATE);
        if (name.empty() || name.back() == '/') return "";
        if (!Exists(name)) return name;
        const int answer = Ask_Question(owner, "Replace the file?", "The file " + name + " exists already.\nReplace it?",
                                        {"&Replace", "&Cancel"}, 1, 1);
        if (answer == 0) return name;
        offered = Absolute(name);
    }
}
