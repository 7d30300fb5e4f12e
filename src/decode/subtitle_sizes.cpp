/*
 * Clamps the sizes an .ass script asks for and estimates how much of the screen each event covers.
 * ScriptSizes reads the header twice. The first pass finds PlayResX and PlayResY, which give the
 * height that font and border limits are measured against. The second pass rewrites each Style
 * line with its size fields clamped and remembers each style's sizes by name. LimitEventSizes then
 * walks an event's text starting from its style's sizes: ScanTag clamps override tags and records
 * their largest values, and coordinates after \p grow a bounding box.
 */
#include "decode/subtitle_sizes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qm {
namespace {

using Limits = SubtitleSizeLimits;

// Coordinates beyond this are no drawing anybody sees; they only keep the sums finite.
constexpr double kMaxCoordinate = 1e7;
// A glyph is about this much as wide as the font is tall.
constexpr double kGlyphWidthShare = 0.6;

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Only spaces, tabs and carriage returns are trimmed, so lines with CRLF endings compare equal to
// others. An all-blank line gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(separator, begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

double ToNumber(std::string_view text) {
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  // Text that is not a number reads as 0. Infinities and NaN also become 0, since NaN would pass
  // through Clamped unchanged.
  return std::isfinite(value) ? value : 0;
}

// What a size field or an override tag sets.
enum class Size { None, Font, Scale, Border, Blur };

// Serves both lowercase override tag names and lowercase Style field names, which is why
// "fontsize", "outline" and "shadow" sit beside the tag names.
Size SizeNamed(std::string_view name) {
  if (name == "fs" || name == "fontsize") return Size::Font;
  if (name == "fscx" || name == "fscy" || name == "scalex" || name == "scaley") {
    return Size::Scale;
  }
  if (name == "bord" || name == "xbord" || name == "ybord" || name == "shad" || name == "xshad" ||
      name == "yshad" || name == "outline" || name == "shadow") {
    return Size::Border;
  }
  if (name == "blur" || name == "be") return Size::Blur;
  return Size::None;
}

// Example for a script 288 high: a font of at most 288, borders and shadows of at most 28.8,
// scales of at most 300 percent, blur of at most 20. None gives 0, but the callers here return or
// skip before passing it.
double Limit(Size size, double scriptHeight) {
  switch (size) {
    case Size::Font:
      return scriptHeight;
    case Size::Scale:
      return Limits::kMaxScalePercent;
    case Size::Border:
      return scriptHeight * Limits::kMaxBorderShare;
    case Size::Blur:
      return Limits::kMaxBlur;
    case Size::None:
      break;
  }
  return 0;
}

double Clamped(double value, double limit) {
  return std::fabs(value) > limit ? std::copysign(limit, value) : value;
}

constexpr std::string_view kStandardStyleFormat =
    "Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
    "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding";

std::vector<std::string> FieldNames(std::string_view format) {
  std::vector<std::string> names;
  for (std::string_view name : Split(format, ',')) names.push_back(Lower(Trim(name)));
  return names;
}

// The largest sizes seen in an event so far, and the area of its text and drawings.
struct EventScan {
  double fontSize;
  double scaleX;
  double scaleY;
  double border;
  double blur = 0;
  double drawingScale = 0;  // \p: 0 = text; n > 0 = drawing coordinates / 2^(n-1)
  size_t characters = 0;
  double drawingArea = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;  // of the drawing being read
  bool inDrawing = false;
  int coordinate = 0;  // x (even) or y (odd) next

  // Border and blur grow a shape on both sides, so twice their sum is added to each dimension.
  double margin() const { return 2 * (border + blur); }

