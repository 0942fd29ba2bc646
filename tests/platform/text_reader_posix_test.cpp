// The reader's Linux side: files it must refuse without hanging, and a read that fails.

#include "text_reader_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "child_process_posix.h"
#include "native_files.h"
#include "platform_under_test.h"

namespace norvu::testing {
namespace {

TEST(PosixTextReader, ReadErrorEndsTheFile) {
    // A regular file whose first read fails (EIO): this process's memory at address 0.
    PosixTextReader reader("/", "/proc/self");
    // Opening succeeds; the failure shows only at the first read. atEnd() must then be true, or a
    // loop reading until the end would never finish.
    ASSERT_TRUE(reader.open("mem"));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "");
}

TEST(PosixTextReader, RefusesAFifoWithoutWaitingForAWriter) {
    TempDir dir;
    // With no writer, a plain blocking open for reading would wait forever and hang the test.
    ASSERT_EQ(mkfifo(join(dir.path(), "norvu.dll").c_str(), 0644), 0);
    PosixTextReader reader(dir.path(), dir.path());
    EXPECT_FALSE(reader.open("norvu.dll"));
    EXPECT_TRUE(reader.atEnd());
}

TEST(PosixTextReader, RefusesAFileItMayNotRead) {
    TempDir dir;
    const std::string path = join(dir.path(), "norvu/system32/norvu.dll");
    ASSERT_TRUE(makeFile(path, "secret\r\n"));
    // Root can read a file of mode 0, so the attempt is made in a child as another user, who can
    // enter the TempDir because its mode is 0755.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::string& root = dir.path();
    const ChildResult result = inChild(
        [&] {
            PosixTextReader reader(root, root);
            return !reader.open("norvu\\system32\\norvu.dll") && reader.atEnd()
                       ? ChildResult::Passed
                       : ChildResult::Failed;
        },
        true);
    if (result == ChildResult::Unsupported) {
        GTEST_SKIP() << "cannot run as another user here";
    }
    EXPECT_EQ(result, ChildResult::Passed);
}

TEST(PosixTextReader, FollowsALinkToTheFile) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "real.txt"), "linked\r\n"));
    ASSERT_TRUE(makeSymlink(join(dir.path(), "real.txt"), join(dir.path(), "norvu.dll")));
    PosixTextReader reader(dir.path(), dir.path());
    // The link is named in lower case, so this also needs a lookup that ignores case.
    ASSERT_TRUE(reader.open("NORVU.DLL"));
    EXPECT_EQ(reader.readLine(), "linked");
    // The final CR LF ends the only line and does not begin an empty second one.
    EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace norvu::testing
