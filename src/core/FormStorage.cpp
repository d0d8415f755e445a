// SPDX-License-Identifier: MIT
// The section "SETTINGS": the window's placement record and the tick of "Подсказки".
//
// Positions are screen pixels; a rectangle is left, top, right, bottom of the window's
// frame. The keys, their order and their formats are those the file has always had,
// so files written before stay readable and files written now stay readable there.
#include "FormStorage.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Ascii.h"
#include "IniFile.h"

namespace core {

namespace {

constexpr const char* kFormVersion = "FormVersion";
constexpr const char* kFlags = "Flags";
constexpr const char* kShowCmd = "ShowCmd";
constexpr const char* kPixelsPerInch = "PixelsPerInch";
constexpr const char* kMinMaxPos = "MinMaxPos";
constexpr const char* kNormPos = "NormPos";
constexpr const char* kVisible = "Visible";
constexpr const char* kNHintsChecked = "NHints_Checked";

// "MinMaxPos(1024x768)": the key of a position for the current screen size.
std::string ScreenKey(const char* base, PlacementHost& host) {
  return std::string(base) + "(" + std::to_string(host.ScreenWidth()) + "x" +
         std::to_string(host.ScreenHeight()) + ")";
}

std::string JoinFour(int a, int b, int c, int d) {
  return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
         std::to_string(d);
}

// The words of a position text, split at commas and blanks; empty words do not count.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
    // Only four words are ever used; a huge text need not be split further.
    if (words.size() == 4) break;
  }
  return words;
}

int WordAsInt(const std::vector<std::string_view>& words, std::size_t n, int defaultValue) {
  return n < words.size() ? StrToIntDef(words[n], defaultValue) : defaultValue;
}

// The position text under the key of the current screen size, else under the plain key.
std::string PositionText(const IniFile& ini, const std::string& section, const char* base,
                         PlacementHost& host) {
  std::string text = ini.ReadString(section, ScreenKey(base, host), "");
  if (text.empty()) text = ini.ReadString(section, base, "");
  return text;
}

int Clamp64(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The window's rectangle at a stored corner. Whether it lies on a screen is for the
// window system to settle, which knows every screen; here the rectangle only keeps its
// size, shifted back where it would run past the largest coordinate.
Rect AtCorner(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
  left = std::min<std::int64_t>(left, INT32_MAX - width);
  top = std::min<std::int64_t>(top, INT32_MAX - height);
  return {Clamp64(left), Clamp64(top), Clamp64(left + width), Clamp64(top + height)};
}

}  // namespace

void FormStorage::RestoreFormPlacement(PlacementHost& host, bool& nhintsChecked) {
  savedSinceRestore_ = false;
  asRead_.reset();
  try {
    const IniFile ini(IniFileName, IniSeedFileName);
    const std::string& sec = IniSection;

    if (ini.ReadInteger(sec, kFormVersion, 0) >= Version) {
      // Position.
      const WindowPlacement current = host.GetWindowPlacement();
      WindowPlacement placement = current;
      placement.Flags = ini.ReadInteger(sec, kFlags, current.Flags);

      const std::string minMax = PositionText(ini, sec, kMinMaxPos, host);
      if (!minMax.empty()) {
        const auto w = Words(minMax);
        placement.MinPosition = {WordAsInt(w, 0, 0), WordAsInt(w, 1, 0)};
        placement.MaxPosition = {WordAsInt(w, 2, 0), WordAsInt(w, 3, 0)};
      }
      const Rect& r = current.NormalPosition;
      const std::int64_t width = std::int64_t{r.Right} - r.Left;
      const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
      const std::string norm = PositionText(ini, sec, kNormPos, host);
      Rect stored = r;
      if (!norm.empty()) {
        const auto w = Words(norm);
        stored = {WordAsInt(w, 0, r.Left), WordAsInt(w, 1, r.Top),
                  WordAsInt(w, 2, Clamp64(r.Left + width)),
                  WordAsInt(w, 3, Clamp64(r.Top + height))};
      }
      const int ppi = ini.ReadInteger(sec, kPixelsPerInch, host.PixelsPerInch());
      asRead_ = placement;
      asRead_->NormalPosition = stored;
      asRead_->ShowCmd = ini.ReadInteger(sec, kShowCmd, current.ShowCmd);
      ppiAsRead_ = ppi;

      if ((!minMax.empty() || !norm.empty()) && ppi == host.PixelsPerInch()) {
        // The window has a fixed border: it moves, its size never changes.
        placement.NormalPosition = AtCorner(stored.Left, stored.Top, width, height);
        placement.ShowCmd = current.ShowCmd;
        if (placement.NormalPosition.Right > placement.NormalPosition.Left)
          host.SetWindowPlacement(placement);
      }

      // State.
      const WindowState state = StateOfShowCmd(ini.ReadInteger(sec, kShowCmd, 0));
      if (state == WindowState::Minimized) {
        // Minimised to the taskbar right after the start, from the normal state.
        host.SetWindowState(WindowState::Normal);
        host.PostMinimize();
      } else {
        host.SetWindowState(state);
      }

      // The tick of "Подсказки"; only the tick, so "Решить" keeps its enabled state.
      const std::string value =
          ini.ReadString(sec, kNHintsChecked, nhintsChecked ? "True" : "False");
      const std::string_view v = ascii::Trim(value);
      if (ascii::EqualNoCase(v, "False"))
        nhintsChecked = false;
      else if (ascii::EqualNoCase(v, "True"))
        nhintsChecked = true;
    }
  } catch (const std::exception&) {
    // Reading the settings never stops the program.
  }
  restored_ = true;
}

