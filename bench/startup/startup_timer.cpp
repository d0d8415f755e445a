// SPDX-License-Identifier: MIT
// startup_timer: how long a program takes from fork to its first top-level window being
// mapped, first drawn and settled, and its peak resident memory once it has settled.
//
//   startup_timer [--runs N] [--warmup K] [--quiet MS] -- PROGRAM [ARGS...]
//
// The moments come from the X server's own events, not from polling: SubstructureNotify on
// the root window reports each new top-level window (CreateNotify, on which a Damage object
// is attached at once, so no drawing can slip past) and its mapping (MapNotify); the first
// DamageNotify after the map is the first picture. Each damage is subtracted as it is
// reported, so the next drawing reports again: the settled picture is the last drawing
// before the window has stayed unchanged for the quiet time (a program that first draws
// a part and then the rest has not settled at its first damage). A window is the
// program's when its _NET_WM_PID is the child's pid. Run it on a display without a window
// manager: a reparenting manager maps its own frames. Once settled the peak resident set
// (VmHWM) is read from /proc, then the program is ended with SIGTERM, so it saves nothing
// and every run is a first start.
//
// Output: one line per run (ending in the settled moment in microseconds of CLOCK_MONOTONIC),
// then "median map_ms paint_ms settled_ms hwm_kb" on the last line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Windows vanish between an event and our request on them; such errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

long WindowPid(Display* dpy, Window w, Atom net_wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && items == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

long ReadStatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

struct Run {
  double map_ms = 0;
  double paint_ms = 0;
  double settled_ms = 0;
  double settled_at_us = 0;  // CLOCK_MONOTONIC, for counting what happened before it
  long hwm_kb = 0;
};

bool OneRun(Display* dpy, int damage_event, Atom net_wm_pid, char** argv, int quiet_ms, Run& out) {
  std::map<Window, Damage> damages;
  XSync(dpy, True);  // drop whatever earlier runs left queued

  const double t0 = NowMs();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive an interrupted benchmark
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }

  Window mine = None;
  bool painted = false, settled = false;
  const int fd = ConnectionNumber(dpy);
  while (!settled) {
    if (XPending(dpy) == 0) {
      pollfd p{fd, POLLIN, 0};
      const double now = NowMs();
      double left = 30000 - (now - t0);
      if (painted) left = std::min(left, out.settled_ms + quiet_ms - (now - t0));
      if (left <= 0 || poll(&p, 1, static_cast<int>(left) + 1) <= 0) {
        settled = painted && NowMs() - t0 >= out.settled_ms + quiet_ms;
        if (!settled) break;
        continue;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      continue;
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == CreateNotify) {
      const Window w = ev.xcreatewindow.window;
      damages[w] = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    } else if (ev.type == MapNotify && mine == None) {
      const Window w = ev.xmap.window;
      if (WindowPid(dpy, w, net_wm_pid) == pid) {
        out.map_ms = NowMs() - t0;
        mine = w;
      }
    } else if (ev.type == damage_event + XDamageNotify) {
      const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
      if (mine != None && d->drawable == mine) {
        out.settled_ms = NowMs() - t0;
        out.settled_at_us = (t0 + out.settled_ms) * 1000;
        if (!painted) out.paint_ms = out.settled_ms;
        painted = true;
      }
      XDamageSubtract(dpy, d->damage, None, None);
    }
  }

  if (settled) out.hwm_kb = ReadStatusKb(pid, "VmHWM:");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  for (auto& [w, d] : damages) XDamageDestroy(dpy, d);
  XSync(dpy, True);
  return settled && out.hwm_kb > 0;
}

template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11, warmup = 1, quiet_ms = 500;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--warmup") == 0)
      warmup = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--quiet") == 0)
      quiet_ms = std::atoi(argv[++i]);
  }
  if (i >= argc - 1 || runs < 1) {
    std::fprintf(stderr, "usage: %s [--runs N] [--warmup K] [--quiet MS] -- PROGRAM [ARGS...]\n",
                 argv[0]);
    return 2;
  }
  char** program = argv + i + 1;

  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXErrors);
  const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);

  std::vector<double> maps, paints, settles;
  std::vector<long> hwms;
  for (int k = 0; k < warmup + runs; ++k) {
    Run r;
    if (!OneRun(dpy, damage_event, net_wm_pid, program, quiet_ms, r)) {
      std::fprintf(stderr, "run %d: no window of the program was mapped, drawn and settled\n", k);
      return 1;
    }
    if (k < warmup) continue;
    std::printf(
        "run %2d  map %7.1f ms  first picture %7.1f ms  settled %7.1f ms  VmHWM %7ld kB  at %.0f\n",
        k - warmup + 1, r.map_ms, r.paint_ms, r.settled_ms, r.hwm_kb, r.settled_at_us);
    maps.push_back(r.map_ms);
    paints.push_back(r.paint_ms);
    settles.push_back(r.settled_ms);
    hwms.push_back(r.hwm_kb);
  }
  std::printf("median %.1f %.1f %.1f %ld\n", Median(maps), Median(paints), Median(settles),
              Median(hwms));
  XCloseDisplay(dpy);
  return 0;
}
