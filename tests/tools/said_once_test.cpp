// The memory the OBS and frei0r modules share for saying a message once per process: the first
// time says it, a repeat does not, the bound makes it fall silent with one note, and threads that
// report the same problem at once say it once between them.
#include "tools/host_emulator/said_once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using host_emulator::SaidOnce;
using Verdict = SaidOnce::Verdict;

TEST(SaidOnce, AMessageIsSaidTheFirstTimeOnly) {
  SaidOnce said;
  EXPECT_EQ(said.Check("no OpenGL 4.1"), Verdict::kSay);
  EXPECT_EQ(said.Check("no OpenGL 4.1"), Verdict::kSaid);
  EXPECT_EQ(said.Check("a refused frame"), Verdict::kSay);
  EXPECT_EQ(said.Check("no OpenGL 4.1"), Verdict::kSaid);
  EXPECT_EQ(said.Check("a refused frame"), Verdict::kSaid);
}

TEST(SaidOnce, PastTheBoundItFallsSilentSayingSoOnce) {
  SaidOnce said(3);
  EXPECT_EQ(said.Check("a"), Verdict::kSay);
  EXPECT_EQ(said.Check("b"), Verdict::kSay);
  EXPECT_EQ(said.Check("c"), Verdict::kSay);
  // The fourth different message is the first past the bound: the note instead of it, once.
  EXPECT_EQ(said.Check("d"), Verdict::kFallSilent);
  EXPECT_EQ(said.Check("e"), Verdict::kSaid);
  EXPECT_EQ(said.Check("d"), Verdict::kSaid);
  // What was said before stays said.
  EXPECT_EQ(said.Check("a"), Verdict::kSaid);
}

TEST(SaidOnce, AnEmptyMessageIsAMessageLikeAnyOther) {
  SaidOnce said(1);
  EXPECT_EQ(said.Check(""), Verdict::kSay);
  EXPECT_EQ(said.Check(""), Verdict::kSaid);
  EXPECT_EQ(said.Check("x"), Verdict::kFallSilent);
}

TEST(SaidOnce, ThreadsSayingTheSameMessageSayItOnce) {
  SaidOnce said;
  std::atomic<int> says{0}, silences{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Every thread reports the shared problem, and problems of its own past the bound.
        if (said.Check("the shared problem") == Verdict::kSay) ++says;
        const Verdict own =
            said.Check("thread " + std::to_string(t) + " message " + std::to_string(i));
        if (own == Verdict::kSay) ++says;
        if (own == Verdict::kFallSilent) ++silences;
      }
    });
  for (std::thread& thread : threads) thread.join();
  // 256 remembered in all (the shared one among them), then one note, whatever the interleaving.
  EXPECT_EQ(says.load(), 256);
  EXPECT_EQ(silences.load(), 1);
  EXPECT_EQ(said.Check("the shared problem"), Verdict::kSaid);
}

}  // namespace
