// Sizes in an .ass script held to what a screen can show, and the area an event covers.
// libass draws a glyph, border or blur as large as the script asks and blends every image
// onto every picture: a font a few thousand lines tall costs seconds and gigabytes per
// picture, and so do many screenfuls of large text at once. No subtitle means more than
// the whole screen, so sizes beyond it are clamped, and the area of what is shown at once
// is what bounds libass's work for one picture.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace qm {

struct SubtitleSizeLimits {
  // A font at most the script's height; scaled at most this much.
  static constexpr double kMaxScalePercent = 300;
  // Borders and shadows at most this share of the script's height; blur a few pixels.
  static constexpr double kMaxBorderShare = 0.1;
  static constexpr double kMaxBlur = 20;
};

// The sizes an event starts from: its style's.
struct StyleSizes {
  double fontSize = 18;
  double scaleXPercent = 100;
  double scaleYPercent = 100;
  double border = 2;  // the larger of outline and shadow
};

// The sizes of a script's header: its coordinate space and its styles, clamped.
class ScriptSizes {
 public:
  // Reads [Script Info] and the styles of `header`, clamping the styles' sizes in place.
  explicit ScriptSizes(std::string& header);

  double width() const { return width_; }    // PlayResX as libass takes it
  double height() const { return height_; }  // PlayResY, else derived from PlayResX, else 288
  int stylesChanged() const { return stylesChanged_; }
  // The style of that name ("*Default" and "Default" are the same to libass); the first
  // style when there is none of that name.
  const StyleSizes& style(std::string_view name) const;

 private:
  double width_ = 384;
  double height_ = 288;
  int stylesChanged_ = 0;
  std::unordered_map<std::string, StyleSizes> styles_;
  StyleSizes first_;
};

struct EventSizes {
  bool changed = false;  // a size was clamped
  double area = 0;       // an upper estimate of what it covers, in script units squared
};

// Clamps the sizes an event's override tags set (\fs, \fscx, \fscy, \bord, \shad and their
// x/y forms, \blur, \be; inside \t animations too) in `fields` (the Dialogue fields from
// Style on: Style, Name, margins, Effect, Text), and estimates the area its text and
// drawings cover with their borders, at most three screens (fill, border and shadow).
EventSizes LimitEventSizes(std::string& fields, const ScriptSizes& script);

}  // namespace qm
