// Runs one command on a small TGA file through the built program and checks that the saved
// file equals the one that the same operation, called in this process, saves.
#ifndef PIXMILL_COMMAND_CHECK_H
#define PIXMILL_COMMAND_CHECK_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "support/TgaBytes.h"

// "load in.tga", the command, "save out.tga" through the program; the same load, operation and
// save in this process.  The program must print `message` and, when the operation succeeds,
// save exactly the same file.
inline void Check_Command_Through_Program(const std::string& command, int width, int height,
                                          const Bytes& rgba,
                                          const std::function<bool(TargaImage&)>& operation,
                                          const std::string& message = "") {
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.tga", Tga_Of(width, height, rgba));
    Write_File(dir + "/script.pix", "load in.tga\n" + command + "\nsave out.tga\n");
    const RunResult run = Run_Pixmill({"-headless", "script.pix"}, dir);

    std::string path = dir + "/in.tga";
    std::unique_ptr<TargaImage> image(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(image, nullptr);
    bool succeeded = false;
    Capture_Stdout([&] { succeeded = operation(*image); });
    // A failing line is named after its messages.
    EXPECT_EQ(run.out, succeeded ? message : message + "  at script.pix line 2\n") << command;
    EXPECT_EQ(run.status, succeeded ? 0 : 1) << command << ": the status tells whether the command failed";
    if (succeeded) {
        path = dir + "/expected.tga";
        ASSERT_TRUE(image->Save_Image(&path[0])) << command;
        const std::string saved = Read_File(dir + "/out.tga");
        EXPECT_FALSE(saved.empty()) << command;
        EXPECT_EQ(saved, Read_File(path)) << command;
    } else {
        EXPECT_EQ(Read_File(dir + "/out.tga"), "") << command << ": nothing saved after a failure";
    }
    Remove_Tree(dir);
}

#endif
