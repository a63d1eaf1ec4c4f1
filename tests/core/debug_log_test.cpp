#include "core/module_profile.h"
#include "stream/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kv {
namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("kvlog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        SetLogPath((dir / "errlog.txt").string());
    }
    void TearDown() override
    {
        SetLogPath("");
        SetActiveProfileForTesting(kKavaroProfile);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST(LogLine, StampedWithDateAndTime)
{
    std::tm t{};
    t.tm_year = 2005 - 1900;
    t.tm_mon = 3;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(FormatLogLine(t, "test"), "2005/04/04 09:05:07 test\n");
}

TEST(LogLine, LongMessagesAreCutTo247Characters)
{
    std::tm t{};
    t.tm_year = 105;
    t.tm_mday = 1;
    const std::string line = FormatLogLine(t, std::string(400, 'm'));
    EXPECT_EQ(line.size(), kMaxLogLine);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.substr(0, 20), "2005/01/01 00:00:00 ");
}

TEST_F(DebugLogTest, AppendsOneLinePerMessage)
{
    DebugMessage("motion-jpeg Add Video Frame", 1);
    DebugMessage("not written", 0);
    DebugMessage("motion-jpeg Add audio Frame", 1);
    const std::string text = ReadAll(dir / "errlog.txt");
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find(" motion-jpeg Add Video Frame\n"), std::string::npos);
    EXPECT_NE(text.find(" motion-jpeg Add audio Frame\n"), std::string::npos);
}

TEST_F(DebugLogTest, MotionModuleWritesNothing)
{
    SetActiveProfileForTesting(kMensiloProfile);
    DebugMessage("test", 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "errlog.txt"));
}

TEST_F(DebugLogTest, UnopenableFileIsSkippedSilently)
{
    std::filesystem::create_directories(dir / "errlog.txt");  // a directory where the file should be
    EXPECT_NO_THROW(DebugMessage("test", 1));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "errlog.txt"));

    // the next line goes out as soon as the file can be opened again
    std::filesystem::remove_all(dir / "errlog.txt");
    DebugMessage("after", 1);
    EXPECT_NE(ReadAll(dir / "errlog.txt").find(" after\n"), std::string::npos);
}

TEST(LogLine, UrlsLoseTheirCredentials)
{
    EXPECT_EQ(RedactUrlCredentials("http://admin:secret@10.0.0.2:8080/img/video.asf"), "http://10.0.0.2:8080/img/video.asf");
    EXPECT_EQ(RedactUrlCredentials("http://cam/img/video.asf?a=b@c"), "http://cam/img/video.asf?a=b@c");
    EXPECT_EQ(RedactUrlCredentials("http://user@cam/x"), "http://cam/x");
}

} // namespace
} // namespace kv
