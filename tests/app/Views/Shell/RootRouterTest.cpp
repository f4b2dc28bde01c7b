#include "Views/Shell/RootRouter.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

using Kind = AuthState::Kind;
using Screen = RootRouter::Screen;

TEST(RootRouter, FirstMatchWins) {
    const struct {
        bool error;
        Kind auth;
        bool hasKeys;
        Screen screen;
    } cases[] = {
        // A start-up error wins in every account state.
        {true, Kind::Loading, true, Screen::Error},
        {true, Kind::Loading, false, Screen::Error},
        {true, Kind::SignedOut, true, Screen::Error},
        {true, Kind::SignedOut, false, Screen::Error},
        {true, Kind::SignedIn, true, Screen::Error},
        {true, Kind::SignedIn, false, Screen::Error},
        // The loading screen until the stored sign-in is restored, with or without keys.
        {false, Kind::Loading, true, Screen::Loading},
        {false, Kind::Loading, false, Screen::Loading},
        // Signed out: first run, even with usable keys (proxy mode).
        {false, Kind::SignedOut, true, Screen::Onboarding},
        {false, Kind::SignedOut, false, Screen::Onboarding},
        // Signed in: first run only without usable keys.
        {false, Kind::SignedIn, false, Screen::Onboarding},
        {false, Kind::SignedIn, true, Screen::Library},
    };
    RootRouter router;
    for (const auto& c : cases) {
        EXPECT_EQ(RootRouter::route(c.error, c.auth, c.hasKeys), c.screen)
            << "error=" << c.error << " auth=" << int(c.auth) << " keys=" << c.hasKeys;
        EXPECT_EQ(router.screen(c.error, int(c.auth), c.hasKeys), int(c.screen));
    }
}

TEST(RootRouter, OnboardingNeedByAccountState) {
    EXPECT_TRUE(RootRouter::needsOnboarding(Kind::SignedOut, true));
    EXPECT_FALSE(RootRouter::needsOnboarding(Kind::Loading, false));
    EXPECT_TRUE(RootRouter::needsOnboarding(Kind::SignedIn, false));
    EXPECT_FALSE(RootRouter::needsOnboarding(Kind::SignedIn, true));
}

} // namespace
