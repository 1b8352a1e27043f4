// The output file of one run: a failed run removes what it created, but
// only a regular file; a device or a pipe named as the output stays.

#include "engine/sheet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(OutputFile, AFailedRunRemovesARegularFileButNoPipe) {
    const fs::path dir =
        fs::temp_directory_path() / ("tavolix-output-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "sheet.jpg").string();
    {
        tavolix::OutputFile output;
        ASSERT_TRUE(output.create(file.c_str()));
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file)) << "a regular file of a failed run was left";

    // A pipe opens for writing once a reader holds it.
    const std::string pipe = (dir / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        tavolix::OutputFile output;
        ASSERT_TRUE(output.create(pipe.c_str()));
    }
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0) << "the pipe was deleted";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    fs::remove_all(dir);
}

}  // namespace
