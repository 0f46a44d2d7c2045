// Sleep and wake announcements of systemd-logind, heard on the system bus by a thread that
// runs a GLib main loop of its own.

#include "platform/runtime/KyrSleepWatch.h"

#include "common/KyrLog.h"
#include "platform/dispatch/KyrDispatch.h"

#include <gio/gio.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char *const logindName = "org.freedesktop.login1";
const char *const logindPath = "/org/freedesktop/login1";
const char *const logindManager = "org.freedesktop.login1.Manager";

// One run of the watch: the thread's main context and loop, and what stops them.
struct Session {
  // Declared before the loop because members are initialized in order and the loop is made on this
  // context.
  GMainContext *context = g_main_context_new();
  GMainLoop *loop = g_main_loop_new(context, FALSE);
  GCancellable *cancellable = g_cancellable_new();
  // Must be joined before the Session is deleted: destroying a joinable std::thread terminates the
  // program.
  std::thread thread;

  ~Session() {
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

// Never destroyed at exit: the watch's thread may still run then.
std::mutex &sessionMutex = *new std::mutex;
Session *session = nullptr;  // under sessionMutex; NULL while stopped
std::atomic<bool> listening{false};
// Not reset by a stop or a new start, so repeated attempts without a bus log one line per process.
std::atomic<bool> unavailableLogged{false};

// Tokens grow, so walking the map calls the observers in the order they were added. The shared_ptr
// lets a round under way keep a function that is removed meanwhile.
typedef std::map<KyrSleepObserverToken, std::shared_ptr<std::function<void(bool)>>> ObserverMap;
std::mutex &observersMutex = *new std::mutex;
ObserverMap &observers = *new ObserverMap;  // under observersMutex
KyrSleepObserverToken lastToken = 0;        // under observersMutex

// Copies the list under the lock and calls without it, so an observer may add or remove observers
// without a deadlock. One added during a round first hears the next announcement.
void notifyObservers(bool goingToSleep) {
  std::vector<std::shared_ptr<std::function<void(bool)>>> current;
  {
    std::lock_guard<std::mutex> lock(observersMutex);
    for (const auto &entry : observers)
      current.push_back(entry.second);
  }
  for (const auto &observer : current)
    (*observer)(goingToSleep);
}

// Runs on the watch's thread, inside its main loop; the observers are called later, on the main
// queue.
void announce(GDBusConnection *, const char *, const char *, const char *, const char *, GVariant *parameters,
              gpointer) {
  // g_variant_get needs a value that matches its format, so a signal of another shape is dropped
  // first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
    return;
  // The format "b" stores a gboolean, which is an int; a C++ bool would be too small.
  gboolean goingToSleep = FALSE;
  g_variant_get(parameters, "(b)", &goingToSleep);
  KYR_LOG(goingToSleep ? "The system is going to sleep." : "The system has woken up.");
  dispatch_async(dispatch_get_main_queue(), [goingToSleep] { notifyObservers(goingToSleep); });
}

void busClosed(GDBusConnection *, gboolean, GError *error, gpointer) {
  // The exchange makes this log once, and only if the watch was listening. The loop keeps running,
  // so the session stays until KyrSleepWatch_stop.
  if (listening.exchange(false))
    KYR_LOG("The system bus went away; no more sleep and wake notifications (%s).",
            error ? error->message : "closed");
}

void logUnavailable(const GError *error) {
  if (!unavailableLogged.exchange(true))
    KYR_LOG("No sleep and wake notifications: the system bus can't be reached (%s).",
            error ? error->message : "no address");
}

// The system bus, or NULL (logged) when it can't be had.
GDBusConnection *connect(GCancellable *cancellable) {
  GError *error = nullptr;
  char *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, &error);
  GDBusConnection *connection = nullptr;
  // A connection of the watch's own, not the one g_bus_get_sync shares within the process. Without
  // an address this step is skipped and the lookup's error is the one logged.
  if (address)
    connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
  g_free(address);
  // A cancelled attempt is an ordinary stop and is not logged.
  if (!connection && !g_cancellable_is_cancelled(cancellable))
    logUnavailable(error);
  g_clear_error(&error);
  return connection;
}

// True once the bus has taken the match rules sent before: it answers in order.
bool roundTrip(GDBusConnection *connection, GCancellable *cancellable) {
  GError *error = nullptr;
  // GetId serves only as a question that needs an answer; the id itself is thrown away. The -1
  // means GDBus's default timeout.
  GVariant *reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
  if (!reply && !g_cancellable_is_cancelled(cancellable))
    logUnavailable(error);
  g_clear_error(&error);
  if (!reply)
    return false;
  g_variant_unref(reply);
  return true;
}

void watch(Session *current) {
  // Must precede the connecting: GDBus delivers the "closed" signal and the subscription's
  // callbacks to the context that is the thread's default when they are set up.
  g_main_context_push_thread_default(current->context);
  if (GDBusConnection *connection = connect(current->cancellable)) {
    // With exit-on-close set, GDBus would end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    gulong closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(busClosed), nullptr);
    // Subscribing sends the match rule without waiting for the bus, hence the round trip before
    // listening becomes true.
    guint subscription = g_dbus_connection_signal_subscribe(connection, logindName, logindManager,
                                                            "PrepareForSleep", logindPath, nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, announce, nullptr, nullptr);
    if (roundTrip(connection, current->cancellable)) {
      // Set before the loop runs; busClosed is dispatched by that loop, so its false can't be
      // overwritten here.
      listening = true;
      KYR_DEBUG("Listening for sleep and wake on the system bus.");
      g_main_loop_run(current->loop);
      listening = false;
    }
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_signal_handler_disconnect(connection, closedHandler);
    g_object_unref(connection);
  }
  g_main_context_pop_thread_default(current->context);
}

gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

void KyrSleepWatch_start(void) {
  std::lock_guard<std::mutex> lock(sessionMutex);
  // A session counts as running even after its thread has given up for lack of a bus; a stop
  // clears it.
  if (session)
    return;
  session = new Session;
  session->thread = std::thread(watch, session);
}

void KyrSleepWatch_stop(void) {
  std::unique_ptr<Session> stopping;
  {
    // Taking the session out under the lock gives it to one caller; the join then happens without
    // the lock, so other starts and stops aren't held up.
    std::lock_guard<std::mutex> lock(sessionMutex);
    stopping.reset(session);
    session = nullptr;
  }
  if (!stopping)
    return;
  // Either ends the connecting, or quits the loop once it runs (a quit before the loop runs
  // would be lost; the invoked source waits for it).
  g_cancellable_cancel(stopping->cancellable);
  // If connecting was cancelled, the loop never runs and this source goes away with the context.
  g_main_context_invoke(stopping->context, quitLoop, stopping->loop);
  stopping->thread.join();
}

bool KyrSleepWatch_isListening(void) {
  return listening;
}

KyrSleepObserverToken KyrSleepWatch_addObserver(std::function<void(bool goingToSleep)> observer) {
  std::lock_guard<std::mutex> lock(observersMutex);
  // Incremented before use, so the first token is 1 and 0 stays free to mean none.
  KyrSleepObserverToken token = ++lastToken;
  observers[token] = std::make_shared<std::function<void(bool)>>(std::move(observer));
  return token;
}

void KyrSleepWatch_removeObserver(KyrSleepObserverToken token) {
  std::lock_guard<std::mutex> lock(observersMutex);
  observers.erase(token);
}
