// The sleep watch against a private bus that stands in for the system bus: a dbus-daemon the
// test starts, on which the test owns logind's name and announces sleep and wake.

#include "platform/runtime/KyrSleepWatch.h"

#include "platform/dispatch/KyrDispatch.h"
#include "tests/KyrTestLogCapture.h"
#include "tests/KyrTestWait.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double waitLimitSeconds = 60;

// A dbus-daemon of the test's own, with its session configuration.
class PrivateBus {
 public:
  PrivateBus() {
    int output[2];
    if (pipe(output) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], 1);
      close(output[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(output[1]);
    char c;
    while (read(output[0], &c, 1) == 1 && c != '\n')
      address_ += c;
    close(output[0]);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

GDBusConnection *connectTo(const std::string &address) {
  GError *error = nullptr;
  GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) {
    ADD_FAILURE() << "connecting to the private bus: " << error->message;
    g_error_free(error);
  }
  return connection;
}

// A sender on the private bus; as logind, it owns logind's name.
class Announcer {
 public:
  Announcer(const std::string &address, bool asLogind) : connection_(connectTo(address)) {
    if (connection_ && asLogind)
      call("RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u));
  }
  ~Announcer() {
    if (connection_)
      g_object_unref(connection_);
  }
  void prepareForSleep(bool goingToSleep) {
    ASSERT_TRUE(connection_);
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", goingToSleep), nullptr);
    // The bus has routed the signal once it answers a later call.
    call("GetId", nullptr);
  }

 private:
  void call(const char *method, GVariant *parameters) {
    GVariant *reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_TRUE(reply) << method;
    g_variant_unref(reply);
  }
  GDBusConnection *connection_;
};

// Runs the main queue until `done` holds or the limit passes.
bool runMainQueueUntil(const std::function<bool()> &done) {
  return kyrtest::serveUntil(done, [] { KyrDispatch_drainMainQueue(0.05); }, waitLimitSeconds);
}

class SleepWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon didn't start";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
  }
  // An announcement heard before the stop may still wait on the main queue: it is delivered
  // here, so that it cannot reach the next test's observers.
  void TearDown() override {
    KyrSleepWatch_stop();
    KyrDispatch_drainMainQueue(0);
  }

  void startListening() {
    KyrSleepWatch_start();
    ASSERT_TRUE(runMainQueueUntil(KyrSleepWatch_isListening)) << "the watch never listened";
  }

  PrivateBus bus_;
};

TEST_F(SleepWatchTest, LogindsSleepAndWakeReachTheObserversOnTheMainThread) {
  std::vector<bool> heard;
  bool onMainThread = true;
  KyrSleepObserverToken token = KyrSleepWatch_addObserver([&](bool goingToSleep) {
    onMainThread = onMainThread && KyrDispatch_isMainThread();
    heard.push_back(goingToSleep);
  });
  KyrTestLogCapture log;
  startListening();
  Announcer logind(bus_.address(), true);
  logind.prepareForSleep(true);
  logind.prepareForSleep(false);
  EXPECT_TRUE(runMainQueueUntil([&] { return heard.size() >= 2; })) << "heard " << heard.size();
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_TRUE(onMainThread);
  EXPECT_TRUE(log.contains("The system is going to sleep.")) << log.all();
  EXPECT_TRUE(log.contains("The system has woken up.")) << log.all();

  // Stopped, nothing is heard; started again, it connects anew.
  KyrSleepWatch_stop();
  EXPECT_FALSE(KyrSleepWatch_isListening());
  startListening();
  // Removed, the observer hears no more: an observer added as a marker hears the same
  // announcement in the same delivery.
  KyrSleepWatch_removeObserver(token);
  int marked = 0;
  KyrSleepObserverToken marker = KyrSleepWatch_addObserver([&](bool) { ++marked; });
  logind.prepareForSleep(true);
  EXPECT_TRUE(runMainQueueUntil([&] { return marked == 1; })) << "the marker heard " << marked;
  EXPECT_EQ(heard.size(), 2u);
  KyrSleepWatch_removeObserver(marker);
}

TEST_F(SleepWatchTest, OnlyLogindIsBelieved) {
  std::vector<bool> heard;
  KyrSleepObserverToken token = KyrSleepWatch_addObserver([&](bool goingToSleep) { heard.push_back(goingToSleep); });
  startListening();
  Announcer impostor(bus_.address(), false);
  Announcer logind(bus_.address(), true);
  // The bus hands the watch its messages in the order it routed them: the impostor's first.
  impostor.prepareForSleep(false);
  logind.prepareForSleep(true);
  EXPECT_TRUE(runMainQueueUntil([&] { return !heard.empty(); }));
  KyrDispatch_drainMainQueue(0);
  EXPECT_EQ(heard, (std::vector<bool>{true}));
  KyrSleepWatch_removeObserver(token);
}

TEST(SleepWatchWithoutBusTest, LogsOnceAndGoesOn) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halcyra-test-bus", 1);
  KyrTestLogCapture log;
  KyrSleepWatch_start();
  EXPECT_TRUE(runMainQueueUntil([&] { return log.contains("No sleep and wake notifications"); })) << log.all();
  KyrSleepWatch_stop();
  KyrSleepWatch_start();
  KyrSleepWatch_stop();
  EXPECT_FALSE(KyrSleepWatch_isListening());
  EXPECT_EQ(log.count("No sleep and wake notifications"), 1u) << log.all();
}

}  // namespace