  void endDrawing() {
    if (inDrawing) {
      const double scale = drawingScale > 0 ? 1 / std::pow(2.0, drawingScale - 1) : 1;
      // With a 0..100 by 0..50 box at \p1, scale 100 percent, border 2 and no blur, the area is
      // (100 + 4) * (50 + 4) = 5616.
      drawingArea += ((maxX - minX) * scale * scaleX / 100 + margin()) *
                     ((maxY - minY) * scale * scaleY / 100 + margin());
    }
    inDrawing = false;
    coordinate = 0;
  }
  void addCoordinate(double value) {
    value = std::clamp(value, -kMaxCoordinate, kMaxCoordinate);
    // Coordinates alternate x and y, starting again after each endDrawing. The first coordinate of
    // a drawing also opens the box at the origin, so the origin is always inside it.
    const bool x = coordinate++ % 2 == 0;
    if (!inDrawing) {
      inDrawing = true;
      minX = maxX = minY = maxY = 0;
    }
    (x ? minX : minY) = std::min(x ? minX : minY, value);
    (x ? maxX : maxY) = std::max(x ? maxX : maxY, value);
  }
};

// One override tag at `text[at]` (just after its backslash): its size clamped into `out`
// and noted in `scan`. Returns where the tag's name and number end.
size_t ScanTag(const std::string& text, size_t at, double scriptHeight, EventScan& scan,
               std::string& out, bool& changed) {
  size_t end = at;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
  const std::string name = Lower(std::string_view(text).substr(at, end - at));
  out.append(text, at, end - at);
  const Size size = SizeNamed(name);
  // A tag that sets no size leaves everything after its name to the caller's loop. This is how
  // "\t(" passes through, while the sizes inside an animation are still scanned tag by tag.
  if (size == Size::None && name != "p") return end;
  if (end < text.size() && text[end] == '(') out += text[end++];
  size_t numberEnd = end;
  while (numberEnd < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[numberEnd])) || text[numberEnd] == '.' ||
          text[numberEnd] == '-' || text[numberEnd] == '+')) {
    ++numberEnd;
  }
  if (numberEnd == end) return end;
  const std::string number = text.substr(end, numberEnd - end);
  const double value = ToNumber(number);
  if (name == "p") {
    out += number;
    scan.endDrawing();
    // Each \p ends the drawing before it, so drawings at different scales are measured separately.
    // \p0 returns to text.
    scan.drawingScale = std::max(value, 0.0);
    return numberEnd;
  }
  const double kept = Clamped(value, Limit(size, scriptHeight));
  if (size == Size::Font && (number.front() == '+' || number.front() == '-')) {
    // A font size relative to the current one ("\fs+10") could grow without end through a
    // chain of them; it is taken as no change.
    out += "+0";
    changed = changed || value != 0;
    return numberEnd;
  }
  if (kept != value) {
    out += Number(kept);
    changed = true;
  } else {
    out += number;
  }
  switch (size) {
    case Size::Font:
      scan.fontSize = std::max(scan.fontSize, kept);
      break;
    case Size::Scale:
      (name.back() == 'x' ? scan.scaleX : scan.scaleY) =
          std::max(name.back() == 'x' ? scan.scaleX : scan.scaleY, kept);
      break;
    case Size::Border:
      scan.border = std::max(scan.border, std::fabs(kept));
      break;
    case Size::Blur:
      scan.blur = std::max(scan.blur, kept);
      break;
    case Size::None:
      break;
  }
  return numberEnd;
}

}  // namespace

ScriptSizes::ScriptSizes(std::string& header) {
  double playResX = 0;
  double playResY = 0;
  std::vector<std::string> fields = FieldNames(kStandardStyleFormat);
  bool inStyles = false;
  bool haveFirst = false;
  std::vector<std::string_view> lines = Split(header, '\n');
  // Sizes are clamped against the script's height, which [Script Info] gives first.
  for (std::string_view line : lines) {
    const std::string_view trimmed = Trim(line);
    const std::string key = Lower(trimmed.substr(0, 9));
    if (key == "playresx:") playResX = ToNumber(Trim(trimmed.substr(9)));
    if (key == "playresy:") playResY = ToNumber(Trim(trimmed.substr(9)));
  }
  // Missing sizes are derived. With neither given, the size is 384 by 288. With only X, 1280 gives
  // Y 1024 and any other X gives three quarters (1920 gives 1440). With only Y, 1024 gives X 1280
  // and any other Y gives four thirds (720 gives 960).
  if (playResX <= 0 && playResY <= 0) {
    playResX = 384;
    playResY = 288;
  } else if (playResY <= 0) {
    playResY = playResX == 1280 ? 1024 : playResX * 3 / 4;
  } else if (playResX <= 0) {
    playResX = playResY == 1024 ? 1280 : playResY * 4 / 3;
  }
  width_ = std::clamp(playResX, 1.0, 100000.0);
  height_ = std::clamp(playResY, 1.0, 100000.0);

  std::string result;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    // Lines are rejoined with the newline that Split removed. Lines other than Style lines keep
    // any carriage return, because they are written back untrimmed.
    if (n > 0) result += '\n';
    const std::string_view trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // Any section header containing "styles]" counts, such as "[V4+ Styles]", and every other
      // section header ends the styles.
      inStyles = Lower(trimmed).find("styles]") != std::string::npos;
    } else if (inStyles && Lower(trimmed.substr(0, 7)) == "format:") {
      // A Format line in the styles section replaces the standard field order, so fields are
      // matched by name, not by position.
      fields = FieldNames(trimmed.substr(7));
    } else if (inStyles && Lower(trimmed.substr(0, 6)) == "style:") {
      const std::vector<std::string_view> parts = Split(trimmed.substr(6), ',');
      StyleSizes sizes;
      double outline = -1;
      double shadow = -1;
      std::string name;
      std::string limited = "Style:";
      bool changed = false;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) limited += ',';
        const std::string field = i < fields.size() ? fields[i] : std::string();
        const Size size = SizeNamed(field);
        const std::string_view text = Trim(parts[i]);
        // A leading '*' is dropped from the name, as style() also does. When there is no '*',
        // rfind gives npos, and npos plus one wraps to 0, which keeps the whole name.
        if (field == "name") name = std::string(text.substr(text.rfind('*') + 1));
        if (size == Size::None || text.empty()) {
          limited += parts[i];
          continue;
        }
        const double value = ToNumber(text);
        const double kept = Clamped(value, Limit(size, height_));
        changed = changed || kept != value;
        limited += kept != value ? Number(kept) : std::string(parts[i]);
        if (field == "fontsize") sizes.fontSize = kept;
        if (field == "scalex") sizes.scaleXPercent = kept;
        if (field == "scaley") sizes.scaleYPercent = kept;
        if (field == "outline") outline = std::fabs(kept);
        if (field == "shadow") shadow = std::fabs(kept);
      }
      // The style's border is the larger magnitude of outline and shadow. When the style has
      // neither field, the default of 2 stays.
      if (outline >= 0 || shadow >= 0) sizes.border = std::max({outline, shadow, 0.0});
      if (changed) ++stylesChanged_;
      // A later style with the same name replaces an earlier one, while first_ keeps the first
      // Style line for names that match nothing.
      styles_[name] = sizes;
      if (!haveFirst) first_ = sizes;
      haveFirst = true;
      result += limited;
      continue;
    }
    result += line;
  }
  header = std::move(result);
}

