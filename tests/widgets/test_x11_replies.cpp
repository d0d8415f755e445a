// SPDX-License-Identifier: MIT
// What the X server's replies and events tell of the main window, read from replies and
// events built here byte by byte: the odd ones a window manager may leave (a property of
// another length or kind, none at all) and the news of other windows the filter must let
// pass. No server is needed.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "X11Replies.h"

void PrintTo(const QMargins& m, std::ostream* os) {
  *os << m.left() << "," << m.top() << "," << m.right() << "," << m.bottom();
}

namespace {

// A property reply of the given format (8, 16, 32, or 0 for no property) holding values.
class PropertyReply {
 public:
  PropertyReply(std::uint8_t format, const std::vector<std::uint32_t>& values)
      : words_(sizeof(xcb_get_property_reply_t) / 4 + values.size()) {
    xcb_get_property_reply_t head{};
    head.response_type = XCB_GET_PROPERTY;
    head.format = format;
    // value_len counts the property's items of its format.
    const std::size_t bytes = values.size() * 4;
    head.value_len = format ? static_cast<std::uint32_t>(bytes / (format / 8)) : 0;
    std::memcpy(words_.data(), &head, sizeof head);
    if (!values.empty())
      std::memcpy(words_.data() + sizeof head / 4, values.data(), values.size() * 4);
  }
  const xcb_get_property_reply_t* get() const {
    return reinterpret_cast<const xcb_get_property_reply_t*>(words_.data());
  }

 private:
  std::vector<std::uint32_t> words_;
};

struct ExtentsCase {
  const char* name;
  std::uint8_t format;
  std::vector<std::uint32_t> values;
  std::optional<QMargins> expected;
};

void PrintTo(const ExtentsCase& c, std::ostream* os) { *os << c.name; }

class FrameExtentsReply : public testing::TestWithParam<ExtentsCase> {};

TEST_P(FrameExtentsReply, IsReadOnlyAsFourNumbers) {
  const PropertyReply reply(GetParam().format, GetParam().values);
  EXPECT_EQ(app::x11::ExtentsIn(reply.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FrameExtentsReply,
    testing::Values(
        // left, right, top, bottom on the wire; QMargins is left, top, right, bottom.
        ExtentsCase{"FourCardinals", 32, {1, 2, 21, 4}, QMargins(1, 21, 2, 4)},
        ExtentsCase{"NoProperty", 0, {}, std::nullopt},
        ExtentsCase{"ThreeNumbers", 32, {1, 2, 21}, std::nullopt},
        ExtentsCase{"FiveNumbers", 32, {1, 2, 21, 4, 9}, std::nullopt},
        // Sixteen bytes, but of 8-bit items: no extents.
        ExtentsCase{"SixteenBytesOfText", 8, {1, 2, 21, 4}, std::nullopt},
        ExtentsCase{"EightShorts", 16, {1, 2, 21, 4}, std::nullopt}),
    [](const testing::TestParamInfo<ExtentsCase>& info) { return std::string(info.param.name); });

TEST(FrameExtentsReply, NoReplyIsNoExtents) {
  EXPECT_EQ(app::x11::ExtentsIn(nullptr), std::nullopt);
}

constexpr xcb_atom_t kVert = 301, kHorz = 302, kHidden = 303, kExtents = 310, kState = 311,
                     kName = 39;
constexpr xcb_window_t kOurs = 0x1a00007, kOther = 0x1c00003, kFrame = 0x800012;

struct StateCase {
  const char* name;
  std::uint8_t format;
  std::vector<std::uint32_t> atoms;
  bool expected;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class WindowStateReply : public testing::TestWithParam<StateCase> {};

TEST_P(WindowStateReply, SaysMaximizedByEitherState) {
  const PropertyReply reply(GetParam().format, GetParam().atoms);
  EXPECT_EQ(app::x11::MaximizedIn(reply.get(), kVert, kHorz), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WindowStateReply,
    testing::Values(StateCase{"NoPropertyIsNormal", 0, {}, false},
                    StateCase{"AnEmptyListIsNormal", 32, {}, false},
                    // Bytes that read as the maximised atom, in a property of 8-bit items.
                    StateCase{"APropertyOfAnotherKindIsNormal", 8, {kVert}, false},
                    StateCase{"OtherStatesOnly", 32, {kHidden}, false},
                    StateCase{"MaximizedVertically", 32, {kHidden, kVert}, true},
                    StateCase{"MaximizedHorizontally", 32, {kHorz}, true}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(WindowStateReply, NoReplyTellsNothing) {
  EXPECT_EQ(app::x11::MaximizedIn(nullptr, kVert, kHorz), std::nullopt);
}

xcb_generic_event_t Reparented(xcb_window_t window, xcb_window_t parent, bool sent = false) {
  xcb_reparent_notify_event_t e{};
  e.response_type = XCB_REPARENT_NOTIFY | (sent ? 0x80 : 0);
  e.event = parent;  // as it reaches a client that watches its window's parent
  e.window = window;
  e.parent = parent;
  xcb_generic_event_t g{};
  static_assert(sizeof e <= sizeof g);
  std::memcpy(&g, &e, sizeof e);
  return g;
}

xcb_generic_event_t PropertyChanged(xcb_window_t window, xcb_atom_t atom) {
  xcb_property_notify_event_t e{};
  e.response_type = XCB_PROPERTY_NOTIFY;
  e.window = window;
  e.atom = atom;
  xcb_generic_event_t g{};
  static_assert(sizeof e <= sizeof g);
  std::memcpy(&g, &e, sizeof e);
  return g;
}

xcb_generic_event_t Configured(xcb_window_t window) {
  xcb_configure_notify_event_t e{};
  e.response_type = XCB_CONFIGURE_NOTIFY;
  e.event = window;
  e.window = window;
  xcb_generic_event_t g{};
  static_assert(sizeof e <= sizeof g);
  std::memcpy(&g, &e, sizeof e);
  return g;
}

struct NewsCase {
  const char* name;
  xcb_generic_event_t event;
  bool expected;
};

void PrintTo(const NewsCase& c, std::ostream* os) { *os << c.name; }

class FrameNews : public testing::TestWithParam<NewsCase> {};

TEST_P(FrameNews, IsOurWindowsFrameOrState) {
  EXPECT_EQ(app::x11::IsFrameNews(&GetParam().event, kOurs, kExtents, kState), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Events, FrameNews,
    testing::Values(NewsCase{"OurWindowFramed", Reparented(kOurs, kFrame), true},
                    NewsCase{"OurWindowFramedBySentEvent", Reparented(kOurs, kFrame, true), true},
                    // Framing another window into ours' parent's place: not ours.
                    NewsCase{"AnotherWindowFramed", Reparented(kOther, kOurs), false},
                    NewsCase{"OurExtentsChanged", PropertyChanged(kOurs, kExtents), true},
                    NewsCase{"OurStateChanged", PropertyChanged(kOurs, kState), true},
                    NewsCase{"OurTitleChanged", PropertyChanged(kOurs, kName), false},
                    NewsCase{"AnotherWindowsExtents", PropertyChanged(kOther, kExtents), false},
                    NewsCase{"AnotherWindowsState", PropertyChanged(kOther, kState), false},
                    NewsCase{"OurWindowConfigured", Configured(kOurs), false}),
    [](const testing::TestParamInfo<NewsCase>& info) { return std::string(info.param.name); });

}  // namespace
