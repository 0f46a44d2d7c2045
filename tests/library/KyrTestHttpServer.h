/*
 * Serves canned replies over loopback sockets. The constructor binds and listens before it starts
 * the thread, so a client may connect as soon as the object exists. From then on one loop accepts
 * a connection, reads and records its request, sends the reply and closes, one client at a time.
 * The request list is shared with the test's thread under a mutex, while the response map is const
 * and needs none.
 */
#pragma once
// A tiny HTTP server for tests: listens on 127.0.0.1 at a port the system picks, answers
// every connection from one thread with the fixed response of the requested path (404 for
// unknown paths) and closes it. It records the paths and user agents it was asked for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class KyrTestHttpServer {
 public:
  struct Request {
    std::string method, path, userAgent;
  };

  /// A whole response: status line, headers (Content-Length added unless given) and body.
  static std::string response(const std::string &status, const std::string &body,
                              const std::string &headers = "") {
    // Each line in `headers` has to bring its own \r\n, since the next header is appended
    // directly.
    std::string head = "HTTP/1.1 " + status + "\r\n" + headers;
    if (headers.find("Content-Length:") == std::string::npos)
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "Connection: close\r\n\r\n" + body;
  }

  explicit KyrTestHttpServer(std::map<std::string, std::string> responses)
      : responses_(std::move(responses)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
      throw std::runtime_error(std::string("test server: ") + strerror(errno));
    // getsockname has replaced the 0 asked for with the port the system chose.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~KyrTestHttpServer() {
    // The loop sees the flag within one 50 ms poll, or after the answer under way. The listener is
    // closed only after the join, because the loop still uses it.
    stopping_ = true;
    thread_.join();
    close(listener_);
  }

  int port() const { return port_; }
  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd wait = {listener_, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0)
        continue;
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0)
        continue;
      answer(connection);
      close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char chunk[4096];
    // Reading stops at the blank line after the headers, so a body isn't waited for; 64 KiB bounds
    // a request that never sends that line.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd wait = {connection, POLLIN, 0};
      if (poll(&wait, 1, 5000) <= 0)
        return;
      ssize_t got = recv(connection, chunk, sizeof(chunk), 0);
      if (got <= 0)
        return;
      request.append(chunk, size_t(got));
    }
    Request seen;
    size_t space = request.find(' ');
    // For "GET /hello HTTP/1.1" the spaces are at 3 and 10, so the path is the 10 - 3 - 1 = 6
    // characters from index 4.
    size_t secondSpace = request.find(' ', space + 1);
    seen.method = request.substr(0, space);
    seen.path = request.substr(space + 1, secondSpace - space - 1);
    size_t agent = request.find("\r\nUser-Agent: ");
    if (agent != std::string::npos) {
      agent += strlen("\r\nUser-Agent: ");
      seen.userAgent = request.substr(agent, request.find("\r\n", agent) - agent);
    }
    {
      // Recorded before the reply goes out, so a test that has its response also finds the
      // request.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(seen);
    }
    auto found = responses_.find(seen.path);
    std::string reply = found != responses_.end() ? found->second
                                                  : response("404 Not Found", "");
    for (size_t sent = 0; sent < reply.size();) {
      // send may take only part of a large reply, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error instead of a SIGPIPE that would end the test.
      ssize_t put = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (put <= 0)
        return;  // the client went away
      sent += size_t(put);
    }
    shutdown(connection, SHUT_WR);
  }

  const std::map<std::string, std::string> responses_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};