void FormStorage::SaveFormPlacement(PlacementHost& host, bool nhintsChecked) {
  if (Active && !restored_) return;
  IniFile ini(IniFileName, IniSeedFileName);
  const std::string& sec = IniSection;
  ini.WriteInteger(sec, kFormVersion, Version);

  // A window system that cannot tell the placement would have the file store one it
  // made up, which an X11 session reads later: the values read go back unchanged.
  const bool asRead = asRead_ && !host.PositionsKnown();
  WindowPlacement placement = asRead ? *asRead_ : host.GetWindowPlacement();
  if (!asRead && host.ApplicationMinimized()) placement.ShowCmd = ToInt(ShowCommand::ShowMinimized);
  ini.WriteInteger(sec, kFlags, placement.Flags);
  ini.WriteInteger(sec, kShowCmd, placement.ShowCmd);
  ini.WriteInteger(sec, kPixelsPerInch, asRead ? ppiAsRead_ : host.PixelsPerInch());

  const std::string minMax = JoinFour(placement.MinPosition.X, placement.MinPosition.Y,
                                      placement.MaxPosition.X, placement.MaxPosition.Y);
  ini.WriteString(sec, ScreenKey(kMinMaxPos, host), minMax);
  ini.WriteString(sec, kMinMaxPos, minMax);
  const Rect& r = placement.NormalPosition;
  const std::string norm = JoinFour(r.Left, r.Top, r.Right, r.Bottom);
  ini.WriteString(sec, ScreenKey(kNormPos, host), norm);
  ini.WriteString(sec, kNormPos, norm);

  ini.WriteString(sec, kVisible, destroying_ ? "1" : "0");
  ini.WriteString(sec, kNHintsChecked, nhintsChecked ? "True" : "False");

  // One update for the whole section: a failure leaves the file as it was.
  ini.UpdateFile();
  savedSinceRestore_ = true;
}

void FormStorage::FormShow(Host& host, bool& nhintsChecked) {
  if (Active) RestoreFormPlacement(host.Placement(), nhintsChecked);
}

void FormStorage::FormCloseGranted(Host& host, bool nhintsChecked) {
  if (!Active) return;
  try {
    SaveFormPlacement(host.Placement(), nhintsChecked);
  } catch (const std::exception& e) {
    host.ShowError(e.what());  // the window closes all the same
  }
}

void FormStorage::FormDestroy(Host& host, bool nhintsChecked) {
  if (!Active || savedSinceRestore_) return;
  destroying_ = true;
  try {
    SaveFormPlacement(host.Placement(), nhintsChecked);
  } catch (const std::exception& e) {
    host.ShowError(e.what());
  }
  destroying_ = false;
}

}  // namespace core
