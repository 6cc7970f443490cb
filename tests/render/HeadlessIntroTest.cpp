// The intro as the renderer runs it, in this process.
#include <gtest/gtest.h>

#include "HeadlessIntro.h"
#include "PrivateTemp.h"
#include "toolkit/Application.h"
#include "toolkit/SysUtils.h"

namespace {

// The renderer's error handler lives as long as the intro it reports for: an error reported
// after that reaches the standard handling rather than an object that is gone.
TEST(HeadlessIntroTest, LeavesNoErrorHandlerOfItsOwnBehind) {
    const PrivateTemp payloads;
    ASSERT_TRUE(payloads.ok()) << payloads.error();
    {
        HeadlessIntro intro;
        ASSERT_TRUE(intro.Started());
        ASSERT_TRUE(intro.NextTick());
    }
    EXPECT_FALSE(Application.OnException);
    testing::internal::CaptureStderr();
    Application.ShowException(Exception("reported after the intro"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "reported after the intro.\n");
}

} // namespace
