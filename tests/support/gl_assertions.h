// Assertions every GL test of the plugin shares: the host's GL state came back unchanged, and an
// output holds valid premultiplied colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tools/host_emulator/gl_object_census.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/plugin_host.h"

namespace qortest {

// Success when no plugMain call of this host has changed the host's GL state (or left a GL error)
// since the host was loaded or its reports were last cleared; the failure lists every change.
::testing::AssertionResult HostStateKept(const host_emulator::PluginHost& host);

// Success when two captured states are equal; the failure names every item that differs.
::testing::AssertionResult SameHostGlState(const host_emulator::HostGlState& before,
                                           const host_emulator::HostGlState& after);

// Success when the same GL objects live in both censuses (host_emulator::ListLiveGlObjects),
// among `kinds` (every kind when none is given); the failure says, kind by kind, which names were
// made and which are gone.
::testing::AssertionResult SameLiveGlObjects(
    const host_emulator::GlLiveNames& before, const host_emulator::GlLiveNames& after,
    std::initializer_list<host_emulator::GlObjectKind> kinds = {});

// Success when every pixel is valid premultiplied colour: no NaN or infinity, alpha in 0..1,
// every colour channel in 0..alpha (with the given slack for rounding). The failure counts the
// bad pixels and shows the first few with their position.
::testing::AssertionResult ValidPremultiplied(const std::vector<float>& rgba, int width, int height,
                                              float slack = 1e-5f);
// The same for 8-bit output (slack in steps of 1/255).
::testing::AssertionResult ValidPremultiplied(const std::vector<std::uint8_t>& rgba, int width,
                                              int height, int slack = 0);

}  // namespace qortest

#define EXPECT_HOST_STATE_KEPT(host) EXPECT_TRUE(::qortest::HostStateKept(host))
#define ASSERT_HOST_STATE_KEPT(host) ASSERT_TRUE(::qortest::HostStateKept(host))
