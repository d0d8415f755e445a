// SPDX-License-Identifier: MIT
// What the X server's replies and events say of a top-level window, read apart from the
// connection that brought them, so that odd replies can be tried without a server.
#pragma once

#include <xcb/xcb.h>

#include <QMargins>
#include <cstdlib>
#include <memory>
#include <optional>

namespace app::x11 {

// A reply as xcb hands it over: the caller's, to be freed with free().
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// _NET_FRAME_EXTENTS as read: left, right, top, bottom. Empty unless the reply holds four
// 32-bit numbers: a window manager that has not said, or a property of another kind.
std::optional<QMargins> ExtentsIn(const xcb_get_property_reply_t* reply);

// Whether _NET_WM_STATE holds either maximised state; no property at all is the normal
// state; empty without a reply.
std::optional<bool> MaximizedIn(const xcb_get_property_reply_t* reply, xcb_atom_t vert,
                                xcb_atom_t horz);

// Whether an event is news of the window's frame: the window manager framed the window
// anew (reparented it), or changed its frame extents or its state.
bool IsFrameNews(const xcb_generic_event_t* event, xcb_window_t window, xcb_atom_t extents,
                 xcb_atom_t state);

}  // namespace app::x11
