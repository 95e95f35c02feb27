#include "rig/rig_poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "support/loopback_server.h"
#include "support/wait.h"

namespace quenlit {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::wait_until;

// Quick enough for a test, in the proportions of the real timing.
constexpr RigTiming kFast{100ms, 300ms, 200ms};

RigEndpoint loopback(int port) { return RigEndpoint{"127.0.0.1", port}; }

// What rigctld's dummy rig says, tuned to `hz`.
std::string rig_answer(const std::string& line, long hz, const char* mode = "USB") {
  if (line == "f") return std::to_string(hz) + "\n";
  if (line == "m") return std::string(mode) + "\n2400\n";
  return "RPRT -1\n";
}

bool has_reading(const RigPoller& p) { return p.state().readings > 0; }

TEST(RigPoller, ReadsDialAndMode) {
  LoopbackServer server(
      [](const std::string& line) { return rig_answer(line, 7040000, "PKTLSB"); });
  RigPoller poller(loopback(server.port()), kFast);
  ASSERT_TRUE(wait_until([&] { return poller.state().readings >= 2; }, 5s));
  const RigState s = poller.state();
  ASSERT_TRUE(s.last);
  EXPECT_EQ(s.last->dial_hz, 7040000.0);
  EXPECT_EQ(s.last->mode, "PKTLSB");
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(server.connections(), 1);  // one connection serves every request
}

// A rig that cannot report its mode still gives its dial.
TEST(RigPoller, DialWithoutMode) {
  LoopbackServer server([](const std::string& line) {
    return line == "f" ? std::string("14074000\n") : std::string("RPRT -11\n");
  });
  RigPoller poller(loopback(server.port()), kFast);
  ASSERT_TRUE(wait_until([&] { return has_reading(poller); }, 5s));
  EXPECT_EQ(poller.state().last->dial_hz, 14074000.0);
  EXPECT_EQ(poller.state().last->mode, std::nullopt);
}

// Whatever goes wrong is said in words, and no reading is made up.
TEST(RigPoller, SaysWhatWentWrong) {
  const struct {
    const char* name;
    LoopbackServer::Answer answer;
    const char* error;  // after "127.0.0.1:<port>"
  } cases[] = {
      {"nonsense", [](const std::string&) { return std::string("hello there\n"); },
       ": the answer \"hello there\" is not a frequency"},
      {"refusal", [](const std::string&) { return std::string("RPRT -8\n"); },
       ": the rig reports error -8"},
      {"silence", [](const std::string&) { return std::string(); }, " (timed out)"},
      {"endless line", [](const std::string&) { return std::string(200, '7'); },
       ": an answer that is not rigctld's"},
      {"bad mode",
       [](const std::string& l) {
         return l == "f" ? std::string("7040000\n") : std::string("usb?\n");
       },
       ": the answer \"usb?\" is not a mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.answer);
    RigPoller poller(loopback(server.port()), kFast);
    ASSERT_TRUE(wait_until([&] { return !poller.state().error.empty(); }, 5s));
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    const std::string error = poller.state().error;
    if (std::string(c.error).front() == ' ') {
      EXPECT_EQ(error, "no answer from " + where + c.error);
    } else {
      EXPECT_EQ(error, where + c.error);
    }
    EXPECT_FALSE(poller.state().last);
  }
}

TEST(RigPoller, RefusedConnection) {
  const int port = testing::free_loopback_port();
  RigPoller poller(loopback(port), kFast);
  ASSERT_TRUE(wait_until([&] { return !poller.state().error.empty(); }, 5s));
  EXPECT_EQ(poller.state().error,
            "no answer from 127.0.0.1:" + std::to_string(port) + " (connection refused)");
}

// The last good dial stays while the rig does not answer, and the next
// answer clears the error.
TEST(RigPoller, KeepsTheLastDialThroughAFailure) {
  std::atomic<bool> answering{true};
  LoopbackServer server([&](const std::string& line) {
    return answering.load() ? rig_answer(line, 3615000) : std::string("garbage\n");
  });
  RigPoller poller(loopback(server.port()), kFast);
  ASSERT_TRUE(wait_until([&] { return has_reading(poller); }, 5s));
  answering = false;
  ASSERT_TRUE(wait_until([&] { return !poller.state().error.empty(); }, 5s));
  ASSERT_TRUE(poller.state().last);
  EXPECT_EQ(poller.state().last->dial_hz, 3615000.0);
  const auto failed_at = poller.state().last->at;
  answering = true;
  ASSERT_TRUE(wait_until([&] { return poller.state().error.empty(); }, 5s));
  EXPECT_GT(poller.state().last->at, failed_at);
  EXPECT_GE(server.connections(), 2);  // connected again after the failure
}

// Stopping never waits out a request: the poller goes within a fraction of a
// second while the rig keeps silent, and while it waits to retry.
TEST(RigPoller, StopsPromptly) {
  LoopbackServer silent([](const std::string&) { return std::string(); });
  for (const bool retrying : {false, true}) {
    SCOPED_TRACE(retrying ? "waiting to retry" : "waiting for an answer");
    const RigTiming timing = retrying ? RigTiming{100ms, 100ms, 5000ms} : RigTiming{};
    const int lines = silent.lines();
    auto poller = std::make_unique<RigPoller>(loopback(silent.port()), timing);
    ASSERT_TRUE(wait_until([&] { return silent.lines() > lines; }, 5s));
    if (retrying) {
      ASSERT_TRUE(wait_until([&] { return !poller->state().error.empty(); }, 5s));
    }
    const auto start = std::chrono::steady_clock::now();
    poller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  }
}

}  // namespace
}  // namespace quenlit