const StyleSizes& ScriptSizes::style(std::string_view name) const {
  name = Trim(name);
  name = name.substr(name.rfind('*') == std::string_view::npos ? 0 : name.rfind('*') + 1);
  const auto found = styles_.find(std::string(name));
  return found != styles_.end() ? found->second : first_;
}

EventSizes LimitEventSizes(std::string& fields, const ScriptSizes& script) {
  // Style, Name, MarginL, MarginR, MarginV, Effect, then the text with its commas.
  size_t textBegin = 0;
  // Six commas come before the text. A line with fewer has no text, so nothing is clamped and the
  // area is 0.
  for (int comma = 0; comma < 6; ++comma) {
    const size_t at = fields.find(',', textBegin);
    if (at == std::string::npos) return {};
    textBegin = at + 1;
  }
  const StyleSizes& style = script.style(std::string_view(fields).substr(0, fields.find(',')));
  EventScan scan{style.fontSize, style.scaleXPercent, style.scaleYPercent, style.border};
  EventSizes sizes;
  std::string out = fields.substr(0, textBegin);
  out.reserve(fields.size());
  bool inBlock = false;
  size_t i = textBegin;
  while (i < fields.size()) {
    const char c = fields[i];
    if (c == '{') {
      inBlock = true;
      scan.endDrawing();
    } else if (c == '}') {
      inBlock = false;
    } else if (inBlock && c == '\\') {
      out += c;
      i = ScanTag(fields, i + 1, script.height(), scan, out, sizes.changed);
      continue;
    } else if (!inBlock && scan.drawingScale > 0) {
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
        char* end = nullptr;
        // strtod reads the whole number, exponent included. When it reads nothing, as for a lone
        // '-', next equals i and the character is copied as it is.
        const double value = std::strtod(fields.c_str() + i, &end);
        const auto next = static_cast<size_t>(end - fields.c_str());
        if (next > i) {
          out.append(fields, i, next - i);
          scan.addCoordinate(std::isfinite(value) ? value : 0);
          i = next;
          continue;
        }
      }
    } else if (!inBlock) {
      const bool escape = c == '\\' && i + 1 < fields.size() &&
                          (fields[i + 1] == 'N' || fields[i + 1] == 'n' || fields[i + 1] == 'h');
      if (escape) {
        out.append(fields, i, 2);
        i += 2;
        continue;
      }
      // Only bytes that do not continue a UTF-8 sequence are counted, so "é" counts as one
      // character.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++scan.characters;
    }
    out += c;
    ++i;
  }
  scan.endDrawing();
  // Every character is taken at the largest font, scale, border and blur seen, which makes the
  // result an upper estimate. Example: font 48, scale 100, border 2, no blur gives a width of 0.6
  // * 48 + 4 = 32.8 and a height of 52, so ten characters cover 17056.
  const double glyphWidth = kGlyphWidthShare * scan.fontSize * scan.scaleX / 100 + scan.margin();
  const double glyphHeight = scan.fontSize * scan.scaleY / 100 + scan.margin();
  const double screen = script.width() * script.height();
  sizes.area =
      std::min(static_cast<double>(scan.characters) * glyphWidth * glyphHeight + scan.drawingArea,
               3 * screen);
  fields = std::move(out);
  return sizes;
}

}  // namespace qm
