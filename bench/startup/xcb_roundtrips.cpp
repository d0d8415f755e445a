// SPDX-License-Identifier: MIT
// xcb_roundtrips.so: counts the X round trips of a program, for the start-up benchmark.
//
//   LD_PRELOAD=xcb_roundtrips.so KVADREL_XCB_COUNT=FILE PROGRAM
//
// A wait for a reply is a round trip unless its request went out before the last round
// trip began: waiting flushes every request made so far, and the server answers them in
// order, so a batch of requests sent before their replies are awaited costs one round
// trip. The count depends on the order of the requests alone, not on how fast the server
// is. The sequence numbers of requests come from the calls that send them (xcb's own, and
// those through which Xlib writes on the same connection); a checked request's wait counts
// the same way. Each round trip appends a line to FILE: the moment it began, in
// microseconds of CLOCK_MONOTONIC, so that the benchmark can count those before the
// picture settled (it ends the program later, with a signal).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Connection {
  xcb_connection_t* c = nullptr;
  uint64_t sent = 0;     // the last request sent
  uint64_t flushed = 0;  // the last request sent when the last round trip began
};
Connection seen[8];

Connection* Of(xcb_connection_t* c) {
  for (Connection& k : seen) {
    if (k.c == nullptr) k.c = c;
    if (k.c == c) return &k;
  }
  return nullptr;
}

void Log() {
  static int fd = -2;
  if (fd == -2) {
    const char* path = getenv("KVADREL_XCB_COUNT");
    fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;  // NOLINT
  }
  if (fd < 0) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n",
                              static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
  if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) fd = -1;
}

// request: the low 32 bits where only those are known (a start does not wrap them).
void Sent(xcb_connection_t* c, uint64_t request) {
  Connection* k = Of(c);
  if (k && (request & 0xFFFFFFFFu) > k->sent) k->sent = request & 0xFFFFFFFFu;
}

void Awaiting(xcb_connection_t* c, uint64_t request) {
  Connection* k = Of(c);
  request &= 0xFFFFFFFFu;
  if (k && request <= k->flushed) return;
  if (k) k->flushed = request > k->sent ? request : k->sent;
  Log();
}

// The next definition of the function after this module's, found once.
template <class F>
F Real(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  F f = nullptr;
  static_assert(sizeof f == sizeof found);
  std::memcpy(&f, &found, sizeof f);  // POSIX lets an object pointer become a function's
  return f;
}

}  // namespace

extern "C" {

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
  static const auto real = Real<decltype(&xcb_wait_for_reply)>("xcb_wait_for_reply");
  Awaiting(c, request);
  return real(c, request, e);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
  static const auto real = Real<decltype(&xcb_wait_for_reply64)>("xcb_wait_for_reply64");
  Awaiting(c, request);
  return real(c, request, e);
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  static const auto real = Real<decltype(&xcb_request_check)>("xcb_request_check");
  Awaiting(c, cookie.sequence);
  return real(c, cookie);
}

unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                              const xcb_protocol_request_t* request) {
  static const auto real = Real<decltype(&xcb_send_request)>("xcb_send_request");
  const unsigned int s = real(c, flags, vector, request);
  Sent(c, s);
  return s;
}

uint64_t xcb_send_request64(xcb_connection_t* c, int flags, struct iovec* vector,
                            const xcb_protocol_request_t* request) {
  static const auto real = Real<decltype(&xcb_send_request64)>("xcb_send_request64");
  const uint64_t s = real(c, flags, vector, request);
  Sent(c, s);
  return s;
}

unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags, struct iovec* vector,
                                       const xcb_protocol_request_t* request, unsigned int num_fds,
                                       int* fds) {
  static const auto real = Real<decltype(&xcb_send_request_with_fds)>("xcb_send_request_with_fds");
  const unsigned int s = real(c, flags, vector, request, num_fds, fds);
  Sent(c, s);
  return s;
}

uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags, struct iovec* vector,
                                     const xcb_protocol_request_t* request, unsigned int num_fds,
                                     int* fds) {
  static const auto real =
      Real<decltype(&xcb_send_request_with_fds64)>("xcb_send_request_with_fds64");
  const uint64_t s = real(c, flags, vector, request, num_fds, fds);
  Sent(c, s);
  return s;
}

// Xlib takes the socket, learning the last request xcb sent, and writes its own after it.
int xcb_take_socket(xcb_connection_t* c, void (*return_socket)(void*), void* closure, int flags,
                    uint64_t* sent) {
  static const auto real = Real<decltype(&xcb_take_socket)>("xcb_take_socket");
  const int ok = real(c, return_socket, closure, flags, sent);
  if (ok && sent) Sent(c, *sent);
  return ok;
}

int xcb_writev(xcb_connection_t* c, struct iovec* vector, int count, uint64_t requests) {
  static const auto real = Real<decltype(&xcb_writev)>("xcb_writev");
  Connection* k = Of(c);
  if (k) k->sent += requests;
  return real(c, vector, count, requests);
}

}  // extern "C"
