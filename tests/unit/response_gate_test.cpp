/*
 * Drives ResponseGate through GLib's default main context. A body registers with body_started and
 * gets back a callback to call when it ends; hold parks a page's decision while a body within the
 * size limit streams, and the answer reaches the page only on a later main-loop turn. turn_until
 * and turn_a_while pump the context so deferred answers can arrive, and Told records every answer
 * in order.
 */
#include "platform/gtk/response_gate.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace oxmira::gtk {
namespace {

using namespace std::chrono_literals;

// Runs the default main loop's turns that are due until `done` or the time is up.
template <typename Done>
bool turn_until(Done done, std::chrono::milliseconds longest = 5s) {
  const auto end = std::chrono::steady_clock::now() + longest;
  while (!done() && std::chrono::steady_clock::now() < end) {
    // Passing FALSE keeps the iteration from blocking; when nothing was dispatched it returns
    // FALSE, and the short sleep keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  // Checked once more so the result reflects the state when the loop stopped, even after the time
  // ran out.
  return done();
}

void turn_a_while() {
  // A predicate that is never true pumps for the full 30 ms, so anything pending has fired before
  // the test checks that nothing arrived.
  turn_until([] { return false; }, 30ms);
}

// What the page was told, in order.
struct Told {
  std::vector<bool> answers;
  ResponseGate::Decide decide() {
    // The lambda captures this, so the Told must outlive every decision handed to the gate.
    return [this](bool begin) { answers.push_back(begin); };
  }
};

TEST(ResponseGate, ThePageBeginsOnALaterTurnOnceTheLastBodyHasEnded) {
  ResponseGate gate;
  Told told;
  // Nothing streams: the caller decides.
  EXPECT_FALSE(gate.hold(told.decide()));

  const auto first_ended = gate.body_started(1000);
  const auto second_ended = gate.body_started(1000);
  ASSERT_TRUE(gate.hold(told.decide()));
  first_ended();
  turn_a_while();
  EXPECT_TRUE(told.answers.empty()) << "one body still streams";
  second_ended();
  // Ending the last body does not answer synchronously.
  EXPECT_TRUE(told.answers.empty()) << "WebKit has not yet told the page the body is complete";
  EXPECT_TRUE(turn_until([&] { return !told.answers.empty(); }));
  turn_a_while();
  EXPECT_EQ(told.answers, std::vector<bool>{true});
  EXPECT_FALSE(gate.hold(told.decide()));  // nothing streams any more
}

TEST(ResponseGate, ABodyLargerThanTheLimitIsNotWaitedFor) {
  // Deadline 1 s, limit 1000 bytes: 1001 exceeds it and is not held, while exactly 1000 is, so the
  // limit is inclusive.
  ResponseGate gate(std::chrono::seconds(1), 1000);
  Told told;
  const auto ended = gate.body_started(1001);
  EXPECT_FALSE(gate.hold(told.decide()));
  ended();
  const auto small_ended = gate.body_started(1000);
  EXPECT_TRUE(gate.hold(told.decide()));
  small_ended();
  EXPECT_TRUE(turn_until([&] { return !told.answers.empty(); }));
  EXPECT_EQ(told.answers, std::vector<bool>{true});
}

TEST(ResponseGate, ABodyThatNeverEndsHoldsThePageNoLongerThanTheDeadline) {
  ResponseGate gate(50ms);
  Told told;
  const auto ended = gate.body_started(1000);
  ASSERT_TRUE(gate.hold(told.decide()));
  // The page is told to begin even though the body never ended.
  EXPECT_TRUE(turn_until([&] { return !told.answers.empty(); }));
  ended();
  turn_a_while();
  // A body ending after the deadline adds no second answer.
  EXPECT_EQ(told.answers, std::vector<bool>{true});
}

TEST(ResponseGate, ANewerDecisionReplacesTheHeldOneAndAGateThatGoesSaysNo) {
  Told older, newer;
  std::function<void()> ended;
  {
    ResponseGate gate;
    ended = gate.body_started(1000);
    ASSERT_TRUE(gate.hold(older.decide()));
    ASSERT_TRUE(gate.hold(newer.decide()));
    // A replaced decision is answered false at once.
    EXPECT_EQ(older.answers, std::vector<bool>{false});
    EXPECT_TRUE(newer.answers.empty());
  }
  // Destroying the gate answers the held decision false.
  EXPECT_EQ(newer.answers, std::vector<bool>{false});
  // A stream that ends after its view went touches nothing, and nothing fires later.
  ended();
  turn_a_while();
  EXPECT_EQ(older.answers, std::vector<bool>{false});
  EXPECT_EQ(newer.answers, std::vector<bool>{false});
}

}  // namespace
}  // namespace oxmira::gtk
