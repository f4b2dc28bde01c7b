// What every test run gets from its ctest properties, whichever way ctest is started.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TestEnvironmentTest, LeakSanitizerGetsTheSuppressionsOfTheLibrariesLeaks) {
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_NE(options, nullptr) << "run through ctest";
    EXPECT_NE(std::string(options).find(std::string("suppressions=") + NOLARI_LSAN_SUPPRESSIONS),
              std::string::npos)
        << options;
}

} // namespace
